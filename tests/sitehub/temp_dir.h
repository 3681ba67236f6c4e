// A temporary directory of a test, removed with everything in it when the
// test passed (kept for inspection when it failed).
#ifndef TESTS_SITEHUB_TEMP_DIR_H_
#define TESTS_SITEHUB_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services.h"

namespace sitehubtest {

class TempDir {
 public:
  explicit TempDir(const std::string& tag) : path_(testsupport::MakeTempDir(tag)) {}
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty() && !::testing::Test::HasFailure()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace sitehubtest

#endif  // TESTS_SITEHUB_TEMP_DIR_H_
