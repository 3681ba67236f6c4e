// Message names on the MQTT transport of the bus. A message or request for
// name N travels on topic "dp/m/<N encoded>", replies on "dp/r/<client id>".
// Names are percent-encoded outside [A-Za-z0-9._-]: MQTT rejects control
// characters and invalid UTF-8 in topics, and '/', '+', '#' are topic syntax,
// so only the encoded form is safe to subscribe to.
#ifndef PLATFORM_BUS_NAMES_H_
#define PLATFORM_BUS_NAMES_H_

#include <string>

namespace dpclient {

// Longest name a _TagDpMsg can carry with its NUL.
constexpr size_t kMaxNameLen = 63;

// True for a non-null name of 1..kMaxNameLen bytes.
bool IsValidName(const char* name);

// "%XX" (upper-case hex) for every byte outside [A-Za-z0-9._-].
std::string EncodeName(const std::string& name);
// Inverse of EncodeName. Returns false for a '%' not followed by two hex
// digits, or for an encoding EncodeName would not produce.
bool DecodeName(const std::string& encoded, std::string* name);

std::string MessageTopic(const std::string& name);
std::string ReplyTopic(const std::string& client_id);
// Extracts the name of a message topic. False when `topic` is not one.
bool NameFromTopic(const char* topic, std::string* name);

}  // namespace dpclient

#endif  // PLATFORM_BUS_NAMES_H_
