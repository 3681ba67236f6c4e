// The simulated camera's stream end to end: the real broker and store, the
// video service driven step by step, and rtspcam; what a standard client
// (FFmpeg's ffprobe and ffmpeg) reports and decodes must be the scene the
// video service painted.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame_stamp.h"
#include "probe_process.h"
#include "services.h"

namespace {

constexpr int kWaitMs = 60000;  // generous: the machine may be loaded

// A decoded RGB picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Mean of each channel over a rectangle given in 1920 x 1080 pixels.
  std::vector<double> Mean(int left, int top, int right, int bottom) const {
    const double sx = width / 1920.0, sy = height / 1080.0;
    std::vector<double> sum(3, 0);
    int n = 0;
    for (int y = static_cast<int>(top * sy); y < static_cast<int>(bottom * sy); ++y) {
      for (int x = static_cast<int>(left * sx); x < static_cast<int>(right * sx); ++x) {
        for (int c = 0; c < 3; ++c) sum[c] += rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
        ++n;
      }
    }
    for (double& s : sum) s /= n ? n : 1;
    return sum;
  }
  // The stamp strip read from the picture's luma.
  bool Stamp(uint32_t* value) const {
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < luma.size(); ++i) {
      const uint8_t* p = &rgb[i * 3];
      luma[i] = static_cast<uint8_t>(16 + (66 * p[0] + 129 * p[1] + 25 * p[2]) / 256);
    }
    return videosvc::FrameStamp::Read(luma.data(), width, width, height, value);
  }
};

// Runs a shell command; its exit status and standard output.
int Shell(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  out->clear();
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReadPpm(const std::string& path, Picture* pic) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> pic->width >> pic->height >> max;
  in.get();
  if (magic != "P6" || max != 255 || pic->width <= 0 || pic->height <= 0) return false;
  pic->rgb.resize(static_cast<size_t>(pic->width) * pic->height * 3);
  in.read(reinterpret_cast<char*>(pic->rgb.data()), static_cast<std::streamsize>(pic->rgb.size()));
  return static_cast<size_t>(in.gcount()) == pic->rgb.size();
}

bool Near(const std::vector<double>& got, int r, int g, int b, double tolerance) {
  return std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance &&
         std::abs(got[2] - b) <= tolerance;
}

std::string Describe(const std::vector<double>& c) {
  std::ostringstream s;
  s << "rgb(" << c[0] << ", " << c[1] << ", " << c[2] << ")";
  return s.str();
}

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("rtsp-stream");
    dev_ = dir_ + "/dev";
    std::filesystem::create_directories(dev_);
    std::filesystem::create_directories(dir_ + "/web");
    broker_ = std::make_unique<testsupport::Broker>(dir_ + "/broker");
    store_ = std::make_unique<testsupport::Store>(dir_ + "/store");
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(store_->Start());
    ASSERT_TRUE(StartVideoService());
    ASSERT_TRUE(rtspcam_.Start({testsupport::BinaryPath("sim/rtsp/rtspcam")}, dir_ + "/rtspcam.log",
                               {"CAMERA_DEVICE_ROOT=" + dev_}));
    ASSERT_TRUE(testsupport::WaitFor([] { return testsupport::PortOpen(8557); }, kWaitMs));
    // The first live picture is painted just after the scenario starts.
    Picture pic;
    uint32_t stamp = 0;
    ASSERT_TRUE(testsupport::WaitFor([&] { return Snapshot(&pic, &stamp); }, kWaitMs));
  }

  void TearDown() override {
    rtspcam_.Stop();
    if (HasFailure()) {
      printf("run directory kept: %s\n", dir_.c_str());
    } else {
      std::filesystem::remove_all(dir_);
    }
  }

  // Car B6D789 (green body) arrives in space 1 at the first step and leaves
  // at the second.
  bool StartVideoService() {
    std::ofstream(dir_ + "/scenario.txt") << "period 0\n1 arrive 1 B6D789\n2 leave 1\n";
    const std::string script = dir_ + "/videosvc.sh";
    std::ofstream(script) << "#!/bin/sh\nCAMERA_DEVICE_ROOT='" << dev_ << "' exec '"
                          << testsupport::BinaryPath("sim/videosvc/videosvc") << "' --scenario '"
                          << dir_ << "/scenario.txt' --stdin-steps --wait-recognition 0 "
                          << "--web-root '" << dir_ << "/web'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return video_->Start(script, dir_ + "/videosvc.log") &&
           !video_->WaitLine("scenario started", kWaitMs).empty();
  }

  bool Step() { return video_->Send("step") && !video_->WaitLine("published", kWaitMs).empty(); }

  // The stream's properties as ffprobe reports them ("codec_name" ...).
  std::map<std::string, std::string> Probe(const std::string& url, const std::string& transport) {
    std::string out;
    Shell("timeout 60 ffprobe -v error -rtsp_transport " + transport +
              " -select_streams v:0 -show_entries stream=codec_name,profile,width,height,"
              "r_frame_rate,pix_fmt -of default=noprint_wrappers=1 '" +
              url + "' 2>/dev/null",
          &out);
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
  }

  // The first picture ffmpeg decodes from `url` (RTSP over TCP).
  bool Decode(const std::string& url, Picture* pic) {
    const std::string file = dir_ + "/decoded.ppm";
    std::filesystem::remove(file);
    std::string out;
    return Shell("timeout 60 ffmpeg -nostdin -v error -rtsp_transport tcp -i '" + url +
                     "' -frames:v 1 -pix_fmt rgb24 -y '" + file + "' 2>&1",
                 &out) == 0 &&
           ReadPpm(file, pic);
  }

  // The live picture of the moment, as rtspcam --snapshot writes it.
  bool Snapshot(Picture* pic, uint32_t* stamp) {
    const std::string file = dir_ + "/snapshot.ppm";
    std::string out;
    if (Shell("CAMERA_DEVICE_ROOT='" + dev_ + "' '" + testsupport::BinaryPath("sim/rtsp/rtspcam") +
                  "' --snapshot '" + file + "'",
              &out) != 0 ||
        sscanf(out.c_str(), "stamp %u", stamp) != 1) {
      return false;
    }
    return ReadPpm(file, pic);
  }

  // Space 1's car body between its windscreen and its plate.
  static std::vector<double> Body(const Picture& p) { return p.Mean(187, 680, 553, 820); }

  std::string dir_, dev_;
  std::unique_ptr<testsupport::Broker> broker_;
  std::unique_ptr<testsupport::Store> store_;
  std::unique_ptr<testsupport::ProbeProcess> video_ = std::make_unique<testsupport::ProbeProcess>();
  testsupport::Child rtspcam_;
};

TEST_F(StreamTest, StandardClientSeesH264AtEachSizeOverTcpAndUdp) {
  struct Case {
    const char* path;
    const char* transport;
    const char* width;
    const char* height;
  };
  const Case cases[] = {{"/h264", "tcp", "960", "540"},
                        {"/h264", "udp", "960", "540"},
                        {"/h264sub", "tcp", "480", "270"},
                        {"/h264sub", "udp", "480", "270"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " over " << c.transport);
    std::map<std::string, std::string> f =
        Probe(std::string("rtsp://127.0.0.1:8557") + c.path, c.transport);
    EXPECT_EQ("h264", f["codec_name"]);
    EXPECT_EQ("Constrained Baseline", f["profile"]);
    EXPECT_EQ(c.width, f["width"]);
    EXPECT_EQ(c.height, f["height"]);
    // Pictures are time-stamped as they arrive: the rate ffprobe derives is
    // 15 or a hair below (15000/1001).
    double num = 0, den = 0;
    ASSERT_EQ(2, sscanf(f["r_frame_rate"].c_str(), "%lf/%lf", &num, &den)) << f["r_frame_rate"];
    EXPECT_NEAR(15.0, num / den, 0.5) << f["r_frame_rate"];
    EXPECT_EQ("yuv420p", f["pix_fmt"]);
  }
}

TEST_F(StreamTest, UnknownPathIsRefused) {
  std::string out;
  EXPECT_NE(0, Shell("timeout 60 ffprobe -v error -rtsp_transport tcp rtsp://127.0.0.1:8557/nope "
                     "2>&1",
                     &out));
  EXPECT_NE(std::string::npos, out.find("404")) << out;
}

// The decoded picture is the painted one: the same as the live picture of
// the moment away from the clock and the stamp, and it follows the scene.
TEST_F(StreamTest, DecodedPictureShowsThePaintedSceneAndFollowsIt) {
  Picture decoded, painted;
  uint32_t stamp = 0, painted_stamp = 0;
  ASSERT_TRUE(Decode("rtsp://127.0.0.1:8557/h264", &decoded));
  ASSERT_TRUE(Snapshot(&painted, &painted_stamp));
  ASSERT_EQ(960, decoded.width);
  ASSERT_EQ(540, decoded.height);
  ASSERT_TRUE(decoded.Stamp(&stamp));
  // Empty space 1: the ground (luma 90-96 in these rows, RGB about 86-93).
  EXPECT_TRUE(Near(Body(decoded), 90, 90, 90, 8)) << Describe(Body(decoded));
  // Everything between the display line and the stamp strip, per channel.
  const std::vector<double> diff = [&] {
    std::vector<double> d(3, 0);
    int n = 0;
    for (int y = 60; y < 520; ++y) {
      for (int x = 0; x < 960; ++x, ++n) {
        for (int c = 0; c < 3; ++c) {
          const size_t i = (static_cast<size_t>(y) * 960 + x) * 3 + c;
          d[c] += std::abs(decoded.rgb[i] - painted.rgb[i]);
        }
      }
    }
    for (double& v : d) v /= n;
    return d;
  }();
  for (int c = 0; c < 3; ++c) EXPECT_LT(diff[c], 4.0) << "channel " << c;

  // The car arrives: its green body shows in space 1; space 2 stays empty.
  ASSERT_TRUE(Step());
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return Decode("rtsp://127.0.0.1:8557/h264", &decoded) && Near(Body(decoded), 0, 255, 1, 24);
      },
      kWaitMs))
      << Describe(Body(decoded));
  EXPECT_TRUE(Near(decoded.Mean(784, 680, 1136, 820), 90, 90, 90, 8));
  // The sub-stream shows it too.
  ASSERT_TRUE(Decode("rtsp://127.0.0.1:8557/h264sub", &decoded));
  EXPECT_EQ(480, decoded.width);
  EXPECT_TRUE(Near(Body(decoded), 0, 255, 1, 24)) << Describe(Body(decoded));

  // It leaves: the ground again.
  ASSERT_TRUE(Step());
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return Decode("rtsp://127.0.0.1:8557/h264", &decoded) && Near(Body(decoded), 90, 90, 90, 8);
      },
      kWaitMs))
      << Describe(Body(decoded));
}

// Pictures keep coming: later decodes carry later stamps, each the wall clock
// of its painting.
TEST_F(StreamTest, StampAdvancesFromPictureToPicture) {
  Picture pic;
  uint32_t first = 0, later = 0;
  ASSERT_TRUE(Decode("rtsp://127.0.0.1:8557/h264", &pic));
  ASSERT_TRUE(pic.Stamp(&first));
  const uint32_t now =
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
  EXPECT_LT(now - first, 600000u) << "stamp " << first << " now " << now;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return Decode("rtsp://127.0.0.1:8557/h264", &pic) && pic.Stamp(&later) && later != first;
      },
      kWaitMs));
  EXPECT_LT(later - first, 600000u) << "first " << first << " later " << later;
}

// With the video service gone (killed) the stream goes on with its last
// complete picture.
TEST_F(StreamTest, StreamOutlivesTheVideoService) {
  Picture pic;
  uint32_t first = 0, again = 0;
  video_.reset();
  std::map<std::string, std::string> f = Probe("rtsp://127.0.0.1:8557/h264", "tcp");
  EXPECT_EQ("h264", f["codec_name"]);
  ASSERT_TRUE(Decode("rtsp://127.0.0.1:8557/h264", &pic));
  ASSERT_TRUE(pic.Stamp(&first));
  ASSERT_TRUE(Decode("rtsp://127.0.0.1:8557/h264", &pic));
  ASSERT_TRUE(pic.Stamp(&again));
  EXPECT_EQ(first, again);
}

TEST_F(StreamTest, ListensOnTheGivenAddressAndPortOnly) {
  testsupport::Child other;
  ASSERT_TRUE(other.Start({testsupport::BinaryPath("sim/rtsp/rtspcam"), "--addr", "127.0.0.2",
                           "--port", "8558", "--sub-scale", "0", "--scale", "4"},
                          dir_ + "/other.log", {"CAMERA_DEVICE_ROOT=" + dev_}));
  std::map<std::string, std::string> f;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(f = Probe("rtsp://127.0.0.2:8558/h264", "tcp")).empty(); }, kWaitMs));
  EXPECT_EQ("480", f["width"]);
  EXPECT_TRUE(Probe("rtsp://127.0.0.1:8558/h264", "tcp").empty());
  EXPECT_TRUE(Probe("rtsp://127.0.0.2:8558/h264sub", "tcp").empty());
}

TEST_F(StreamTest, BadOptionsAndABusyPortEndTheProgram) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {{{"--port", "0"}, 2},      {{"--port", "x"}, 2},   {{"--scale", "7"}, 2},
                        {{"--sub-scale", "9"}, 2}, {{"--fps", "2.5"}, 2},  {{"extra"}, 2},
                        {{"--bogus"}, 2},          {{"--port", "8557"}, 1}};
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    testsupport::Child child;
    std::vector<std::string> argv = {testsupport::BinaryPath("sim/rtsp/rtspcam")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(child.Start(argv, dir_ + "/bad.log", {"CAMERA_DEVICE_ROOT=" + dev_}));
    const int status = child.Wait(kWaitMs);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.status, WEXITSTATUS(status));
  }
}

// The snapshot follows --scale, and says so when there is no live picture.
TEST_F(StreamTest, SnapshotTakesTheScaleAndNeedsALivePicture) {
  const std::string bin = testsupport::BinaryPath("sim/rtsp/rtspcam");
  std::string out;
  ASSERT_EQ(0, Shell("CAMERA_DEVICE_ROOT='" + dev_ + "' '" + bin + "' --snapshot '" + dir_ +
                         "/small.ppm' --scale 4",
                     &out));
  Picture pic;
  ASSERT_TRUE(ReadPpm(dir_ + "/small.ppm", &pic));
  EXPECT_EQ(480, pic.width);
  EXPECT_EQ(270, pic.height);
  uint32_t stamp = 0, printed = 0;
  ASSERT_TRUE(pic.Stamp(&stamp));
  ASSERT_EQ(1, sscanf(out.c_str(), "stamp %u", &printed)) << out;
  EXPECT_EQ(printed, stamp);

  const std::string empty = dir_ + "/empty-dev";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(1, Shell("CAMERA_DEVICE_ROOT='" + empty + "' '" + bin + "' --snapshot '" + dir_ +
                         "/none.ppm' 2>&1",
                     &out));
  EXPECT_NE(std::string::npos, out.find("no live picture")) << out;
}

// The video service's live picture options are checked like its others.
TEST(VideoServiceLiveOptionsTest, BadRateOrAddressIsRefused) {
  for (const char* args : {"--live-fps 61", "--live-fps -1", "--live-fps x", "--live-phys 1e10"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(2, Shell("'" + testsupport::BinaryPath("sim/videosvc/videosvc") + "' --scenario '" +
                           testsupport::SourcePath("conf/scenario-default.txt") + "' " + args +
                           " --check 2>&1",
                       &out))
        << out;
    EXPECT_NE(std::string::npos, out.find("--live-")) << out;
  }
}

}  // namespace
