// The SDK's single bus client: receives parking results and serial bytes for
// the user's callbacks and turns the C interface's operations into bus
// messages and requests. The C functions of cbaylink.h forward to one
// process-wide instance.
#ifndef OPENSDK_BAYLINK_H_
#define OPENSDK_BAYLINK_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cbaylink.h"
#include "dp_bus.h"
#include "json_trans.h"
#include "parking_result.h"
#include "reply_slot.h"

namespace opensdk {

// Names listened to: processed parking results, then serial-data broadcasts.
extern const char* DP_METHOD[2];

class Baylink {
 public:
  static constexpr int kTtyioBufSize = 1024;
  static constexpr int kRequestTimeoutMs = 3000;

  explicit Baylink(std::unique_ptr<DpBus> bus);
  ~Baylink();
  Baylink(const Baylink&) = delete;
  Baylink& operator=(const Baylink&) = delete;

  // Connects to the bus at 127.0.0.1:5291 and listens to DP_METHOD. Returns 0.
  // When the bus is not reachable yet, that is logged and the client keeps
  // connecting from the poll; requests fail until it is connected.
  int Init();
  // Serves the bus on the calling thread; returns -1 only when the bus loop
  // cannot run (the bus client could not be set up at all).
  int Poll();
  int SetPgsResultCallBack(PgsResultCallBack cb, void* user);
  int SetPgsTtyioDataCallBack(PgsTtyioDataCallBack cb, void* user);

  // Operations; each returns 0 on success and -1 on failure (see cbaylink.h).
  int SetRs485Cfg(int baud, int check, int data, int stop);
  int GetRs485Cfg(int* baud, int* check, int* data, int* stop);
  int WriteDataToRs485(const unsigned char* data, unsigned length);
  int HaltOriginalSerialOutput(int halt);
  int ForceTrigger();
  int GetDevIP(char* ip);
  int SetNetworkparam(const char* ip, const char* mask, const char* gateway, const char* dns);
  int SetDevTime(const KX_TM* time);
  int RebootDev();
  int SetLedStatus(LED_INDEX index);
  int SetCtrlMd1(int mode);
  int GetCtrlMd1(int* mode);
  int SetRecDisMdl(int mode);
  int GetRecDisMdl(int* mode);

  // Bus callbacks. Messages and status events get the Baylink as user
  // pointer; replies get the ticket of the request that waits (ReplySlot).
  static void OnDpMsgCallBack(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  static void OnDpReplyMessage(DpPollHandle handle, const _TagDpMsg* reply, void* user);
  static void OnDpStatusCallBack(DpPollHandle handle, unsigned int status, void* user);

  // Converts a bus result record into the user's record.
  static void BusResToPgsRes(const KX_Parking_Result_Param_Bus* bus, PGS_Parking_Result_Param* pgs);

 private:
  using ReplyParser = std::function<int(const char* text, int length)>;

  // Sends one request and interprets its reply, one request at a time.
  int Request(const char* name, const std::string& text, const ReplyParser& parse);
  int OSendDpMessage(const char* name, const std::string& text);
  void PgsResultControl(const _TagDpMsg* msg);
  void PgsTtyioDataRead(const _TagDpMsg* msg);

  std::unique_ptr<DpBus> bus_;
  bool running_ = true;
  DpPollHandle poll_handle_ = nullptr;
  DpEvtLoop* event_loop_ = nullptr;  // kept; timers are not used
  JsonTrans json_trans_;
  std::mutex request_mu_;  // one request uses reply_ at a time
  ReplySlot reply_;
  char ttyio_buf_[kTtyioBufSize];  // poll thread only
  std::mutex cb_mu_;               // guards the callbacks and their users
  PgsResultCallBack result_cb_ = nullptr;
  void* result_user_ = nullptr;
  PgsTtyioDataCallBack ttyio_cb_ = nullptr;
  void* ttyio_user_ = nullptr;
};

}  // namespace opensdk

#endif  // OPENSDK_BAYLINK_H_
