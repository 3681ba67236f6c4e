#include "kvdb_store.h"

#include "kvdb.h"

namespace platform {

namespace {

// The store runs the callback while it holds its connection: only copy.
void OnValue(const char*, int, const char* value, int value_len, void* user) {
  std::string* out = static_cast<std::string*>(user);
  if (value_len > 0) {
    out->assign(value, static_cast<size_t>(value_len));
  } else {
    out->clear();
  }
}

}  // namespace

bool KvdbStore::Connect(const char* host, unsigned short port) {
  return Kvdb_Start(host, port) != -1;
}

void KvdbStore::Disconnect() { Kvdb_Stop(); }

Store::Lookup KvdbStore::Get(std::string_view key, std::string* value) {
  std::string text;
  const int rc = Kvdb_GetKeyAbsolutely(key.data(), static_cast<int>(key.size()), OnValue, &text);
  if (rc < 0) return Lookup::kFailed;
  if (rc == 0) return Lookup::kMissing;
  value->swap(text);
  return Lookup::kFound;
}

bool KvdbStore::Set(std::string_view key, std::string_view value) {
  return Kvdb_SetKey(key.data(), static_cast<int>(key.size()), value.data(),
                     static_cast<int>(value.size())) != -1;
}

bool KvdbStore::Delete(std::string_view key) {
  return Kvdb_DeleteKey(key.data(), static_cast<int>(key.size())) != -1;
}

}  // namespace platform
