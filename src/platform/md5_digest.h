// MD5 digest (RFC 1321) under the names the web server uses, over libmd.
#ifndef PLATFORM_MD5_DIGEST_H_
#define PLATFORM_MD5_DIGEST_H_

#include <md5.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef uint8_t md5_byte_t;
typedef MD5_CTX md5_state_t;

inline void md5_init(md5_state_t* state) { MD5Init(state); }

inline void md5_append(md5_state_t* state, const md5_byte_t* bytes, size_t count) {
  MD5Update(state, bytes, count);
}

// Writes the 16-byte digest; the state must be initialised again before reuse.
inline void md5_finish(md5_state_t* state, md5_byte_t digest[16]) { MD5Final(digest, state); }

#endif  // PLATFORM_MD5_DIGEST_H_
