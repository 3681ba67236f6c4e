// site_load: the site's load generator. Speaks the cameras' protocol
// (src/siteproto/PROTOCOL.md) for N virtual cameras at R events/s in all for
// T seconds against a site broker, each camera with its own sequence numbers
// and held events, over a few MQTT v5 connections that publish for many
// cameras each. Honours acknowledgements and resend requests and sends again
// after a reconnect. At the end it reports the events made, published and
// acknowledged and the acknowledgement latency (first publication to the
// acknowledgement covering it), and writes the highest sequence number of
// every camera to the --last-seq file, one line "camera last_seq", for the
// site's audit. With --write-site FILE it only writes a site file naming the
// cameras (one level, a zone of ten cameras, three spaces each) for the
// sitehub under load, and ends. A measuring tool, not a test.
#include <mosquitto.h>
#include <poll.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "load_camera.h"
#include "load_link.h"
#include "load_options.h"
#include "load_watch.h"

namespace {

using siteload::LoadCamera;
using siteload::LoadLink;
using siteload::LoadOptions;
using siteload::LoadStats;

struct Run {
  LoadOptions opt;
  std::vector<std::unique_ptr<LoadCamera>> cameras;
  std::vector<std::unique_ptr<LoadLink>> links;
  LoadStats stats;
};

std::string CameraId(const std::string& prefix, int i) {
  char num[16];
  snprintf(num, sizeof(num), "%06d", i);
  return prefix + num;
}

// Cameras spread over the links round robin.
bool Build(Run* run) {
  for (int i = 1; i <= run->opt.cameras; ++i) {
    run->cameras.emplace_back(new LoadCamera(CameraId(run->opt.prefix, i)));
  }
  std::vector<std::vector<LoadCamera*>> parts(static_cast<size_t>(run->opt.links));
  for (size_t i = 0; i < run->cameras.size(); ++i) {
    parts[i % parts.size()].push_back(run->cameras[i].get());
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string id = run->opt.prefix + "link" + std::to_string(k);
    run->links.emplace_back(new LoadLink(id, parts[k], &run->stats));
    if (!run->links.back()->Start(run->opt.host, run->opt.port)) return false;
  }
  return true;
}

// Waits up to `ms` for socket readiness and serves it, then the timers.
void Serve(Run* run, int ms) {
  std::vector<struct pollfd> fds;
  std::vector<LoadLink*> who;
  for (auto& l : run->links) {
    if (l->fd() < 0) continue;
    fds.push_back({l->fd(), static_cast<short>(POLLIN | (l->WantWrite() ? POLLOUT : 0)), 0});
    who.push_back(l.get());
  }
  if (fds.empty()) {
    platform::SleepMs(ms);
  } else if (poll(fds.data(), fds.size(), ms) > 0) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) who[i]->OnReadable();
      if (fds[i].revents & POLLOUT) who[i]->OnWritable();
    }
  }
  const int64_t now = platform::MonotonicMs();
  for (auto& l : run->links) l->Tick(now);
}

bool AllConnected(const Run& run) {
  for (const auto& l : run.links) {
    if (!l->connected()) return false;
  }
  return true;
}

size_t Held(const Run& run) {
  size_t held = 0;
  for (const auto& c : run.cameras) held += c->held();
  return held;
}

// Makes the events due `elapsed_us` into the run.
void MakeDue(Run* run, int64_t elapsed_us) {
  const double total = run->opt.rate * run->opt.seconds;
  const double due = std::min(total, run->opt.rate * static_cast<double>(elapsed_us) / 1e6);
  const int64_t wall = platform::WallMs();
  while (static_cast<double>(run->stats.made) + 1 <= due) {
    run->cameras[run->stats.made % run->cameras.size()]->MakeEvent(wall);
    ++run->stats.made;
  }
}

void Progress(const Run& run, double at_s) {
  fprintf(stderr, "load: %6.1f s made %llu published %llu acked %llu held %zu\n", at_s,
          static_cast<unsigned long long>(run.stats.made),
          static_cast<unsigned long long>(run.stats.published),
          static_cast<unsigned long long>(run.stats.acked), Held(run));
}

double Percentile(std::vector<int64_t>* v, double p) {
  if (v->empty()) return -1;
  const size_t i = static_cast<size_t>(p * static_cast<double>(v->size() - 1) + 0.5);
  std::nth_element(v->begin(), v->begin() + static_cast<long>(i), v->end());
  return static_cast<double>((*v)[i]) / 1000.0;
}

bool WriteLastSeq(const Run& run) {
  std::ofstream out(run.opt.last_seq);
  for (const auto& c : run.cameras) out << c->id() << ' ' << c->last_seq() << '\n';
  out.close();
  return static_cast<bool>(out);
}

void Report(Run* run, double run_s, double total_s, uint64_t acked_in_run,
            const siteload::LoadWatch& watch) {
  const LoadStats& s = run->stats;
  uint64_t resent = 0;
  for (const auto& c : run->cameras) resent += c->resent();
  printf("cameras %d links %d rate %.0f/s for %.1f s, broker %s:%d, ids %s000001...\n",
         run->opt.cameras, run->opt.links, run->opt.rate, run_s, run->opt.host.c_str(),
         run->opt.port, run->opt.prefix.c_str());
  printf("events made %llu, published %llu (%llu again) in %llu batches, acked %llu, held %zu\n",
         static_cast<unsigned long long>(s.made), static_cast<unsigned long long>(s.published),
         static_cast<unsigned long long>(resent), static_cast<unsigned long long>(s.batches),
         static_cast<unsigned long long>(s.acked), Held(*run));
  printf("made %.1f/s, acked %.1f/s while making; ended after %.1f s\n",
         static_cast<double>(s.made) / run_s, static_cast<double>(acked_in_run) / run_s, total_s);
  std::vector<int64_t> lat = s.latencies_us;
  printf("ack latency ms: p50 %.2f p95 %.2f p99 %.2f max %.2f (%zu events)\n",
         Percentile(&lat, 0.50), Percentile(&lat, 0.95), Percentile(&lat, 0.99),
         Percentile(&lat, 1.0), lat.size());
  printf(
      "acknowledgements %llu, resend requests %llu, bad %llu, reconnects %llu\n",
      static_cast<unsigned long long>(s.acks), static_cast<unsigned long long>(s.resend_requests),
      static_cast<unsigned long long>(s.bad_acks), static_cast<unsigned long long>(s.reconnects));
  if (run->opt.watch_pid != 0) {
    printf("pid %d: cpu %.1f%% of a core while making, max rss %ld KiB, private %ld KiB\n",
           static_cast<int>(run->opt.watch_pid), watch.cpu_percent(), watch.max_rss_kb(),
           watch.max_private_kb());
  }
  printf("last sequences: %s\n", run->opt.last_seq.c_str());
}

// The site file sitehub needs to take these cameras' events.
bool WriteSiteFile(const LoadOptions& opt) {
  std::ofstream out(opt.write_site);
  out << "# The load generator's " << opt.cameras << " cameras (" << opt.prefix << "...).\n";
  out << "level L1 plan 10000 10000\n";
  for (int z = 0; z * 10 < opt.cameras; ++z) out << "zone LZ" << z << " level L1\n";
  for (int i = 1; i <= opt.cameras; ++i) {
    const std::string id = CameraId(opt.prefix, i);
    out << "camera " << id << "\n";
    for (int s = 1; s <= 3; ++s) {
      out << "space " << id << ' ' << s << " zone LZ" << (i - 1) / 10 << " name S" << i << '-' << s
          << " at " << (i % 100) * 100 + s * 30 << ' ' << (i / 100) * 100 << "\n";
    }
  }
  out.close();
  return static_cast<bool>(out);
}

int Main(Run* run) {
  const LoadOptions& opt = run->opt;
  if (!Build(run)) return 1;
  const int64_t connect_by = platform::MonotonicMs() + 30000;
  while (!AllConnected(*run) && platform::MonotonicMs() < connect_by) Serve(run, 10);
  if (!AllConnected(*run)) {
    fprintf(stderr, "load: broker %s:%d not reached\n", opt.host.c_str(), opt.port);
    return 1;
  }
  siteload::LoadWatch watch(opt.watch_pid);
  const int64_t start_us = platform::MonotonicUs();
  watch.Begin(start_us / 1000);
  const int64_t run_us = static_cast<int64_t>(opt.seconds * 1e6);
  int64_t next_progress = start_us + 5000000, end_us = 0;
  uint64_t acked_in_run = 0;
  const int step_ms = std::max(1, std::min(20, static_cast<int>(1000 / opt.rate)));
  for (;;) {
    const int64_t now = platform::MonotonicUs();
    if (end_us == 0) MakeDue(run, now - start_us);
    if (end_us == 0 && now - start_us >= run_us) {
      end_us = now;
      acked_in_run = run->stats.acked;
      watch.End(now / 1000);
    }
    for (auto& l : run->links) l->PublishWaiting(now);
    Serve(run, step_ms);
    if (now >= next_progress) {
      watch.Sample();
      Progress(*run, static_cast<double>(now - start_us) / 1e6);
      next_progress += 5000000;
    }
    if (end_us != 0 && (Held(*run) == 0 || now - end_us > static_cast<int64_t>(opt.drain * 1e6)))
      break;
  }
  watch.Sample();
  const int64_t done = platform::MonotonicUs();
  const bool wrote = WriteLastSeq(*run);
  Report(run, static_cast<double>(end_us - start_us) / 1e6,
         static_cast<double>(done - start_us) / 1e6, acked_in_run, watch);
  if (!wrote) fprintf(stderr, "load: cannot write %s\n", opt.last_seq.c_str());
  return wrote && Held(*run) == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  std::string why;
  if (!LoadOptions::Parse(argc, argv, &run.opt, &why)) {
    fprintf(stderr,
            "site_load: %s\nusage: site_load [--broker HOST:PORT] [--cameras N] [--rate R] "
            "[--seconds T] [--links L] [--drain S] [--prefix P] [--last-seq FILE] "
            "[--watch-pid PID] [--write-site FILE]\n",
            why.c_str());
    return 2;
  }
  if (!run.opt.write_site.empty()) return WriteSiteFile(run.opt) ? 0 : 1;
  mosquitto_lib_init();
  const int rc = Main(&run);
  run.links.clear();
  mosquitto_lib_cleanup();
  return rc;
}
