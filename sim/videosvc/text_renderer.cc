#include "text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "kxlogging.h"

namespace videosvc {

const char TextRenderer::kDefaultFont[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    i += ok ? extra + 1 : 1;
  }
  return out;
}

TextRenderer::~TextRenderer() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool TextRenderer::Open(const std::string& font_path) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    KX_LOG(KX_LOG_ERROR) << "FreeType cannot start; text drawn as boxes";
    return false;
  }
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, font_path.c_str(), 0, &face) != 0) {
    KX_LOG(KX_LOG_ERROR)
        << "font " << font_path << " cannot be read; text drawn as boxes";
    return false;
  }
  face_ = face;
  return true;
}

int TextRenderer::Layout(YuvCanvas* canvas, const std::string& utf8, int x, int y, int pixels,
                         Yuv colour) {
  const std::u32string text = DecodeUtf8(utf8);
  FT_Face face = static_cast<FT_Face>(face_);
  int pen = x;
  if (!face) {
    for (size_t i = 0; i < text.size(); ++i, pen += pixels * 2 / 3) {
      if (canvas)
        canvas->Frame({pen + 2, y + 2, pen + pixels * 2 / 3 - 2, y + pixels - 2}, 2, colour);
    }
    return pen - x;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  const int baseline = y + static_cast<int>(face->size->metrics.ascender >> 6);
  for (char32_t cp : text) {
    if (FT_Load_Char(face, cp, canvas ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    if (canvas) {
      const FT_Bitmap& b = g->bitmap;
      for (unsigned row = 0; row < b.rows; ++row) {
        for (unsigned col = 0; col < b.width; ++col) {
          canvas->Blend(pen + g->bitmap_left + static_cast<int>(col),
                        baseline - g->bitmap_top + static_cast<int>(row), colour,
                        b.buffer[row * b.pitch + col]);
        }
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
  return pen - x;
}

int TextRenderer::Draw(YuvCanvas* canvas, const std::string& utf8, int x, int y, int pixels,
                       Yuv colour) {
  return Layout(canvas, utf8, x, y, pixels, colour);
}

int TextRenderer::Measure(const std::string& utf8, int pixels) {
  return Layout(nullptr, utf8, 0, 0, pixels, {0, 0, 0});
}

}  // namespace videosvc
