// Upload throughput: a firmware image posted as multipart form data to the
// real webportal, which writes it into a file-backed flash, beside a plain dd
// of the same image into a file on the same disk. The client is built in, so
// the figure holds no client start-up: it streams the image from the page
// cache with sendfile and times from connect to the end of the reply. Run it
// inside a private network namespace (port 80):
//
//   scripts/in-netns.sh build/bench/upload/upload_bench [MiB] [runs]
//
// Prints the median MB/s of each way and webportal's peak RSS. The web server
// is measured twice: with its per-piece log lines going to its log file (as
// on the camera) and with logging silenced, to show what the lines cost.
//
//   scripts/in-netns.sh build/bench/upload/upload_bench [MiB] 1 callgrind
//
// instead runs webportal under callgrind and keeps the counts of one upload
// (log lines on) in callgrind.out.upload in the working directory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "flash_fixture.h"
#include "webportal_stack.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs dd; returns the copy time it reports itself (no start-up), or -1.
double DdSeconds(const std::string& args) {
  FILE* out = popen(("dd " + args + " 2>&1").c_str(), "r");
  if (!out) return -1;
  char line[512];
  double seconds = -1;
  while (fgets(line, sizeof line, out)) {
    const char* copied = strstr(line, "copied, ");
    if (copied) seconds = atof(copied + 8);
  }
  return pclose(out) == 0 ? seconds : -1;
}

// User and system CPU seconds the process has used so far.
std::pair<double, double> CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return {0, 0};
  std::istringstream fields(stat.substr(at + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {user / tick, system / tick};
}

long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Posts the image at `path` (`size` bytes) to /upload with the header line
// `auth`; returns the whole reply, empty when the exchange failed.
std::string PostImage(const std::string& auth, const std::string& path, size_t size,
                      int port = 80) {
  const std::string boundary = "----benchboundary7MA4YWxkTrZu0gW";
  const std::string preamble = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"image.bin\"\r\nContent-Type: "
                               "application/octet-stream\r\n\r\n";
  const std::string epilogue = "\r\n--" + boundary + "--\r\n";
  const std::string head =
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
      "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
      "\r\nContent-Length: " + std::to_string(preamble.size() + size + epilogue.size()) +
      "\r\n\r\n";
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  bool ok = file >= 0 && sock >= 0 &&
            connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            SendAll(sock, head + preamble);
  off_t offset = 0;
  while (ok && static_cast<size_t>(offset) < size) {
    ok = sendfile(sock, file, &offset, size - static_cast<size_t>(offset)) > 0;
  }
  if (ok && SendAll(sock, epilogue)) {
    char buf[4096];
    ssize_t n;
    while ((n = recv(sock, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  }
  if (file >= 0) close(file);
  if (sock >= 0) close(sock);
  return reply;
}

// The transport alone: a server that reads each request with 1 MiB reads,
// drops the body and answers at once, on `port`, until `runs` requests.
void DiscardServer(int listener, int runs) {
  std::vector<char> buf(1 << 20);
  for (int i = 0; i < runs; ++i) {
    int c = accept(listener, nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    size_t end;
    ssize_t n = 0;
    while ((end = head.find("\r\n\r\n")) == std::string::npos &&
           (n = recv(c, buf.data(), buf.size(), 0)) > 0) {
      head.append(buf.data(), static_cast<size_t>(n));
    }
    const size_t at = head.find("Content-Length: ");
    size_t left = at == std::string::npos ? 0 : strtoull(head.c_str() + at + 16, nullptr, 10);
    left -= std::min(left, head.size() - std::min(head.size(), end + 4));
    while (left > 0 && (n = recv(c, buf.data(), buf.size(), 0)) > 0) {
      left -= std::min(left, static_cast<size_t>(n));
    }
    SendAll(c, "HTTP/1.0 200\r\n\r\nAll upload success");
    close(c);
  }
}

// Median MB/s of `runs` posts of the image to the discard server.
double TransportRate(const std::string& path, size_t size, int runs) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8080);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 4) != 0) {
    return -1;
  }
  std::thread server(DiscardServer, listener, runs);
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    std::string reply = PostImage("X-Bench: 1", path, size, 8080);
    std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    if (reply.find("All upload success") != std::string::npos)
      rates.push_back(size / t.count() / 1e6);
  }
  server.join();
  close(listener);
  return rates.size() == static_cast<size_t>(runs) ? Median(rates) : -1;
}

// Median MB/s of `runs` uploads of the image at `path`; -1 when one fails.
double UploadRate(webtest::WebportalStack& stack, uploadtest::DeviceRoot& root,
                  const std::string& path, size_t size, int runs) {
  std::vector<double> rates;
  double wall = 0;
  const std::pair<double, double> cpu_before = CpuSeconds(stack.webportal.pid());
  // The cookie and the pages' header, without the last line end.
  const std::string cookie = stack.Login();
  const std::string header = cookie.substr(0, cookie.rfind("\r\n"));
  for (int i = 0; i < runs; ++i) {
    if (truncate(root.NandPath().c_str(), 0) != 0) return -1;
    auto start = std::chrono::steady_clock::now();
    std::string reply = PostImage(header, path, size);
    std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    if (reply.find("All upload success") == std::string::npos) {
      fprintf(stderr, "upload failed; see %s/webportal.log\n", stack.dir.c_str());
      return -1;
    }
    rates.push_back(size / t.count() / 1e6);
    wall += t.count();
  }
  const std::pair<double, double> cpu = CpuSeconds(stack.webportal.pid());
  printf("  webportal busy %.0f%% of the upload time (user %.0f%%, system %.0f%%)\n",
         100 * (cpu.first + cpu.second - cpu_before.first - cpu_before.second) / wall,
         100 * (cpu.first - cpu_before.first) / wall,
         100 * (cpu.second - cpu_before.second) / wall);
  return Median(rates);
}

double DdRate(const std::string& path, const std::string& target, const std::string& bs,
              size_t size, int runs) {
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    unlink(target.c_str());
    double t = DdSeconds("if=" + path + " of=" + target + " bs=" + bs);
    if (t <= 0) return -1;
    rates.push_back(size / t / 1e6);
  }
  unlink(target.c_str());
  return Median(rates);
}

}  // namespace

// One upload with webportal under callgrind, counting only the upload.
int CallgrindUpload(webtest::WebportalStack& stack, uploadtest::DeviceRoot& root,
                    const std::string& path, size_t size) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  const std::string out = std::string(cwd) + "/callgrind.out.upload";
  std::vector<std::string> env = {"PARKCAM_WEB_ROOT=" + stack.root, "PARKCAM_WEB_PORT=80",
                                  "PARKCAM_WATCHDOG_DIR=" + stack.dir + "/watchdog",
                                  "CAMERA_DEVICE_ROOT=" + root.dir};
  if (!stack.webportal.Start(
          {"valgrind", "--tool=callgrind", "--collect-atstart=no",
           "--toggle-collect=webserver::Conn::OnRead*", "--callgrind-out-file=" + out,
           testsupport::BinaryPath("src/lib/webserver/webportal")},
          stack.dir + "/webportal.log", env) ||
      !webtest::WebportalStack::WaitServing(60000)) {
    fprintf(stderr, "webportal did not start under callgrind\n");
    return 1;
  }
  double rate = UploadRate(stack, root, path, size, 1);
  stack.webportal.Stop(SIGTERM);
  printf("upload under callgrind %.1f MB/s; counts in %s\n", rate, out.c_str());
  return rate < 0 ? 1 : 0;
}

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  platform::FileNandConfig nand;  // 128 KiB units, as the default flash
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

  if (argc > 3 && std::string(argv[3]) == "callgrind") {
    return CallgrindUpload(stack, root, path, size);
  }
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
  printf("%-42s %8.1f MB/s\n", "same client, server dropping the body",
         TransportRate(path, size, runs));
  for (const char* bs : {"512K", "128K"}) {
    double rate = DdRate(path, root.dir + "/dd_copy", bs, size, runs);
    printf("dd bs=%-36s %8.1f MB/s\n", bs, rate);
  }
  return 0;
}
