// The far end of a simulated UART: a pseudo-terminal pair whose slave is
// reachable under the device root as the UART's name (for example
// "$CAMERA_DEVICE_ROOT/ttyAMA2" -> "/dev/pts/7"). The program under test opens
// the link like the real device; the simulator reads and writes the master.
//
// The pair keeps one slave descriptor of its own open, so that the master
// never reports a hang-up while the program under test restarts, and the
// line stays raw between openings.
#ifndef SIM_COMMON_PTY_LINK_H_
#define SIM_COMMON_PTY_LINK_H_

#include <string>

namespace simpty {

class PtyLink {
 public:
  PtyLink() = default;
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Creates the pair and the symbolic link `link_path` to the slave,
  // replacing an older link. Returns false (error text in *error) on failure.
  bool Open(const std::string& link_path, std::string* error);
  // Removes the link (when it still names our slave) and closes both ends.
  void Close();

  int master_fd() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  const std::string& link_path() const { return link_path_; }

  // Writes all bytes to the master. False on a write error.
  bool WriteAll(const void* data, size_t len);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string link_path_;
};

// "$CAMERA_DEVICE_ROOT/<name>", or an empty string when the variable is unset.
std::string DeviceRootPath(const std::string& name);

}  // namespace simpty

#endif  // SIM_COMMON_PTY_LINK_H_
