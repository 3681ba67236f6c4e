// The reply buffer of the SDK's requests. A reply counts only for the request
// that is waiting for it: each request opens the slot under a fresh ticket,
// the ticket travels to the bus as the reply callback's user pointer, and a
// reply that carries any other ticket (for example one that arrives after its
// request timed out) is dropped instead of passing for a later request's answer.
#ifndef OPENSDK_REPLY_SLOT_H_
#define OPENSDK_REPLY_SLOT_H_

#include <stdint.h>

#include <memory>

#include "dpclient.h"

namespace opensdk {

class ReplySlot {
 public:
  // Largest reply kept; a longer one counts as no reply.
  static constexpr int kCapacity = 2048;

  ReplySlot();
  ~ReplySlot();
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // Starts a request: forgets the previous reply and returns the ticket to pass
  // as the reply callback's user pointer. At most one request is open at a time.
  void* Open();
  // The reply callback's work: keeps the first reply of the open request that
  // `ticket` names; a failed request (kind 3) or a reply of 0 or more than
  // kCapacity bytes leaves the slot empty. Replies for any other ticket are
  // ignored. Safe from any thread.
  static void Deliver(void* ticket, const _TagDpMsg* msg);
  // Ends the open request; text() and length() then hold its reply.
  void Close();

  const char* text() const { return buf_.get(); }
  // Bytes of the reply; 0 means no reply.
  int length() const { return len_; }

 private:
  void Store(const _TagDpMsg* msg);

  std::unique_ptr<char[]> buf_;
  int len_ = 0;
  uintptr_t ticket_ = 0;  // 0: no request open
  bool answered_ = false;
};

}  // namespace opensdk

#endif  // OPENSDK_REPLY_SLOT_H_
