#include "baylink.h"

#include <string.h>

#include <algorithm>

#include "kxlogging.h"

namespace opensdk {

const char* DP_METHOD[2] = {"BUS_SIMULATOR_TRIGGER", "BUS_BROADCAST_MESSAGE"};

namespace {

const char kBusHost[] = "127.0.0.1";
const unsigned short kBusPort = 5291;
const char kConfigName[] = "BUS_REQUEST_MESSAGE";
const char kSerialName[] = "BUS_BROADLISTEN_MESSAGE";
const char kSystemName[] = "SYS_REQUEST_MESSAGE";
const char kVideoName[] = "AVS_REQUEST_MESSAGE";
const int kPollMs = 10;

}  // namespace

Baylink::Baylink(std::unique_ptr<DpBus> bus) : bus_(std::move(bus)) {}

Baylink::~Baylink() { bus_->Stop(); }

int Baylink::Init() {
  if (!bus_->Init(kBusHost, kBusPort)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus connection to %s:%u failed", kBusHost,
          kBusPort);
  }
  poll_handle_ =
      bus_->CreatePollHandle(&Baylink::OnDpMsgCallBack, this, &Baylink::OnDpStatusCallBack);
  if (poll_handle_ == nullptr) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "no bus poll handle");
    return 0;
  }
  if (!bus_->HdlAddListenMessage(poll_handle_, DP_METHOD, 2)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "listening to the result names failed");
  }
  event_loop_ = bus_->GetEvtLoopFromPoll(poll_handle_);
  return 0;
}

int Baylink::Poll() {
  while (running_) {
    if (bus_->PollDpMessage(poll_handle_, kPollMs) < 0) break;  // no usable handle
  }
  return -1;
}

int Baylink::SetPgsResultCallBack(PgsResultCallBack cb, void* user) {
  std::lock_guard<std::mutex> lock(cb_mu_);
  result_cb_ = cb;
  result_user_ = user;
  return 0;
}

int Baylink::SetPgsTtyioDataCallBack(PgsTtyioDataCallBack cb, void* user) {
  std::lock_guard<std::mutex> lock(cb_mu_);
  ttyio_cb_ = cb;
  ttyio_user_ = user;
  return 0;
}

void Baylink::OnDpMsgCallBack(DpPollHandle, const _TagDpMsg* msg, void* user) {
  Baylink* self = static_cast<Baylink*>(user);
  if (self == nullptr || msg == nullptr) return;
  if (strcmp(msg->name, DP_METHOD[0]) == 0) {
    self->PgsResultControl(msg);
  } else if (strcmp(msg->name, DP_METHOD[1]) == 0) {
    self->PgsTtyioDataRead(msg);
  }
}

void Baylink::OnDpReplyMessage(DpPollHandle, const _TagDpMsg* reply, void* user) {
  ReplySlot::Deliver(user, reply);
}

void Baylink::OnDpStatusCallBack(DpPollHandle handle, unsigned int status, void* user) {
  Baylink* self = static_cast<Baylink*>(user);
  if (self == nullptr || status != DP_STATUS_DISCONNECTED) return;
  if (self->bus_->HdlReConnect(handle) == 1) {
    self->bus_->HdlAddListenMessage(handle, DP_METHOD, 2);
  }
}

void Baylink::PgsResultControl(const _TagDpMsg* msg) {
  PgsResultCallBack cb;
  void* user;
  {
    std::lock_guard<std::mutex> lock(cb_mu_);
    cb = result_cb_;
    user = result_user_;
  }
  if (cb == nullptr || msg->data_size != sizeof(KX_Parking_Result_Param_Bus)) return;
  KX_Parking_Result_Param_Bus bus;
  memcpy(&bus, msg->data, sizeof bus);  // the inline data need not be aligned
  PGS_Parking_Result_Param record;
  BusResToPgsRes(&bus, &record);
  cb(&record, user);
}

void Baylink::PgsTtyioDataRead(const _TagDpMsg* msg) {
  PgsTtyioDataCallBack cb;
  void* user;
  {
    std::lock_guard<std::mutex> lock(cb_mu_);
    cb = ttyio_cb_;
    user = ttyio_user_;
  }
  if (cb == nullptr) return;
  std::string bytes;
  int announced = 0;
  if (json_trans_.ParseTtyioDataToStr(msg->data, static_cast<int>(msg->data_size), &bytes,
                                      &announced) != 0) {
    return;
  }
  int count = std::min({announced, kTtyioBufSize, static_cast<int>(bytes.size())});
  if (count <= 0) return;
  memcpy(ttyio_buf_, bytes.data(), count);
  cb(ttyio_buf_, count, user);
}

void Baylink::BusResToPgsRes(const KX_Parking_Result_Param_Bus* bus,
                             PGS_Parking_Result_Param* pgs) {
  parkrec::BusResToPgsRes(*bus, pgs);
}

int Baylink::Request(const char* name, const std::string& text, const ReplyParser& parse) {
  std::lock_guard<std::mutex> lock(request_mu_);
  void* ticket = reply_.Open();
  bus_->SendDpRequest(name, text.data(), static_cast<int>(text.size()), &Baylink::OnDpReplyMessage,
                      ticket, kRequestTimeoutMs);
  reply_.Close();
  return parse(reply_.text(), reply_.length());
}

int Baylink::OSendDpMessage(const char* name, const std::string& text) {
  return bus_->SendDpMessage(name, text.data(), static_cast<int>(text.size())) != 0 ? 0 : -1;
}

int Baylink::SetRs485Cfg(int baud, int check, int data, int stop) {
  return Request(kConfigName, json_trans_.BuildRs485Cfg(baud, check, data, stop),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::GetRs485Cfg(int* baud, int* check, int* data, int* stop) {
  if (!baud || !check || !data || !stop) return -1;
  return Request(kConfigName, json_trans_.BuildGetJsonByType("get_ttyio_cfg"),
                 [&](const char* t, int n) {
                   return json_trans_.ParseRs485CfgToInt(t, n, baud, check, data, stop);
                 });
}

int Baylink::WriteDataToRs485(const unsigned char* data, unsigned length) {
  if (data == nullptr && length != 0) return -1;
  return OSendDpMessage(kSerialName, json_trans_.BuildWriteDataToRs485(data, length));
}

int Baylink::HaltOriginalSerialOutput(int halt) {
  return OSendDpMessage(kSerialName, json_trans_.BuildHaltSerialOutput(halt));
}

int Baylink::ForceTrigger() { return OSendDpMessage(kVideoName, json_trans_.BuildForseTrigger()); }

int Baylink::GetDevIP(char* ip) {
  if (ip == nullptr) return -1;
  return Request(kSystemName, json_trans_.BuildGetJsonByType("get_device_net"),
                 [&](const char* t, int n) { return json_trans_.ParseNetCfgToIpStr(t, n, ip); });
}

int Baylink::SetNetworkparam(const char* ip, const char* mask, const char* gateway,
                             const char* dns) {
  if (!ip && !mask && !gateway && !dns) return -1;
  return Request(kSystemName, json_trans_.BuildNetworkParam(ip, mask, gateway, dns),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::SetDevTime(const KX_TM* time) {
  if (time == nullptr) return -1;
  return Request(kSystemName, json_trans_.BuildDevTimeJson(time),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::RebootDev() {
  return Request(kConfigName, json_trans_.BuildRebootCmd(),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::SetLedStatus(LED_INDEX index) {
  if (static_cast<unsigned>(index) > LED_INDEX_RESERVED) return -1;
  return Request(kConfigName, json_trans_.BuildLedStatus(index),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::SetCtrlMd1(int mode) {
  if (static_cast<unsigned>(mode) > 1) return -1;
  return Request(kConfigName, json_trans_.BuildSetCtrlMdl(mode),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::GetCtrlMd1(int* mode) {
  if (mode == nullptr) return -1;
  return Request(kConfigName, json_trans_.BuildGetJsonByType("get_ctr_mdl"),
                 [&](const char* t, int n) { return json_trans_.ParseCtrlMdlToInt(t, n, mode); });
}

int Baylink::SetRecDisMdl(int mode) {
  if (static_cast<unsigned>(mode) > 6) return -1;
  return Request(kVideoName, json_trans_.BuildSetRecDis(mode),
                 [this](const char* t, int n) { return json_trans_.JudgeJsonRet(t, n); });
}

int Baylink::GetRecDisMdl(int* mode) {
  if (mode == nullptr) return -1;
  return Request(kVideoName, json_trans_.BuildGetJsonByType("get_rec_dis"),
                 [&](const char* t, int n) { return json_trans_.ParseRecDisToInt(t, n, mode); });
}

}  // namespace opensdk
