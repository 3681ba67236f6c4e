// The bus client behind the DpClient_* functions: one MQTT v5 connection
// (libmosquitto) to the bus service.
//
// Threads. Every libmosquitto call is made with mu_ held. At most one thread
// at a time "drives" the connection (driving_): it waits on the socket without
// mu_, then reads every packet available with mu_ held. Whichever thread needs
// traffic drives when nobody else does (a requester waiting for its reply, a
// poller waiting for messages, a step of a loop of the caller's, which never
// waits); the others wait on cv_, which the driver signals after each round. libmosquitto callbacks only copy into inboxes and
// pending requests; user callbacks always run with no lock held.
#ifndef PLATFORM_BUS_CLIENT_H_
#define PLATFORM_BUS_CLIENT_H_

#include <poll.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dp_message.h"
#include "dpclient.h"
#include "evt_loop.h"
#include "poll_handle.h"
#include "reply_routes.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace dpclient {

class BusClient {
 public:
  using Clock = std::chrono::steady_clock;

  BusClient(const std::string& host, unsigned short port);
  // Leaves the bus (see Shutdown).
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // Sets up libmosquitto and connects, waiting for the service to accept.
  // False when the setup failed (the client is unusable) or the service did
  // not accept in time (the client keeps trying from the poll).
  bool Start(bool* usable);
  bool Connected();

  PollHandle* CreateHandle(DpMsgCallback msg_cb, void* user, DpStatusCallback status_cb);
  PollHandle* FindHandle(const void* handle);
  // The contracts of these are those of the DpClient_* function of the same name.
  bool Listen(PollHandle* handle, const char** names, int count);
  bool Reconnect();
  int Poll(PollHandle* handle, int ms);
  // DpClient_HdlGetWatch and DpClient_HdlStep.
  void GetWatch(PollHandle* handle, DpWatch* watch);
  int Step(PollHandle* handle, int ready);
  bool Send(const char* name, const char* data, int len);
  int Request(const char* name, const char* data, int len, DpMsgCallback cb, void* user,
              int timeout_ms);
  // DpClient_SendDpRequestAsync.
  uint32_t RequestAsync(const char* name, const char* data, int len, DpMsgCallback cb, void* user,
                        int timeout_ms);
  bool Reply(const char* name, uint32_t id, const char* data, int len);
  // Flushes pending output (bounded), disconnects and releases libmosquitto.
  void Shutdown();

 private:
  using Lock = std::unique_lock<std::mutex>;
  enum class Link { kDown, kConnecting, kRestoring, kUp };

  // A request waiting for its reply: on the requester's stack, or owned by
  // async_ for an asynchronous one.
  struct Pending {
    std::string name;
    bool done = false;
    std::unique_ptr<DpMessage> reply;  // null when failed
    // Asynchronous requests only.
    bool async = false;
    DpMsgCallback cb = nullptr;
    void* user = nullptr;
    Clock::time_point deadline;
  };
  // An asynchronous request whose outcome is known, for its callback.
  struct Finished {
    std::unique_ptr<Pending> pending;
    std::unique_ptr<DpMessage> msg;
  };

  template <typename Done>
  bool AwaitUntil(Lock& lock, Clock::time_point deadline, Done done);
  // One wait of the driver over the connection, its wake-up and `extra` (may
  // be null; their revents are filled in), then what is ready is read.
  void DriveOnce(Lock& lock, Clock::time_point deadline, std::vector<pollfd>* extra);
  void AwaitPoll(Lock& lock, PollHandle* handle, Clock::time_point deadline);
  // The I/O of one step: what `ready` allows, then the link's upkeep.
  void StepIo(int ready);
  // Runs the handle's inbox, the finished asynchronous requests and the due
  // timers of its loop; no lock held.
  int RunCallbacks(PollHandle* handle, size_t batch, std::vector<Finished>* finished);
  bool HasWorkLocked(const PollHandle* handle) const;
  int WaitMs(Clock::time_point deadline) const;
  // Marks `p` (id `id`) answered or failed; an asynchronous one is queued for
  // its callback.
  void FinishLocked(uint32_t id, Pending* p);
  // Takes the finished asynchronous requests and those whose time-out passed.
  std::vector<Finished> TakeFinishedLocked();
  Clock::time_point NextAsyncDeadlineLocked() const;
  uint32_t PublishRequestLocked(const char* name, const char* data, int len, Pending* pending);
  void ReadAvailable(int fd);
  void FlushOutput(Lock& lock);
  // Writes what the socket takes now; what is left waits for the driver.
  void TryFlushLocked();
  void Wake();

  void MaintainLink();
  void StartAttempt();
  void GiveUpAttempt();
  void LinkLost();
  bool SubscribeTopics(const std::vector<std::string>& topics, int* mid);
  std::vector<std::string> AllTopics() const;
  void PushStatus(unsigned int status);

  bool PublishLocked(const std::string& topic, const char* data, int len,
                     const mosquitto_property* props);
  void DeliverMessage(const mosquitto_message* m, const mosquitto_property* props);
  void DeliverReply(const mosquitto_message* m, const mosquitto_property* props);

  static void OnConnect(mosquitto* mosq, void* obj, int rc, int flags,
                        const mosquitto_property* props);
  static void OnDisconnect(mosquitto* mosq, void* obj, int rc, const mosquitto_property* props);
  static void OnSubscribe(mosquitto* mosq, void* obj, int mid, int count, const int* granted,
                          const mosquitto_property* props);
  static void OnMessage(mosquitto* mosq, void* obj, const mosquitto_message* m,
                        const mosquitto_property* props);

  const std::string host_;
  const unsigned short port_;
  std::string client_id_;
  std::string reply_topic_;

  std::mutex mu_;
  std::condition_variable cv_;
  mosquitto* mosq_ = nullptr;
  bool driving_ = false;
  std::vector<pollfd> drive_fds_;  // used by the driver only
  kxconn::Waker waker_;            // wakes the driver

  Link link_ = Link::kDown;
  bool connect_called_ = false;
  bool ever_up_ = false;
  bool outage_logged_ = false;
  Clock::time_point attempt_start_;
  Clock::time_point next_attempt_;
  int restore_mid_ = -1;

  std::vector<std::unique_ptr<PollHandle>> handles_;
  std::set<std::string> names_;  // every listened name, for restores
  std::map<int, int> sub_acks_;  // Listen: mid -> -1 waiting, 0 refused or lost, 1 confirmed
  std::unordered_map<uint32_t, Pending*> pending_;                // by correlation id
  std::unordered_map<uint32_t, std::unique_ptr<Pending>> async_;  // owned
  std::set<std::pair<Clock::time_point, uint32_t>> async_deadlines_;
  std::vector<uint32_t> async_done_;  // answered or failed, in that order
  // Changes whenever the socket may have been closed or replaced.
  unsigned int socket_generation_ = 0;
  // The last read left bytes in the socket: the next step must read again.
  bool read_more_ = false;
  uint32_t next_correlation_ = 1;
  ReplyRoutes routes_;
};

}  // namespace dpclient

#endif  // PLATFORM_BUS_CLIENT_H_
