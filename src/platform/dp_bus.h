// platform::Bus over the process-wide DpClient_* client: one poll handle.
#ifndef PLATFORM_DP_BUS_H_
#define PLATFORM_DP_BUS_H_

#include "bus.h"

namespace platform {

class DpBus : public Bus {
 public:
  DpBus() = default;
  ~DpBus() override = default;
  DpBus(const DpBus&) = delete;
  DpBus& operator=(const DpBus&) = delete;

  bool Join(const char* host, unsigned short port, const char* const* names, int count,
            MessageFn on_message, StatusFn on_status, void* user) override;
  bool Reconnect() override;
  void Leave() override;
  kxconn::EVT_LOOP* EventLoop() override;
  int Poll(int ms) override;
  bool Send(const char* name, const char* data, size_t len) override;
  bool Reply(const _TagDpMsg& request, const char* data, size_t len) override;
  RequestResult Request(const char* name, const char* data, size_t len, int timeout_ms,
                        std::string* reply) override;

 private:
  // The client's callbacks; `user` is the DpBus. Named so that profiles can
  // select the handling of one message.
  static void OnDpMsgCallBack(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  static void OnDpStatusCallBack(DpPollHandle handle, unsigned int status, void* user);
  bool Listen();

  DpPollHandle handle_ = nullptr;
  const char* const* names_ = nullptr;
  int name_count_ = 0;
  MessageFn on_message_ = nullptr;
  StatusFn on_status_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace platform

#endif  // PLATFORM_DP_BUS_H_
