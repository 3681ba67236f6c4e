#include "sdk_test_util.h"

#include <stdio.h>

#include "base64.h"
#include "services.h"

namespace sdktest {

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned v;
    if (sscanf(hex.c_str() + i, "%2x", &v) != 1) break;
    out.push_back(static_cast<char>(v));
  }
  return out;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  if (!reader.parse(text, v)) return Json::Value();
  return v;
}

std::string SerialBroadcast(const std::string& bytes, int announced) {
  std::string b64;
  kxbase::Base64::EncodeFromArray(bytes.data(), bytes.size(), &b64);
  Json::Value root;
  root["type"] = "ttyio_data_bro";
  root["body"]["ttyionum"] = 2;
  root["body"]["data"] = b64;
  root["body"]["data_len"] = announced;
  return root.toStyledString();
}

std::string ProbePath() { return testsupport::BinaryPath("tests/opensdk/sdk_probe"); }

}  // namespace sdktest
