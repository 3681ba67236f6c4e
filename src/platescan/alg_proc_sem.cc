#include "alg_proc_sem.h"

#include <errno.h>
#include <time.h>

#include "kxlogging.h"

AlgProcSem::~AlgProcSem() {
  if (!initialised_) return;
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

bool AlgProcSem::Init() {
  pthread_mutexattr_t mattr;
  pthread_condattr_t cattr;
  int err = pthread_mutexattr_init(&mattr);
  err |= pthread_condattr_init(&cattr);
  err |= pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
  err |= pthread_mutex_init(&mutex_, &mattr);
  err |= pthread_cond_init(&cond_, &cattr);
  pthread_mutexattr_destroy(&mattr);
  pthread_condattr_destroy(&cattr);
  if (err != 0) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "init sem failed,errorCode:%d", err);
    return false;
  }
  initialised_ = true;
  return true;
}

timespec AlgProcSem::Deadline(unsigned seconds) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += seconds;
  return ts;
}

void AlgProcSem::Wait(unsigned seconds) {
  pthread_mutex_lock(&mutex_);
  if (seconds == 0) {
    pthread_cond_wait(&cond_, &mutex_);
  } else {
    const timespec deadline = Deadline(seconds);
    pthread_cond_timedwait(&cond_, &mutex_, &deadline);
  }
  pthread_mutex_unlock(&mutex_);
}

bool AlgProcSem::Wait(unsigned seconds, const std::function<bool()>& ready) {
  const timespec deadline = Deadline(seconds);
  pthread_mutex_lock(&mutex_);
  bool ok = ready();
  while (!ok) {
    const int err = seconds == 0 ? pthread_cond_wait(&cond_, &mutex_)
                                 : pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    ok = ready();
    if (err == ETIMEDOUT) break;
  }
  pthread_mutex_unlock(&mutex_);
  return ok;
}

void AlgProcSem::Post() {
  pthread_mutex_lock(&mutex_);
  pthread_cond_signal(&cond_);
  pthread_mutex_unlock(&mutex_);
}
