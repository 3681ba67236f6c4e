#include "alg_proc_lpr_thread.h"

#include <string.h>

#include "alg_proc_message_client.h"
#include "alg_proc_sem.h"
#include "kxlogging.h"
#include "mpi_sys.h"

namespace {

char kModelDir[] = "./model";
constexpr unsigned kIdleWaitSeconds = 1;

}  // namespace

AlgProcLPRThread::AlgProcLPRThread() {
  memset(&frame_, 0, sizeof frame_);
  memset(&result_, 0, sizeof result_);
}

AlgProcLPRThread::~AlgProcLPRThread() {
  Stop();
  if (sem_) sem_->Post();
  Join();
  if (mapped_frame_) {
    HI_MPI_SYS_Munmap(mapped_frame_, kFrameBytes);
    mapped_frame_ = nullptr;
  }
  if (handle_ != -1) release(handle_);
}

bool AlgProcLPRThread::Init(AlgProcSem* sem, AlgProcMessageClient* client) {
  sem_ = sem;
  client_ = client;
  handle_ = init(kModelDir, kFrameWidth, kFrameHeight);
  if (handle_ > 0) {
    KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "init algorithm handle success.");
    return true;
  }
  KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "init algorithm handle failed.");
  return false;
}

bool AlgProcLPRThread::PostFrame(const void* record) {
  if (!AcceptFrame(record)) return false;
  WakeWorker();
  return true;
}

void AlgProcLPRThread::WakeWorker() {
  if (sem_) sem_->Post();
}

bool AlgProcLPRThread::AcceptFrame(const void* record) {
  if (state_.load(std::memory_order_acquire) != kIdle) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "algorithm thread is busy now,mission interrupt");
    return false;
  }
  memcpy(frame_.raw, record, kFrameRecordSize);
  if (!mapped_frame_) {
    uint32_t phys;
    memcpy(&phys, frame_.raw + KX_ALG_IN_FRAME_PHYS, sizeof phys);
    mapped_frame_ = HI_MPI_SYS_MmapCache(phys, kFrameBytes);
  }
  // The library reads a 32-bit address; the mapping layer keeps it below 4 GiB.
  const uint32_t virt = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapped_frame_));
  memcpy(frame_.raw + KX_ALG_IN_FRAME_VIRT, &virt, sizeof virt);
  state_.store(kReady, std::memory_order_release);
  return true;
}

void AlgProcLPRThread::Run() {
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "begin alg proc thread");
  SendStatus(0);
  while (IsRunning()) {
    const int state = state_.load(std::memory_order_acquire);
    if (state == kReady) {
      RecogniseFrame();
    } else if (state == kIdle) {
      IdleTurn();
    } else {
      state_.store(kIdle, std::memory_order_release);
      KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "alg thread status failed,fix it");
    }
  }
}

void AlgProcLPRThread::RecogniseFrame() {
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__,
        "begin alg frame data is ready,begin to deal.........................");
  state_.store(kProcessing, std::memory_order_relaxed);
  memset(&result_, 0, sizeof result_);
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "****************%d*************%d*********",
        verbose_ ? 1 : 0, frame_.raw[KX_ALG_IN_TRACE]);
  frame_.raw[KX_ALG_IN_VERBOSE] = verbose_ ? 1 : 0;
  result_.code = process(handle_, &frame_, &result_.out);
  if (result_.code != 0) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "process algorithm failed");
  } else {
    KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "process algorithm success");
  }
  // The frame server reads the result and the status word that follows it in
  // one segment.
  client_->HoldWrites();
  client_->Send(kMsgResult, &result_, kResultSize);
  state_.store(kIdle, std::memory_order_release);
  SendStatus(1);
  client_->ReleaseWrites();
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__,
        "end alg frame data is ready,begin to deal.........................");
}

void AlgProcLPRThread::IdleTurn() {
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "send heart beat.........................");
  SendStatus(1);
  sem_->Wait(kIdleWaitSeconds,
             [this] { return state_.load(std::memory_order_acquire) != kIdle || !IsRunning(); });
}

void AlgProcLPRThread::SendStatus(int32_t status) {
  status_word_ = status;
  client_->Send(kMsgStatus, &status_word_, sizeof status_word_);
}
