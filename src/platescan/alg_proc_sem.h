// The wake-up between the main thread and the worker: a mutex and a condition
// variable on the monotonic clock.
//
// A bare Post that finds no waiter is lost; a waiter that must not miss a
// hand-over waits on a predicate (the shared state), which is evaluated with
// the mutex held, so a Post made after the state changed always wakes it.
#ifndef PLATESCAN_ALG_PROC_SEM_H_
#define PLATESCAN_ALG_PROC_SEM_H_

#include <pthread.h>

#include <functional>

class AlgProcSem {
 public:
  AlgProcSem() = default;
  ~AlgProcSem();
  AlgProcSem(const AlgProcSem&) = delete;
  AlgProcSem& operator=(const AlgProcSem&) = delete;

  // Creates the mutex and the condition variable. Returns false (logged with
  // the OR of the failing return codes) when any creation fails.
  bool Init();
  // Waits for a Post, at most `seconds` (0: without limit).
  void Wait(unsigned seconds);
  // Waits until `ready()` is true, at most `seconds` (0: without limit).
  // Returns the last value of `ready()`.
  bool Wait(unsigned seconds, const std::function<bool()>& ready);
  // Wakes one waiter. Call after changing the state a waiter's predicate reads.
  void Post();

 private:
  // Absolute CLOCK_MONOTONIC time `seconds` from now.
  static timespec Deadline(unsigned seconds);

  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  bool initialised_ = false;
};

#endif  // PLATESCAN_ALG_PROC_SEM_H_
