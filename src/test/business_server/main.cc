// spotcore: the business server process. Runs until killed or until an
// exception ends the poll loop.
//
// Environment: SPOTCORE_RESTART_TICKS (1-21600) sets the start value of the
// daily-restart tick counter, so that the restart of the recognition process
// can be seen without waiting a day; unset, the counter starts at 1.
#include <stdlib.h>

#include <memory>

#include "business_server.h"
#include "device_root.h"
#include "kxlogging.h"

namespace {

void ApplyRestartTicks(businessserver::BusinessServer* server) {
  const char* text = getenv("SPOTCORE_RESTART_TICKS");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  unsigned long ticks = strtoul(text, &end, 10);
  if (*end != '\0' || ticks < 1 || ticks > businessserver::kRestartTickLimit + 1) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "SPOTCORE_RESTART_TICKS ignored: " << text;
    return;
  }
  server->restart_ticks = static_cast<unsigned int>(ticks);
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  devroot::ReportDeviceRoot();
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "start business main";
  std::shared_ptr<businessserver::BusinessServer> server =
      std::make_shared<businessserver::BusinessServer>();
  ApplyRestartTicks(server.get());
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "start business start";
  server->Start();
  ExitKxLogging();
  CKxLogStream(KX_LOG_NOTICE, __FILE__, __LINE__, 0) << "BusnessServer End";
  server.reset();
  return 0;
}
