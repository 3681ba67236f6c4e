// Test support: the size and parse limits of a "BUS_REQUEST_MESSAGE" request,
// one table for the check itself and for the real spotcore on the bus.
#ifndef TESTS_BUSINESSSERVER_REQUEST_LIMIT_CASES_H_
#define TESTS_BUSINESSSERVER_REQUEST_LIMIT_CASES_H_

#include <string>
#include <vector>

namespace testsupport {

// A "get_ctr_mdl" request of exactly `size` bytes (at least 40).
inline std::string RequestOfSize(size_t size) {
  const std::string head = "{\"type\":\"get_ctr_mdl\",\"body\":{\"pad\":\"";
  const std::string tail = "\"}}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct RequestLimitCase {
  const char* what;
  std::string data;
  int state;  // 0: the request passes the checks
  const char* error_msg;
};

inline std::vector<RequestLimitCase> RequestLimitCases() {
  return {
      {"2047 bytes", RequestOfSize(2047), 0, ""},
      {"2048 bytes", RequestOfSize(2048), 401, "request data is Error"},
      {"empty", "", 401, "request data is Error"},
      {"one byte", "{", 402, "request data is not json"},
      {"cut short", "{\"type\":", 402, "request data is not json"},
      {"not json", "hello", 402, "request data is not json"},
      {"nested 1000 deep", std::string(1000, '['), 402, "request data is not json"},
      {"nested 1500 deep", std::string(1500, '['), 402, "request data is not json"},
  };
}

}  // namespace testsupport

#endif  // TESTS_BUSINESSSERVER_REQUEST_LIMIT_CASES_H_
