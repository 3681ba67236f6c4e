// platescan: receives frame records from the frame server, runs the
// recognition library on them in a worker thread and sends the results back.
// Started without arguments from its installation directory (the model is
// loaded from "./model"); option -v makes recognition verbose.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "AlgProcLprThread.h"
#include "AlgProcMessageClient.h"
#include "AlgProcSem.h"
#include "AlgProcWatchDog.h"
#include "device_root.h"
#include "kxlogging.h"
#include "watchdog.h"

namespace {

constexpr char kServerAddress[] = "127.0.0.1";
constexpr int kServerPort = 5261;
constexpr unsigned kFeedPeriodSeconds = 4;
constexpr int kLoopPassMs = 10;

volatile sig_atomic_t g_exit_flag = 0;

void OnExitSignal(int /*signo*/) { g_exit_flag = 1; }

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
    client->RunOnce(kLoopPassMs);
    watchdog.Check(kFeedPeriodSeconds);
    usleep(1000);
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
  MainLoop(&client, key);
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
