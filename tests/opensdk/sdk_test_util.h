// Helpers shared by the SDK's integration tests: the probe's hex lines and the
// JSON texts the tests play on the bus.
#ifndef TESTS_OPENSDK_SDK_TEST_UTIL_H_
#define TESTS_OPENSDK_SDK_TEST_UTIL_H_

#include <json/json.h>

#include <string>

namespace sdktest {

std::string Hex(const std::string& bytes);
// Decodes hex text; stops at the first character that is not a hex pair.
std::string Unhex(const std::string& hex);
Json::Value ParseJson(const std::string& text);
// The serial-data broadcast the business server sends for bytes it read.
std::string SerialBroadcast(const std::string& bytes, int announced);
// Path of the probe program in the build tree.
std::string ProbePath();

}  // namespace sdktest

#endif  // TESTS_OPENSDK_SDK_TEST_UTIL_H_
