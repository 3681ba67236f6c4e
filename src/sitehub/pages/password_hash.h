// Operator passwords as salted slow hashes: Argon2id (libsodium) with a
// 16-byte random salt, 3 passes over 32 MiB, a 32-byte result. The site
// file's `user NAME salt HEX hash HEX` line holds salt and result in hex.
// The cost is fixed: changing it would void every stored hash.
#ifndef SITEHUB_PAGES_PASSWORD_HASH_H_
#define SITEHUB_PAGES_PASSWORD_HASH_H_

#include <cstddef>
#include <string>

namespace sitehub {

class PasswordHash {
 public:
  static constexpr size_t kSaltBytes = 16;
  static constexpr size_t kHashBytes = 32;
  static constexpr size_t kMaxPasswordBytes = 256;

  // A new random salt and the hash of `password` with it, both in hex.
  // False when the library cannot run (out of memory) or the password is
  // empty or longer than kMaxPasswordBytes.
  static bool Make(const std::string& password, std::string* salt_hex, std::string* hash_hex);
  // The hash of `password` with `salt_hex`; false on a bad salt or password.
  static bool Derive(const std::string& password, const std::string& salt_hex,
                     std::string* hash_hex);
  // True when `password` hashes with `salt_hex` to `hash_hex` (compared in
  // constant time).
  static bool Check(const std::string& password, const std::string& salt_hex,
                    const std::string& hash_hex);
  // Lower-case hex of `n` random bytes from the system's generator.
  static std::string RandomHex(size_t n);
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_PASSWORD_HASH_H_
