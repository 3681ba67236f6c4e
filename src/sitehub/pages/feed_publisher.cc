#include "feed_publisher.h"

#include "site_protocol.h"

namespace sitehub {

bool FeedPublisher::Publish(const std::string& topic, const std::string& payload, bool retain) {
  static const std::string kPrefix = siteproto::ZoneTopic("");
  if (topic.compare(0, kPrefix.size(), kPrefix) == 0 && topic.size() > kPrefix.size())
    feed_->Update(topic.substr(kPrefix.size()), payload);
  return next_->Publish(topic, payload, retain);
}

}  // namespace sitehub
