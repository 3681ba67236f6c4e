// Where sitehub sends its MQTT messages (acknowledgements, zone counts).
#ifndef SITEHUB_PUBLISHER_H_
#define SITEHUB_PUBLISHER_H_

#include <string>

namespace sitehub {

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Publishes at QoS 1; false when the message could not be queued.
  virtual bool Publish(const std::string& topic, const std::string& payload, bool retain) = 0;
};

}  // namespace sitehub

#endif  // SITEHUB_PUBLISHER_H_
