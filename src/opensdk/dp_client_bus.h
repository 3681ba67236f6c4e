// The real bus: the process's DpClient connection.
#ifndef OPENSDK_DP_CLIENT_BUS_H_
#define OPENSDK_DP_CLIENT_BUS_H_

#include "dp_bus.h"

namespace opensdk {

class DpClientBus : public DpBus {
 public:
  int Init(const char* host, unsigned short port) override;
  DpPollHandle CreatePollHandle(DpMsgCallback msg_cb, void* user,
                                DpStatusCallback status_cb) override;
  int HdlAddListenMessage(DpPollHandle handle, const char** names, int count) override;
  int HdlReConnect(DpPollHandle handle) override;
  DpEvtLoop* GetEvtLoopFromPoll(DpPollHandle handle) override;
  int PollDpMessage(DpPollHandle handle, int ms) override;
  int SendDpMessage(const char* name, const char* data, int len) override;
  int SendDpRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb, void* user,
                    int timeout_ms) override;
  void Stop() override;
};

}  // namespace opensdk

#endif  // OPENSDK_DP_CLIENT_BUS_H_
