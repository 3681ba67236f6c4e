// The load generator's command line:
//
//   site_load [--broker HOST:PORT] [--cameras N] [--rate R] [--seconds T]
//             [--links L] [--drain S] [--prefix P] [--last-seq FILE]
//             [--watch-pid PID] [--write-site FILE]
#ifndef BENCH_SITE_LOAD_LOAD_OPTIONS_H_
#define BENCH_SITE_LOAD_LOAD_OPTIONS_H_

#include <sys/types.h>

#include <string>

namespace siteload {

struct LoadOptions {
  std::string host = "127.0.0.1";
  int port = 1883;
  int cameras = 1000;   // virtual cameras
  double rate = 1000;   // events per second, all cameras together
  double seconds = 60;  // how long events are made
  int links = 4;        // MQTT connections sharing the cameras
  double drain = 60;    // seconds to wait for the last acknowledgements
  std::string prefix;   // camera ids: <prefix>000001 ...; default LD<time>-
  std::string last_seq = "load-last-seq.txt";
  pid_t watch_pid = 0;     // sitehub's process, for its CPU and memory
  std::string write_site;  // write a site file naming the cameras, and end

  // Parses argv; false with the reason in *why. Camera ids made from the
  // prefix must be valid site ids.
  static bool Parse(int argc, char** argv, LoadOptions* out, std::string* why);
};

}  // namespace siteload

#endif  // BENCH_SITE_LOAD_LOAD_OPTIONS_H_
