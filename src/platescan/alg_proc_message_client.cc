#include "alg_proc_message_client.h"

#include <stdio.h>
#include <string.h>

#include "alg_proc_lpr_thread.h"
#include "kxlogging.h"
#include "socket_address.h"

AlgProcMessageClient::AlgProcMessageClient() = default;

AlgProcMessageClient::~AlgProcMessageClient() = default;

bool AlgProcMessageClient::Init(const char* address, int port, AlgProcLPRThread* worker) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    worker_ = worker;
    snprintf(address_, sizeof address_, "%s", address ? address : "");
    port_ = port;
    link_.reset();
    link_ = std::make_unique<ipc_conn::IpcClient>(this);
  }
  Reconnect();
  return true;
}

bool AlgProcMessageClient::Reconnect() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!link_) return false;
  if (!link_->Connect(ipc_conn::SocketAddress(address_, port_))) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "init ipc message handle failed,ip: %s,port:%d",
          address_, port_);
    return false;
  }
  RunOnceLocked(10);
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "connect ipc server success,ip: %s,port:%d", address_,
        port_);
  return true;
}

bool AlgProcMessageClient::IsConnected() {
  std::lock_guard<std::mutex> lock(mu_);
  return link_ && link_->IsConnected();
}

void AlgProcMessageClient::RunOnce(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!link_) return;
  in_pass_ = true;
  link_->RunOnce(ms, &lock, [this] { WakeWorkerIfAccepted(); });
  in_pass_ = false;
  lock.unlock();
  WakeWorkerIfAccepted();
}

void AlgProcMessageClient::WakeWorkerIfAccepted() {
  if (!frame_accepted_) return;
  frame_accepted_ = false;
  if (worker_) worker_->WakeWorker();
}

int AlgProcMessageClient::SignalWakeFd() {
  std::lock_guard<std::mutex> lock(mu_);
  return link_ ? link_->SignalWakeFd() : -1;
}

void AlgProcMessageClient::RunOnceLocked(int ms) {
  if (link_) link_->RunOnce(ms);
}

bool AlgProcMessageClient::Send(int type, const void* payload, int length) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!link_ || !link_->IsConnected()) {
    KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "send message failed,connect is not good");
    return false;
  }
  if (!link_->Send(payload, length, type)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "async write message failed,messageType:%d,size:%d",
          type, length);
    return false;
  }
  // The loop's select was set up without write interest. Held bytes are
  // written by ReleaseWrites.
  if (!link_->WritesHeld() && link_->PendingSendBytes() > 0) link_->WakeUp();
  return true;
}

void AlgProcMessageClient::HoldWrites() {
  std::lock_guard<std::mutex> lock(mu_);
  if (link_) link_->HoldWrites();
}

void AlgProcMessageClient::ReleaseWrites() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!link_) return;
  link_->ReleaseWrites();
  if (link_->PendingSendBytes() > 0) link_->WakeUp();
}

void AlgProcMessageClient::OnMessage(const void* payload, int length, int type) {
  if (type != kMsgFrame) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "message type error,messageType:%d", type);
    return;
  }
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "recieve frame message...............................");
  if (!payload || length != AlgProcLPRThread::kFrameRecordSize) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "algorithm frame message check failed");
    return;
  }
  if (!worker_) return;
  if (!in_pass_) {
    worker_->PostFrame(payload);
  } else if (worker_->AcceptFrame(payload)) {
    frame_accepted_ = true;
  }
}
