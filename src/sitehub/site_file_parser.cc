#include "site_file_parser.h"

#include <fstream>
#include <sstream>

#include "site_protocol.h"

namespace sitehub {
namespace {

constexpr int64_t kMaxPlan = 1000000;

// The words of one line, without its comment.
std::vector<std::string> SplitWords(const std::string& line) {
  std::string text = line.substr(0, line.find('#'));
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '_';
}

}  // namespace

bool SiteFileParser::ParseFile(const std::string& path, SiteFile* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ":0: cannot read the file";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(path, text.str(), out, error);
}

bool SiteFileParser::Parse(const std::string& file_name, const std::string& text, SiteFile* out,
                           std::string* error) {
  *this = SiteFileParser();
  file_ = file_name;
  std::istringstream in(text);
  std::string line;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    ++line_;
    if (line.find('\0') != std::string::npos) {
      ok = Fail(line_, "NUL byte in the line");
      break;
    }
    Words words = SplitWords(line);
    if (!words.empty()) ok = ParseLine(words);
  }
  if (ok) ok = Resolve();
  if (!ok) {
    *error = error_;
    return false;
  }
  *out = std::move(site_);
  return true;
}

bool SiteFileParser::ParseLine(const Words& w) {
  const std::string& kw = w[0];
  if (kw == "level") return ParseLevel(w);
  if (kw == "zone") return ParseZone(w);
  if (kw == "camera") return ParseCamera(w);
  if (kw == "space") return ParseSpace(w);
  if (kw == "sign") return ParseSign(w);
  if (kw == "user") return ParseUser(w);
  return Fail(line_, "unknown keyword '" + kw + "'");
}

bool SiteFileParser::ParseLevel(const Words& w) {
  std::vector<Pair> pairs;
  if (w.size() < 2) return Fail(line_, "level without a name");
  if (!Name("level name", w[1]) || !Pairs(w, 2, {{"plan", 2}}, false, &pairs)) return false;
  const Words* plan = Need(pairs, "plan");
  SiteLevel level;
  level.name = w[1];
  if (!plan || !Number("plan width", (*plan)[0], 1, kMaxPlan, &level.width) ||
      !Number("plan height", (*plan)[1], 1, kMaxPlan, &level.height))
    return false;
  if (!seen_.emplace("level " + level.name, line_).second)
    return Fail(line_, "level '" + level.name + "' defined twice");
  site_.levels.push_back(level);
  return true;
}

bool SiteFileParser::ParseZone(const Words& w) {
  std::vector<Pair> pairs;
  if (w.size() < 2) return Fail(line_, "zone without a name");
  if (!Name("zone name", w[1]) || !Pairs(w, 2, {{"level", 1}}, false, &pairs)) return false;
  const Words* level = Need(pairs, "level");
  if (!level || !Name("level name", (*level)[0])) return false;
  if (!seen_.emplace("zone " + w[1], line_).second)
    return Fail(line_, "zone '" + w[1] + "' defined twice");
  site_.zones.push_back({w[1], (*level)[0]});
  zone_lines_.push_back(line_);
  return true;
}

bool SiteFileParser::ParseCamera(const Words& w) {
  std::vector<Pair> pairs;
  if (w.size() < 2) return Fail(line_, "camera without an id");
  if (!Name("camera id", w[1]) || !Pairs(w, 2, {{"addr", 1}}, false, &pairs)) return false;
  SiteCamera cam;
  cam.id = w[1];
  if (!pairs.empty()) {
    cam.addr = pairs[0].values[0];
    bool good = cam.addr.size() <= 253;
    for (char c : cam.addr) good = good && IsHostChar(c);
    if (!good)
      return Fail(line_, "camera address '" + cam.addr + "' is not a host name or address");
  }
  if (!seen_.emplace("camera " + cam.id, line_).second)
    return Fail(line_, "camera '" + cam.id + "' defined twice");
  site_.cameras.push_back(cam);
  return true;
}

bool SiteFileParser::ParseSpace(const Words& w) {
  std::vector<Pair> pairs;
  if (w.size() < 3) return Fail(line_, "space needs a camera id and a space number");
  SiteSpace sp;
  int64_t number = 0;
  if (!Name("camera id", w[1]) || !Number("space number", w[2], 1, 3, &number) ||
      !Pairs(w, 3, {{"zone", 1}, {"name", 1}, {"at", 2}}, false, &pairs))
    return false;
  const Words* zone = Need(pairs, "zone");
  const Words* name = zone ? Need(pairs, "name") : nullptr;
  const Words* at = name ? Need(pairs, "at") : nullptr;
  if (!at || !Name("zone name", (*zone)[0]) || !Name("space name", (*name)[0]) ||
      !Number("position x", (*at)[0], 0, kMaxPlan, &sp.x) ||
      !Number("position y", (*at)[1], 0, kMaxPlan, &sp.y))
    return false;
  sp.camera = w[1];
  sp.space = static_cast<int>(number);
  sp.zone = (*zone)[0];
  sp.name = (*name)[0];
  if (!seen_.emplace("space " + sp.camera + " " + w[2], line_).second)
    return Fail(line_, "space " + w[2] + " of camera '" + sp.camera + "' defined twice");
  site_.spaces.push_back(sp);
  space_lines_.push_back(line_);
  return true;
}

bool SiteFileParser::ParseSign(const Words& w) {
  std::vector<Pair> pairs;
  if (w.size() < 2) return Fail(line_, "sign without a name");
  if (!Name("sign name", w[1]) || !Pairs(w, 2, {{"zone", 1}, {"addr", 1}}, true, &pairs))
    return false;
  SiteSign sign;
  sign.name = w[1];
  // Consecutive pairs of keys, a zone and an addr in either order.
  for (size_t i = 0; i < pairs.size(); i += 2) {
    bool two = i + 1 < pairs.size() && pairs[i].key != pairs[i + 1].key;
    if (!two && pairs[i].key == "zone")
      return Fail(line_, "sign zone '" + pairs[i].values[0] + "' without an addr beside it");
    if (!two) return Fail(line_, "sign addr '" + pairs[i].values[0] + "' without a zone beside it");
    const Pair& zone = pairs[i].key == "zone" ? pairs[i] : pairs[i + 1];
    const Pair& addr = pairs[i].key == "zone" ? pairs[i + 1] : pairs[i];
    int64_t n = 0;
    if (!Name("zone name", zone.values[0]) ||
        !Number("display address", addr.values[0], 1, 255, &n))
      return false;
    sign.zones.emplace_back(zone.values[0], static_cast<int>(n));
  }
  if (sign.zones.empty()) return Fail(line_, "missing 'zone'");
  if (!seen_.emplace("sign " + sign.name, line_).second)
    return Fail(line_, "sign '" + sign.name + "' defined twice");
  site_.signs.push_back(sign);
  sign_lines_.push_back(line_);
  return true;
}

bool SiteFileParser::ParseUser(const Words& w) {
  std::vector<Pair> pairs;
  if (w.size() < 2) return Fail(line_, "user without a name");
  if (!Name("user name", w[1]) || !Pairs(w, 2, {{"salt", 1}, {"hash", 1}}, false, &pairs))
    return false;
  const Words* salt = Need(pairs, "salt");
  const Words* hash = salt ? Need(pairs, "hash") : nullptr;
  if (!hash || !Hex("salt", (*salt)[0]) || !Hex("hash", (*hash)[0])) return false;
  if (!seen_.emplace("user " + w[1], line_).second)
    return Fail(line_, "user '" + w[1] + "' defined twice");
  site_.users.push_back({w[1], (*salt)[0], (*hash)[0]});
  return true;
}

bool SiteFileParser::Pairs(const Words& w, size_t first, const std::map<std::string, int>& arity,
                           bool repeat, std::vector<Pair>* out) {
  for (size_t i = first; i < w.size();) {
    auto it = arity.find(w[i]);
    if (it == arity.end()) return Fail(line_, "unknown key '" + w[i] + "' for " + w[0]);
    if (!repeat)
      for (const Pair& p : *out)
        if (p.key == w[i]) return Fail(line_, "key '" + w[i] + "' given twice");
    if (i + it->second >= w.size())
      return Fail(line_, "key '" + w[i] + "' needs " + std::to_string(it->second) + " value(s)");
    Pair p{w[i], Words(w.begin() + i + 1, w.begin() + i + 1 + it->second)};
    for (const std::string& v : p.values)
      if (arity.count(v)) return Fail(line_, "key '" + w[i] + "' lacks a value before '" + v + "'");
    out->push_back(std::move(p));
    i += 1 + it->second;
  }
  return true;
}

const SiteFileParser::Words* SiteFileParser::Need(const std::vector<Pair>& pairs,
                                                  const std::string& key) {
  for (const Pair& p : pairs)
    if (p.key == key) return &p.values;
  Fail(line_, "missing '" + key + "'");
  return nullptr;
}

bool SiteFileParser::Name(const std::string& what, const std::string& word) {
  if (siteproto::IsValidId(word)) return true;
  return Fail(line_, what + " '" + word + "' is not 1-64 bytes of [A-Za-z0-9._-]");
}

bool SiteFileParser::Number(const std::string& what, const std::string& word, int64_t lo,
                            int64_t hi, int64_t* out) {
  int64_t v = 0;
  bool good = !word.empty() && word.size() <= 9;
  for (char c : word) {
    good = good && c >= '0' && c <= '9';
    v = v * 10 + (c - '0');
  }
  if (!good || v < lo || v > hi)
    return Fail(line_, what + " '" + word + "' is not a number from " + std::to_string(lo) +
                           " to " + std::to_string(hi));
  *out = v;
  return true;
}

bool SiteFileParser::Hex(const std::string& what, const std::string& word) {
  bool good = !word.empty() && word.size() % 2 == 0 && word.size() <= 256;
  for (char c : word)
    good = good && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  return good || Fail(line_, what + " is not an even count of hex digits");
}

bool SiteFileParser::Resolve() {
  for (size_t i = 0; i < site_.zones.size(); ++i)
    if (!seen_.count("level " + site_.zones[i].level))
      return Fail(zone_lines_[i], "level '" + site_.zones[i].level + "' is not defined");
  for (size_t i = 0; i < site_.spaces.size(); ++i) {
    const SiteSpace& sp = site_.spaces[i];
    if (!seen_.count("camera " + sp.camera))
      return Fail(space_lines_[i], "camera '" + sp.camera + "' is not defined");
    const SiteZone* zone = site_.FindZone(sp.zone);
    if (!zone) return Fail(space_lines_[i], "zone '" + sp.zone + "' is not defined");
    for (const SiteLevel& l : site_.levels)
      if (l.name == zone->level && (sp.x > l.width || sp.y > l.height))
        return Fail(space_lines_[i], "position outside the plan of level '" + l.name + "'");
  }
  for (size_t i = 0; i < site_.signs.size(); ++i)
    for (const auto& z : site_.signs[i].zones)
      if (!site_.FindZone(z.first))
        return Fail(sign_lines_[i], "zone '" + z.first + "' is not defined");
  return true;
}

bool SiteFileParser::Fail(int line, const std::string& reason) {
  error_ = file_ + ":" + std::to_string(line) + ": " + reason;
  return false;
}

}  // namespace sitehub
