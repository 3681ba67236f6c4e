// The message bus calls the SDK makes, behind a seam so that tests can inject
// faults (late replies, refused sends). DpClientBus forwards to DpClient_*.
#ifndef OPENSDK_DP_BUS_H_
#define OPENSDK_DP_BUS_H_

#include "dpclient.h"

namespace opensdk {

class DpBus {
 public:
  virtual ~DpBus() = default;

  // Each call has the contract of the DpClient_* function of the same name.
  virtual int Init(const char* host, unsigned short port) = 0;
  virtual DpPollHandle CreatePollHandle(DpMsgCallback msg_cb, void* user,
                                        DpStatusCallback status_cb) = 0;
  virtual int HdlAddListenMessage(DpPollHandle handle, const char** names, int count) = 0;
  virtual int HdlReConnect(DpPollHandle handle) = 0;
  virtual DpEvtLoop* GetEvtLoopFromPoll(DpPollHandle handle) = 0;
  virtual int PollDpMessage(DpPollHandle handle, int ms) = 0;
  virtual int SendDpMessage(const char* name, const char* data, int len) = 0;
  virtual int SendDpRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                            void* user, int timeout_ms) = 0;
  virtual void Stop() = 0;
};

}  // namespace opensdk

#endif  // OPENSDK_DP_BUS_H_
