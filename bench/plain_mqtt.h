// The same bus work done with plain libmosquitto, the way its documentation
// shows: one connection, the library's own loop functions, no adapter. The
// benchmark runs it beside the bus client to show what the adapter costs.
#ifndef BENCH_PLAIN_MQTT_H_
#define BENCH_PLAIN_MQTT_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Answers every request on `topic` with its own payload, until killed.
int RunPlainResponder(const std::string& topic);
// Publishes `count` messages of `size` bytes on `topic`, then exits.
int RunPlainSender(const std::string& topic, int count, size_t size);
// Makes `count` requests on `topic` and returns each round trip in ms.
std::vector<double> PlainRoundTrips(const std::string& topic, int count);
// Receives `count` messages on `topic`; calls `ready` once subscribed. Returns
// the number received; `first`/`last` are the arrival times of the first/last.
int PlainReceive(const std::string& topic, int count, const std::function<void()>& ready,
                 Clock::time_point* first, Clock::time_point* last);

}  // namespace bench

#endif  // BENCH_PLAIN_MQTT_H_
