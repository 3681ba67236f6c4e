// A Publisher in front of another: passes every message on and gives the
// zone counts among them to the pages' live feed as well.
#ifndef SITEHUB_PAGES_FEED_PUBLISHER_H_
#define SITEHUB_PAGES_FEED_PUBLISHER_H_

#include <string>

#include "live_feed.h"
#include "publisher.h"

namespace sitehub {

class FeedPublisher : public Publisher {
 public:
  FeedPublisher(Publisher* next, LiveFeed* feed) : next_(next), feed_(feed) {}
  // Publishes through the next publisher; a zone count also goes to the feed.
  bool Publish(const std::string& topic, const std::string& payload, bool retain) override;

 private:
  Publisher* next_;
  LiveFeed* feed_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_FEED_PUBLISHER_H_
