// A temporary installation directory for platescan's parts: a device root
// (CAMERA_DEVICE_ROOT, physical memory file created by the frame source) and a
// working directory holding "model", made current for the object's lifetime.
#ifndef TESTS_PLATESCAN_SCOPED_WORK_DIR_H_
#define TESTS_PLATESCAN_SCOPED_WORK_DIR_H_

#include <string>

class ScopedWorkDir {
 public:
  // `with_model` false leaves out the model directory.
  explicit ScopedWorkDir(bool with_model = true);
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::string& root() const { return root_; }
  std::string device_root() const { return root_ + "/dev"; }
  std::string app_dir() const { return root_ + "/app"; }

 private:
  std::string root_;
  std::string old_cwd_;
};

#endif  // TESTS_PLATESCAN_SCOPED_WORK_DIR_H_
