#include "scenario.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <random>
#include <sstream>

#include "gb2312_text.h"

namespace videosvc {

namespace {

bool ParseNumber(const std::string& word, double* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = strtod(word.c_str(), &end);
  if (*end != '\0' || errno != 0 || !(v >= 0) || v > 1e7) return false;
  *out = v;
  return true;
}

bool ParseSpace(const std::vector<std::string>& words, int* out, std::string* why) {
  if (words.size() < 3 || words[2].size() != 1 || words[2][0] < '1' || words[2][0] > '3') {
    *why = "\"" + words[1] + "\" needs a space number 1-3";
    return false;
  }
  *out = words[2][0] - '1';
  return true;
}

const char* const kKinds[] = {"arrive", "leave", "straddle", "straighten", "disable", "enable"};

}  // namespace

bool Utf8ToGb(const std::string& utf8, std::string* gb) { return platform::Utf8ToGb2312(utf8, gb); }

std::string GbToUtf8(const std::string& gb) {
  std::string out;
  if (platform::Gb2312ToUtf8(gb, &out)) return out;
  out.clear();
  for (char c : gb) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  return out;
}

bool Scenario::ParseStep(double at, const std::vector<std::string>& words, int number,
                         std::string* why) {
  Step step;
  step.at = at;
  step.line = number;
  int kind = -1;
  for (int k = 0; k < 6; ++k) {
    if (words[1] == kKinds[k]) kind = k;
  }
  if (kind < 0) {
    *why =
        "unknown step \"" + words[1] + "\" (arrive, leave, straddle, straighten, disable, enable)";
    return false;
  }
  step.kind = static_cast<Step::Kind>(kind);
  if (!ParseSpace(words, &step.space, why)) return false;
  const size_t wanted = step.kind == Step::kArrive ? 4 : 3;
  if (words.size() != wanted) {
    *why = step.kind == Step::kArrive ? "\"arrive\" needs a space and a plate"
                                      : "too many words after \"" + words[1] + "\"";
    return false;
  }
  const int s = step.space;
  switch (step.kind) {
    case Step::kArrive:
      if (occupied_[s]) {
        *why = "space " + words[2] + " is already occupied";
        return false;
      }
      if (!Utf8ToGb(words[3], &step.plate) || step.plate.size() > 15 || step.plate[0] == '_') {
        *why = "plate \"" + words[3] + "\" must be GB2312 text of 1-15 bytes not starting with _";
        return false;
      }
      occupied_[s] = true;
      break;
    case Step::kLeave:
    case Step::kStraddle:
    case Step::kStraighten:
      if (!occupied_[s]) {
        *why = "no car stands in space " + words[2];
        return false;
      }
      if (step.kind == Step::kLeave) occupied_[s] = straddling_[s] = false;
      if (step.kind != Step::kLeave) straddling_[s] = step.kind == Step::kStraddle;
      break;
    default:
      break;
  }
  steps_.push_back(step);
  return true;
}

bool Scenario::ParseLine(const std::string& raw, int number, std::string* why) {
  const std::string line = raw.substr(0, raw.find('#'));
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return true;
  double value = 0;
  if (words[0] == "loop" && words.size() == 1) {
    loop_ = true;
  } else if ((words[0] == "period" || words[0] == "end") && words.size() == 2) {
    if (!ParseNumber(words[1], &value)) {
      *why = "\"" + words[0] + "\" needs a number of seconds, not \"" + words[1] + "\"";
      return false;
    }
    (words[0] == "period" ? period_ : length_) = value;
  } else if (ParseNumber(words[0], &value)) {
    if (words.size() < 2) {
      *why = "a time needs a step after it";
      return false;
    }
    if (!steps_.empty() && value < steps_.back().at) {
      *why = "time " + words[0] + " is before the previous step";
      return false;
    }
    return ParseStep(value, words, number, why);
  } else {
    *why = "unknown line \"" + words[0] + "\" (a time, period, end or loop)";
    return false;
  }
  return true;
}

bool Scenario::Parse(const std::string& text, const std::string& source, Scenario* out,
                     std::string* error) {
  Scenario s;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string why;
    if (!s.ParseLine(line, number, &why)) {
      *error = source + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  if (s.steps_.empty()) {
    *error = source + ": no steps";
    return false;
  }
  const double last = s.steps_.back().at;
  if (s.length_ < 0) s.length_ = last + 2;
  if (s.length_ < last) {
    *error = source + ": \"end\" lies before the last step";
    return false;
  }
  if (s.loop_ && (s.occupied_[0] || s.occupied_[1] || s.occupied_[2])) {
    *error = source + ": a looping scenario must end with every space free";
    return false;
  }
  *out = s;
  return true;
}

bool Scenario::Load(const std::string& path, Scenario* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path, out, error);
}

Scenario Scenario::Random(uint32_t seed, int cars, double gap) {
  static const char* const kProvinces[] = {"京", "沪", "粤", "苏", "浙", "川", "鲁", ""};
  static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::mt19937 rng(seed);
  Scenario s;
  s.loop_ = true;
  double at = 0;
  int arrived = 0;
  while (arrived < cars || s.occupied_[0] || s.occupied_[1] || s.occupied_[2]) {
    const int space = static_cast<int>(rng() % 3);
    Step step;
    step.at = at;
    step.space = space;
    if (!s.occupied_[space] && arrived < cars) {
      std::string plate = std::string(kProvinces[rng() % 8]) + kLetters[rng() % 24];
      for (int i = 0; i < 5; ++i) plate.push_back(static_cast<char>('0' + rng() % 10));
      step.kind = Step::kArrive;
      Utf8ToGb(plate, &step.plate);
      s.occupied_[space] = true;
      ++arrived;
    } else if (!s.occupied_[space]) {
      continue;
    } else if (!s.straddling_[space] && rng() % 6 == 0) {
      step.kind = Step::kStraddle;
      s.straddling_[space] = true;
    } else if (s.straddling_[space]) {
      step.kind = Step::kStraighten;
      s.straddling_[space] = false;
    } else {
      step.kind = Step::kLeave;
      s.occupied_[space] = false;
    }
    s.steps_.push_back(step);
    at += gap;
  }
  s.length_ = at + gap;
  return s;
}

}  // namespace videosvc
