// Pieces shared by the serial benchmarks: the results they publish, reading
// a frame's bytes off the line, percentiles of the latencies.
#ifndef BENCH_SERIAL_SERIAL_BENCH_H_
#define BENCH_SERIAL_SERIAL_BENCH_H_

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "parking_result.h"

namespace serialbench {

// Result number `i`: two enabled spaces with a GB2312 plate, their states
// alternating, so that every result changes the frame.
inline KX_Parking_Result_Param Result(int i) {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof(r));
  const unsigned char plate[] = {0xBE, 0xA9, 'A', '1', '2', '3', '4', '5'};
  for (int s = 0; s < 2; ++s) {
    memcpy(r.spaces[s].license, plate, sizeof(plate));
    snprintf(r.spaces[s].parkingframename, sizeof(r.spaces[s].parkingframename), "A%d", s);
    r.spaces[s].enable = 1;
    r.spaces[s].ischange = 1;
    r.spaces[s].parkingstatus = (i + s) % 2;
  }
  return r;
}

// Reads from the line until `want` bytes arrived or `limit` passed.
inline bool ReadBytes(int fd, size_t want, std::chrono::seconds limit) {
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got < want && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n > 0) got += static_cast<size_t>(n);
  }
  return got == want;
}

inline double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

}  // namespace serialbench

#endif  // BENCH_SERIAL_SERIAL_BENCH_H_
