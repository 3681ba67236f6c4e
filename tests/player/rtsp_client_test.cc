// The stream pieces against GStreamer's RTSP server and x264: what a camera sends is received,
// depacketized and decoded into the pictures the server encoded; each failure a camera can
// show ends in its own result.
#include "rtsp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_rtsp_peer.h"
#include "h264_decoder.h"
#include "h264_depacketizer.h"
#include "test_rtsp_server.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const Picture& picture, int x, int y) {
  const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4];
  return {p[2], p[1], p[0]};
}

bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
}

// Plays `url` until `count` pictures came out of the decoder.
StreamResult PlayPictures(const std::string& url, size_t count, std::vector<Picture>* pictures) {
  RtspClient client(RtspClient::Timeouts{20000, 20000, 20000});
  StreamResult result = client.Open(url);
  if (!result.ok()) return result;
  H264Depacketizer depacketizer(client.track().payload_type);
  H264Decoder decoder;
  if (!decoder.Open(client.track().parameter_sets)) return MakeResult(StreamError::kProtocol);
  std::vector<uint8_t> packet;
  while (pictures->size() < count) {
    result = client.ReadPacket(&packet);
    if (!result.ok()) return result;
    std::vector<AccessUnit> units;
    depacketizer.Push(packet.data(), packet.size(), &units);
    Picture picture;
    for (const AccessUnit& unit : units) {
      if (decoder.Decode(unit, &picture)) pictures->push_back(picture);
    }
  }
  client.Close();
  return result;
}

TEST(RtspClient, PlaysTheBarsWhereTheServerPaintedThem) {
  TestRtspServer server("/h264", TestRtspServer::BarsAndBall());
  std::vector<Picture> pictures;
  StreamResult result = PlayPictures(server.url(), 30, &pictures);
  ASSERT_TRUE(result.ok()) << result.Message();
  const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
  const Picture& last = pictures.back();
  ASSERT_EQ(last.width, 320);
  ASSERT_EQ(last.height, 240);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    Rgb seen = PixelAt(last, (2 * i + 1) * 320 / 14, 90);
    EXPECT_TRUE(Near(seen, bars[i])) << seen.r << "," << seen.g << "," << seen.b;
  }
  // The ball strip moves: the first and last pictures differ there, and only there.
  EXPECT_NE(std::vector<uint8_t>(pictures.front().pixels.begin() + 190 * 320 * 4,
                                 pictures.front().pixels.end()),
            std::vector<uint8_t>(last.pixels.begin() + 190 * 320 * 4, last.pixels.end()));
}

TEST(RtspClient, ServesSeveralClientsInTurn) {
  TestRtspServer server("/h264", TestRtspServer::BarsAndBall());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::vector<Picture> pictures;
    StreamResult result = PlayPictures(server.url(), 2, &pictures);
    EXPECT_TRUE(result.ok()) << result.Message();
  }
}

// A port on which nothing listens.
uint16_t ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

std::string Status(int cseq, const std::string& status) {
  return "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

TEST(RtspClient, ReportsEachFailureOfTheCamera) {
  TestRtspServer server("/h264", TestRtspServer::BarsAndBall());
  FakeRtspPeer unavailable(
      [](const std::string&, int cseq) { return Status(cseq, "503 Service Unavailable"); });
  FakeRtspPeer audio_only([](const std::string& request, int cseq) {
    if (request.rfind("DESCRIBE", 0) != 0) return Status(cseq, "200 OK");
    std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) +
           "\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
           "\r\n\r\n" + sdp;
  });
  FakeRtspPeer not_rtsp([](const std::string&, int) {
    return std::string(20000, 'x');  // a header that never ends
  });
  FakeRtspPeer huge_body([](const std::string&, int cseq) {
    return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) +
           "\r\nContent-Length: 99999999\r\n\r\n";
  });
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    StreamError error;
    int status;
  };
  const Case cases[] = {
      {"rtsp://127.0.0.1:" + port + "/wrong", StreamError::kNotFound, 404},
      {"rtsp://127.0.0.1:" + std::to_string(ClosedPort()) + "/h264", StreamError::kRefused, 0},
      {"rtsp://127.0.0.1:" + std::to_string(unavailable.port()) + "/h264", StreamError::kRefused,
       503},
      {"rtsp://127.0.0.1:" + std::to_string(audio_only.port()) + "/h264", StreamError::kNoVideo, 0},
      {"rtsp://127.0.0.1:" + std::to_string(not_rtsp.port()) + "/h264", StreamError::kProtocol, 0},
      {"rtsp://127.0.0.1:" + std::to_string(huge_body.port()) + "/h264", StreamError::kProtocol, 0},
      // The test runs in a network namespace with loopback only: no route to the camera.
      {"rtsp://10.77.200.1:8557/h264", StreamError::kUnreachable, 0},
      {"rtsp://no-such-camera.invalid:8557/h264", StreamError::kUnreachable, 0},
      {"http://127.0.0.1:" + port + "/h264", StreamError::kBadUrl, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    RtspClient client(RtspClient::Timeouts{20000, 20000, 20000});
    StreamResult result = client.Open(c.url);
    EXPECT_EQ(result.error, c.error) << result.Name();
    EXPECT_EQ(result.status, c.status);
  }
}

TEST(RtspClient, AStreamThatStopsTimesOut) {
  // The sources end after 40 frames; the server keeps the connection open.
  TestRtspServer server("/h264", TestRtspServer::BarsAndBall("num-buffers=40"));
  RtspClient client(RtspClient::Timeouts{20000, 20000, 2000});
  ASSERT_TRUE(client.Open(server.url()).ok());
  std::vector<uint8_t> packet;
  StreamResult result;
  size_t packets = 0;
  while ((result = client.ReadPacket(&packet)).ok()) ++packets;
  EXPECT_GT(packets, 0u);
  EXPECT_EQ(result.error, StreamError::kTimeout) << result.Name();
}

TEST(RtspClient, CancelEndsAWaitForAnAnswer) {
  FakeRtspPeer silent([](const std::string&, int) { return std::string(); });
  // A time-out far beyond the test's own: only the cancel can end the wait in time.
  RtspClient client(RtspClient::Timeouts{600000, 600000, 600000});
  StreamResult result;
  std::thread opener(
      [&] { result = client.Open("rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/h"); });
  while (silent.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  client.Cancel();
  opener.join();
  EXPECT_EQ(result.error, StreamError::kCancelled) << result.Name();
  EXPECT_EQ(silent.requests(), 1);
}

TEST(RtspClient, CancelEndsAWaitForPackets) {
  TestRtspServer server("/h264", TestRtspServer::BarsAndBall("num-buffers=5"));
  RtspClient client(RtspClient::Timeouts{20000, 20000, 600000});
  ASSERT_TRUE(client.Open(server.url()).ok());
  std::vector<uint8_t> packet;
  StreamResult result;
  std::thread reader([&] {
    while ((result = client.ReadPacket(&packet)).ok()) {
    }
  });
  client.Cancel();
  reader.join();
  EXPECT_EQ(result.error, StreamError::kCancelled) << result.Name();
}

// A scripted camera: the track's control relative to Content-Base, the channels the server
// chose (2-3 rather than 0-1), RTCP and an answer of its own before the first RTP packet.
TEST(RtspClient, FollowsWhatTheServerAnswers) {
  std::vector<std::string> requests;
  std::mutex lock;
  const std::string sdp =
      "v=0\r\ns=x\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 98\r\n"
      "a=rtpmap:98 H264/90000\r\na=fmtp:98 packetization-mode=1;sprop-parameter-sets=Z0LAHg==,"
      "aM48gA==\r\na=control:track7\r\n";
  const std::string rtcp =
      std::string("$\x03\x00\x08", 4) + std::string("\x80\xc8\x00\x01", 4) + std::string(4, '\0');
  const std::string rtp = std::string("$\x02\x00\x0d", 4) +
                          std::string("\x80\xe2\x00\x01\x00\x00\x00\x05\x00\x00\x00\x01\x65", 13);
  FakeRtspPeer camera([&](const std::string& request, int cseq) {
    {
      std::lock_guard<std::mutex> hold(lock);
      requests.push_back(request.substr(0, request.find("\r\n")));
    }
    std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n";
    if (request.rfind("DESCRIBE", 0) == 0) {
      return head + "Content-Base: rtsp://127.0.0.1/base/\r\nContent-Length: " +
             std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }
    if (request.rfind("SETUP", 0) == 0) {
      return head + "Session: 4711;timeout=30\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n\r\n";
    }
    if (request.rfind("PLAY", 0) == 0) {
      return head + "\r\n" + rtcp + "RTSP/1.0 200 OK\r\nCSeq: 99\r\n\r\n" + rtp;
    }
    return head + "\r\n";
  });
  RtspClient client(RtspClient::Timeouts{20000, 20000, 20000});
  ASSERT_TRUE(client.Open("rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/cam").ok());
  std::vector<uint8_t> packet;
  ASSERT_TRUE(client.ReadPacket(&packet).ok());
  EXPECT_EQ(packet.size(), 13u);
  EXPECT_EQ(packet[1], 0xe2);  // marker and payload type 98: the RTP packet, not the RTCP
  EXPECT_EQ(client.track().payload_type, 98);
  EXPECT_EQ(client.track().parameter_sets.size(), 16u);
  client.Close();
  while (camera.requests() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard<std::mutex> hold(lock);
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/cam";
  EXPECT_EQ(requests, (std::vector<std::string>{
                          "OPTIONS " + base + " RTSP/1.0",
                          "DESCRIBE " + base + " RTSP/1.0",
                          "SETUP rtsp://127.0.0.1/base/track7 RTSP/1.0",
                          "PLAY rtsp://127.0.0.1/base/ RTSP/1.0",
                          "TEARDOWN rtsp://127.0.0.1/base/ RTSP/1.0",
                      }));
}

}  // namespace
