// The "KX" framing: the parser and send buffer of IpcBase, and the link end to
// end against the frame-server simulator's socket on 127.0.0.1:5261.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alg_proc_lpr_thread.h"
#include "alg_proc_message_client.h"
#include "frame_server.h"
#include "frame_source.h"
#include "ipc_client.h"
#include "log_capture.h"
#include "scoped_work_dir.h"

namespace {

using ipc_conn::IpcBase;
using ipc_conn::IpcClient;
using ipc_conn::SocketAddress;
using Bytes = std::vector<uint8_t>;

struct Received {
  int type;
  Bytes payload;
};

class Recorder : public ipc_conn::IpcEventObserver {
 public:
  void OnMessage(const void* payload, int length, int type) override {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    messages.push_back({type, Bytes(p, p + length)});
  }
  std::vector<Received> messages;
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

Bytes Framed(uint16_t type, const Bytes& payload) {
  return FrameServer::Frame(type, payload.data(), payload.size());
}

TEST(KxWire, ParseFrontCases) {
  struct Case {
    const char* name;
    Bytes data;
    IpcBase::ParseResult result;
    uint16_t type;
    uint32_t length;
  };
  Bytes frame = Framed(2, Pattern(328, 1));
  Bytes max_header = {'K', 'X', 0, 2, 0, 0, 0x10, 0x00};
  const Case cases[] = {
      {"frame", frame, IpcBase::ParseResult::kMessage, 2, 328},
      {"first 5 bytes", Bytes(frame.begin(), frame.begin() + 5), IpcBase::ParseResult::kNeedMore, 0,
       0},
      {"header only", Bytes(frame.begin(), frame.begin() + 8), IpcBase::ParseResult::kNeedMore, 2,
       328},
      {"type 7 length 0", {'K', 'X', 0, 7, 0, 0, 0, 0}, IpcBase::ParseResult::kMessage, 7, 0},
      {"length 4096 waits", max_header, IpcBase::ParseResult::kNeedMore, 2, 4096},
      {"length 4097", {'K', 'X', 0, 2, 0, 0, 0x10, 0x01}, IpcBase::ParseResult::kInvalid, 0, 0},
      {"wrong first byte", {'Q'}, IpcBase::ParseResult::kInvalid, 0, 0},
      {"wrong second byte", {'K', 'Y', 0, 2}, IpcBase::ParseResult::kInvalid, 0, 0},
      {"empty", {}, IpcBase::ParseResult::kNeedMore, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t type = 0xFFFF;
    uint32_t length = 0xFFFFFFFF;
    EXPECT_EQ(IpcBase::ParseFront(c.data.data(), c.data.size(), &type, &length), c.result);
    if (c.result == IpcBase::ParseResult::kMessage || c.length != 0) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(length, c.length);
    }
  }
}

TEST(KxWire, ResultHeaderBytes) {
  uint8_t header[8];
  IpcBase::EncodeHeader(1, 352, header);
  EXPECT_EQ(Bytes(header, header + 8), (Bytes{0x4B, 0x58, 0x00, 0x01, 0x00, 0x00, 0x01, 0x60}));
}

TEST(KxWire, SendBufferNeverExceeds4096Bytes) {
  struct Case {
    int length;
    bool accepted;
    size_t pending_after;
  };
  const Case cases[] = {
      {352, false, 3800},  // 3800 + 360 > 4096: refused, buffer unchanged
      {4, true, 3812},     // a status word still fits
      {276, true, 4096},   // exactly full
      {0, false, 4096},    // not even a bare header
  };
  Recorder rec;
  IpcClient link(&rec);  // not connected: everything stays queued
  const Bytes big = Pattern(3792, 3);
  ASSERT_TRUE(link.Send(big.data(), static_cast<int>(big.size()), 1));
  ASSERT_EQ(link.PendingSendBytes(), 3800u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes payload = Pattern(static_cast<size_t>(c.length), 9);
    EXPECT_EQ(link.Send(payload.data(), c.length, 0), c.accepted);
    EXPECT_EQ(link.PendingSendBytes(), c.pending_after);
  }
}

// An IpcClient connected to the simulator's socket.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listen());
    ASSERT_TRUE(ConnectLink());
  }
  bool ConnectLink() {
    if (!link_.Connect(SocketAddress("127.0.0.1", FrameServer::kDefaultPort))) return false;
    if (!server_.Accept(5000)) return false;
    return RunUntil([&] { return link_.IsConnected(); });
  }
  template <typename Pred>
  bool RunUntil(Pred done) {
    for (int i = 0; i < 500 && !done(); ++i) link_.RunOnce(10);
    return done();
  }

  // The peer receives `result` as a result message, then the status word 1.
  void ExpectResultThenIdle(const Bytes& result) {
    KxMessage m;
    ASSERT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.payload, result);
    ASSERT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.payload, (Bytes{1, 0, 0, 0}));
  }

  Recorder rec_;
  IpcClient link_{&rec_};
  FrameServer server_;
};

TEST_F(LinkTest, FrameSplitOverThreeSegmentsArrivesOnce) {
  const Bytes payload = Pattern(328, 5);
  const Bytes wire = Framed(2, payload);
  ASSERT_EQ(wire.size(), 336u);
  size_t offset = 0;
  for (size_t part : {5u, 200u, 131u}) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(rec_.messages.empty());
    ASSERT_TRUE(server_.SendBytes(wire.data() + offset, part));
    offset += part;
    // Until the last segment, the link holds what it read and delivers nothing.
    ASSERT_TRUE(RunUntil([&] {
      return offset < wire.size() ? link_.PendingReceiveBytes() == offset : !rec_.messages.empty();
    }));
  }
  ASSERT_EQ(rec_.messages.size(), 1u);
  EXPECT_EQ(rec_.messages[0].type, 2);
  EXPECT_EQ(rec_.messages[0].payload, payload);
  EXPECT_EQ(link_.PendingReceiveBytes(), 0u);
}

TEST_F(LinkTest, TwoMessagesInOneReadAreDeliveredInOrder) {
  Bytes wire = Framed(0, {1, 0, 0, 0});
  const Bytes second = Framed(7, {});
  wire.insert(wire.end(), second.begin(), second.end());
  ASSERT_TRUE(server_.SendBytes(wire.data(), wire.size()));
  ASSERT_TRUE(RunUntil([&] { return !rec_.messages.empty(); }));
  ASSERT_EQ(rec_.messages.size(), 2u) << "both must come out of the same read";
  EXPECT_EQ(rec_.messages[0].type, 0);
  EXPECT_EQ(rec_.messages[0].payload, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(rec_.messages[1].type, 7);
  EXPECT_TRUE(rec_.messages[1].payload.empty());
}

TEST_F(LinkTest, SentMessagesReachThePeerFramed) {
  const Bytes result = Pattern(352, 11);
  ASSERT_TRUE(link_.Send(result.data(), 352, 1));
  const int32_t status = 1;
  ASSERT_TRUE(link_.Send(&status, 4, 0));
  ExpectResultThenIdle(result);
}

TEST_F(LinkTest, HeldSendsAreWrittenTogetherOnRelease) {
  const Bytes result = Pattern(352, 12);
  const int32_t status = 1;
  link_.HoldWrites();
  ASSERT_TRUE(link_.Send(result.data(), 352, 1));
  ASSERT_TRUE(link_.Send(&status, 4, 0));
  EXPECT_EQ(link_.PendingSendBytes(), 360u + 12u);
  KxMessage m;
  EXPECT_EQ(server_.Receive(&m, 0), FrameServer::RecvResult::kTimeout) << "written while held";
  link_.ReleaseWrites();
  EXPECT_EQ(link_.PendingSendBytes(), 0u);
  ExpectResultThenIdle(result);
  // Released: the next send is written at once again.
  ASSERT_TRUE(link_.Send(&status, 4, 0));
  EXPECT_EQ(link_.PendingSendBytes(), 0u);
  ASSERT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
}

// A message cut short waits for its rest with the link up; the largest
// message and a frame behind it, written at once, both arrive whole.
TEST_F(LinkTest, CutAndLargestMessagesArriveWhole) {
  const Bytes frame = Framed(2, Pattern(328, 6));
  ASSERT_TRUE(server_.SendBytes(frame.data(), 256));
  ASSERT_TRUE(RunUntil([&] { return link_.PendingReceiveBytes() == 256; }));
  EXPECT_TRUE(link_.IsConnected());
  ASSERT_TRUE(server_.SendBytes(frame.data() + 256, frame.size() - 256));
  ASSERT_TRUE(RunUntil([&] { return rec_.messages.size() == 1; }));
  EXPECT_EQ(rec_.messages[0].payload, Pattern(328, 6));

  const Bytes biggest = Pattern(4096, 8);
  Bytes wire = Framed(9, biggest);
  wire.insert(wire.end(), frame.begin(), frame.end());
  ASSERT_TRUE(server_.SendBytes(wire.data(), wire.size()));
  ASSERT_TRUE(RunUntil([&] { return rec_.messages.size() == 3; }));
  EXPECT_EQ(rec_.messages[1].type, 9);
  EXPECT_EQ(rec_.messages[1].payload, biggest);
  EXPECT_EQ(rec_.messages[2].payload, Pattern(328, 6));
  EXPECT_EQ(link_.PendingReceiveBytes(), 0u);
  EXPECT_TRUE(link_.IsConnected());
}

TEST_F(LinkTest, InvalidHeaderClosesTheLink) {
  LogCapture log;
  const Bytes bad = {'Z', 'Z', 0, 2, 0, 0, 0, 4, 1, 2, 3, 4};
  ASSERT_TRUE(server_.SendBytes(bad.data(), bad.size()));
  ASSERT_TRUE(RunUntil([&] { return !link_.IsConnected(); }));
  EXPECT_EQ(log.Count("invalid message header received, closing link"), 1);
  KxMessage m;
  EXPECT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kClosed);
  EXPECT_TRUE(rec_.messages.empty());
}

TEST_F(LinkTest, ReconnectStartsWithEmptyBuffers) {
  const Bytes first = Framed(2, Pattern(328, 1));
  ASSERT_TRUE(server_.SendBytes(first.data(), 100));
  ASSERT_TRUE(RunUntil([&] { return link_.PendingReceiveBytes() == 100; }));
  server_.CloseClient();
  ASSERT_TRUE(RunUntil([&] { return !link_.IsConnected(); }));
  EXPECT_EQ(link_.PendingReceiveBytes(), 0u);

  ASSERT_TRUE(ConnectLink());
  const Bytes payload = Pattern(328, 2);
  const Bytes good = Framed(2, payload);
  ASSERT_TRUE(server_.SendBytes(good.data(), good.size()));
  ASSERT_TRUE(RunUntil([&] { return !rec_.messages.empty(); }));
  ASSERT_EQ(rec_.messages.size(), 1u);
  EXPECT_EQ(rec_.messages[0].payload, payload);
}

// The message client's dispatch of incoming types and lengths, through the link.
TEST(MessageClient, RejectsWrongTypesAndLengthsAndPassesFrames) {
  ScopedWorkDir dir;
  LogCapture log;
  FrameSource source;
  ASSERT_TRUE(source.Open());
  FrameServer server;
  ASSERT_TRUE(server.Listen());
  AlgProcLPRThread worker;  // not started: frames stay in the ready state
  AlgProcMessageClient client;
  client.Init("127.0.0.1", FrameServer::kDefaultPort, &worker);
  ASSERT_TRUE(server.Accept(5000));
  for (int i = 0; i < 500 && !client.IsConnected(); ++i) client.RunOnce(10);
  ASSERT_TRUE(client.IsConnected());

  FrameSource::Record record;
  ASSERT_TRUE(source.Prepare(FrameSpec{}, &record));
  Bytes wire = Framed(7, {});
  for (const Bytes& m : {Framed(2, Bytes(record.begin(), record.end() - 1)),
                         Framed(2, Bytes(record.begin(), record.end())),
                         Framed(2, Bytes(record.begin(), record.end()))}) {
    wire.insert(wire.end(), m.begin(), m.end());
  }
  ASSERT_TRUE(server.SendBytes(wire.data(), wire.size()));
  for (int i = 0; i < 500 && log.Count("busy now") == 0; ++i) client.RunOnce(10);

  EXPECT_EQ(log.Count("message type error,messageType:7"), 1);
  EXPECT_EQ(log.Count("algorithm frame message check failed"), 1);
  EXPECT_EQ(log.Count("recieve frame message"), 3);
  EXPECT_EQ(worker.GetFrameState(), AlgProcLPRThread::kReady);
  EXPECT_EQ(log.Count("algorithm thread is busy now,mission interrupt"), 1);
}

}  // namespace
