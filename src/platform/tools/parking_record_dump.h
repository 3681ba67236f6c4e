// Human-readable dump of the 968-byte parking result record that travels on
// the bus: three 280-byte space results and the full image path, all
// integers little-endian, texts NUL-terminated inside fixed fields.
#ifndef PLATFORM_TOOLS_PARKING_RECORD_DUMP_H_
#define PLATFORM_TOOLS_PARKING_RECORD_DUMP_H_

#include <stddef.h>

#include <string>

namespace dpctl {

constexpr size_t kParkingRecordSize = 968;

// One "field = value" line per field, e.g. `space[1].parkingstatus = 1`.
// Texts are quoted; bytes outside printable ASCII are written as \xNN (plates
// are GB2312). Returns an empty string unless size == kParkingRecordSize.
std::string DumpParkingRecord(const void* data, size_t size);

// Data as text when it is printable (JSON, plain text), otherwise as hex.
std::string DataText(const void* data, size_t size);

}  // namespace dpctl

#endif  // PLATFORM_TOOLS_PARKING_RECORD_DUMP_H_
