// platform::Bus over the process-wide DpClient_* client: one poll handle.
// Several DpBus may share the client, each with a handle of its own.
#ifndef PLATFORM_DP_BUS_H_
#define PLATFORM_DP_BUS_H_

#include "bus.h"

namespace platform {

class DpBus : public Bus {
 public:
  // Whether Leave ends the process's client (kOwner) or only stops using
  // this bus's handle and leaves the client to the other users of the
  // process (kGuest; the handle lives until the owner's DpClient_Stop).
  enum class ClientRole { kOwner, kGuest };

  explicit DpBus(ClientRole role = ClientRole::kOwner) : role_(role) {}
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
  bool ReplyTo(const char* name, uint32_t id, const char* data, size_t len) override;
  RequestResult Request(const char* name, const char* data, size_t len, int timeout_ms,
                        std::string* reply) override;

  // True when the service confirmed the names of the last Join or Reconnect;
  // false when there were none.
  bool Listening() const { return listening_; }

 private:
  // The client's callbacks; `user` is the DpBus. Named so that profiles can
  // select the handling of one message.
  static void OnDpMsgCallBack(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  static void OnDpStatusCallBack(DpPollHandle handle, unsigned int status, void* user);
  bool Listen();

  const ClientRole role_;
  DpPollHandle handle_ = nullptr;
  bool listening_ = false;
  const char* const* names_ = nullptr;
  int name_count_ = 0;
  MessageFn on_message_ = nullptr;
  StatusFn on_status_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace platform

#endif  // PLATFORM_DP_BUS_H_
