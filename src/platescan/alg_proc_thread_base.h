// A joinable POSIX thread that calls Run again and again while it is running.
#ifndef PLATESCAN_ALG_PROC_THREAD_BASE_H_
#define PLATESCAN_ALG_PROC_THREAD_BASE_H_

#include <pthread.h>
#include <stdint.h>

#include <atomic>

class AlgProcThreadBase {
 public:
  AlgProcThreadBase() = default;
  // The derived class must Stop and Join before its own members go away: the
  // thread calls the derived Run.
  virtual ~AlgProcThreadBase();
  AlgProcThreadBase(const AlgProcThreadBase&) = delete;
  AlgProcThreadBase& operator=(const AlgProcThreadBase&) = delete;

  // Creates the thread (stack size from SetStackSize, 0 = system default).
  // Does nothing while a started thread has not been joined. A creation failure
  // is logged, not reported. The thread counts as running from here on.
  void Start(int unused = 0);
  // Asks the thread to end: Run is not called again. Does not wait. Also
  // effective when the new thread has not run yet.
  void Stop();
  // Waits for a started thread to end; returns at once when none was started.
  void Join();
  bool IsRunning() const { return running_.load(); }

  void SetStackSize(uint32_t size) { stack_size_ = size; }
  uint32_t GetStackSize() const { return stack_size_; }
  // Clamps `priority` to the SCHED_FIFO range and applies it to the running
  // thread. Returns pthread_setschedparam's result.
  int SetPriority(int priority);
  int GetPriority() const { return priority_; }
  static int GetMaxPriority();
  static int GetMinPriority();

 protected:
  // One call of the thread body; called while the thread is running.
  virtual void Run() = 0;

 private:
  static void* ThreadEntry(void* arg);

  pthread_t thread_{};
  bool started_ = false;
  std::atomic<bool> running_{false};
  uint32_t stack_size_ = 0;
  int priority_ = 0;
};

#endif  // PLATESCAN_ALG_PROC_THREAD_BASE_H_
