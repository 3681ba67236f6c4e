// SdpH264Track: the first H.264 video track of a session description (RFC 4566, RFC 6184).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SdpH264Track {
  int payload_type = -1;
  int packetization_mode = 0;
  std::string control;          // the track's a=control, maybe relative
  std::string session_control;  // the session-level a=control, maybe empty
  // SPS and PPS from sprop-parameter-sets, each preceded by a start code 00 00 00 01.
  std::vector<uint8_t> parameter_sets;

  // Finds the first m=video section whose rtpmap names H264/90000. False when there is
  // none; a malformed sprop-parameter-sets is ignored (the stream repeats them in-band).
  static bool Parse(const std::string& sdp, SdpH264Track* track);
};

// Decodes standard base64 (with or without padding); false on any other character.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>* bytes);
