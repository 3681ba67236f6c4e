// The site broker as the sign driver sees it: an MQTT v5 client that
// subscribes the zone count topics (QoS 1) and hands what arrives to the
// driver's loop.
//
// A thread of its own connects, reconnects (after 0.5 s, doubling to 8 s)
// and subscribes again after every connect, so the retained counts arrive
// anew; libmosquitto's callbacks on that thread only copy messages into an
// inbox and write a byte to a pipe whose read end the driver's loop waits on.
// Nothing of the driver runs on that thread.
#ifndef SITESIGN_ZONE_FEED_H_
#define SITESIGN_ZONE_FEED_H_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace sitesign {

class ZoneFeed {
 public:
  struct Message {
    std::string topic;
    std::string payload;
  };

  explicit ZoneFeed(std::vector<std::string> topics);
  ~ZoneFeed();
  ZoneFeed(const ZoneFeed&) = delete;
  ZoneFeed& operator=(const ZoneFeed&) = delete;

  // Starts connecting to the broker at host:port in the background. False
  // (logged) when the client or its pipe cannot be made; a broker that is
  // not there yet is not an error (it is tried again).
  bool Start(const std::string& host, int port);
  // Disconnects and ends the client's thread; nothing when not started.
  void Stop();

  // The descriptor to wait on for reading: readable when messages wait.
  int wake_fd() const { return pipe_[0]; }
  // The write end: a byte written there wakes the waiter too (a signal
  // handler may write it).
  int wake_write_fd() const { return pipe_[1]; }
  // Empties the pipe and moves every waiting message into *out, oldest
  // first.
  void Take(std::vector<Message>* out);

 private:
  static void OnConnect(struct mosquitto* m, void* self, int rc, int flags,
                        const mosquitto_property* props);
  static void OnDisconnect(struct mosquitto* m, void* self, int rc,
                           const mosquitto_property* props);
  static void OnMessage(struct mosquitto* m, void* self, const struct mosquitto_message* msg,
                        const mosquitto_property* props);
  void Subscribe();
  void Wake();
  // The connection thread: connect, run the client until the connection
  // fails, wait, connect again, until Stop.
  void Run();
  // Waits `ms` or until Stop; false when stopping.
  bool Pause(int ms);

  std::vector<std::string> topics_;
  std::string host_;
  int port_ = 0;
  struct mosquitto* mosq_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  int pipe_[2] = {-1, -1};
  std::mutex mu_;
  std::vector<Message> inbox_;
};

}  // namespace sitesign

#endif  // SITESIGN_ZONE_FEED_H_
