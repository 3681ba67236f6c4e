// Upload throughput: a firmware image sent with curl to the real webportal,
// which writes it into a file-backed flash, beside a plain dd of the same
// image into a file on the same disk. Run it inside a private network
// namespace (port 80):
//
//   scripts/in-netns.sh build/bench/upload/upload_bench [MiB] [runs]
//
// Prints the median MB/s of each way and webportal's peak RSS. The web server
// is measured twice: with its per-piece log lines going to its log file (as
// on the camera) and with logging silenced, to show what the lines cost.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "webportal_stack.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a shell command; returns its wall time in seconds, or -1 on failure.
double Timed(const std::string& cmd) {
  auto start = std::chrono::steady_clock::now();
  int rc = system(cmd.c_str());
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return rc == 0 ? d.count() : -1;
}

long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Median MB/s of `runs` uploads of the image at `path`; -1 when one fails.
double UploadRate(webtest::WebportalStack& stack, uploadtest::DeviceRoot& root,
                  const std::string& path, size_t size, int runs) {
  std::vector<double> rates;
  const std::string cookie = stack.Login();
  const std::string header = cookie.substr(0, cookie.find('\r'));
  const std::string out = stack.dir + "/reply.txt";
  for (int i = 0; i < runs; ++i) {
    if (truncate(root.NandPath().c_str(), 0) != 0) return -1;
    double t = Timed("curl -s -o " + out + " -H '" + header + "' -F 'file=@" + path +
                     ";type=application/octet-stream' http://127.0.0.1/upload");
    if (t <= 0 || testsupport::ReadFile(out).find("All upload success") == std::string::npos) {
      fprintf(stderr, "upload failed; see %s/webportal.log\n", stack.dir.c_str());
      return -1;
    }
    rates.push_back(size / t / 1e6);
  }
  return Median(rates);
}

double DdRate(const std::string& path, const std::string& target, const std::string& bs,
              size_t size, int runs) {
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    unlink(target.c_str());
    double t = Timed("dd if=" + path + " of=" + target + " bs=" + bs + " status=none");
    if (t <= 0) return -1;
    rates.push_back(size / t / 1e6);
  }
  unlink(target.c_str());
  return Median(rates);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  webserver::FileNandConfig nand;  // 128 KiB units, as the default flash
  nand.capacity = (mib + 16) << 20;
  uploadtest::DeviceRoot root(nand);
  webtest::WebportalStack stack;
  stack.keep_dir = false;
  if (!stack.StartServices({})) {
    fprintf(stderr, "services did not start (run inside scripts/in-netns.sh)\n");
    return 1;
  }
  const std::string path = root.dir + "/image.bin";
  const std::string image = uploadtest::MakeImage(mib << 20);
  std::ofstream(path, std::ios::binary) << image;
  const size_t size = image.size();

  printf("image %zu MiB, %d runs each, device root %s\n", mib, runs, root.dir.c_str());
  struct Mode {
    const char* name;
    std::vector<std::string> env;
  };
  const Mode modes[] = {
      {"webportal upload, log lines to a file", {"CAMERA_DEVICE_ROOT=" + root.dir}},
      {"webportal upload, logging silenced", {"CAMERA_DEVICE_ROOT=" + root.dir, "KXLOG_LEVEL=4"}},
  };
  for (const Mode& m : modes) {
    if (!stack.StartWebportal(m.env)) {
      fprintf(stderr, "webportal did not start\n");
      return 1;
    }
    long idle = PeakRssKb(stack.webportal.pid());
    double rate = UploadRate(stack, root, path, size, runs);
    long peak = PeakRssKb(stack.webportal.pid());
    stack.StopWebportal();
    if (rate < 0) return 1;
    printf("%-42s %8.1f MB/s   (webportal peak RSS %ld KiB before, %ld KiB after)\n", m.name, rate,
           idle, peak);
  }
  for (const char* bs : {"512K", "128K"}) {
    double rate = DdRate(path, root.dir + "/dd_copy", bs, size, runs);
    printf("dd bs=%-36s %8.1f MB/s\n", bs, rate);
  }
  return 0;
}
