// The controlled-device log: the last 8 commands of an external controller,
// kept as one JSON document in the store and written through on every record
// so that the history survives restarts.
//
// Document: {"log_index": next slot once 8 records exist, "logs": [records]}.
#ifndef BUSINESSSERVER_KVDBLOG_KVDB_LOG_H_
#define BUSINESSSERVER_KVDBLOG_KVDB_LOG_H_

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "store.h"

namespace businessserver {

class KvdbLog : public std::enable_shared_from_this<KvdbLog> {
 public:
  // Number of records the ring holds.
  static constexpr int kRingSize = 8;
  // Stored in place of a document that is not JSON (21 bytes).
  static const char kDefaultDocument[];

  // `store` must outlive the log.
  explicit KvdbLog(platform::Store& store);
  ~KvdbLog();
  KvdbLog(const KvdbLog&) = delete;
  KvdbLog& operator=(const KvdbLog&) = delete;

  // Remembers the store key (its length is the key's characters, without a
  // terminating NUL) and loads the document stored under it.
  void Start(std::string key);
  // Loads the document again from the store. While the store does not
  // answer, memory keeps what it holds; once it answers after a failed
  // first load, the records added meanwhile are put into the stored
  // document, which is written.
  void GetLogFromKvdb();

  // Puts `record` into the ring and writes the whole document to the store.
  // Returns 1 when the store refused the write (the record stays in memory),
  // 0 when it was stored. Before the stored document has been read nothing
  // is written (1): the record waits for the read. Throws Json::LogicError when the held document
  // has members of the wrong kind ("logs" not an array).
  int AddKvdbLog(const Json::Value& record);

  // The document as held in memory; null until something was stored. Reads
  // the store first when its document has not been read yet.
  const Json::Value& QuaryKvdbLog();

  // Puts `record` into the ring of `doc`: appended while fewer than 8 records
  // exist, else written over slot "log_index"; then "log_index" advances and
  // wraps after 7. An index outside 0-7 (or not an integer), possible only in
  // a document written by other means, is taken as 0 so that the ring never
  // grows past 8 nor writes outside it.
  static void InsertRecord(Json::Value* doc, const Json::Value& record);

 private:
  // A loaded value that is not JSON is replaced by the default document, in
  // memory and in the store.
  void Load(const std::string& text);
  // Writes the whole document; the result of AddKvdbLog.
  int Write();

  platform::Store& store_;
  Json::Value log_doc_;
  std::string key_;
  bool loaded_ = false;               // the stored document has been read (or was absent)
  std::vector<Json::Value> unsaved_;  // records added before it was read, oldest first
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_KVDBLOG_KVDB_LOG_H_
