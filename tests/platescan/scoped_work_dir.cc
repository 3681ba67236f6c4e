#include "scoped_work_dir.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services.h"

ScopedWorkDir::ScopedWorkDir(bool with_model) {
  root_ = testsupport::MakeTempDir("platescan");
  mkdir(device_root().c_str(), 0755);
  mkdir(app_dir().c_str(), 0755);
  if (with_model) mkdir((app_dir() + "/model").c_str(), 0755);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
  setenv("CAMERA_DEVICE_ROOT", device_root().c_str(), 1);
  if (chdir(app_dir().c_str()) != 0) root_.clear();
}

ScopedWorkDir::~ScopedWorkDir() {
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) return;
  unsetenv("CAMERA_DEVICE_ROOT");
  const std::string cmd = "rm -rf '" + root_ + "'";
  if (!root_.empty() && system(cmd.c_str()) != 0) return;
}
