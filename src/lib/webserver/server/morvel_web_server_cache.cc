// The result and LED cache of MorvelWebServer: the three newest parking
// results heard on the bus, numbered by a running sequence number, and the
// last LED status, answered to polling browsers without a bus round trip.
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <exception>
#include <string_view>

#include "base64.h"
#include "gb2312_text.h"
#include "json_reply.h"
#include "json_text.h"
#include "kxlogging.h"
#include "morvel_web_server.h"

namespace webserver {

namespace {

// A zero-terminated text field, never read beyond its width.
std::string FieldText(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// The plate as browsers read it: GB2312 converted to UTF-8, then Base64.
std::string LicenseText(const KX_ParkingResult& r) {
  std::string plate = FieldText(r.license, sizeof r.license);
  if (plate.empty()) return std::string();
  std::string utf8;
  platform::Gb2312ToUtf8(plate, &utf8);
  std::string out;
  kxbase::Base64::EncodeFromArray(utf8.data(), utf8.size(), &out);
  return out;
}

// The plate colour's hexadecimal text as the camera's 32-bit strtol reads
// it: values beyond an int are clamped, on every build alike (a 64-bit long
// would wrap "FFFFFFFF" to -1 in the cast).
int ColorValue(const KX_ParkingResult& r) {
  const std::string text = FieldText(r.colorValue, sizeof r.colorValue);
  const long long v = strtoll(text.c_str(), nullptr, 16);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

Json::Value EntryJson(const KX_ParkingResult& r) {
  Json::Value e;
  e["enable"] = r.enable;
  e["triggertype"] = r.triggertype;
  e["occupysplitline"] = r.occupysplitline;
  e["ischange"] = r.ischange;
  e["parkingstatus"] = r.parkingstatus;
  e["bright"] = r.bright;
  e["colorType"] = r.colorType;
  e["confidence"] = r.confidence;
  e["direction"] = r.direction;
  e["type"] = r.type;
  e["carBright"] = static_cast<int>(r.carBright);
  e["carColor"] = static_cast<int>(r.carColor);
  e["parkingframename"] = FieldText(r.parkingframename, sizeof r.parkingframename);
  e["imageSmallPath"] = FieldText(r.imageSmallPath, sizeof r.imageSmallPath);
  e["colorValue"] = ColorValue(r);
  e["license"] = LicenseText(r);
  Json::Value& rect = e["location"]["RECT"];
  rect["bottom"] = r.bottom;
  rect["left"] = r.left;
  rect["right"] = r.right;
  rect["top"] = r.top;
  Json::Value& tv = e["timestamp"]["Timeval"];
  tv["sec"] = static_cast<Json::UInt>(r.sec);
  tv["usec"] = static_cast<Json::UInt>(r.usec);
  tv["dyear"] = static_cast<Json::UInt>(r.dyear);
  tv["dmon"] = static_cast<int>(r.dmon);
  tv["dday"] = static_cast<int>(r.dday);
  tv["dhour"] = static_cast<int>(r.dhour);
  tv["dmin"] = static_cast<int>(r.dmin);
  tv["dsec"] = static_cast<int>(r.dsec);
  return e;
}

// The body every poll of the live page sends, {"plate_index":N} with any JSON
// blanks between the tokens and N a plain integer within range: read here
// without building a document. False for anything else, which the JSON
// reader then takes as it always did.
bool SimplePollRequest(const std::string& body, int* seen) {
  static const char kKey[] = "\"plate_index\"";
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t i = 0;
  const size_t n = body.size();
  auto skip = [&] {
    while (i < n && blank(body[i])) ++i;
  };
  auto take = [&](std::string_view token) {
    skip();
    if (body.compare(i, token.size(), token) != 0) return false;
    i += token.size();
    return true;
  };
  if (!take("{") || !take(kKey) || !take(":")) return false;
  skip();
  bool negative = i < n && body[i] == '-';
  if (negative) ++i;
  size_t digits = i;
  long value = 0;
  while (i < n && body[i] >= '0' && body[i] <= '9' && i - digits < 10) {
    value = value * 10 + (body[i++] - '0');
  }
  size_t count = i - digits;
  if (count == 0 || count > 9 || (body[digits] == '0' && (count > 1 || negative))) return false;
  if (!take("}")) return false;
  skip();
  if (i != n) return false;
  *seen = static_cast<int>(negative ? -value : value);
  return true;
}

// Sends a whole answer from JsonReplyBytes, whose text is as long as its
// Content-Length says.
void SendRendered(HttpConnection* nc, const std::string& bytes) {
  static constexpr std::string_view kLengthAt = "HTTP/1.0 200 OK\r\nContent-Length: ";
  size_t text_size = 0;
  for (size_t i = kLengthAt.size(); i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    text_size = text_size * 10 + static_cast<size_t>(bytes[i] - '0');
  }
  SendJsonReply(nc, bytes, text_size);
}

}  // namespace

void MorvelWebServer::OnIvsResult(const _TagDpMsg* msg) {
  KX_LOG(KX_LOG_INFO) << "MorvelWebServer OnIvsResult Message";
  if (msg->data_size != sizeof(IVS_PARKING_RESULT_PARAM)) {
    KX_LOG(KX_LOG_NOTICE)
        << "IvsResult Message Not EQ sizeof(IVS_PARKING_RESULT_PARAM)";
    return;
  }
  KX_Parking_Result_Param_Bus rec;
  memcpy(&rec, msg->data, sizeof rec);
  SetNewPlateIndex(&rec);
}

void MorvelWebServer::SetNewPlateIndex(const KX_Parking_Result_Param_Bus* rec) {
  // The sequence number wraps as an unsigned value would: no signed overflow.
  plate_index_ = static_cast<int32_t>(static_cast<uint32_t>(plate_index_) + 1u);
  slots_[next_slot_].index = plate_index_;
  memcpy(&slots_[next_slot_].rec, rec, sizeof *rec);
  InvalidatePollReplies();
  next_slot_ = next_slot_ + 1 > kSlotCount - 1 ? 0 : next_slot_ + 1;
}

int MorvelWebServer::NextPlateBuffer(int seen) {
  if (seen == 0) return next_slot_ == 0 ? kSlotCount - 1 : next_slot_ - 1;
  int best = 0;
  int64_t best_distance = plate_index_;
  for (int i = 0; i < kSlotCount; ++i) {
    int64_t distance = static_cast<int64_t>(slots_[i].index) - seen;
    if (distance > 0 && distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

void MorvelWebServer::ProcessPlateResultPoll(HttpConnection* nc, const std::string& body) {
  int seen = 0;
  if (!SimplePollRequest(body, &seen)) {
    if (!ParseJson(body, &poll_request_)) {
      ResponseJson(nc, "{\"state\":400}");
      return;
    }
    seen = poll_request_["plate_index"].asInt();
  }
  if (seen == plate_index_) {
    SendRendered(nc, UnchangedReply());
    return;
  }
  int f = NextPlateBuffer(seen);
  std::string& bytes = poll_replies_[f][seen == 0 ? 1 : 0];
  if (bytes.empty()) {
    Json::Value reply;
    ParsePlateResult(&slots_[f].rec, reply, slots_[f].index);
    if (seen == 0) {
      // A freshly opened page shows every watched space as changed.
      for (Json::Value& entry : reply["parkingresult"]["plateresult"]) {
        entry["ischange"] = entry["enable"];
      }
    }
    bytes = JsonReplyBytes(StyledJson(reply));
  }
  SendRendered(nc, bytes);
}

const std::string& MorvelWebServer::UnchangedReply() {
  if (unchanged_reply_.empty() || unchanged_index_ != plate_index_ ||
      unchanged_led_ != led_status_) {
    Json::Value reply;
    reply["state"] = 404;
    reply["plate_index"] = plate_index_;
    reply["led_status"] = led_status_;
    unchanged_reply_ = JsonReplyBytes(StyledJson(reply));
    unchanged_index_ = plate_index_;
    unchanged_led_ = led_status_;
  }
  return unchanged_reply_;
}

void MorvelWebServer::InvalidatePollReplies() {
  for (auto& slot : poll_replies_) {
    for (std::string& text : slot) text.clear();
  }
}

void MorvelWebServer::ParsePlateResult(const KX_Parking_Result_Param_Bus* rec, Json::Value& out,
                                       int index) {
  Json::Value& result = out["parkingresult"];
  result["imagePath"] = FieldText(rec->imagePath, sizeof rec->imagePath);
  Json::Value& entries = result["plateresult"];
  entries = Json::Value(Json::arrayValue);
  for (const KX_ParkingResult& r : rec->spaces) entries.append(EntryJson(r));
  out["plate_index"] = index;
  out["led_status"] = led_status_;
  out["state"] = 200;
}

void MorvelWebServer::OnDpFrameStatus(DpPollHandle, const _TagDpMsg* reply, void* server) {
  MorvelWebServer* self = static_cast<MorvelWebServer*>(server);
  KX_LOG(KX_LOG_INFO) << "OnDpFrameStatus";
  try {
    if (reply->type == DP_MSG_KIND_FAILED) {
      KX_LOG(KX_LOG_ERROR) << "Get Led Status Failed";
      return;
    }
    Json::Value root;
    if (!ParseJson(reply->data, reply->data_size, &root)) {
      KX_LOG(KX_LOG_ERROR) << "Parking Area Cfg is not Json Data";
      return;
    }
    self->led_status_ = static_cast<int32_t>(root["body"]["led_color"].asUInt());
    self->InvalidatePollReplies();
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void MorvelWebServer::OnBusBroadMsg(const _TagDpMsg* msg) {
  if (msg->data_size == 0) {
    KX_LOG(KX_LOG_ERROR) << "BUS BROADCAST MESSAGE ERROR";
    return;
  }
  KX_LOG(KX_LOG_INFO) << "BUS BROADCAST size : " << msg->data_size;
  try {
    Json::Value root;
    if (!ParseJson(msg->data, msg->data_size, &root)) {
      KX_LOG(KX_LOG_ERROR) << "Bus broadcast message is not json";
      return;
    }
    if (root["type"].asString() == "ledcolor_changed") {
      led_status_ = root["body"]["led_color"].asInt();
      InvalidatePollReplies();
    }
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

}  // namespace webserver
