#include "services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

Child::~Child() {
  if (pid_ > 0) Stop(SIGKILL);
}

bool Child::Start(const std::vector<std::string>& argv, const std::string& log_path,
                  const std::vector<std::string>& env) {
  if (argv.empty()) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!log_path.empty()) {
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  status_ = -1;
  return true;
}

bool Child::Running() {
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    pid_ = -1;
    return false;
  }
  return r == 0;
}

int Child::Wait(int timeout_ms) {
  if (pid_ <= 0) return status_;
  bool done = WaitFor([this] { return !Running(); }, timeout_ms);
  return done ? status_ : -1;
}

int Child::Stop(int sig) {
  if (pid_ <= 0) return status_;
  kill(pid_, sig);
  if (Wait(5000) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait(5000);
  }
  return status_;
}

bool WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool PortOpen(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

std::string MakeTempDir(const std::string& tag) {
  std::string tmpl = "/tmp/parkcam-" + tag + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char* d = mkdtemp(buf.data());
  return d ? std::string(d) : std::string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string BinaryPath(const std::string& rel) {
  const char* env = getenv("PARKCAM_BINARY_DIR");
  return std::string(env && *env ? env : PARKCAM_BINARY_DIR) + "/" + rel;
}

std::string SourcePath(const std::string& rel) {
  const char* env = getenv("PARKCAM_SOURCE_DIR");
  return std::string(env && *env ? env : PARKCAM_SOURCE_DIR) + "/" + rel;
}

Broker::Broker(const std::string& run_dir) : run_dir_(run_dir) {}
Broker::~Broker() { Stop(); }

bool Broker::Start() {
  mkdir(run_dir_.c_str(), 0755);
  std::string conf = run_dir_ + "/mosquitto.conf";
  {
    std::ofstream out(conf);
    out << ReadFile(SourcePath("conf/mosquitto.conf"));
    out << "log_dest file " << run_dir_ << "/mosquitto.log\n";
    // Started as root, mosquitto drops to its own user, which fails inside the
    // test's user namespace (setgroups is denied there).
    if (geteuid() == 0) out << "user root\n";
  }
  if (!child_.Start({"mosquitto", "-c", conf}, run_dir_ + "/mosquitto.out")) return false;
  return WaitFor([] { return PortOpen(5291); }, 10000);
}

void Broker::Stop() { child_.Stop(SIGKILL); }

Store::Store(const std::string& run_dir) : run_dir_(run_dir) {}
Store::~Store() { Stop(); }

bool Store::Start() {
  std::string data = run_dir_ + "/redis";
  mkdir(run_dir_.c_str(), 0755);
  mkdir(data.c_str(), 0755);
  if (!child_.Start({"redis-server", SourcePath("conf/redis.conf"), "--dir", data, "--logfile",
                     run_dir_ + "/redis.log"})) {
    return false;
  }
  return WaitFor([] { return PortOpen(5299); }, 10000);
}

void Store::Stop() { child_.Stop(SIGTERM); }

pid_t StorePid(const std::string& dir) {
  pid_t found = -1;
  DIR* d = opendir("/proc");
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    if (atoi(e->d_name) <= 0) continue;
    const std::string proc = "/proc/" + std::string(e->d_name);
    std::ifstream in(proc + "/comm");
    std::string comm;
    std::getline(in, comm);
    char cwd[4096];
    const ssize_t n = readlink((proc + "/cwd").c_str(), cwd, sizeof cwd - 1);
    const std::string where = n > 0 ? std::string(cwd, static_cast<size_t>(n)) : "";
    if (comm == "redis-server" && where.rfind(dir, 0) == 0) {
      found = atoi(e->d_name);
    }
  }
  if (d) closedir(d);
  return found;
}

}  // namespace testsupport
