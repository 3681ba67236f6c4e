// Settings of a file-backed flash, kept in a small text file beside the data
// file ("kx_nand" has its settings in "kx_nand.conf"). One `key = value` per
// line, '#' starts a comment, numbers in decimal or 0x hexadecimal, unit lists
// separated by blanks or commas:
//
//   unit_size = 131072      # write unit in bytes (answer to request 17)
//   area = 8                # the one area the file holds; other areas are refused
//   capacity = 67108864     # bytes; a write reaching past it fails (ENOSPC)
//   bad_units = 3 17        # units answered 0 (bad, to be skipped)
//   failing_units = 40      # units answered -1 (EIO), a broken write
//
// Unit n covers bytes [n * unit_size, (n + 1) * unit_size) of the area. A
// missing settings file means all defaults; an unknown key or a malformed
// value is an error, so that a mistyped setting is never silently ignored.
#ifndef PLATFORM_FILE_NAND_CONFIG_H_
#define PLATFORM_FILE_NAND_CONFIG_H_

#include <stdint.h>

#include <set>
#include <string>

namespace platform {

struct FileNandConfig {
  uint32_t unit_size = 131072;
  int32_t area = 8;
  uint64_t capacity = 64ull << 20;
  std::set<uint64_t> bad_units;
  std::set<uint64_t> failing_units;

  // The settings file of the data file at `data_path`.
  static std::string PathFor(const std::string& data_path);

  // Parses settings text over the defaults. On failure returns false and
  // describes the first bad line in `error`.
  static bool Parse(const std::string& text, FileNandConfig* out, std::string* error);
  // Reads the settings file at `path`; a missing file gives the defaults.
  // Returns false (and logs) when it cannot be read or parsed.
  static bool Load(const std::string& path, FileNandConfig* out);

  // The settings as text that Parse reads back.
  std::string Format() const;
  // Writes Format() to `path` (replacing it). Returns false (and logs) on failure.
  bool Save(const std::string& path) const;
};

}  // namespace platform

#endif  // PLATFORM_FILE_NAND_CONFIG_H_
