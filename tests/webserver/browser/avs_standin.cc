// avs-standin: answers the video service's bus requests for the browser
// tests of the configuration pages, as sim/videosvc/PROTOCOL.md writes them
// down, until the video-service simulator takes its place.
//
//   avs-standin --root WEBROOT --image FILE.jpg
//
// Keeps the parking areas, split lines and OSD settings in memory and writes
// the parking areas to the store under "AVS_ALG_AREA_PARK" as the camera's
// video service does. A picture is FILE.jpg copied to WEBROOT/snap/. A manual
// trigger publishes a result (triggertype 2) for the configured spaces.
#include <json/json.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dpclient.h"
#include "kvdb.h"
#include "kxlogging.h"
#include "parking_result.h"

namespace {

const char* const kNames[] = {
    "AVS_GET_PARKING_AREA_CFG", "AVS_SET_PARKING_AREA_CFG", "AVS_GET_SPLIT_LINE_CFG",
    "AVS_SET_SPLIT_LINE_CFG",   "AVS_GET_OSD_CFG",          "AVS_SET_OSD_CFG",
    "AVS_TRIGGER_IMAGE",        "AVS_BROADCAST_MESSAGE",    "AVS_REQUEST_MESSAGE"};
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  if (!reader.parse(text, v, false)) return Json::Value();
  return v;
}

std::string Styled(const Json::Value& v) { return Json::StyledWriter().write(v); }

bool IntIn(const Json::Value& v, int lo, int hi) {
  return v.isInt() && v.asInt() >= lo && v.asInt() <= hi;
}

bool TextUpTo(const Json::Value& v, size_t max) {
  return v.isString() && v.asString().size() <= max;
}

bool ValidAreas(const Json::Value& doc) {
  const Json::Value& list = doc["parkingareacfg"]["parkingframe"];
  if (!list.isArray() || list.size() != 3) return false;
  for (const Json::Value& a : list) {
    if (!IntIn(a["parkingframeenable"], 0, 1) || !TextUpTo(a["parkingframename"], 31) ||
        !IntIn(a["left"], 0, kWidth) || !IntIn(a["right"], 0, kWidth) ||
        !IntIn(a["top"], 0, kHeight) || !IntIn(a["bottom"], 0, kHeight) ||
        a["left"].asInt() >= a["right"].asInt() || a["top"].asInt() >= a["bottom"].asInt()) {
      return false;
    }
  }
  return true;
}

bool ValidLines(const Json::Value& doc) {
  const Json::Value& cfg = doc["splitlinecfg"];
  if (!cfg.isObject() || !IntIn(cfg["enable"], 0, 1) || !cfg["line"].isArray() ||
      cfg["line"].size() != 2) {
    return false;
  }
  for (const Json::Value& l : cfg["line"]) {
    if (!IntIn(l["x1"], 0, kWidth) || !IntIn(l["x2"], 0, kWidth) || !IntIn(l["y1"], 0, kHeight) ||
        !IntIn(l["y2"], 0, kHeight) || (l["x1"] == l["x2"] && l["y1"] == l["y2"])) {
      return false;
    }
  }
  return true;
}

bool ValidOsd(const Json::Value& doc) {
  const Json::Value& c = doc["osdcfg"];
  return c.isObject() && IntIn(c["timeenable"], 0, 1) && IntIn(c["textenable"], 0, 1) &&
         TextUpTo(c["text"], 63) && IntIn(c["x"], 0, kWidth - 1) && IntIn(c["y"], 0, kHeight - 1);
}

class AvsStandin {
 public:
  AvsStandin(std::string root, std::string image) : root_(std::move(root)), image_(image) {
    areas_ = Parse(
        "{\"parkingareacfg\":{\"parkingframe\":["
        "{\"parkingframeenable\":1,\"parkingframename\":\"A01\",\"left\":80,\"top\":420,"
        "\"right\":660,\"bottom\":1000},"
        "{\"parkingframeenable\":1,\"parkingframename\":\"A02\",\"left\":680,\"top\":420,"
        "\"right\":1240,\"bottom\":1000},"
        "{\"parkingframeenable\":1,\"parkingframename\":\"A03\",\"left\":1260,\"top\":420,"
        "\"right\":1840,\"bottom\":1000}]}}");
    lines_ = Parse(
        "{\"splitlinecfg\":{\"enable\":1,\"line\":[{\"x1\":670,\"y1\":400,\"x2\":670,\"y2\":1040},"
        "{\"x1\":1250,\"y1\":400,\"x2\":1250,\"y2\":1040}]}}");
    osd_ = Parse(
        "{\"osdcfg\":{\"timeenable\":1,\"textenable\":1,\"text\":\"P1 level B2\",\"x\":16,"
        "\"y\":16}}");
  }

  // The reply to request `name`; empty for one-way messages.
  std::string Handle(const std::string& name, const std::string& data, bool request) {
    Json::Value body = Parse(data);
    if (name == "AVS_BROADCAST_MESSAGE") {
      Publish();
      return "";
    }
    if (name == "AVS_REQUEST_MESSAGE") return HandleRequest(body, request);
    if (name == "AVS_GET_PARKING_AREA_CFG") return Reply(name, 200, areas_);
    if (name == "AVS_GET_SPLIT_LINE_CFG") return Reply(name, 200, lines_);
    if (name == "AVS_GET_OSD_CFG") return Reply(name, 200, osd_);
    if (name == "AVS_SET_PARKING_AREA_CFG") {
      if (!ValidAreas(body)) return Reply(name, 404);
      areas_ = body;
      const std::string text = Styled(areas_);
      Kvdb_SetKey("AVS_ALG_AREA_PARK", 17, text.data(), static_cast<int>(text.size()));
      return Reply(name, 200);
    }
    if (name == "AVS_SET_SPLIT_LINE_CFG") return Store(name, body, ValidLines(body), &lines_);
    if (name == "AVS_SET_OSD_CFG") return Store(name, body, ValidOsd(body), &osd_);
    if (name == "AVS_TRIGGER_IMAGE") {
      Json::Value out;
      out["imagePath"] = Snapshot();
      return Reply(name, out["imagePath"].asString().empty() ? 404 : 200, out);
    }
    return Reply(name, 403);
  }

 private:
  std::string HandleRequest(const Json::Value& req, bool request) {
    const std::string type = req["type"].asString();
    if (type == "avs_parking_trigger") {
      Publish();
      return request ? Reply(type, 200) : "";
    }
    if (type == "get_rec_dis") {
      Json::Value out;
      out["mode"] = mode_;
      return Reply(type, 200, out);
    }
    if (type == "set_rec_dis") {
      if (!IntIn(req["body"]["mode"], 0, 6)) return Reply(type, 404);
      mode_ = req["body"]["mode"].asInt();
      return Reply(type, 200);
    }
    return Reply(type, 403);
  }

  std::string Store(const std::string& name, const Json::Value& body, bool valid,
                    Json::Value* into) {
    if (!valid) return Reply(name, 404);
    *into = body;
    return Reply(name, 200);
  }

  static std::string Reply(const std::string& type, int state,
                           const Json::Value& body = Json::Value()) {
    Json::Value r;
    r["state"] = state;
    r["error_msg"] = state == 200 ? "All done" : state == 403 ? "error type" : "set error";
    r["type"] = type;
    if (!body.isNull()) r["body"] = body;
    return Styled(r);
  }

  // Copies the picture under the web root; returns its URL path or "".
  std::string Snapshot() {
    char name[64];
    snprintf(name, sizeof name, "/snap/s1_%06d.jpg", ++shots_);
    std::ifstream in(image_, std::ios::binary);
    std::ofstream out(root_ + name, std::ios::binary);
    if (!in || !out) {
      CKxLogStream(3, __FILE__, __LINE__, 0) << "cannot write " << root_ << name;
      return "";
    }
    out << in.rdbuf();
    return name;
  }

  void Publish() {
    KX_Parking_Result_Param rec;
    memset(&rec, 0, sizeof rec);
    const std::string path = Snapshot();
    snprintf(rec.imagePath, sizeof rec.imagePath, "%s", path.c_str());
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    const Json::Value& list = areas_["parkingareacfg"]["parkingframe"];
    for (int i = 0; i < 3; ++i) {
      KX_ParkingResult& s = rec.spaces[i];
      memcpy(s.license, "\x5f\xce\xde\x5f", 4);  // no plate read
      s.enable = list[i]["parkingframeenable"].asInt();
      s.ischange = 1;
      s.triggertype = 2;
      s.sec = static_cast<uint32_t>(now);
      s.dyear = static_cast<uint32_t>(tm.tm_year + 1900);
      s.dmon = static_cast<uint8_t>(tm.tm_mon + 1);
      s.dday = static_cast<uint8_t>(tm.tm_mday);
      s.dhour = static_cast<uint8_t>(tm.tm_hour);
      s.dmin = static_cast<uint8_t>(tm.tm_min);
      s.dsec = static_cast<uint8_t>(tm.tm_sec);
      snprintf(s.parkingframename, sizeof s.parkingframename, "%s",
               list[i]["parkingframename"].asCString());
      snprintf(s.imageSmallPath, sizeof s.imageSmallPath, "%s", path.c_str());
    }
    DpClient_SendDpMessage("AVS_SIMULATOR_TRIGGER", 0, reinterpret_cast<const char*>(&rec),
                           sizeof rec);
  }

  std::string root_;
  std::string image_;
  Json::Value areas_, lines_, osd_;
  int mode_ = 0;
  int shots_ = 0;
};

void OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  auto* avs = static_cast<AvsStandin*>(user);
  const bool request = msg->type == DP_MSG_KIND_REQUEST;
  std::string text(msg->data, msg->data_size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::string reply = avs->Handle(msg->name, text, request);
  CKxLogStream(1, __FILE__, __LINE__, 0) << "answered " << msg->name;
  if (request && !reply.empty()) {
    DpClient_SendDpReply(msg->name, 0, msg->id, reply.data(), static_cast<int>(reply.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  std::string root, image;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--root") == 0) root = argv[i + 1];
    if (strcmp(argv[i], "--image") == 0) image = argv[i + 1];
  }
  if (root.empty() || image.empty()) {
    fprintf(stderr, "usage: avs-standin --root WEBROOT --image FILE.jpg\n");
    return 2;
  }
  if (Kvdb_Start("127.0.0.1", 5299) != 0) fprintf(stderr, "store not reachable\n");
  if (DpClient_Init("127.0.0.1", 5291) != 1 || DpClient_Start(0) != 1) {
    fprintf(stderr, "bus not reachable\n");
    return 1;
  }
  AvsStandin avs(root, image);
  DpPollHandle handle = DpClient_CreatePollHandle(OnMessage, &avs, nullptr, nullptr, nullptr);
  DpClient_HdlAddListenMessage(handle, const_cast<const char**>(kNames),
                               sizeof kNames / sizeof kNames[0]);
  printf("video service stand-in ready\n");
  fflush(stdout);
  for (;;) DpClient_PollDpMessage(handle, 100);
}
