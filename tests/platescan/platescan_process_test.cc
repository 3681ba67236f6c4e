// The real platescan process against the frame-server simulator's parts (its
// socket and frame source, driven by the test) and the stand-in recognition
// library, in a private network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "device_root.h"
#include "frame_server.h"
#include "frame_source.h"
#include "scoped_work_dir.h"
#include "services.h"
#include "stub_result.h"

namespace {

using testsupport::Child;
using testsupport::WaitFor;

const std::string kPlate = "\xC2\xB3\x44\x38\x38\x38\x38\x38";  // "鲁D88888" in GB2312
const char kVerboseLine[] = "-------------****************1**********************";

int32_t Int32(const std::vector<uint8_t>& p) {
  int32_t v = -1;
  if (p.size() >= 4) memcpy(&v, p.data(), 4);
  return v;
}

// Milliseconds of the day from a log line's "YYYY-MM-DD HH:MM:SS.mmm" prefix.
long LineTimeMs(const std::string& line) {
  int h = 0, m = 0, s = 0, ms = 0;
  if (sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1;
  return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

class PlatescanProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(source_.Open());
    log_path_ = dir_.root() + "/platescan.log";
  }
  void TearDown() override {
    if (platescan_.Running()) platescan_.Stop(SIGTERM);
    const std::string log = Log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
  }

  bool Start(const std::vector<std::string>& args = {}, const std::string& watchdog_dir = "",
             const std::vector<std::string>& extra_env = {}) {
    std::string cmd = "cd '" + dir_.app_dir() + "' && exec '" +
                      testsupport::BinaryPath("src/platescan/platescan") + "'";
    for (const std::string& a : args) cmd += " " + a;
    const std::string wd = watchdog_dir.empty() ? dir_.root() + "/watchdog" : watchdog_dir;
    std::vector<std::string> env = {"CAMERA_DEVICE_ROOT=" + dir_.device_root(),
                                    "PARKCAM_WATCHDOG_DIR=" + wd, "KXLOG_LEVEL=1"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return platescan_.Start({"/bin/sh", "-c", cmd}, log_path_, env);
  }
  // Starts the server side and waits for platescan to connect.
  bool ListenAndAccept() { return server_.Listen() && server_.Accept(15000); }

  std::string Log() const { return testsupport::ReadFile(log_path_); }
  std::vector<std::string> LogLines(const std::string& needle) const {
    std::istringstream in(Log());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (line.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  int Count(const std::string& needle) const { return static_cast<int>(LogLines(needle).size()); }

  bool SendFrame(const FrameSpec& spec, FrameSource::Record* record_out = nullptr) {
    FrameSource::Record record;
    if (!source_.Prepare(spec, &record)) return false;
    if (record_out) *record_out = record;
    return server_.SendMessage(FrameServer::kTypeFrame, record.data(), record.size());
  }
  // Receives messages until one of `type`; the ones before it are appended to `skipped`.
  bool ReceiveType(uint16_t type, KxMessage* out, std::vector<KxMessage>* skipped = nullptr) {
    for (int i = 0; i < 50; ++i) {
      if (server_.Receive(out, 5000) != FrameServer::RecvResult::kMessage) return false;
      if (out->type == type) return true;
      if (skipped) skipped->push_back(*out);
    }
    return false;
  }
  bool ReceiveStatus(int32_t* status) {
    KxMessage m;
    if (!ReceiveType(FrameServer::kTypeStatus, &m)) return false;
    *status = Int32(m.payload);
    return m.payload.size() == 4;
  }

  ScopedWorkDir dir_;
  FrameSource source_;
  FrameServer server_;
  Child platescan_;
  std::string log_path_;
};

TEST_F(PlatescanProcess, FrameInResultAndStatusOut) {
  ASSERT_TRUE(server_.Listen());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(server_.Accept(15000));
  KxMessage m;
  ASSERT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
  EXPECT_EQ(m.type, FrameServer::kTypeStatus);
  EXPECT_EQ(Int32(m.payload), 0) << "the worker's first status";

  FrameSpec spec;
  spec.frame_no = 5;
  spec.state = 1;
  spec.plate = kPlate;
  ASSERT_TRUE(SendFrame(spec));
  ASSERT_TRUE(ReceiveType(FrameServer::kTypeResult, &m));
  ASSERT_EQ(m.payload.size(), 352u);
  EXPECT_EQ(Int32(m.payload), 0);
  const StubResult r = StubResult::Read(m.payload.data() + 4);
  EXPECT_EQ(r.frame_no, 5u);
  EXPECT_EQ(r.state, 1);
  EXPECT_EQ(r.plate, kPlate);
  EXPECT_EQ(r.phys, source_.phys());
  ASSERT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
  EXPECT_EQ(m.type, FrameServer::kTypeStatus);
  EXPECT_EQ(Int32(m.payload), 1);
}

TEST_F(PlatescanProcess, FrameWhileBusyIsDroppedWithoutAnswer) {
  // Recognition takes as long as on the camera, so the second frame finds the
  // worker busy however fast the link is.
  ASSERT_TRUE(Start({}, "", {"PARKCAM_ALG_STUB_DELAY_MS=300"}));
  ASSERT_TRUE(ListenAndAccept());
  int32_t status;
  ASSERT_TRUE(ReceiveStatus(&status));
  FrameSpec spec;
  spec.frame_no = 1;
  spec.trace = 1;
  FrameSource::Record first;
  ASSERT_TRUE(source_.Prepare(spec, &first));
  FrameSource::Record second = first;
  second[192] = 2;
  // Both in one write: the second arrives while the first waits or runs.
  std::vector<uint8_t> wire = FrameServer::Frame(2, first.data(), first.size());
  const std::vector<uint8_t> more = FrameServer::Frame(2, second.data(), second.size());
  wire.insert(wire.end(), more.begin(), more.end());
  ASSERT_TRUE(server_.SendBytes(wire.data(), wire.size()));

  KxMessage m;
  ASSERT_TRUE(ReceiveType(FrameServer::kTypeResult, &m));
  EXPECT_EQ(StubResult::Read(m.payload.data() + 4).trace, 1);
  // The result's status, then the next idle heartbeat: no second result between.
  std::vector<KxMessage> skipped;
  ASSERT_TRUE(ReceiveStatus(&status));
  ASSERT_TRUE(ReceiveType(FrameServer::kTypeStatus, &m, &skipped));
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(Count("algorithm thread is busy now,mission interrupt"), 1);
}

TEST_F(PlatescanProcess, FailedRecognitionReportsItsCode) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ListenAndAccept());
  FrameSpec blank;
  blank.blank = true;
  ASSERT_TRUE(SendFrame(blank));
  KxMessage m;
  ASSERT_TRUE(ReceiveType(FrameServer::kTypeResult, &m));
  EXPECT_EQ(Int32(m.payload), 5);
  ASSERT_EQ(server_.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
  EXPECT_EQ(m.type, FrameServer::kTypeStatus);
  EXPECT_EQ(Int32(m.payload), 1);
  EXPECT_EQ(Count("process algorithm failed"), 1);
}

TEST_F(PlatescanProcess, VerboseOptionSetsByte324) {
  struct Case {
    std::vector<std::string> args;
    uint8_t sent;
    uint8_t seen;
    int dashed_lines;
  };
  const Case cases[] = {
      {{}, 1, 0, 0}, {{"-v"}, 0, 1, 1}, {{"-x"}, 1, 0, 0},  // unknown options are ignored
  };
  ASSERT_TRUE(server_.Listen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no option" : c.args[0]);
    platescan_.Stop(SIGTERM);
    truncate(log_path_.c_str(), 0);
    ASSERT_TRUE(Start(c.args));
    ASSERT_TRUE(server_.Accept(15000));
    FrameSpec spec;
    spec.verbose = c.sent;
    ASSERT_TRUE(SendFrame(spec));
    KxMessage m;
    ASSERT_TRUE(ReceiveType(FrameServer::kTypeResult, &m));
    EXPECT_EQ(StubResult::Read(m.payload.data() + 4).verbose, c.seen);
    EXPECT_EQ(Count(kVerboseLine), c.dashed_lines);
  }
}

TEST_F(PlatescanProcess, ReconnectsWithEmptyBuffersAfterServerRestart) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ListenAndAccept());
  int32_t status;
  ASSERT_TRUE(ReceiveStatus(&status));
  // Half a frame, then the server goes away.
  FrameSource::Record record;
  FrameSpec spec;
  spec.frame_no = 1;
  ASSERT_TRUE(source_.Prepare(spec, &record));
  const std::vector<uint8_t> wire = FrameServer::Frame(2, record.data(), record.size());
  ASSERT_TRUE(server_.SendBytes(wire.data(), 100));
  server_.Close();

  FrameServer restarted;
  ASSERT_TRUE(restarted.Listen());
  ASSERT_TRUE(restarted.Accept(15000)) << "platescan must come back";
  spec.frame_no = 2;
  spec.plate = kPlate;
  ASSERT_TRUE(source_.Prepare(spec, &record));
  ASSERT_TRUE(restarted.SendMessage(FrameServer::kTypeFrame, record.data(), record.size()));
  KxMessage m;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(restarted.Receive(&m, 5000), FrameServer::RecvResult::kMessage);
    if (m.type == FrameServer::kTypeResult) break;
  }
  ASSERT_EQ(m.type, FrameServer::kTypeResult);
  EXPECT_EQ(Int32(m.payload), 0);
  EXPECT_EQ(StubResult::Read(m.payload.data() + 4).frame_no, 2u);
  EXPECT_EQ(Count("algorithm frame message check failed"), 0);
}

TEST_F(PlatescanProcess, SigtermWhileConnectedExitsWithZero) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ListenAndAccept());
  int32_t status;
  ASSERT_TRUE(ReceiveStatus(&status));
  const int st = platescan_.Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(Count("alg proc exit"), 1);
}

// True once `pid` runs platescan and catches SIGTERM, that is, from the
// moment its start-up has installed the exit handler.
bool CatchesSigterm(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (testsupport::ReadFile(proc + "/comm") != "platescan\n") return false;
  std::istringstream status(testsupport::ReadFile(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
  }
  return false;
}

// The exit signal arrives while the process is still starting, before the
// worker thread has run: the process still ends, every time.
TEST_F(PlatescanProcess, SigtermDuringStartUpEndsTheProcess) {
  if (devroot::IsTargetBuild()) {
    // Under the emulator /proc shows the emulator's own handlers, so the moment
    // the process catches the signal cannot be seen; the worker's unit test
    // covers the same race there.
    GTEST_SKIP() << "signal readiness is not visible under the emulator";
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    truncate(log_path_.c_str(), 0);
    ASSERT_TRUE(Start());
    while (platescan_.Running() && !CatchesSigterm(platescan_.pid())) {
    }
    ASSERT_EQ(kill(platescan_.pid(), SIGTERM), 0);
    const int st = platescan_.Wait(20000);
    if (st == -1) {
      platescan_.Stop(SIGKILL);
      FAIL() << "platescan did not end after SIGTERM:\n" << Log();
    }
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(Count("alg proc exit"), 1);
  }
}

TEST_F(PlatescanProcess, WithoutServerRetriesEverySecondAndDoesNotFeed) {
  ASSERT_TRUE(Start());
  auto attempts = [&] {
    std::vector<std::string> lines = LogLines("connect ipc server success");
    for (const std::string& l : LogLines("init ipc message handle failed")) lines.push_back(l);
    return lines;
  };
  ASSERT_TRUE(WaitFor([&] { return attempts().size() >= 4; }, 15000));
  std::vector<long> times;
  for (const std::string& l : attempts()) times.push_back(LineTimeMs(l));
  std::sort(times.begin(), times.end());
  // The first attempt belongs to start-up; the main loop's follow, a second apart.
  for (size_t i = 2; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 990) << "one attempt per second";
  }
  EXPECT_EQ(Count("feed dog"), 0);
  EXPECT_TRUE(platescan_.Running());

  // Once the server is there, the link comes up and the watchdog is fed.
  ASSERT_TRUE(ListenAndAccept());
  EXPECT_TRUE(WaitFor([&] { return Count("feed dog") > 0; }, 15000));
}

TEST_F(PlatescanProcess, StartFailuresEndTheProcessBeforeTheWorker) {
  struct Case {
    const char* name;
    bool with_model;
    bool bad_watchdog;
    int exit_status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no model",
       false,
       false,
       0,
       {"init algorithm handle failed.", "init alorithm thread failed"}},
      {"watchdog refuses", true, true, 255, {"alg proc register watchdog failed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    truncate(log_path_.c_str(), 0);
    const std::string model = dir_.app_dir() + "/model";
    if (!c.with_model) rmdir(model.c_str());
    // A watchdog directory below a regular file cannot be created.
    ASSERT_TRUE(Start({}, c.bad_watchdog ? log_path_ + "/watchdog" : ""));
    const int st = platescan_.Wait(15000);
    if (!c.with_model) mkdir(model.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), c.exit_status);
    for (const std::string& line : c.lines) EXPECT_EQ(Count(line), 1) << line;
    EXPECT_EQ(Count("begin alg proc thread"), 0);
  }
}

}  // namespace
