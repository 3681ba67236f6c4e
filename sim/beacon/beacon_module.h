// The beacon module's side of its line protocol: ASCII commands ending in
// CR LF ("DTM:..."), each answered with a text beginning "MTD:". The module
// keeps the identity, name and powers it was given. It can be told to stay
// silent (no answer at all) or to answer late; the program around it applies
// the delay.
#ifndef SIM_BEACON_BEACON_MODULE_H_
#define SIM_BEACON_BEACON_MODULE_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace beaconsim {

class BeaconModule {
 public:
  BeaconModule();

  // Feeds received bytes; every complete command line appends its reply
  // text to the returned list (nothing while silent). The commands
  // themselves are also returned through `commands` when not null.
  std::vector<std::string> Feed(const char* data, size_t len,
                                std::vector<std::string>* commands = nullptr);

  // Handles one command line (without CR LF) and returns the reply with CR
  // LF, or an empty text while silent.
  std::string Handle(const std::string& command);

  // The "DTM:INF" report: UID, MAJ, MIN and TXP lines.
  std::string InfoReport() const;

  void set_silent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }

  uint8_t uuid[16];
  uint16_t major = 0x0065;
  uint16_t minor = 0x0065;
  std::string name = "ibeacon";
  int interval = 500;
  int send_power = 4;
  int test_power = -55;
  std::string rtc = "20250101000000";

 private:
  bool SetHex(const std::string& digits, uint16_t* out);
  bool SetUuid(const std::string& digits);

  bool silent_ = false;
  std::string pending_;
};

}  // namespace beaconsim

#endif  // SIM_BEACON_BEACON_MODULE_H_
