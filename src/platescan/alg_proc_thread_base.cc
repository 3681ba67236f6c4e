#include "alg_proc_thread_base.h"

#include <sched.h>
#include <string.h>

#include "kxlogging.h"

AlgProcThreadBase::~AlgProcThreadBase() {
  Stop();
  Join();
}

void AlgProcThreadBase::Start(int /*unused*/) {
  if (running_.load() || started_) return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  if (stack_size_ != 0) pthread_attr_setstacksize(&attr, stack_size_);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  // Set before the thread exists, so that a Stop that comes before the new
  // thread first runs is not overwritten by it.
  running_.store(true);
  const int err = pthread_create(&thread_, &attr, &AlgProcThreadBase::ThreadEntry, this);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    running_.store(false);
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "create thread failed: %s", strerror(err));
    return;
  }
  started_ = true;
}

void* AlgProcThreadBase::ThreadEntry(void* arg) {
  AlgProcThreadBase* self = static_cast<AlgProcThreadBase*>(arg);
  if (!self) return nullptr;
  while (self->running_.load()) self->Run();
  self->running_.store(false);
  return nullptr;
}

void AlgProcThreadBase::Stop() { running_.store(false); }

void AlgProcThreadBase::Join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

int AlgProcThreadBase::SetPriority(int priority) {
  priority_ = priority;
  if (priority_ < GetMinPriority()) priority_ = GetMinPriority();
  if (priority_ > GetMaxPriority()) priority_ = GetMaxPriority();
  sched_param param = {};
  param.sched_priority = priority_;
  return pthread_setschedparam(thread_, SCHED_FIFO, &param);
}

int AlgProcThreadBase::GetMaxPriority() { return sched_get_priority_max(SCHED_FIFO); }

int AlgProcThreadBase::GetMinPriority() { return sched_get_priority_min(SCHED_FIFO); }
