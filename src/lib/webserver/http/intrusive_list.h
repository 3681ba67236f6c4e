// A doubly linked list threaded through its members, so that adding and
// removing one allocates nothing. A type joins lists by deriving from
// ListHook<Tag> once per list it can be in; it is in at most one list of a
// tag at a time and must leave it before it is destroyed.
#ifndef WEBSERVER_HTTP_INTRUSIVE_LIST_H_
#define WEBSERVER_HTTP_INTRUSIVE_LIST_H_

#include <stddef.h>

namespace webserver {

template <typename Tag>
struct ListHook {
  ListHook* prev = nullptr;
  ListHook* next = nullptr;
  bool linked = false;
};

template <typename T, typename Tag>
class IntrusiveList {
 public:
  IntrusiveList() = default;
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;

  // `t` must not be in a list of this tag.
  void PushBack(T* t) {
    Hook* h = HookOf(t);
    h->prev = tail_;
    h->next = nullptr;
    h->linked = true;
    if (tail_) {
      tail_->next = h;
    } else {
      head_ = h;
    }
    tail_ = h;
    ++size_;
  }

  // `t` must be in this list.
  void Remove(T* t) {
    Hook* h = HookOf(t);
    (h->prev ? h->prev->next : head_) = h->next;
    (h->next ? h->next->prev : tail_) = h->prev;
    h->prev = h->next = nullptr;
    h->linked = false;
    --size_;
  }

  static bool Linked(const T* t) { return static_cast<const Hook*>(t)->linked; }

  T* front() const { return head_ ? static_cast<T*>(head_) : nullptr; }
  static T* Next(T* t) {
    Hook* n = HookOf(t)->next;
    return n ? static_cast<T*>(n) : nullptr;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  using Hook = ListHook<Tag>;
  static Hook* HookOf(T* t) { return static_cast<Hook*>(t); }

  Hook* head_ = nullptr;
  Hook* tail_ = nullptr;
  size_t size_ = 0;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_INTRUSIVE_LIST_H_
