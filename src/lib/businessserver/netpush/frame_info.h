// Frame-status records exchanged between cameras: one device's report and the
// sums over every device heard from, per position group. Addresses are 32-bit
// values whose memory bytes are the IPv4 address in network order (127.0.0.1
// is 0x0100007F).
#ifndef BUSINESSSERVER_NETPUSH_FRAME_INFO_H_
#define BUSINESSSERVER_NETPUSH_FRAME_INFO_H_

#include <stdint.h>

namespace businessserver {

// The device's own address in every record it reports about itself.
constexpr uint32_t kLocalDeviceIp = 0x0100007F;

// One device's report.
struct DevFrameInfo {
  uint32_t pos;    // position group 0 "n", 1 "l", 2 "r", 3 "f"
  uint32_t ip;     // the device's address, key of the net list
  uint32_t totle;  // spaces the device counts
  uint32_t free;   // free spaces among them
};

// Sums over the net list: all devices, then per position group.
struct FrameDetailInfos {
  uint32_t totle;
  uint32_t free;
  uint32_t n_totles;
  uint32_t n_frees;
  uint32_t l_totles;
  uint32_t l_frees;
  uint32_t r_totles;
  uint32_t r_frees;
  uint32_t f_totles;
  uint32_t f_frees;
};

// A device's report as kept in the net list. `refreshed` is set by every
// report and cleared by every aging check; an entry found clear is removed.
struct DevFrameInfoExt {
  uint32_t refreshed;
  DevFrameInfo info;
};

// A controlled device: one whose spaces a reporting device counts for. Its
// address is the key of the controlled-device list; `source` is the device
// that reported it.
struct CmDevFrameInfo {
  uint32_t refreshed;
  uint32_t source;
  uint32_t ip;
  uint32_t tn;  // total spaces
  uint32_t fn;  // free spaces
};

static_assert(sizeof(DevFrameInfo) == 16, "four 32-bit fields");
static_assert(sizeof(DevFrameInfoExt) == 20, "five 32-bit fields");
static_assert(sizeof(CmDevFrameInfo) == 20, "five 32-bit fields");
static_assert(sizeof(FrameDetailInfos) == 40, "ten 32-bit fields");

}  // namespace businessserver

#endif  // BUSINESSSERVER_NETPUSH_FRAME_INFO_H_
