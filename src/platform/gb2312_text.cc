#include "gb2312_text.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include "kxlogging.h"

namespace platform {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Converts all of `in` with `cd` (reset first) and appends to *out what
// converted. False at the first sequence `cd` refuses.
bool Convert(iconv_t cd, const char* names, const std::string& in, std::string* out) {
  if (cd == kNoConverter) {
    KX_LOG(KX_LOG_ERROR) << "iconv_open " << names << ": " << strerror(errno);
    return false;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* src = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char buf[256];
  while (in_left > 0) {
    char* dst = buf;
    size_t out_left = sizeof buf;
    size_t rc = iconv(cd, &src, &in_left, &dst, &out_left);
    out->append(buf, dst - buf);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;  // EILSEQ or EINVAL
  }
  return true;
}

}  // namespace

// One converter per thread and direction, opened on first use: opening one
// costs far more than converting a plate text.
bool Gb2312ToUtf8(const std::string& gb, std::string* out) {
  thread_local iconv_t cd = iconv_open("UTF-8", "GB2312");
  out->clear();
  return Convert(cd, "GB2312 to UTF-8", gb, out);
}

bool Utf8ToGb2312(const std::string& utf8, std::string* out) {
  thread_local iconv_t cd = iconv_open("GB2312", "UTF-8");
  std::string gb;
  if (!Convert(cd, "UTF-8 to GB2312", utf8, &gb)) return false;
  *out = std::move(gb);
  return true;
}

}  // namespace platform
