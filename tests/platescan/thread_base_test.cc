// The worker's thread base: a stop that comes right after the start, before
// the new thread has run at all, still ends the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "alg_proc_thread_base.h"

namespace {

class CountingThread : public AlgProcThreadBase {
 public:
  ~CountingThread() override {
    Stop();
    Join();
  }
  std::atomic<long> runs{0};

 protected:
  void Run() override { runs.fetch_add(1); }
};

TEST(AlgProcThreadBase, StopRightAfterStartEndsTheThread) {
  constexpr int kRounds = 2000;
  std::promise<int> done;
  std::future<int> finished = done.get_future();
  // A join that never returns must fail the test rather than hang it: the
  // rounds run on their own thread, which is left behind in that case.
  std::thread rounds([&done] {
    int ended = 0;
    for (int i = 0; i < kRounds; ++i) {
      CountingThread t;
      t.Start();
      t.Stop();
      t.Join();
      ended += t.IsRunning() ? 0 : 1;
    }
    done.set_value(ended);
  });
  if (finished.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    rounds.detach();
    FAIL() << "a stopped thread did not end";
  }
  rounds.join();
  EXPECT_EQ(finished.get(), kRounds);
}

TEST(AlgProcThreadBase, RunsUntilStopped) {
  CountingThread t;
  t.Start();
  EXPECT_TRUE(t.IsRunning());
  while (t.runs.load() < 3) std::this_thread::yield();
  t.Stop();
  t.Join();
  EXPECT_FALSE(t.IsRunning());
  const long runs = t.runs.load();
  t.Start();  // a joined thread may be started again
  while (t.runs.load() <= runs) std::this_thread::yield();
  t.Stop();
  t.Join();
}

}  // namespace
