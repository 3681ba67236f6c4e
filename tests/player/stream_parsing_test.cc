#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtsp_url.h"
#include "sdp_h264_track.h"

namespace {

TEST(RtspUrl, ParsesHostPortAndRequest) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    uint16_t port;
    std::string request;
  };
  const Case cases[] = {
      {"rtsp://192.168.1.100:8557/h264", true, "192.168.1.100", 8557,
       "rtsp://192.168.1.100:8557/h264"},
      {"RTSP://camera-7.example/h264?channel=2&stream=sub", true, "camera-7.example", 554,
       "rtsp://camera-7.example/h264?channel=2&stream=sub"},
      {"rtsp://admin@10.0.0.1:554", true, "10.0.0.1", 554, "rtsp://10.0.0.1:554/"},
      {"rtsp://[::1]:8557/h264", true, "::1", 8557, "rtsp://[::1]:8557/h264"},
      {"rtsp://host?x=1", true, "host", 554, "rtsp://host/?x=1"},
      {"http://192.168.1.100/h264", false, "", 0, ""},
      {"rtsp://:8557/h264", false, "", 0, ""},
      {"rtsp://host:0/h264", false, "", 0, ""},
      {"rtsp://host:65536/h264", false, "", 0, ""},
      {"rtsp://host:12a/h264", false, "", 0, ""},
      {"rtsp://host/a b", false, "", 0, ""},
      {"rtsp://host/\r\nCSeq: 9", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RtspUrl url;
    ASSERT_EQ(RtspUrl::Parse(c.text, &url), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.request, c.request);
  }
}

TEST(RtspUrl, ResolvesControls) {
  struct Case {
    std::string base, control, resolved;
  };
  const Case cases[] = {
      {"rtsp://h:1/h264/", "stream=0", "rtsp://h:1/h264/stream=0"},
      {"rtsp://h:1/h264", "trackID=1", "rtsp://h:1/h264/trackID=1"},
      {"rtsp://h:1/h264/", "*", "rtsp://h:1/h264/"},
      {"rtsp://h:1/h264/", "", "rtsp://h:1/h264/"},
      {"rtsp://h:1/h264/", "rtsp://other/x", "rtsp://other/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.control);
    EXPECT_EQ(ResolveControl(c.base, c.control), c.resolved);
  }
}

TEST(SdpH264Track, FindsTheH264VideoTrack) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\na=control:*\r\n"
      "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:stream=0\r\n"
      "m=video 0 RTP/AVP 97 96\r\na=rtpmap:97 VP8/90000\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1;profile-level-id=42c01e;"
      "sprop-parameter-sets=Z0LAHg==,aM48gA==\r\na=control:stream=1\r\n";
  SdpH264Track track;
  ASSERT_TRUE(SdpH264Track::Parse(sdp, &track));
  EXPECT_EQ(track.payload_type, 96);
  EXPECT_EQ(track.packetization_mode, 1);
  EXPECT_EQ(track.control, "stream=1");
  EXPECT_EQ(track.session_control, "*");
  EXPECT_EQ(track.parameter_sets, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0, 0, 0,
                                                        1, 0x68, 0xce, 0x3c, 0x80}));
}

TEST(SdpH264Track, RefusesDescriptionsWithoutH264Video) {
  const std::string cases[] = {
      "v=0\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n",
      "v=0\r\nm=audio 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n",
      "",
  };
  for (const std::string& sdp : cases) {
    SCOPED_TRACE(sdp);
    SdpH264Track track;
    EXPECT_FALSE(SdpH264Track::Parse(sdp, &track));
  }
}

TEST(SdpH264Track, IgnoresMalformedParameterSets) {
  SdpH264Track track;
  ASSERT_TRUE(SdpH264Track::Parse(
      "m=video 0 RTP/AVP 96\na=rtpmap:96 H264/90000\na=fmtp:96 sprop-parameter-sets=Z0*A,aM48\n",
      &track));
  EXPECT_TRUE(track.parameter_sets.empty());
}

TEST(DecodeBase64, DecodesAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"aM48gA==", true, {0x68, 0xce, 0x3c, 0x80}},
      {"aM48gA", true, {0x68, 0xce, 0x3c, 0x80}},
      {"+/8=", true, {0xfb, 0xff}},
      {"", true, {}},
      {"aM4*", false, {}},
      {"aM===", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(DecodeBase64(c.text, &bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

}  // namespace
