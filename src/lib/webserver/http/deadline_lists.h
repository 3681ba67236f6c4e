// The deadlines of the server's connections under one timer. A connection
// joins the tail of its limit's list with its deadline at now plus that
// limit, so every list is in deadline order, and one timer for the whole
// server, due at the earliest head, serves them all: a connection's deadline
// costs no timer of its own.
#ifndef WEBSERVER_HTTP_DEADLINE_LISTS_H_
#define WEBSERVER_HTTP_DEADLINE_LISTS_H_

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "intrusive_list.h"

namespace webserver {

// What a deadline guards; its number appears in the log.
enum class Deadline { kNone, kHeader, kIdle, kBody, kSend, kLinger, kWebsocketIdle };

struct DeadlineTag {};

// Something that can wait for a deadline: in at most one list at a time.
class DeadlineEntry : public ListHook<DeadlineTag> {
 public:
  // The deadline has passed; the entry is out of its list already. Runs
  // inside DeadlineLists::Sweep, which holds no reference to the entry.
  virtual void OnDeadline(Deadline passed) = 0;

 protected:
  ~DeadlineEntry() = default;

 private:
  friend class DeadlineLists;
  Deadline deadline_ = Deadline::kNone;
  std::chrono::steady_clock::time_point due_;  // while deadline_ is not kNone
};

class DeadlineLists {
 public:
  // How long a closing connection's peer may stay silent (Deadline::kLinger).
  static constexpr int kLingerMs = 2000;

  DeadlineLists() = default;
  DeadlineLists(const DeadlineLists&) = delete;
  DeadlineLists& operator=(const DeadlineLists&) = delete;

  // Makes `sweep` the one timer, before the first Set. It may be destroyed
  // before this object (the lists must outlive the entries, the timer must
  // not outlive its io_context) but not before the last Set.
  void UseTimer(boost::asio::steady_timer* sweep) { sweep_ = sweep; }

  // The limits of kHeader, kIdle and of kBody and kSend, in milliseconds.
  void SetLimits(int header_ms, int idle_ms, int progress_ms) {
    header_ms_ = header_ms;
    idle_ms_ = idle_ms;
    progress_ms_ = progress_ms;
  }

  // Makes `deadline` the one `entry` waits for (kNone: none). The same
  // deadline set again keeps running unless `restart`. Entries must leave
  // (Set kNone) before they are destroyed.
  void Set(DeadlineEntry* entry, Deadline deadline, bool restart) {
    if (deadline == entry->deadline_ && !restart) return;
    if (entry->deadline_ != Deadline::kNone) lists_[ListOf(entry->deadline_)].Remove(entry);
    entry->deadline_ = deadline;
    if (deadline == Deadline::kNone) return;
    const List list = ListOf(deadline);
    entry->due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs(list));
    lists_[list].PushBack(entry);
    SweepBy(entry->due_);
  }

  // The limit of kWebsocketIdle, in milliseconds.
  void SetWebsocketIdleLimit(int ms) { websocket_idle_ms_ = ms; }

  static Deadline Of(const DeadlineEntry* entry) { return entry->deadline_; }

 private:
  // One list per limit.
  enum List { kHeaderList, kIdleList, kProgressList, kLingerList, kWebsocketList, kLists };

  static List ListOf(Deadline deadline) {
    switch (deadline) {
      case Deadline::kHeader:
        return kHeaderList;
      case Deadline::kIdle:
        return kIdleList;
      case Deadline::kLinger:
        return kLingerList;
      case Deadline::kWebsocketIdle:
        return kWebsocketList;
      default:
        return kProgressList;
    }
  }
  int LimitMs(List list) const {
    switch (list) {
      case kHeaderList:
        return header_ms_;
      case kIdleList:
        return idle_ms_;
      case kLingerList:
        return kLingerMs;
      case kWebsocketList:
        return websocket_idle_ms_;
      default:
        return progress_ms_;
    }
  }
  // Makes the sweep run no later than `due`.
  void SweepBy(std::chrono::steady_clock::time_point due) {
    if (sweep_armed_ && sweep_at_ <= due) return;
    Arm(due);
  }
  void Arm(std::chrono::steady_clock::time_point due);
  // Ends the entries whose deadline has passed and waits for the next.
  void Sweep();

  std::array<IntrusiveList<DeadlineEntry, DeadlineTag>, kLists> lists_;
  boost::asio::steady_timer* sweep_ = nullptr;
  bool sweep_armed_ = false;
  std::chrono::steady_clock::time_point sweep_at_;  // while armed
  int header_ms_ = 0;
  int idle_ms_ = 0;
  int progress_ms_ = 0;
  int websocket_idle_ms_ = 0;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_DEADLINE_LISTS_H_
