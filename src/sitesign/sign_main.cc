// sitesign: shows the site's zone counts on the entrance signs.
//
//   sitesign --broker HOST:PORT --line DEVICE (--zone ZONE --addr N)...
//
// Subscribes the retained count of every zone named on the site broker and
// writes, for each display, the YB frame of its zone's free count to the
// serial line DEVICE: when the count changes and every 4 s. Logs with the
// camera's logger (KXLOG_FILE, KXLOG_LEVEL). SIGINT or SIGTERM ends it.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "clock.h"
#include "kxlogging.h"
#include "sign_line.h"
#include "sign_options.h"
#include "zone_board.h"
#include "zone_feed.h"

namespace {

volatile sig_atomic_t g_stop = 0;
int g_wake_fd = -1;

void OnStop(int) {
  g_stop = 1;
  const char b = 0;
  if (g_wake_fd >= 0) {
    ssize_t n = write(g_wake_fd, &b, 1);
    (void)n;
  }
}

// Takes every message that arrived into the board, logging what it ignores.
void TakeMessages(sitesign::ZoneFeed* feed, sitesign::ZoneBoard* board) {
  std::vector<sitesign::ZoneFeed::Message> msgs;
  feed->Take(&msgs);
  for (const sitesign::ZoneFeed::Message& m : msgs) {
    std::string why;
    auto outcome = board->Take(m.topic, m.payload.data(), m.payload.size(), &why);
    if (outcome == sitesign::ZoneBoard::Outcome::kIgnored) {
      KX_LOG(KX_LOG_NOTICE) << "count ignored (" << m.topic << "): " << why;
    } else if (outcome == sitesign::ZoneBoard::Outcome::kChanged) {
      KX_LOG(KX_LOG_INFO) << m.topic << ": " << m.payload;
    }
  }
}

// Writes what is due and waits for the next message, signal or due frame.
void RunLoop(sitesign::ZoneFeed* feed, sitesign::ZoneBoard* board, sitesign::SignLine* line) {
  while (!g_stop) {
    TakeMessages(feed, board);
    const int64_t now = platform::MonotonicMs();
    const std::vector<uint8_t> frames = board->TakeDue(now);
    if (!frames.empty()) line->Write(frames);
    const int64_t wait = board->MsUntilDue(platform::MonotonicMs());
    struct pollfd p = {feed->wake_fd(), POLLIN, 0};
    poll(&p, 1, wait < 0 ? -1 : static_cast<int>(wait));
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  sitesign::SignOptions opt;
  std::string why;
  if (!sitesign::SignOptions::Parse(argc, argv, &opt, &why)) {
    fprintf(stderr,
            "sitesign: %s\nusage: sitesign --broker HOST:PORT --line DEVICE "
            "(--zone ZONE --addr N)...\n",
            why.c_str());
    return 2;
  }
  sitesign::ZoneBoard board(opt.displays);
  sitesign::SignLine line(opt.line);
  sitesign::ZoneFeed feed(board.Topics());
  if (!feed.Start(opt.broker_host, opt.broker_port)) return 1;
  g_wake_fd = feed.wake_write_fd();
  signal(SIGINT, OnStop);
  signal(SIGTERM, OnStop);
  signal(SIGPIPE, SIG_IGN);
  KX_LOG(KX_LOG_NOTICE) << "sitesign: " << opt.displays.size() << " display(s) on " << opt.line
                        << ", site broker " << opt.broker_host << ":" << opt.broker_port;
  line.EnsureOpen();
  RunLoop(&feed, &board, &line);
  feed.Stop();
  KX_LOG(KX_LOG_NOTICE) << "sitesign: stopped";
  ExitKxLogging();
  return 0;
}
