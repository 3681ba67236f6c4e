// Test fixture: the real spotcore against the real broker and store, each in
// a fresh temporary directory, with a temporary device root and working
// directory. The test itself is the peer on the bus.
#ifndef TESTS_BUSINESSSERVER_SPOTCORE_FIXTURE_H_
#define TESTS_BUSINESSSERVER_SPOTCORE_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "bus_peer.h"
#include "kvdb_client.h"
#include "services.h"

namespace testsupport {

class SpotcoreFixture : public ::testing::Test {
 protected:
  // Starts broker and store, creates the device root (a sparse physical
  // memory file) and the working directory, joins the bus listening to the
  // server's broadcasts and forwarded results. Does not start spotcore.
  void SetUp() override;
  void TearDown() override;

  // Starts spotcore in work_dir_ and waits until it answers a request.
  // `env` adds "NAME=value" entries.
  bool StartSpotcore(const std::vector<std::string>& env = {});
  // Starts spotcore in work_dir_ without waiting for anything.
  bool LaunchSpotcore(const std::vector<std::string>& env = {});
  // Kills spotcore (it has no orderly stop).
  void KillSpotcore();
  // True once spotcore answers "get_device_frame_status" within timeout_ms.
  bool WaitAnswering(int timeout_ms);

  // The value stored under a key of `len` bytes; false when absent.
  bool Stored(const char* key, int len, std::string* value);
  bool Store(const char* key, int len, const std::string& value);
  // The LED data register (GPIO block 0x201B0000 + 0x3FC) in the memory file.
  uint32_t LedRegister();
  // Writes an executable shell script.
  void WriteScript(const std::string& path, const std::string& body);
  std::string SpotcoreLog() { return ReadFile(dir_ + "/spotcore.log"); }

  std::string dir_;
  std::string work_dir_;
  std::string dev_root_;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<testsupport::Store> store_;
  Child spotcore_;
  BusPeer peer_;
  dkvdb::KvdbClient kvdb_;
};

}  // namespace testsupport

#endif  // TESTS_BUSINESSSERVER_SPOTCORE_FIXTURE_H_
