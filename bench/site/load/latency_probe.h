// What the latency bench watches on the site broker: the retained count of
// one zone, each new free count with the monotonic time it arrived.
#ifndef BENCH_SITE_LOAD_LATENCY_PROBE_H_
#define BENCH_SITE_LOAD_LATENCY_PROBE_H_

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace siteload {

class LatencyProbe {
 public:
  explicit LatencyProbe(const std::string& zone) : zone_(zone) {}
  ~LatencyProbe();
  LatencyProbe(const LatencyProbe&) = delete;
  LatencyProbe& operator=(const LatencyProbe&) = delete;

  // Connects (MQTT v5) and subscribes the zone's count. False when the
  // broker cannot be reached.
  bool Start(const std::string& host, int port);
  // Waits up to `ms` for a count of the zone whose free count is `free`
  // (any count when `free` is -1) arriving at or after `since_us`. Returns
  // its arrival time (monotonic microseconds), or -1 on time-out.
  int64_t WaitFree(int64_t free, int64_t since_us, int ms);
  // The free count last seen, -1 before any.
  int64_t free() const;

 private:
  static void OnConnect(struct mosquitto* m, void* self, int rc, int flags,
                        const mosquitto_property* props);
  static void OnMessage(struct mosquitto* m, void* self, const struct mosquitto_message* msg,
                        const mosquitto_property* props);

  std::string zone_;
  struct mosquitto* mosq_ = nullptr;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t free_ = -1;
  int64_t at_us_ = 0;
};

}  // namespace siteload

#endif  // BENCH_SITE_LOAD_LATENCY_PROBE_H_
