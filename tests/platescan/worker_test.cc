// The recognition worker with the stand-in library, frames painted into a
// temporary device root's physical memory, and a message client that records
// what the worker sends.
#include <gtest/gtest.h>
#include <string.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "alg_proc_lpr_thread.h"
#include "alg_proc_message_client.h"
#include "alg_proc_sem.h"
#include "frame_source.h"
#include "log_capture.h"
#include "scoped_work_dir.h"
#include "stub_result.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  int type;
  Bytes payload;
};

class RecordingClient : public AlgProcMessageClient {
 public:
  bool Send(int type, const void* payload, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    std::lock_guard<std::mutex> lock(mu_);
    sent_.push_back({type, Bytes(p, p + length)});
    cv_.notify_all();
    return true;
  }
  // Waits (at most 5 s) until `pred(messages)` holds; returns the messages.
  template <typename Pred>
  std::vector<Sent> WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return pred(sent_); });
    return sent_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Sent> sent_;
};

int CountType(const std::vector<Sent>& v, int type) {
  int n = 0;
  for (const Sent& s : v) n += s.type == type;
  return n;
}

// Index of the n-th (0-based) message of `type`, or -1.
int IndexOf(const std::vector<Sent>& v, int type, int n) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].type == type && n-- == 0) return static_cast<int>(i);
  }
  return -1;
}

int32_t Status(const Sent& s) {
  int32_t v = -1;
  if (s.payload.size() == 4) memcpy(&v, s.payload.data(), 4);
  return v;
}

int32_t ResultCode(const Sent& s) {
  int32_t v = -1;
  memcpy(&v, s.payload.data(), 4);
  return v;
}

StubResult ResultRecord(const Sent& s) { return StubResult::Read(s.payload.data() + 4); }

const std::string kPlate = "\xD4\xC1\x42\x31\x32\x33\x34\x35";  // "粤B12345" in GB2312

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(source_.Open());
    ASSERT_TRUE(sem_.Init());
    NewWorker(false);
  }
  void NewWorker(bool verbose) {
    worker_.reset();
    client_ = std::make_unique<RecordingClient>();
    worker_ = std::make_unique<AlgProcLPRThread>();
    worker_->SetVerbose(verbose);
    ASSERT_TRUE(worker_->Init(&sem_, client_.get()));
  }
  FrameSource::Record Record(const FrameSpec& spec) {
    FrameSource::Record r;
    EXPECT_TRUE(source_.Prepare(spec, &r));
    return r;
  }
  // Posts and waits for the result with index `n`; returns all messages so far.
  std::vector<Sent> PostAndWait(const FrameSpec& spec, int n) {
    const FrameSource::Record r = Record(spec);
    EXPECT_TRUE(worker_->PostFrame(r.data()));
    return client_->WaitFor([&](const std::vector<Sent>& v) {
      const int i = IndexOf(v, AlgProcLPRThread::kMsgResult, n);
      return i >= 0 && static_cast<size_t>(i + 1) < v.size();
    });
  }

  ScopedWorkDir dir_;
  FrameSource source_;
  AlgProcSem sem_;
  std::unique_ptr<RecordingClient> client_;
  std::unique_ptr<AlgProcLPRThread> worker_;  // destroyed before the client
  void TearDown() override { worker_.reset(); }
};

TEST_F(WorkerTest, RecognisesThePaintedFrameThenReportsIdle) {
  worker_->Start();
  std::vector<Sent> sent = client_->WaitFor([](const std::vector<Sent>& v) { return !v.empty(); });
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].type, AlgProcLPRThread::kMsgStatus);
  EXPECT_EQ(Status(sent[0]), 0) << "the first status after start is 0";

  FrameSpec spec;
  spec.frame_no = 7;
  spec.state = 1;
  spec.plate = kPlate;
  spec.trace = 9;
  sent = PostAndWait(spec, 0);
  const int i = IndexOf(sent, AlgProcLPRThread::kMsgResult, 0);
  ASSERT_GE(i, 0);
  ASSERT_EQ(sent[i].payload.size(), 352u);
  EXPECT_EQ(ResultCode(sent[i]), 0);
  const StubResult r = ResultRecord(sent[i]);
  EXPECT_EQ(r.frame_no, 7u);
  EXPECT_EQ(r.state, 1);
  EXPECT_EQ(r.plate, kPlate);
  EXPECT_EQ(r.trace, 9);
  EXPECT_EQ(r.phys, source_.phys());
  EXPECT_EQ(sent[i + 1].type, AlgProcLPRThread::kMsgStatus);
  EXPECT_EQ(Status(sent[i + 1]), 1);
}

TEST_F(WorkerTest, FramePostedWhileBusyIsDropped) {
  LogCapture log;
  FrameSpec a;
  a.frame_no = 1;
  a.trace = 11;
  const FrameSource::Record first = Record(a);
  FrameSource::Record second = first;  // same pixels, other record
  second[192] = 22;
  ASSERT_TRUE(worker_->PostFrame(first.data()));
  EXPECT_FALSE(worker_->PostFrame(second.data()));
  EXPECT_EQ(log.Count("algorithm thread is busy now,mission interrupt"), 1);
  worker_->Start();
  // After the result: its status 1, then the next idle turn's heartbeat.
  const std::vector<Sent> sent = client_->WaitFor([](const std::vector<Sent>& v) {
    const int i = IndexOf(v, AlgProcLPRThread::kMsgResult, 0);
    return i >= 0 && static_cast<size_t>(i + 2) < v.size();
  });
  ASSERT_EQ(CountType(sent, AlgProcLPRThread::kMsgResult), 1);
  EXPECT_EQ(ResultRecord(sent[IndexOf(sent, AlgProcLPRThread::kMsgResult, 0)]).trace, 11);
}

TEST_F(WorkerTest, ProcessFailureIsSentWithItsCode) {
  LogCapture log;
  worker_->Start();
  FrameSpec blank;
  blank.blank = true;
  blank.trace = 3;
  const std::vector<Sent> sent = PostAndWait(blank, 0);
  const int i = IndexOf(sent, AlgProcLPRThread::kMsgResult, 0);
  ASSERT_GE(i, 0);
  EXPECT_EQ(ResultCode(sent[i]), 5);
  EXPECT_EQ(ResultRecord(sent[i]).trace, 3) << "the record is still the library's";
  EXPECT_EQ(Status(sent[i + 1]), 1);
  EXPECT_EQ(log.Count("process algorithm failed"), 1);
}

TEST_F(WorkerTest, VerboseByteFollowsTheFlag) {
  struct Case {
    bool verbose;
    uint8_t sent_byte;
    uint8_t seen_byte;
  };
  const Case cases[] = {{false, 1, 0}, {false, 0, 0}, {true, 0, 1}, {true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "verbose " << c.verbose << " sent " << +c.sent_byte);
    NewWorker(c.verbose);
    worker_->Start();
    FrameSpec spec;
    spec.verbose = c.sent_byte;
    const std::vector<Sent> sent = PostAndWait(spec, 0);
    const int i = IndexOf(sent, AlgProcLPRThread::kMsgResult, 0);
    ASSERT_GE(i, 0);
    EXPECT_EQ(ResultRecord(sent[i]).verbose, c.seen_byte);
  }
}

TEST_F(WorkerTest, LaterFramesUseTheFirstMapping) {
  worker_->Start();
  FrameSpec first;
  first.frame_no = 1;
  PostAndWait(first, 0);
  FrameSpec moved;
  moved.frame_no = 2;
  moved.record_phys = source_.phys() + 0x01000000;  // nothing painted there
  const std::vector<Sent> sent = PostAndWait(moved, 1);
  const int i = IndexOf(sent, AlgProcLPRThread::kMsgResult, 1);
  ASSERT_GE(i, 0);
  EXPECT_EQ(ResultCode(sent[i]), 0);
  EXPECT_EQ(ResultRecord(sent[i]).frame_no, 2u) << "read through the first frame's mapping";
  EXPECT_EQ(ResultRecord(sent[i]).phys, moved.record_phys);
}

TEST_F(WorkerTest, EveryHandOverIsRecognised) {
  worker_->Start();
  for (uint32_t n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    FrameSpec spec;
    spec.frame_no = 100 + n;
    const std::vector<Sent> sent = PostAndWait(spec, static_cast<int>(n));
    const int i = IndexOf(sent, AlgProcLPRThread::kMsgResult, static_cast<int>(n));
    ASSERT_GE(i, 0);
    EXPECT_EQ(ResultRecord(sent[i]).frame_no, 100 + n);
  }
}

TEST(WorkerInit, FailsWithoutModelDirectory) {
  ScopedWorkDir dir(false);
  LogCapture log;
  AlgProcSem sem;
  ASSERT_TRUE(sem.Init());
  RecordingClient client;
  AlgProcLPRThread worker;
  EXPECT_FALSE(worker.Init(&sem, &client));
  EXPECT_EQ(log.Count("init algorithm handle failed."), 1);
}

TEST(AlgProcSemTest, PostBeforeWaitIsNotLost) {
  AlgProcSem sem;
  ASSERT_TRUE(sem.Init());
  std::atomic<bool> ready{true};
  sem.Post();  // nobody waits yet
  auto done =
      std::async(std::launch::async, [&] { return sem.Wait(0, [&] { return ready.load(); }); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

TEST(AlgProcSemTest, PostAfterStateChangeWakesTheWaiter) {
  AlgProcSem sem;
  ASSERT_TRUE(sem.Init());
  std::atomic<bool> ready{false};
  auto done =
      std::async(std::launch::async, [&] { return sem.Wait(0, [&] { return ready.load(); }); });
  ready.store(true);
  sem.Post();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

TEST(AlgProcSemTest, BoundedWaitReportsTheUnmetPredicate) {
  AlgProcSem sem;
  ASSERT_TRUE(sem.Init());
  EXPECT_FALSE(sem.Wait(1, [] { return false; }));
}

}  // namespace
