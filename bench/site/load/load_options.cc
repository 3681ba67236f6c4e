#include "load_options.h"

#include <stdlib.h>
#include <time.h>

#include "site_protocol.h"

namespace siteload {

namespace {

bool Number(const std::string& text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

bool Whole(const std::string& text, double lo, double hi, int* out) {
  double v = 0;
  if (!Number(text, lo, hi, &v) || v != static_cast<int>(v)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool HostPort(const std::string& text, LoadOptions* o) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  o->host = text.substr(0, colon);
  return Whole(text.substr(colon + 1), 1, 65535, &o->port);
}

// One option and its value into *o.
bool Take(const std::string& a, const std::string& v, LoadOptions* o) {
  int pid = 0;
  if (a == "--broker") return HostPort(v, o);
  if (a == "--cameras") return Whole(v, 1, 1000000, &o->cameras);
  if (a == "--rate") return Number(v, 0.001, 1e7, &o->rate);
  if (a == "--seconds") return Number(v, 0.001, 1e6, &o->seconds);
  if (a == "--links") return Whole(v, 1, 1000000, &o->links);
  if (a == "--drain") return Number(v, 0, 1e6, &o->drain);
  if (a == "--prefix") {
    o->prefix = v;
    return true;
  }
  if (a == "--last-seq") {
    o->last_seq = v;
    return !v.empty();
  }
  if (a == "--write-site") {
    o->write_site = v;
    return !v.empty();
  }
  if (a == "--watch-pid") {
    if (!Whole(v, 1, 1e9, &pid)) return false;
    o->watch_pid = pid;
    return true;
  }
  return false;
}

}  // namespace

bool LoadOptions::Parse(int argc, char** argv, LoadOptions* out, std::string* why) {
  LoadOptions o;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (i + 1 >= argc || !Take(a, argv[i + 1], &o)) {
      *why = "bad or incomplete option " + a;
      return false;
    }
  }
  if (o.prefix.empty()) o.prefix = "LD" + std::to_string(time(nullptr)) + "-";
  if (!siteproto::IsValidId(o.prefix + "000000")) {
    *why = "--prefix: camera ids would not be valid site ids";
    return false;
  }
  if (o.links > o.cameras) o.links = o.cameras;
  *out = o;
  return true;
}

}  // namespace siteload
