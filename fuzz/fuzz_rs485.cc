// The RS-485 layout parser and the frame builders: any layout text, then a
// frame for a parking-space entry taken from the input, and the fixed YB and
// SW frames for values from the input. Frames never exceed their buffers.
//
// Input: sizeof(KX_ParkingResult) bytes of entry (zero-filled when short),
// eight bytes of counts, then the layout text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ext_serial_format.h"
#include "rs485_pro_build.h"

using businessserver::ExtSerialFormat;
using businessserver::Rs485ProBuild;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KX_ParkingResult entry;
  memset(&entry, 0, sizeof entry);
  size_t take = size < sizeof entry ? size : sizeof entry;
  memcpy(&entry, data, take);
  data += take;
  size -= take;
  uint32_t counts[2] = {0, 0};
  take = size < sizeof counts ? size : sizeof counts;
  memcpy(counts, data, take);
  data += take;
  size -= take;

  static Rs485ProBuild* build = new Rs485ProBuild;
  build->SetRs485Str(std::string(reinterpret_cast<const char*>(data), size));
  unsigned int len = 0;
  build->GetDevRs485ProData(len, counts[0], counts[1], &entry);
  if (len > Rs485ProBuild::kFrameSize) abort();
  build->GetYBRs485ProData(len, counts[0], counts[1]);
  if (len > Rs485ProBuild::kFrameSize) abort();

  unsigned char yb[ExtSerialFormat::kYbMaxFrame];
  if (ExtSerialFormat::BuildYbFrame(yb, sizeof yb, counts[0], counts[1]) > sizeof yb) abort();
  unsigned char sw[ExtSerialFormat::kSwFrame];
  if (ExtSerialFormat::BuildSwFrame(sw, counts[1], static_cast<int32_t>(counts[0])) > sizeof sw) {
    abort();
  }
  unsigned char hex[64];
  Rs485ProBuild::ParserHexHeader(hex, static_cast<int>(sizeof hex * 2),
                                 std::string(reinterpret_cast<const char*>(data), size).c_str());
  return 0;
}
