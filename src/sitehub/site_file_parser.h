// Reads a site file: lines of blank-separated words, '#' to the end of a line
// is a comment, keyword/value pairs in any order after a line's leading words:
//   level L1 plan 1200 800
//   zone L1-A level L1
//   camera SIM0000001 addr 10.77.0.1
//   space SIM0000001 1 zone L1-A name A-001 at 100 200
//   sign ENTRANCE-1 zone L1-A addr 1 [zone L1-B addr 2 ...]   (zone/addr pairs,
//                                                            either order in a pair)
//   user admin salt 8f3a... hash 1c9e...
// Names are 1-64 bytes of [A-Za-z0-9._-]. The first fault found is reported
// as "FILE:LINE: reason".
#ifndef SITEHUB_SITE_FILE_PARSER_H_
#define SITEHUB_SITE_FILE_PARSER_H_

#include <map>
#include <string>
#include <vector>

#include "site_file.h"

namespace sitehub {

class SiteFileParser {
 public:
  // Parses `text`, naming it `file_name` in errors. On success fills `out`
  // and returns true; otherwise sets `error` and leaves `out` untouched.
  bool Parse(const std::string& file_name, const std::string& text, SiteFile* out,
             std::string* error);
  // Reads and parses the file at `path` (an unreadable file is "PATH:0: ...").
  bool ParseFile(const std::string& path, SiteFile* out, std::string* error);

 private:
  using Words = std::vector<std::string>;
  struct Pair {
    std::string key;
    Words values;
  };

  bool ParseLine(const Words& words);
  bool ParseLevel(const Words& words);
  bool ParseZone(const Words& words);
  bool ParseCamera(const Words& words);
  bool ParseSpace(const Words& words);
  bool ParseSign(const Words& words);
  bool ParseUser(const Words& words);
  // Splits words[first..] into key/value pairs; `arity` gives the number of
  // values of each allowed key. Keys repeat only when `repeat` is true.
  bool Pairs(const Words& words, size_t first, const std::map<std::string, int>& arity, bool repeat,
             std::vector<Pair>* out);
  // The values of `key` (required), or nullptr after reporting its absence.
  const Words* Need(const std::vector<Pair>& pairs, const std::string& key);
  bool Name(const std::string& what, const std::string& word);
  bool Number(const std::string& what, const std::string& word, int64_t lo, int64_t hi,
              int64_t* out);
  bool Hex(const std::string& what, const std::string& word);
  bool Resolve();
  bool Fail(int line, const std::string& reason);

  std::string file_;
  int line_ = 0;
  std::string error_;
  SiteFile site_;
  // Line of each entry of site_, by its vector's index.
  std::vector<int> zone_lines_, space_lines_, sign_lines_;
  std::map<std::string, int> seen_;  // "kind name" -> line, for duplicates
};

}  // namespace sitehub

#endif  // SITEHUB_SITE_FILE_PARSER_H_
