#include "h264_depacketizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Packet {
  uint16_t sequence;
  uint32_t timestamp;
  bool marker;
  Bytes payload;
  uint8_t payload_type = 96;
  Bytes header_extra = {};  // CSRCs and extension, announced by first_byte
  uint8_t first_byte = 0x80;
  uint8_t padding = 0;
};

Bytes Serialize(const Packet& p) {
  Bytes out = {static_cast<uint8_t>(p.first_byte | (p.padding ? 0x20 : 0)),
               static_cast<uint8_t>((p.marker ? 0x80 : 0) | p.payload_type),
               static_cast<uint8_t>(p.sequence >> 8),
               static_cast<uint8_t>(p.sequence),
               static_cast<uint8_t>(p.timestamp >> 24),
               static_cast<uint8_t>(p.timestamp >> 16),
               static_cast<uint8_t>(p.timestamp >> 8),
               static_cast<uint8_t>(p.timestamp),
               0x12,
               0x34,
               0x56,
               0x78};
  out.insert(out.end(), p.header_extra.begin(), p.header_extra.end());
  out.insert(out.end(), p.payload.begin(), p.payload.end());
  for (int i = 0; i < p.padding; ++i) out.push_back(i + 1 == p.padding ? p.padding : 0);
  return out;
}

// Start code followed by the bytes of one NAL unit.
Bytes Nal(const Bytes& nal) {
  Bytes out = {0, 0, 0, 1};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Bytes kSps = {0x67, 0x42, 0xc0, 0x1e};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0xa0};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x03};
const Bytes kSlice2 = {0x41, 0x9a, 0x07, 0x08};

struct Unit {
  Bytes data;
  uint32_t timestamp;
  bool key_frame;
};

struct Case {
  std::string name;
  std::vector<Packet> packets;
  std::vector<Unit> units;
  size_t dropped;
};

TEST(H264Depacketizer, RebuildsAccessUnits) {
  const Case cases[] = {
      {"single IDR unit with marker", {{1, 900, true, kIdr}}, {{Nal(kIdr), 900, true}}, 0},
      {"units before the first key frame are dropped",
       {{1, 900, true, kSlice}, {2, 1800, true, kIdr}, {3, 2700, true, kSlice}},
       {{Nal(kIdr), 1800, true}, {Nal(kSlice), 2700, false}},
       1},
      {"STAP-A parameter sets then the IDR slice",
       {{7, 10, false, Concat({{24, 0, 4}, kSps, {0, 4}, kPps})}, {8, 10, true, kIdr}},
       {{Concat({Nal(kSps), Nal(kPps), Nal(kIdr)}), 10, true}},
       0},
      {"FU-A fragments rebuild the header from indicator and type",
       {{1, 5, false, {0x7c, 0x85, 0x88, 0x84}},
        {2, 5, false, {0x7c, 0x05, 0x21}},
        {3, 5, true, {0x7c, 0x45, 0xa0}}},
       {{Nal(kIdr), 5, true}},
       0},
      {"a lost middle fragment drops units until the next key frame",
       {{1, 5, false, {0x7c, 0x85, 0x88, 0x84}},
        {3, 5, true, {0x7c, 0x45, 0xa0}},
        {4, 10, true, kSlice},
        {5, 15, true, kIdr},
        {6, 20, true, kSlice2}},
       {{Nal(kIdr), 15, true}, {Nal(kSlice2), 20, false}},
       2},
      {"a fragment whose start is missing spoils the unit",
       {{1, 5, false, {0x7c, 0x05, 0x21}}, {2, 5, true, {0x7c, 0x45, 0xa0}}, {3, 9, true, kIdr}},
       {{Nal(kIdr), 9, true}},
       1},
      {"a marker before the last fragment spoils the unit",
       {{1, 5, true, {0x7c, 0x85, 0x88, 0x84}}, {2, 9, true, kIdr}},
       {{Nal(kIdr), 9, true}},
       1},
      {"a new timestamp ends a unit without marker",
       {{1, 5, false, kIdr}, {2, 10, false, kSlice}, {3, 10, true, kSlice2}},
       {{Nal(kIdr), 5, true}, {Concat({Nal(kSlice), Nal(kSlice2)}), 10, false}},
       0},
      {"a loss across units spoils both sides",
       {{1, 5, true, kIdr}, {2, 10, false, kSlice}, {4, 15, true, kSlice2}, {5, 20, true, kIdr}},
       {{Nal(kIdr), 5, true}, {Nal(kIdr), 20, true}},
       2},
      {"sequence numbers wrap without loss",
       {{65535, 5, true, kIdr}, {0, 10, true, kSlice}},
       {{Nal(kIdr), 5, true}, {Nal(kSlice), 10, false}},
       0},
      {"a STAP-A size past the end spoils the unit",
       {{1, 5, true, Concat({{24, 0, 9}, kSps})}, {2, 10, true, kIdr}},
       {{Nal(kIdr), 10, true}},
       1},
      {"a fragment or aggregated unit of a payload type spoils the unit",
       {{1, 5, false, {0x7c, 0x98, 0x00}},
        {2, 5, true, {0x7c, 0x58, 0x00}},
        {3, 9, true, Concat({{24, 0, 2}, {0x78, 0x00}})},
        {4, 12, true, kIdr}},
       {{Nal(kIdr), 12, true}},
       2},
      {"interleaved-mode types are refused",
       {{1, 5, true, {0x7d, 0x85, 0x00, 0x00, 0x88}}, {2, 10, true, kIdr}},
       {{Nal(kIdr), 10, true}},
       1},
      {"other payload types are skipped",
       {{1, 5, true, kIdr, 97}, {2, 10, true, kIdr}},
       {{Nal(kIdr), 10, true}},
       0},
      {"CSRCs, a header extension and padding are stepped over",
       {{1, 5, true, kIdr, 96, {0, 0, 0, 1, 0xbe, 0xde, 0, 1, 9, 9, 9, 9}, 0x91, 3}},
       {{Nal(kIdr), 5, true}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264Depacketizer depacketizer(96);
    std::vector<AccessUnit> out;
    for (const Packet& p : c.packets) {
      Bytes bytes = Serialize(p);
      depacketizer.Push(bytes.data(), bytes.size(), &out);
    }
    ASSERT_EQ(out.size(), c.units.size());
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i].data, c.units[i].data);
      EXPECT_EQ(out[i].timestamp, c.units[i].timestamp);
      EXPECT_EQ(out[i].key_frame, c.units[i].key_frame);
    }
    EXPECT_EQ(depacketizer.dropped_units(), c.dropped);
  }
}

TEST(H264Depacketizer, SurvivesTruncatedPackets) {
  const Bytes whole = Serialize({1,
                                 5,
                                 true,
                                 {0x7c, 0x85, 0x88, 0x84},
                                 96,
                                 {0, 0, 0, 1, 0xbe, 0xde, 0, 1, 9, 9, 9, 9},
                                 0x91,
                                 3});
  for (size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(size);
    H264Depacketizer depacketizer(96);
    std::vector<AccessUnit> out;
    depacketizer.Push(whole.data(), size, &out);
    EXPECT_TRUE(out.empty());  // never a whole unit: its fragment has no end
  }
}

// Random packets (deterministic generator), biased towards RTP version 2 and payload type 96:
// whatever comes out is Annex B with a NAL unit of a real type after each start code.
TEST(H264Depacketizer, TurnsRandomPacketsIntoWellFormedUnitsOnly) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  H264Depacketizer depacketizer(96);
  std::vector<AccessUnit> out;
  size_t units = 0;
  uint16_t sequence = 0;
  for (int i = 0; i < 20000; ++i) {
    Bytes packet(1 + next() % 40);
    for (uint8_t& b : packet) b = next();
    ++sequence;
    if (packet.size() > 12 && next() % 8 != 0) {
      // Mostly well-formed headers in sequence, a few with padding or extension bits.
      packet[0] = static_cast<uint8_t>(0x80 | (next() % 16 == 0 ? packet[0] & 0x3f : 0));
      packet[1] = static_cast<uint8_t>((packet[1] & 0x80) | 96);
      packet[2] = static_cast<uint8_t>(sequence >> 8);
      packet[3] = static_cast<uint8_t>(sequence);
      const uint8_t starts[] = {0x65, 0x41, 0x7c, 0x78};
      packet[12] = starts[next() % 4];
    }
    out.clear();
    depacketizer.Push(packet.data(), packet.size(), &out);
    for (const AccessUnit& unit : out) {
      ++units;
      ASSERT_GE(unit.data.size(), 5u);
      EXPECT_EQ(Bytes(unit.data.begin(), unit.data.begin() + 4), Bytes({0, 0, 0, 1}));
      uint8_t type = unit.data[4] & 0x1f;
      EXPECT_TRUE(type >= 1 && type <= 23) << int(type);
    }
  }
  EXPECT_GT(units, 0u);  // the generator does reach the paths that hand units out
}

}  // namespace
