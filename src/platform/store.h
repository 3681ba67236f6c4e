// The key-value store as spotcore sees it: byte-string keys (the same name
// with and without its NUL byte are two keys) and binary-safe values. One
// real implementation over the Kvdb_* functions (KvdbStore) and one for tests
// (testing::FakeStore).
#ifndef PLATFORM_STORE_H_
#define PLATFORM_STORE_H_

#include <string>
#include <string_view>

namespace platform {

class Store {
 public:
  enum class Lookup {
    kFound,    // the value was read
    kMissing,  // the store answered: no such key
    kFailed,   // the store did not answer (unreachable, timed out) or failed
  };

  virtual ~Store() = default;

  // Connects to the store service. False when the connection failed; the
  // other calls then try again themselves.
  virtual bool Connect(const char* host, unsigned short port) = 0;
  virtual void Disconnect() = 0;

  // Reads `key` into *value (replacing it; left alone unless kFound). A lost
  // connection is re-established once before kFailed is reported.
  virtual Lookup Get(std::string_view key, std::string* value) = 0;
  // True when stored. False when refused, or when the store did not answer
  // in time: the write is then unconfirmed, and is either applied already or
  // never (a Get tells which).
  virtual bool Set(std::string_view key, std::string_view value) = 0;
  // True when the key is gone (also when it never existed).
  virtual bool Delete(std::string_view key) = 0;
};

}  // namespace platform

#endif  // PLATFORM_STORE_H_
