#include "kvdb_client.h"

#include "kvdb.h"
#include "kxlogging.h"

namespace dkvdb {

bool KvdbClient::InitKvdbClient(const char* host, unsigned short port) {
  return Kvdb_Start(host, port) != -1;
}

void KvdbClient::UinitKvdbClient() { Kvdb_Stop(); }

bool KvdbClient::SetKey(const char* key, unsigned short key_len, const char* value,
                        unsigned int value_len) {
  return Kvdb_SetKey(key, key_len, value, static_cast<int>(value_len)) != -1;
}

bool KvdbClient::SetKey(std::string key, const char* value, unsigned int value_len) {
  return SetKey(key.data(), static_cast<unsigned short>(key.size()), value, value_len);
}

bool KvdbClient::GetKey(const char* key, unsigned short key_len, std::string* value,
                        bool absolutely) {
  return Lookup(key, key_len, value, absolutely) > 0;
}

int KvdbClient::Lookup(const char* key, unsigned short key_len, std::string* value,
                       bool absolutely) {
  int r = absolutely ? Kvdb_GetKeyAbsolutely(key, key_len, GetKeyCallBack, value)
                     : Kvdb_GetKey(key, key_len, GetKeyCallBack, value);
  return r > 0 ? 1 : r;
}

bool KvdbClient::GetKey(std::string key, std::string* value, bool absolutely) {
  return GetKey(key.data(), static_cast<unsigned short>(key.size()), value, absolutely);
}

bool KvdbClient::DeleteKey(const char* key, unsigned short key_len) {
  return Kvdb_DeleteKey(key, key_len) != -1;
}

bool KvdbClient::BackupDatabase() { return Kvdb_BackupDatabase() != -1; }

bool KvdbClient::RestoreDatabase() { return Kvdb_RestoreDatabase() != -1; }

void KvdbClient::GetKeyCallBack(const char* /*key*/, int /*key_len*/, const char* value,
                                int value_len, void* user) {
  KX_LOG(KX_LOG_INFO) << "GetKeyCallBack : " << value_len << " bytes";
  if (user && value && value_len > 0) static_cast<std::string*>(user)->append(value, value_len);
}

}  // namespace dkvdb
