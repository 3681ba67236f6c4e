// audit: checks that a site database holds every event the cameras made,
// each once. Given per camera the highest sequence number it produced, it
// reads the camera's stored sequence numbers in order and reports the
// missing ones (and the events the site counted lost), the duplicated ones
// and any beyond the highest. Exit status 0 when nothing is missing or
// duplicated, 1 otherwise, 2 on bad arguments or an unreadable database.
//   audit --db URL CAMERA=MAXSEQ... | --db URL --cameras FILE   (FILE: "CAMERA MAXSEQ" lines)
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "storage.h"

namespace {

struct Tally {
  uint64_t present = 0, missing = 0, duplicated = 0, beyond = 0;
  std::vector<std::pair<uint64_t, uint64_t>> holes;  // first missing ranges
};

// Walks the stored sequences of `camera` against 1..max.
bool Audit(sitehub::Storage* s, const std::string& camera, uint64_t max, Tally* t) {
  uint64_t expect = 1, last = 0;
  for (;;) {
    std::vector<uint64_t> seqs;
    if (!s->Sequences(camera, last, 10000, &seqs)) return false;
    for (uint64_t q : seqs) {
      if (q == last) ++t->duplicated;
      if (q > max) {
        ++t->beyond;
      } else if (q >= expect) {
        if (q > expect && t->holes.size() < 5) t->holes.push_back({expect, q - 1});
        t->missing += q - expect;
        ++t->present;
        expect = q + 1;
      }
      last = q;
    }
    if (seqs.size() < 10000) break;
  }
  if (expect <= max) {
    if (t->holes.size() < 5) t->holes.push_back({expect, max});
    t->missing += max - expect + 1;
  }
  return true;
}

bool ParseCamera(const std::string& camera, const std::string& max,
                 std::vector<std::pair<std::string, uint64_t>>* out) {
  if (camera.empty() || max.empty() || max.find_first_not_of("0123456789") != std::string::npos ||
      max.size() > 18)
    return false;
  out->push_back({camera, std::stoull(max)});
  return true;
}

bool ParseArgs(int argc, char** argv, std::string* url,
               std::vector<std::pair<std::string, uint64_t>>* cams) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      *url = argv[++i];
    } else if (a == "--cameras" && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      std::string cam, max;
      if (!in) return false;
      while (in >> cam >> max)
        if (!ParseCamera(cam, max, cams)) return false;
    } else {
      size_t eq = a.find('=');
      if (eq == std::string::npos || !ParseCamera(a.substr(0, eq), a.substr(eq + 1), cams))
        return false;
    }
  }
  return !url->empty() && !cams->empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, why;
  std::vector<std::pair<std::string, uint64_t>> cams;
  if (!ParseArgs(argc, argv, &url, &cams)) {
    std::fprintf(stderr, "usage: audit --db URL (CAMERA=MAXSEQ... | --cameras FILE)\n");
    return 2;
  }
  std::unique_ptr<sitehub::Storage> s = sitehub::MakeStorage(url, &why);
  if (!s || !s->Open()) {
    std::fprintf(stderr, "audit: %s\n", s ? s->error().c_str() : why.c_str());
    return 2;
  }
  uint64_t missing = 0, duplicated = 0, expected = 0, lost = 0;
  for (const auto& c : cams) {
    Tally t;
    if (!Audit(s.get(), c.first, c.second, &t)) {
      std::fprintf(stderr, "audit: %s\n", s->error().c_str());
      return 2;
    }
    sitehub::CameraRow row;
    bool found = false;
    if (s->Camera(c.first, &row, &found) && found) lost += static_cast<uint64_t>(row.lost);
    expected += c.second;
    missing += t.missing;
    duplicated += t.duplicated;
    if (t.missing || t.duplicated || t.beyond) {
      std::ostringstream holes;
      for (const auto& h : t.holes) holes << " " << h.first << "-" << h.second;
      std::printf(
          "camera %s: %llu of %llu present, missing %llu (%s), duplicated %llu, beyond %llu\n",
          c.first.c_str(), static_cast<unsigned long long>(t.present),
          static_cast<unsigned long long>(c.second), static_cast<unsigned long long>(t.missing),
          holes.str().c_str(), static_cast<unsigned long long>(t.duplicated),
          static_cast<unsigned long long>(t.beyond));
    }
  }
  std::printf(
      "audit: %zu cameras, %llu events expected, lost %llu, duplicated %llu "
      "(site counted %llu lost from full outboxes)\n",
      cams.size(), static_cast<unsigned long long>(expected),
      static_cast<unsigned long long>(missing), static_cast<unsigned long long>(duplicated),
      static_cast<unsigned long long>(lost));
  return missing == 0 && duplicated == 0 ? 0 : 1;
}
