#include "ppm_writer.h"

#include <stdio.h>

namespace {

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

std::vector<uint8_t> PpmWriter::ToRgb(const uint8_t* i420, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const uint8_t* u_plane = i420 + static_cast<size_t>(width) * height;
  const uint8_t* v_plane = u_plane + static_cast<size_t>(width / 2) * (height / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t c = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
      const int l = 298 * (i420[static_cast<size_t>(y) * width + x] - 16);
      const int u = u_plane[c] - 128, v = v_plane[c] - 128;
      uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = Clamp((l + 409 * v + 128) >> 8);
      out[1] = Clamp((l - 100 * u - 208 * v + 128) >> 8);
      out[2] = Clamp((l + 516 * u + 128) >> 8);
    }
  }
  return rgb;
}

bool PpmWriter::Write(const std::string& path, const uint8_t* i420, int width, int height) {
  const std::vector<uint8_t> rgb = ToRgb(i420, width, height);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  const bool ok = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return fclose(f) == 0 && ok;
}
