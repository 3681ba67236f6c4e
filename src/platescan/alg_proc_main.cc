// platescan: receives frame records from the frame server, runs the
// recognition library on them in a worker thread and sends the results back.
// Started without arguments from its installation directory (the model is
// loaded from "./model"); option -v makes recognition verbose.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "alg_proc_lpr_thread.h"
#include "alg_proc_message_client.h"
#include "alg_proc_sem.h"
#include "alg_proc_watch_dog.h"
#include "clock.h"
#include "device_root.h"
#include "kxlogging.h"
#include "watchdog.h"

namespace {

constexpr char kServerAddress[] = "127.0.0.1";
constexpr int kServerPort = 5261;
constexpr unsigned kFeedPeriodSeconds = 4;

volatile sig_atomic_t g_exit_flag = 0;
// Where the handler wakes the main loop's wait; -1 while there is no link.
std::atomic<int> g_wake_fd{-1};

void OnExitSignal(int /*signo*/) {
  g_exit_flag = 1;
  const int saved = errno;
  const int fd = g_wake_fd.load();
  const char byte = 0;
  if (fd >= 0 && write(fd, &byte, 1) < 0) {
    // The pipe is full: a wake-up is pending anyway.
  }
  errno = saved;
}

// The watchdog check works on whole seconds of the clock: the loop waits for
// the next second to begin (events are handled meanwhile as they come).
int MsToNextSecond() {
  // One millisecond past the boundary: a wait that ends a little early must
  // not cost a second pass.
  return static_cast<int>(1001 - platform::WallMs() % 1000);
}

void InstallSignalHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = OnExitSignal;
  sa.sa_flags = 0;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGALRM);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGALRM, &sa, nullptr);
}

// Returns the verbose flag; unknown options are ignored after getopt's message.
bool ParseOptions(int argc, char** argv) {
  bool verbose = false;
  int opt;
  while ((opt = getopt(argc, argv, "v")) != -1) {
    if (opt == 'v') {
      verbose = true;
      printf("-------------****************%d**********************\n", 1);
      fflush(stdout);
    }
  }
  return verbose;
}

void MainLoop(AlgProcMessageClient* client, int watchdog_key) {
  AlgProcWatchDog watchdog(watchdog_key);
  while (g_exit_flag != 1) {
    if (!client->IsConnected()) {
      client->Reconnect();
      sleep(1);
      continue;
    }
    client->RunOnce(MsToNextSecond());
    watchdog.Check(kFeedPeriodSeconds);
  }
}

// Start-up, main loop and the exit path. Destruction order (worker, then
// semaphore, then link) is the reverse of construction: the worker is joined
// before the library handle is released and the frame buffer unmapped.
int RunProcess(bool verbose) {
  AlgProcMessageClient client;
  AlgProcSem sem;
  AlgProcLPRThread worker;
  worker.SetVerbose(verbose);
  if (!sem.Init()) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "init thread sem handle failed");
    return 0;
  }
  client.Init(kServerAddress, kServerPort, &worker);
  if (!worker.Init(&sem, &client)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "init alorithm thread failed");
    return 0;
  }
  const int key = RegisterWatchDogKey("alg", 4, 20);
  if (key == 0) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "alg proc register watchdog failed.\n");
    return -1;
  }
  worker.Start();
  g_wake_fd.store(client.SignalWakeFd());
  MainLoop(&client, key);
  g_wake_fd.store(-1);
  worker.Stop();
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "alg proc exit");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  devroot::ReportDeviceRoot();
  InstallSignalHandlers();
  const bool verbose = ParseOptions(argc, argv);
  const int status = RunProcess(verbose);
  ExitKxLogging();
  return status;
}
