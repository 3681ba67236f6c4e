#include "kvdb_log.h"

#include <string.h>

#include "kxlogging.h"
#include "styled_json.h"

namespace businessserver {

const char KvdbLog::kDefaultDocument[] = "\t{\t\t\"log_index\" : 0\t}";

namespace {

bool ParseJson(const char* text, size_t len, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text, text + len, out, &errors);
  } catch (const Json::Exception&) {
    return false;  // nesting deeper than the reader allows
  }
}

std::string StyledText(const Json::Value& value) { return jsontext::StyledJson(value); }

// The slot "log_index" names, or 0 when it is missing, not an integer or
// outside the ring.
int RingIndex(const Json::Value& doc) {
  const Json::Value& index = doc["log_index"];
  if (index.isNull()) return 0;
  if (index.isInt() && index.asInt() >= 0 && index.asInt() < KvdbLog::kRingSize) {
    return index.asInt();
  }
  KX_LOG(KX_LOG_ERROR) << "log_index is outside the ring, using slot 0";
  return 0;
}

}  // namespace

KvdbLog::KvdbLog(platform::Store& store) : store_(store) {}

KvdbLog::~KvdbLog() { KX_LOG(KX_LOG_NOTICE) << "~KvdbLog"; }

void KvdbLog::Start(std::string key) {
  key_ = std::move(key);
  GetLogFromKvdb();
}

void KvdbLog::GetLogFromKvdb() {
  std::string text;
  const platform::Store::Lookup found = store_.Get(key_, &text);
  if (found == platform::Store::Lookup::kFailed) {
    // What the store holds is unknown: a write now could replace the history.
    KX_LOG(KX_LOG_ERROR) << "kvdb read failed: " << key_;
    return;
  }
  // Memory held only the records added meanwhile; they are added again below.
  if (!loaded_) log_doc_ = Json::Value();
  loaded_ = true;
  if (found == platform::Store::Lookup::kFound) Load(text);
  if (unsaved_.empty()) return;
  for (const Json::Value& record : unsaved_) InsertRecord(&log_doc_, record);
  unsaved_.clear();
  Write();
}

void KvdbLog::Load(const std::string& text) {
  Json::Value doc;
  if (ParseJson(text.data(), text.size(), &doc)) {
    log_doc_ = doc;
    return;
  }
  KX_LOG(KX_LOG_ERROR) << "stored " << key_ << " is not json, using the default";
  const size_t len = strlen(kDefaultDocument);
  log_doc_ = Json::Value();
  ParseJson(kDefaultDocument, len, &log_doc_);
  store_.Set(key_, std::string_view(kDefaultDocument, len));
}

void KvdbLog::InsertRecord(Json::Value* doc, const Json::Value& record) {
  const int index = RingIndex(*doc);
  Json::Value& logs = (*doc)["logs"];
  if (logs.isArray() && logs.size() >= static_cast<Json::ArrayIndex>(kRingSize)) {
    logs[static_cast<Json::ArrayIndex>(index)] = record;
  } else {
    logs.append(record);
  }
  (*doc)["log_index"] = index == kRingSize - 1 ? 0 : index + 1;
}

int KvdbLog::AddKvdbLog(const Json::Value& record) {
  if (!loaded_) GetLogFromKvdb();
  InsertRecord(&log_doc_, record);
  if (!loaded_) {
    unsaved_.push_back(record);
    if (unsaved_.size() > static_cast<size_t>(kRingSize)) unsaved_.erase(unsaved_.begin());
    return 1;
  }
  return Write();
}

int KvdbLog::Write() {
  const std::string text = StyledText(log_doc_);
  return store_.Set(key_, text) ? 0 : 1;
}

const Json::Value& KvdbLog::QuaryKvdbLog() {
  if (!loaded_) GetLogFromKvdb();
  return log_doc_;
}

}  // namespace businessserver
