// H264Decoder: decodes access units with FFmpeg's H.264 decoder into 32-bit BGRX pictures
// (the layout of a top-down Windows DIB), one picture per access unit, without delay.
#pragma once

#include <cstdint>
#include <vector>

#include "h264_depacketizer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // rows top-down, 4 bytes per pixel: blue, green, red, 0xff
};

class H264Decoder {
 public:
  H264Decoder() = default;
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Opens the decoder; `parameter_sets` (SPS and PPS in Annex B form, may be empty) is
  // known before the stream. False when the decoder cannot be opened.
  bool Open(const std::vector<uint8_t>& parameter_sets);

  // Decodes one access unit. True when it produced a picture, stored in *picture; false for
  // a unit the decoder refused or that gave no picture yet.
  bool Decode(const AccessUnit& unit, Picture* picture);

 private:
  bool Convert(Picture* picture);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
};
