// search_bench: fills a site database with N events (the bulk load path) and
// measures find-by-partial-plate: p50/p95/p99 of Storage::FindPlate over
// random partial plates (3-5 characters of a stored plate, with look-alike
// characters swapped in, as a person types them).
//   search_bench --db URL [--events N] [--queries Q] [--cars C]
// A database already holding N events is searched as it is.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "site_protocol.h"
#include "storage.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string url;
  int64_t events = 1000000, queries = 500, cars = 200000;
};

const char kPlateChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";

std::string Plate(std::mt19937_64* rng) {
  static const char* const kProvinces[] = {"京", "沪", "粤", "苏", "浙"};
  std::string p = kProvinces[(*rng)() % 5];
  p += static_cast<char>('A' + (*rng)() % 26);
  for (int i = 0; i < 5; ++i) p += kPlateChars[(*rng)() % (sizeof(kPlateChars) - 1)];
  return p;
}

bool Fill(sitehub::Storage* s, const Options& o, const std::vector<std::string>& plates,
          int64_t have) {
  std::mt19937_64 rng(7);
  const int cameras = 1000;
  const int64_t start = 1767225600000 - 400LL * 86400000, span = 400LL * 86400000;
  std::vector<sitehub::EventRow> chunk;
  auto t0 = Clock::now();
  for (int64_t i = have; i < o.events; ++i) {
    sitehub::EventRow e;
    e.camera = "SIM" + std::to_string(1000000 + i % cameras);
    e.seq = static_cast<uint64_t>(i / cameras + 1);
    e.space = 1 + static_cast<int>(e.seq % 3);
    e.zone = "Z" + std::to_string(i % cameras / 25);
    e.state = e.seq % 2 ? 1 : 0;
    e.plate = e.state ? plates[rng() % plates.size()] : "";
    e.plate_key = siteproto::PlateKey(e.plate);
    e.confidence = 90;
    e.time_ms = start + span * i / o.events;
    e.picture = "/snap/" + std::to_string(e.seq) + ".jpg";
    e.received_ms = e.time_ms + 20;
    chunk.push_back(std::move(e));
    if (chunk.size() == 100000 || i + 1 == o.events) {
      if (!s->BulkInsert(chunk))
        return std::fprintf(stderr, "fill: %s\n", s->error().c_str()), false;
      chunk.clear();
      double sec = std::chrono::duration<double>(Clock::now() - t0).count();
      std::fprintf(stderr, "\rfilled %lld events (%.0f/s)", static_cast<long long>(i + 1),
                   static_cast<double>(i + 1 - have) / sec);
    }
  }
  std::fprintf(stderr, "\n");
  return true;
}

// A partial plate as typed: 3-5 characters of the plate's letters, a
// look-alike swapped in now and then, in lower case half of the time.
std::string Query(const std::string& plate, std::mt19937_64* rng) {
  std::string tail = plate.substr(3);  // after the province sign
  size_t len = 3 + (*rng)() % 3, at = (*rng)() % (tail.size() - len + 1);
  std::string q = tail.substr(at, len);
  for (char& c : q) {
    if ((*rng)() % 4 == 0) {
      if (c == '0') c = 'O';
      if (c == '1') c = 'I';
      if (c == '8') c = 'B';
    }
    if ((*rng)() % 2) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return q;
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--db")
      o->url = v;
    else if (a == "--events")
      o->events = std::stoll(v);
    else if (a == "--queries")
      o->queries = std::stoll(v);
    else if (a == "--cars")
      o->cars = std::stoll(v);
    else
      return false;
  }
  return !o->url.empty() && o->events > 0 && o->queries > 0 && o->cars > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr, "usage: search_bench --db URL [--events N] [--queries Q] [--cars C]\n");
    return 2;
  }
  std::string why;
  std::unique_ptr<sitehub::Storage> s = sitehub::MakeStorage(o.url, &why);
  if (!s || !s->Open())
    return std::fprintf(stderr, "%s\n", s ? s->error().c_str() : why.c_str()), 2;
  std::mt19937_64 rng(42);
  std::vector<std::string> plates;
  for (int64_t i = 0; i < o.cars; ++i) plates.push_back(Plate(&rng));
  int64_t have = s->EventCount();
  auto t0 = Clock::now();
  if (have < o.events && !Fill(s.get(), o, plates, have)) return 1;
  if (have < o.events && !s->Optimize())
    return std::fprintf(stderr, "optimize: %s\n", s->error().c_str()), 1;
  double fill_s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<double> ms;
  int64_t hits = 0;
  for (int64_t q = 0; q < o.queries; ++q) {
    std::string text = Query(plates[rng() % plates.size()], &rng);
    std::vector<sitehub::EventRow> found;
    auto a = Clock::now();
    if (!s->FindPlate(siteproto::PlateKey(text), 20, &found))
      return std::fprintf(stderr, "find: %s\n", s->error().c_str()), 1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    hits += static_cast<int64_t>(found.size());
  }
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))];
  };
  std::printf(
      "search_bench %s: %lld events (%lld loaded in %.0f s), %lld bytes; %lld queries, "
      "%.1f results each; find p50 %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      o.url.substr(0, o.url.find(':')).c_str(), static_cast<long long>(s->EventCount()),
      static_cast<long long>(std::max<int64_t>(0, o.events - have)), fill_s,
      static_cast<long long>(s->DatabaseBytes()), static_cast<long long>(o.queries),
      static_cast<double>(hits) / static_cast<double>(o.queries), pct(0.50), pct(0.95), pct(0.99),
      ms.back());
  return 0;
}
