// fwimage: builds a firmware image for the camera's upload page from a
// payload file, or shows the header of an image.
//
//   fwimage build --product-id N [--version1 N] [--version2 N] [--version3 N]
//                 [--data-crc N] [--header-crc N] PAYLOAD IMAGE
//   fwimage show IMAGE
//
// `build` writes IMAGE as the 64-byte header followed by the payload, with the
// data CRC over the payload and the header CRC over the header. --data-crc and
// --header-crc put the given values in place of the computed ones, for
// testing a device's refusal of a broken image. Numbers are decimal or 0x
// hexadecimal. `show` prints the header fields and whether both CRCs hold;
// it exits 0 only for a consistent image.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "crc32_my.h"
#include "image_header.h"
#include "settings_text.h"

namespace {

using webserver::ImageHeader;

int Usage() {
  fprintf(stderr,
          "usage: fwimage build --product-id N [--version1 N] [--version2 N] [--version3 N]\n"
          "                     [--data-crc N] [--header-crc N] PAYLOAD IMAGE\n"
          "       fwimage show IMAGE\n");
  return 2;
}

// CRC of the bytes of `f` from its current position to the end.
bool CrcToEnd(FILE* f, uint32_t* crc, uint64_t* size) {
  std::vector<uint8_t> chunk(1 << 16);
  size_t n;
  *crc = 0;
  *size = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) {
    *crc = webserver::crc32_my(*crc, chunk.data(), static_cast<unsigned>(n));
    *size += n;
  }
  return !ferror(f);
}

bool CopyToEnd(FILE* in, FILE* out) {
  std::vector<uint8_t> chunk(1 << 16);
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    if (fwrite(chunk.data(), 1, n, out) != n) return false;
  }
  return !ferror(in);
}

// Reads "--name value" options up to the first word without "--".
bool ParseOptions(int argc, char** argv, int* next, std::map<std::string, uint32_t>* out) {
  static const std::set<std::string> known = {"product-id", "version1", "version2",
                                              "version3",   "data-crc", "header-crc"};
  int i = *next;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (!known.count(argv[i] + 2)) {
      fprintf(stderr, "fwimage: unknown option %s\n", argv[i]);
      return false;
    }
    uint64_t v;
    if (i + 1 >= argc || !platform::ParseSettingNumber(argv[i + 1], UINT32_MAX, &v)) {
      fprintf(stderr, "fwimage: %s needs an unsigned 32-bit number\n", argv[i]);
      return false;
    }
    (*out)[argv[i] + 2] = static_cast<uint32_t>(v);
  }
  *next = i;
  return true;
}

int Build(int argc, char** argv) {
  std::map<std::string, uint32_t> opt;
  int i = 2;
  if (!ParseOptions(argc, argv, &i, &opt) || argc - i != 2 || !opt.count("product-id")) {
    return Usage();
  }
  FILE* in = fopen(argv[i], "rb");
  if (!in) {
    fprintf(stderr, "fwimage: %s: %s\n", argv[i], strerror(errno));
    return 1;
  }
  ImageHeader h;
  uint64_t size = 0;
  if (!CrcToEnd(in, &h.data_crc, &size)) {
    fprintf(stderr, "fwimage: read %s: %s\n", argv[i], strerror(errno));
    fclose(in);
    return 1;
  }
  h.product_id = opt["product-id"];
  h.version1 = opt["version1"];
  h.version2 = opt["version2"];
  h.version3 = opt["version3"];
  if (opt.count("data-crc")) h.data_crc = opt["data-crc"];
  h.SealCrc();
  if (opt.count("header-crc")) h.ihcrc = opt["header-crc"];
  uint8_t head[ImageHeader::kSize];
  h.Write(head);
  FILE* out = fopen(argv[i + 1], "wb");
  bool ok = out && fwrite(head, 1, sizeof head, out) == sizeof head &&
            fseek(in, 0, SEEK_SET) == 0 && CopyToEnd(in, out);
  int saved = errno;
  fclose(in);
  if (out && fclose(out) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "fwimage: write %s: %s\n", argv[i + 1], strerror(saved));
    return 1;
  }
  return 0;
}

int Show(const char* path) {
  FILE* in = fopen(path, "rb");
  if (!in) {
    fprintf(stderr, "fwimage: %s: %s\n", path, strerror(errno));
    return 1;
  }
  uint8_t head[ImageHeader::kSize];
  uint32_t crc = 0;
  uint64_t size = 0;
  bool whole = fread(head, 1, sizeof head, in) == sizeof head && CrcToEnd(in, &crc, &size);
  fclose(in);
  if (!whole) {
    fprintf(stderr, "fwimage: %s: shorter than a header\n", path);
    return 1;
  }
  ImageHeader h = ImageHeader::Parse(head);
  bool header_ok = ImageHeader::HeaderCrc(head) == h.ihcrc;
  bool data_ok = crc == h.data_crc;
  printf("product_id = 0x%x\nversion1 = %u\nversion2 = %u\nversion3 = %u\n", h.product_id,
         h.version1, h.version2, h.version3);
  printf("data_size = %llu\n", static_cast<unsigned long long>(size));
  printf("header_crc = 0x%08x (%s)\n", h.ihcrc, header_ok ? "ok" : "wrong");
  printf("data_crc = 0x%08x (%s)\n", h.data_crc, data_ok ? "ok" : "wrong");
  return header_ok && data_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc == 3 && strcmp(argv[1], "show") == 0) return Show(argv[2]);
  return Usage();
}
