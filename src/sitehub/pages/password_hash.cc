#include "password_hash.h"

#include <sodium.h>

#include <mutex>
#include <vector>

namespace sitehub {
namespace {

constexpr unsigned long long kOpsLimit = 3;
constexpr size_t kMemLimit = 32u << 20;

bool Ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string ToHex(const unsigned char* p, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(&out[0], out.size(), p, n);
  out.resize(n * 2);
  return out;
}

bool FromHex(const std::string& hex, std::vector<unsigned char>* out) {
  out->assign(hex.size() / 2 + 1, 0);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(out->data(), out->size(), hex.data(), hex.size(), nullptr, &len, &end) != 0 ||
      end != hex.data() + hex.size())
    return false;
  out->resize(len);
  return true;
}

}  // namespace

std::string PasswordHash::RandomHex(size_t n) {
  if (!Ready()) return "";
  std::vector<unsigned char> b(n);
  randombytes_buf(b.data(), n);
  return ToHex(b.data(), n);
}

bool PasswordHash::Make(const std::string& password, std::string* salt_hex, std::string* hash_hex) {
  std::string salt = RandomHex(kSaltBytes);
  if (salt.empty() || !Derive(password, salt, hash_hex)) return false;
  *salt_hex = salt;
  return true;
}

bool PasswordHash::Derive(const std::string& password, const std::string& salt_hex,
                          std::string* hash_hex) {
  std::vector<unsigned char> salt;
  if (!Ready() || password.empty() || password.size() > kMaxPasswordBytes ||
      !FromHex(salt_hex, &salt) || salt.size() != crypto_pwhash_SALTBYTES)
    return false;
  // One hash at a time: each takes kMemLimit of memory.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  unsigned char out[kHashBytes];
  if (crypto_pwhash(out, sizeof out, password.data(), password.size(), salt.data(), kOpsLimit,
                    kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return false;
  *hash_hex = ToHex(out, sizeof out);
  sodium_memzero(out, sizeof out);
  return true;
}

bool PasswordHash::Check(const std::string& password, const std::string& salt_hex,
                         const std::string& hash_hex) {
  std::string got;
  std::vector<unsigned char> want, have;
  if (!Derive(password, salt_hex, &got) || !FromHex(hash_hex, &want) || !FromHex(got, &have) ||
      want.size() != have.size())
    return false;
  return sodium_memcmp(want.data(), have.data(), want.size()) == 0;
}

}  // namespace sitehub
