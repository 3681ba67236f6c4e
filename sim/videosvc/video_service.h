// The video service of the simulated camera. It runs a scenario: for every
// change in a watched space it paints the scene into the frame buffer, hands
// the frame to the recognition process, and publishes the result that comes
// back as "AVS_SIMULATOR_TRIGGER" (the plate is the recognised one, never
// the scenario's), with the pictures it names written under the web root. It
// also publishes a periodic report, keeps the parking areas, split lines and
// on-screen display in the store, and answers the video service's requests
// on the bus (sim/videosvc/PROTOCOL.md).
//
// It also paints the live picture (LiveFrame) a number of times per second:
// the scene as it is now, with the current time, and the painting time as a
// FrameStamp in its bottom strip; the RTSP stream server reads it.
//
// One thread: the loop waits on the frame link, polls the bus between turns,
// runs the scenario's steps when they are due and paints the live picture.
#ifndef SIM_VIDEOSVC_VIDEO_SERVICE_H_
#define SIM_VIDEOSVC_VIDEO_SERVICE_H_

#include <signal.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "area_settings.h"
#include "dpclient.h"
#include "image_store.h"
#include "live_frame.h"
#include "recognition_link.h"
#include "result_builder.h"
#include "scenario.h"
#include "scene.h"
#include "scene_painter.h"
#include "text_renderer.h"

namespace videosvc {

struct ServiceOptions {
  std::string web_root = "/tmp/app/hisifile";
  std::string font = TextRenderer::kDefaultFont;
  uint16_t port = FrameServer::kDefaultPort;
  uint32_t phys = FrameSource::kDefaultPhys;
  double speed = 1;             // scenario seconds per real second
  double period = -1;           // periodic report in seconds; < 0: the scenario's
  double wait_recognition = 5;  // seconds the scenario waits for the recognition process
  bool stdin_steps = false;     // one step per line on standard input, times ignored
  // Live pictures per second (0: none). None in the camera's build, whose
  // emulated tests have no stream server to read them.
  double live_fps = devroot::IsTargetBuild() ? 0 : 15;
  uint32_t live_phys = LiveFrame::kDefaultPhys;
};

class VideoService {
 public:
  static const char* const kNames[];
  static const int kNameCount;

  VideoService(const Scenario& scenario, const ServiceOptions& options);
  ~VideoService();
  VideoService(const VideoService&) = delete;
  VideoService& operator=(const VideoService&) = delete;

  // Connects to the store and the bus, loads the settings, opens the frame
  // link and the picture folder. False (logged) when any of them fails.
  bool Start();
  // Runs until *stop is set.
  void Run(volatile sig_atomic_t* stop);

  // The styled reply to a request `name` carrying `data`; public for tests.
  std::string HandleRequest(const std::string& name, const std::string& data);

 private:
  // What the last result said about a space.
  struct Reported {
    bool occupied = false;
    bool on_line = false;
    std::string plate;
    int confidence = 0;
    Rect plate_rect;
  };
  // A change waiting to be recognised and reported: the scene at the moment
  // of the change.
  struct Job {
    int space;
    Scene scene;
    int64_t queued_ms;
  };

  static void OnBusMessage(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  void OnOneWay(const std::string& name, const std::string& data);
  std::string HandleAvsRequest(const Json::Value& request);
  std::string HandleSetting(AreaSettings::Kind kind, const std::string& name,
                            const Json::Value& request);
  std::string TakePicture();
  void LoadRecDisMode();

  void RunDueSteps();
  void RunStdinSteps();
  void ApplyStep(const Step& step);
  void QueueChanges();
  void StartScenario();
  void StartJob();
  void SendJob();
  void FinishJob(const Recognition& recognition);
  void Publish(const char* name, int triggertype, int changed_space);
  void PublishNow();
  void PaintLive();

  Scenario scenario_;
  ServiceOptions options_;
  AreaSettings settings_;
  Scene scene_;
  TextRenderer text_;
  ScenePainter painter_;
  RecognitionLink link_;
  ImageStore images_;
  LiveFrame live_;
  int64_t next_live_us_ = -1;  // when the next live picture is due; -1: none
  DpPollHandle bus_ = nullptr;
  std::vector<uint8_t> scratch_;  // pictures not sent for recognition

  Reported reported_[AreaSettings::kSpaces];
  bool reported_enabled_[AreaSettings::kSpaces] = {true, true, true};
  Car seen_[AreaSettings::kSpaces];  // the scene as last queued
  bool seen_on_line_[AreaSettings::kSpaces] = {false, false, false};
  std::string space_image_[AreaSettings::kSpaces];
  std::string full_image_;
  std::deque<Job> jobs_;
  bool job_running_ = false;
  Job current_{0, Scene(), 0};
  uint32_t frame_no_ = 0;
  int rec_dis_mode_ = 0;

  bool job_sent_ = false;
  bool started_ = false;
  std::string stdin_;  // partial line read from standard input
  bool stdin_closed_ = false;
  int64_t boot_ms_ = 0;
  int64_t start_ms_ = 0;
  size_t next_step_ = 0;
  int64_t next_report_ms_ = -1;
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_VIDEO_SERVICE_H_
