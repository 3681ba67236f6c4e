// The byte form of one site event in the outbox's segment files:
//   [u32 payload length][u32 CRC-32 of the payload][payload]
// payload: u64 seq, u8 space, u8 state, u8 confidence, i64 time_ms,
//          u8 plate length, plate, u16 picture length, picture
// all little-endian. Plates and pictures longer than the protocol allows are
// cut to its bounds when encoded.
#ifndef SITELINK_EVENT_RECORD_H_
#define SITELINK_EVENT_RECORD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "site_protocol.h"

namespace sitelink {

constexpr size_t kRecordHeaderBytes = 8;
// The largest payload a valid record has; a larger length is damage.
constexpr size_t kMaxRecordPayload =
    8 + 3 + 8 + 1 + siteproto::kMaxPlateBytes + 2 + siteproto::kMaxPictureBytes;

// Appends the record of `e` (header and payload) to *out.
void AppendEventRecord(const siteproto::SiteEvent& e, std::string* out);

// Checks a record header: the payload length (0 when the header is damaged:
// zero or above kMaxRecordPayload) and the checksum to expect.
size_t RecordPayloadLength(const unsigned char* header, uint32_t* crc);

// Decodes a payload whose checksum is `crc`. False, leaving *e unspecified,
// when the checksum or the layout does not match.
bool DecodeEventPayload(const unsigned char* payload, size_t len, uint32_t crc,
                        siteproto::SiteEvent* e);

// Little-endian fields, shared with the outbox's state file.
void PutU16(std::string* out, uint16_t v);
void PutU32(std::string* out, uint32_t v);
void PutU64(std::string* out, uint64_t v);
uint32_t GetU32(const unsigned char* p);
uint64_t GetU64(const unsigned char* p);
uint32_t Crc32(const void* data, size_t len);

}  // namespace sitelink

#endif  // SITELINK_EVENT_RECORD_H_
