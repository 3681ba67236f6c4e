// Draws text into a YuvCanvas with FreeType, from one font file that covers
// both Latin letters and the Chinese characters of plates (a GB2312 plate
// such as 京A12345 is drawn as it reads). Without a usable font the text is
// drawn as one filled box per character, so the picture still shows where
// it stands.
#ifndef SIM_VIDEOSVC_TEXT_RENDERER_H_
#define SIM_VIDEOSVC_TEXT_RENDERER_H_

#include <string>

#include "yuv_canvas.h"

namespace videosvc {

class TextRenderer {
 public:
  // The font used when none is given: WenQuanYi Micro Hei (Debian
  // fonts-wqy-microhei).
  static const char kDefaultFont[];

  TextRenderer() = default;
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Loads the font. False (logged once) when it cannot be read; drawing
  // then falls back to boxes.
  bool Open(const std::string& font_path);
  // Draws UTF-8 `text` with its top-left corner at (x, y), `pixels` high.
  // Returns the width drawn.
  int Draw(YuvCanvas* canvas, const std::string& utf8, int x, int y, int pixels, Yuv colour);
  // The width `text` takes at that size.
  int Measure(const std::string& utf8, int pixels);

 private:
  int Layout(YuvCanvas* canvas, const std::string& utf8, int x, int y, int pixels, Yuv colour);

  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

// The code points of UTF-8 text; a malformed byte counts as U+FFFD.
std::u32string DecodeUtf8(const std::string& utf8);

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_TEXT_RENDERER_H_
