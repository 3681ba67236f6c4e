// Typed signals and slots.
//
// A signal keeps an ordered list of connections (receiver object + member
// function); emitting it calls them in connection order. A receiver derives
// from has_slots<> and remembers which signals it is connected to, so that
// whichever of the two is destroyed first disconnects itself from the other:
// no connection ever outlives its receiver or its signal.
//
// The only locking policy is single_threaded: signals and receivers belong to
// one thread (the event-loop thread of ipc_conn).
#ifndef PLATESCAN_IPC_CONN_SIGSLOT_H_
#define PLATESCAN_IPC_CONN_SIGSLOT_H_

#include <iterator>
#include <list>
#include <set>

namespace sigslot {

// Locking policy whose lock and unlock do nothing.
class single_threaded {
 public:
  virtual ~single_threaded() = default;
  virtual void lock() {}
  virtual void unlock() {}
};

// Holds the policy's lock for one scope.
template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mutex) : mutex_(mutex) { mutex_->lock(); }
  ~lock_block() { mutex_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* mutex_;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  // Forgets every connection to `pslot` without telling it (it is going away).
  virtual void slot_disconnect(has_slots_interface* pslot) = 0;
  // Gives `newslot` a copy of every connection that `oldslot` has.
  virtual void slot_duplicate(const has_slots_interface* oldslot, has_slots_interface* newslot) = 0;
  virtual ~_signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual ~has_slots_interface() = default;
  virtual void disconnect_all() = 0;
};

template <class mt_policy>
class _signal_base : public _signal_base_interface, public mt_policy {};

// A receiver of signals.
template <class mt_policy = single_threaded>
class has_slots : public has_slots_interface, public mt_policy {
 public:
  has_slots() = default;
  // A copy is connected to every signal the original is connected to.
  has_slots(const has_slots& other) : has_slots_interface(), mt_policy() {
    lock_block<mt_policy> lock(this);
    for (_signal_base_interface* sender : other.senders_) {
      sender->slot_duplicate(&other, this);
      senders_.insert(sender);
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.insert(sender);
  }
  void signal_disconnect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.erase(sender);
  }
  void disconnect_all() override {
    lock_block<mt_policy> lock(this);
    std::set<_signal_base_interface*> senders;
    senders.swap(senders_);
    for (_signal_base_interface* sender : senders) sender->slot_disconnect(this);
  }

 private:
  std::set<_signal_base_interface*> senders_;
};

// One connection: a receiver and the member function to call on it.
template <class mt_policy, class... Args>
class _connection_base {
 public:
  virtual ~_connection_base() = default;
  virtual has_slots_interface* getdest() const = 0;
  virtual void emit(Args... args) = 0;
  virtual _connection_base* clone() = 0;
  virtual _connection_base* duplicate(has_slots_interface* newdest) = 0;
};

template <class dest_type, class mt_policy, class... Args>
class _connection : public _connection_base<mt_policy, Args...> {
 public:
  using memfun = void (dest_type::*)(Args...);
  _connection(dest_type* object, memfun fn) : object_(object), fn_(fn) {}

  has_slots_interface* getdest() const override { return object_; }
  void emit(Args... args) override { (object_->*fn_)(args...); }
  _connection_base<mt_policy, Args...>* clone() override { return new _connection(*this); }
  _connection_base<mt_policy, Args...>* duplicate(has_slots_interface* newdest) override {
    return new _connection(static_cast<dest_type*>(newdest), fn_);
  }

 private:
  dest_type* object_;
  memfun fn_;
};

// A signal with the argument types Args.
template <class mt_policy, class... Args>
class _signal_base_n : public _signal_base<mt_policy> {
 public:
  using connection = _connection_base<mt_policy, Args...>;

  _signal_base_n() = default;
  _signal_base_n(const _signal_base_n&) = delete;
  _signal_base_n& operator=(const _signal_base_n&) = delete;
  ~_signal_base_n() override { disconnect_all(); }

  // Connects `object`'s member `fn`; emissions call it after earlier connections.
  template <class dest_type>
  void connect(dest_type* object, void (dest_type::*fn)(Args...)) {
    lock_block<mt_policy> lock(this);
    slots_.push_back(new _connection<dest_type, mt_policy, Args...>(object, fn));
    object->signal_connect(this);
  }

  // Calls every connection in order. A slot may disconnect itself while it runs.
  void emit(Args... args) {
    lock_block<mt_policy> lock(this);
    for (auto it = slots_.begin(); it != slots_.end();) {
      auto next = std::next(it);
      (*it)->emit(args...);
      it = next;
    }
  }
  void operator()(Args... args) { emit(args...); }

  bool is_empty() const { return slots_.empty(); }

  void disconnect(has_slots_interface* object) {
    lock_block<mt_policy> lock(this);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if ((*it)->getdest() == object) {
        delete *it;
        slots_.erase(it);
        object->signal_disconnect(this);
        return;
      }
    }
  }

  void disconnect_all() {
    lock_block<mt_policy> lock(this);
    std::list<connection*> slots;
    slots.swap(slots_);
    for (connection* c : slots) {
      c->getdest()->signal_disconnect(this);
      delete c;
    }
  }

  void slot_disconnect(has_slots_interface* pslot) override {
    lock_block<mt_policy> lock(this);
    for (auto it = slots_.begin(); it != slots_.end();) {
      if ((*it)->getdest() == pslot) {
        delete *it;
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void slot_duplicate(const has_slots_interface* oldslot, has_slots_interface* newslot) override {
    lock_block<mt_policy> lock(this);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if ((*it)->getdest() == oldslot) slots_.push_back((*it)->duplicate(newslot));
    }
  }

 private:
  std::list<connection*> slots_;
};

template <class A1, class mt_policy = single_threaded>
class signal1 : public _signal_base_n<mt_policy, A1> {};

template <class A1, class A2, class mt_policy = single_threaded>
class signal2 : public _signal_base_n<mt_policy, A1, A2> {};

}  // namespace sigslot

#endif  // PLATESCAN_IPC_CONN_SIGSLOT_H_
