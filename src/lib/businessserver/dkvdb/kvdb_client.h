// Thin client of the business server over the key-value store. Every
// operation reports only whether the store function did not fail.
#ifndef BUSINESSSERVER_DKVDB_KVDB_CLIENT_H_
#define BUSINESSSERVER_DKVDB_KVDB_CLIENT_H_

#include <memory>
#include <string>

namespace dkvdb {

class KvdbClient : public std::enable_shared_from_this<KvdbClient> {
 public:
  KvdbClient() = default;
  virtual ~KvdbClient() = default;

  // Connects to the store; true unless the connection failed.
  bool InitKvdbClient(const char* host, unsigned short port);
  void UinitKvdbClient();

  bool SetKey(const char* key, unsigned short key_len, const char* value, unsigned int value_len);
  // The key's size (without any terminating NUL) is the key length.
  bool SetKey(std::string key, const char* value, unsigned int value_len);

  // Appends the value of the key to *value (callers pass an empty string).
  // True when the key exists. `absolutely` retries over a fresh connection.
  bool GetKey(const char* key, unsigned short key_len, std::string* value, bool absolutely);
  bool GetKey(std::string key, std::string* value, bool absolutely);
  // As GetKey, but tells a missing key (0) from a store failure (-1); > 0
  // when the key exists.
  int Lookup(const char* key, unsigned short key_len, std::string* value, bool absolutely);

  bool DeleteKey(const char* key, unsigned short key_len);
  bool BackupDatabase();
  bool RestoreDatabase();

  // Value callback: appends the value bytes to the std::string at `user`.
  static void GetKeyCallBack(const char* key, int key_len, const char* value, int value_len,
                             void* user);
};

}  // namespace dkvdb

#endif  // BUSINESSSERVER_DKVDB_KVDB_CLIENT_H_
