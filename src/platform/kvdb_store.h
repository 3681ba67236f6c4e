// platform::Store over the process-wide Kvdb_* client.
#ifndef PLATFORM_KVDB_STORE_H_
#define PLATFORM_KVDB_STORE_H_

#include "store.h"

namespace platform {

class KvdbStore : public Store {
 public:
  KvdbStore() = default;
  ~KvdbStore() override = default;
  KvdbStore(const KvdbStore&) = delete;
  KvdbStore& operator=(const KvdbStore&) = delete;

  bool Connect(const char* host, unsigned short port) override;
  void Disconnect() override;
  Lookup Get(std::string_view key, std::string* value) override;
  bool Set(std::string_view key, std::string_view value) override;
  bool Delete(std::string_view key) override;
};

}  // namespace platform

#endif  // PLATFORM_KVDB_STORE_H_
