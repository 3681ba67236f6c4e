#include "h264_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

H264Decoder::~H264Decoder() {
  sws_freeContext(scaler_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

bool H264Decoder::Open(const std::vector<uint8_t>& parameter_sets) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return false;
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!context_ || !frame_ || !packet_) return false;
  // One thread and no frame reordering delay: each unit comes out as soon as it is decoded.
  context_->thread_count = 1;
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (!parameter_sets.empty()) {
    size_t size = parameter_sets.size();
    context_->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) return false;
    std::memcpy(context_->extradata, parameter_sets.data(), size);
    context_->extradata_size = static_cast<int>(size);
  }
  return avcodec_open2(context_, codec, nullptr) == 0;
}

bool H264Decoder::Decode(const AccessUnit& unit, Picture* picture) {
  if (!context_ || unit.data.empty()) return false;
  if (av_new_packet(packet_, static_cast<int>(unit.data.size())) != 0) return false;
  std::memcpy(packet_->data, unit.data.data(), unit.data.size());
  packet_->pts = unit.timestamp;
  int sent = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  if (sent != 0) return false;
  bool got = false;
  while (avcodec_receive_frame(context_, frame_) == 0) {
    got = Convert(picture);
    av_frame_unref(frame_);
  }
  return got;
}

bool H264Decoder::Convert(Picture* picture) {
  int width = frame_->width, height = frame_->height;
  if (width <= 0 || height <= 0) return false;
  scaler_ =
      sws_getCachedContext(scaler_, width, height, static_cast<AVPixelFormat>(frame_->format),
                           width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  picture->width = width;
  picture->height = height;
  picture->pixels.resize(static_cast<size_t>(width) * height * 4);
  uint8_t* planes[4] = {picture->pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, strides);
  return true;
}
