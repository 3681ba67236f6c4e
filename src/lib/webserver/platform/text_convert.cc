#include "text_convert.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include "kxlogging.h"

namespace {

// One converter per thread, opened on first use: opening one costs far more
// than a conversion of a plate text.
iconv_t Converter() {
  thread_local iconv_t cd = iconv_open("UTF-8", "GB2312");
  return cd;
}

}  // namespace

bool GB2312ToUTF8(std::string* out, const char* in) {
  if (!out || !in) return false;
  out->clear();
  iconv_t cd = Converter();
  if (cd == (iconv_t)-1) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "iconv_open GB2312: " << strerror(errno);
    return false;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  size_t in_left = strlen(in);
  char* src = const_cast<char*>(in);
  char buf[256];
  while (in_left > 0) {
    char* dst = buf;
    size_t out_left = sizeof buf;
    size_t rc = iconv(cd, &src, &in_left, &dst, &out_left);
    out->append(buf, dst - buf);
    if (rc == (size_t)-1 && errno != E2BIG) return false;  // EILSEQ or EINVAL
  }
  return true;
}
