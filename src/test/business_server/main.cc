// spotcore: the business server process. Runs until killed or until an
// exception ends the poll loop.
//
// Environment, for tests that cannot wait for the real periods:
// SPOTCORE_RESTART_TICKS (1-21600) sets the start value of the daily-restart
// tick counter, so that the restart of the recognition process can be seen
// without waiting a day; unset, the counter starts at 1.
// SPOTCORE_NETPUSH_CHECK_MS (40000-70000) sets the period of the net list's
// aging checks; unset, 70000. It cannot be shorter than the refresh of the
// device's own entry.
#include <stdlib.h>

#include <memory>

#include "business_server.h"
#include "device_root.h"
#include "dp_bus.h"
#include "kvdb_store.h"
#include "kxlogging.h"

namespace {

// Reads the unsigned number in environment variable `name` into *out when it
// is set and within [min, max]; logs and ignores any other value.
void ReadSetting(const char* name, unsigned long min, unsigned long max, unsigned int* out) {
  const char* text = getenv(name);
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, 10);
  if (*end != '\0' || value < min || value > max) {
    KX_LOG(KX_LOG_ERROR) << name << " ignored: " << text;
    return;
  }
  *out = static_cast<unsigned int>(value);
}

businessserver::BusinessServer::Options TestSettings() {
  businessserver::BusinessServer::Options options;
  ReadSetting("SPOTCORE_RESTART_TICKS", 1, businessserver::kRestartTickLimit + 1,
              &options.restart_ticks);
  ReadSetting("SPOTCORE_NETPUSH_CHECK_MS", businessserver::kMinNetPushCheckMs,
              businessserver::NetPush::kDefaultCheckPeriodMs, &options.net_push_check_ms);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  devroot::ReportDeviceRoot();
  KX_LOG(KX_LOG_INFO) << "start business main";
  platform::DpBus bus;
  platform::KvdbStore store;
  auto server = std::make_unique<businessserver::BusinessServer>(bus, store, TestSettings());
  KX_LOG(KX_LOG_INFO) << "start business start";
  server->Start();
  ExitKxLogging();
  KX_LOG(KX_LOG_NOTICE) << "BusnessServer End";
  server.reset();
  return 0;
}
