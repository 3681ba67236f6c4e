// "BUS_REQUEST_MESSAGE" (the rows are in config_commands.cc), and the one
// reader and writer of settings, with the built-in default documents.
#include <string.h>

#include "business_server.h"
#include "config_commands.h"
#include "json_text.h"
#include "kxlogging.h"

namespace businessserver {

namespace {

std::string KeyText(const SettingKey& key) {
  return std::string(key.name, strnlen(key.name, key.len > 0 ? key.len : 0));
}

}  // namespace

void BusinessServer::OnConfigControl(const _TagDpMsg* msg) {
  KX_LOG(KX_LOG_INFO) << "OnConfigControl " << msg->name << " start";
  Json::Value reply;
  SetReplyJsonStatus(reply, kStateOk, kTextOk);
  Json::Value request;
  if (CheckReqMsg(reply, request, msg) == 0 && !ConfigCommands::Run(*this, msg, request, reply)) {
    return;
  }
  KX_LOG(KX_LOG_INFO) << "SendDpReply : " << msg->name;
  SendJsonReply(msg, reply);
}

int BusinessServer::ReadSetting(const SettingKey& key, Json::Value& value) {
  std::string text;
  Json::Value stored;
  const platform::Store::Lookup found = store_.Get(key.view(), &text);
  if (found == platform::Store::Lookup::kFound && ParseJson(text.data(), text.size(), &stored)) {
    value = stored;
    KX_LOG(KX_LOG_INFO) << "Read key form kvdb " << KeyText(key);
    return 1;
  }
  size_t len = 0;
  const char* doc = DefaultDocument(key.default_no, &len);
  if (found == platform::Store::Lookup::kFailed) {
    // The store did not answer: the key may well hold the user's setting, so
    // the default is neither written nor reported as the stored value.
    ++store_read_failures_;
    KX_LOG(KX_LOG_ERROR) << "kvdb read failed: " << KeyText(key);
    Json::Value parsed;
    if (doc != nullptr && ParseJson(doc, len, &parsed)) value = parsed;
    return -1;
  }
  KX_LOG(KX_LOG_INFO) << "switch";
  if (doc == nullptr) return 0;
  Json::Value parsed;
  if (!ParseJson(doc, len, &parsed)) {
    KX_LOG(KX_LOG_ERROR)
        << "Default Cfg is Error Json : " << KeyText(key);
    return 0;
  }
  value = parsed;
  KX_LOG(KX_LOG_INFO) << "GetKvdb End";
  return store_.Set(key.view(), std::string_view(doc, len)) ? 1 : 0;
}

// A write that failed may still have been applied (the reply was lost, or
// came after the time-out): what the store holds decides. A store that does
// not answer the read either counts as not written; the store itself makes
// sure that such a write is never applied later.
bool BusinessServer::StoreSetting(const SettingKey& key, const std::string& text) {
  if (store_.Set(key.view(), text)) return true;
  std::string stored;
  const bool applied =
      store_.Get(key.view(), &stored) == platform::Store::Lookup::kFound && stored == text;
  KX_LOG(KX_LOG_NOTICE) << "kvdb write of " << KeyText(key)
                        << " unconfirmed; read back: " << (applied ? "stored" : "not stored");
  return applied;
}

void BusinessServer::StoreDefaultSetting(const SettingKey& key, Json::Value* value) {
  size_t len = 0;
  const char* text = DefaultDocument(key.default_no, &len);
  store_.Set(key.view(), std::string_view(text, len));
  ParseJson(text, len, value);
}

}  // namespace businessserver
