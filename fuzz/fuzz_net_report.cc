// The reader of other cameras' frame-count reports ("BUS_NET_PUSH"): any
// text is parsed as the business server does and recorded into a net list
// that lives across inputs, so reports meet earlier ones.
#include <stddef.h>
#include <stdint.h>

#include "net_push.h"
#include "styled_json.h"

using businessserver::DevFrameInfo;
using businessserver::NetPush;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NetPush* push = new NetPush;
  Json::Value doc;
  if (!jsontext::ParseJson(reinterpret_cast<const char*>(data), size, &doc)) return 0;
  try {
    DevFrameInfo info;
    Json::Value cm_devs;
    if (!NetPush::ReadNetReport(doc, &info, &cm_devs)) return 0;
    push->InsertNetList(info, cm_devs);
    if (push->cm_dev_list().size() > 4096) push->DeleteCmDevFrmDis(info.ip);
  } catch (const Json::Exception&) {
    // Rejected as the business server rejects it.
  }
  return 0;
}
