#include "video_service.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "clock.h"
#include "frame_stamp.h"
#include "kvdb.h"
#include "kxlogging.h"

namespace videosvc {

const char* const VideoService::kNames[] = {
    "AVS_GET_PARKING_AREA_CFG", "AVS_SET_PARKING_AREA_CFG", "AVS_GET_SPLIT_LINE_CFG",
    "AVS_SET_SPLIT_LINE_CFG",   "AVS_GET_OSD_CFG",          "AVS_SET_OSD_CFG",
    "AVS_TRIGGER_IMAGE",        "AVS_BROADCAST_MESSAGE",    "AVS_REQUEST_MESSAGE"};
const int VideoService::kNameCount = sizeof(kNames) / sizeof(kNames[0]);

namespace {

void OnBusStatus(DpPollHandle handle, unsigned int status, void*) {
  if (status == DP_STATUS_DISCONNECTED) DpClient_HdlReConnect(handle);
}

int Confidence(const std::string& plate) {
  unsigned h = 0;
  for (char c : plate) h = h * 31 + static_cast<unsigned char>(c);
  return 90 + static_cast<int>(h % 10);
}

}  // namespace

VideoService::VideoService(const Scenario& scenario, const ServiceOptions& options)
    : scenario_(scenario),
      options_(options),
      painter_(&text_),
      link_(options.port, options.phys),
      images_(options.web_root),
      live_(options.live_phys),
      scratch_(YuvCanvas::FrameBytes(FrameSource::kWidth, FrameSource::kHeight)) {}

VideoService::~VideoService() {
  if (bus_) DpClient_Stop();
  Kvdb_Stop();
}

bool VideoService::Start() {
  text_.Open(options_.font);
  if (Kvdb_Start("127.0.0.1", 5299) != 0 || !settings_.Load()) {
    KX_LOG(KX_LOG_ERROR) << "store at 127.0.0.1:5299 not usable";
    return false;
  }
  LoadRecDisMode();
  if (!link_.Open() || !images_.Open()) return false;
  if (options_.live_fps > 0) {
    if (!live_.Open()) return false;
    live_.Init(static_cast<int>(options_.live_fps + 0.5));
    next_live_us_ = platform::MonotonicUs();
  }
  if (DpClient_Init("127.0.0.1", 5291) != 1) {
    KX_LOG(KX_LOG_ERROR) << "bus at 127.0.0.1:5291 not reachable";
    return false;
  }
  bus_ = DpClient_CreatePollHandle(OnBusMessage, this, OnBusStatus, nullptr, nullptr);
  DpClient_HdlAddListenMessage(bus_, const_cast<const char**>(kNames), kNameCount);
  for (int s = 0; s < AreaSettings::kSpaces; ++s) {
    reported_enabled_[s] = settings_.SpaceEnabled(s);
  }
  boot_ms_ = platform::MonotonicMs();
  KX_LOG(KX_LOG_INFO) << "video service ready";
  return true;
}

void VideoService::Run(volatile sig_atomic_t* stop) {
  while (!*stop) {
    DpClient_PollDpMessage(bus_, 0);
    StartScenario();
    if (started_ && options_.stdin_steps) {
      RunStdinSteps();
    } else if (started_) {
      RunDueSteps();
    }
    if (next_report_ms_ >= 0 && platform::MonotonicMs() >= next_report_ms_) {
      Publish("AVS_SIMULATOR_TRIGGER", kTriggerPeriodic, -1);
      const double period = options_.period >= 0 ? options_.period : scenario_.period();
      next_report_ms_ += static_cast<int64_t>(period * 1000 / options_.speed);
    }
    if (next_live_us_ >= 0 && platform::MonotonicUs() >= next_live_us_) PaintLive();
    if (!job_running_ && !jobs_.empty()) StartJob();
    if (job_running_ && !job_sent_) SendJob();
    Recognition r;
    if (link_.Pump(10, &r) && job_running_ && job_sent_) FinishJob(r);
    // A change that waits too long for an idle recognition process is
    // reported without a plate.
    if (job_running_ && !job_sent_ &&
        platform::MonotonicMs() - current_.queued_ms > RecognitionLink::kResultTimeoutMs) {
      KX_LOG(KX_LOG_ERROR) << "recognition process busy; space " << current_.space + 1
                           << " reported without plate";
      FinishJob(Recognition());
    }
  }
}

// The scenario starts once the recognition process is connected and idle, so
// that its first car is recognised, or after the configured wait without it.
void VideoService::StartScenario() {
  if (started_) return;
  const int64_t now = platform::MonotonicMs();
  if (!link_.Ready() && now - boot_ms_ < options_.wait_recognition * 1000) return;
  started_ = true;
  start_ms_ = now;
  const double period = options_.period >= 0 ? options_.period : scenario_.period();
  next_report_ms_ = period > 0 ? now + static_cast<int64_t>(period * 1000 / options_.speed) : -1;
  printf("scenario started at %lld us (recognition process %s)\n",
         static_cast<long long>(now * 1000), link_.Ready() ? "ready" : "absent");
  fflush(stdout);
}

void VideoService::RunDueSteps() {
  const double now = (platform::MonotonicMs() - start_ms_) * options_.speed / 1000.0;
  const std::vector<Step>& steps = scenario_.steps();
  while (next_step_ < steps.size() && steps[next_step_].at <= now) ApplyStep(steps[next_step_++]);
  if (next_step_ == steps.size() && scenario_.loop() && now >= scenario_.length()) {
    start_ms_ += static_cast<int64_t>(scenario_.length() * 1000 / options_.speed);
    next_step_ = 0;
  }
}

// Each line on standard input runs the next step, whatever its time; the end
// of input changes nothing.
void VideoService::RunStdinSteps() {
  if (stdin_closed_) return;
  pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return;
  char buf[256];
  const ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) {
    stdin_closed_ = true;
    return;
  }
  stdin_.append(buf, static_cast<size_t>(n));
  for (size_t eol; (eol = stdin_.find('\n')) != std::string::npos;) {
    stdin_.erase(0, eol + 1);
    const std::vector<Step>& steps = scenario_.steps();
    if (next_step_ == steps.size()) next_step_ = 0;
    printf("step %zu (line %d)\n", next_step_ + 1, steps[next_step_].line);
    fflush(stdout);
    ApplyStep(steps[next_step_++]);
  }
}

void VideoService::ApplyStep(const Step& step) {
  if (step.kind == Step::kDisable || step.kind == Step::kEnable) {
    settings_.SetSpaceEnabled(step.space, step.kind == Step::kEnable);
  } else {
    scene_.Apply(step);
  }
  QueueChanges();
}

// Compares the scene and the settings with what was last queued and queues
// a report for every watched space that differs; a space whose watching
// changed is announced as "AVS_PARK_RECT_CHANGE" at once, and a space
// watched again is reported anew.
void VideoService::QueueChanges() {
  for (int s = 0; s < AreaSettings::kSpaces; ++s) {
    const bool enabled = settings_.SpaceEnabled(s);
    bool report = false;
    if (enabled != reported_enabled_[s]) {
      reported_enabled_[s] = enabled;
      if (!enabled) reported_[s] = Reported();
      Publish("AVS_PARK_RECT_CHANGE", kTriggerEvent, s);
      report = enabled;
    }
    if (!enabled) continue;
    const Car& car = scene_.car(s);
    const bool on_line = scene_.OnSplitLine(s, settings_);
    report |= car.present != seen_[s].present || car.plate != seen_[s].plate ||
              on_line != seen_on_line_[s];
    if (!report) continue;
    seen_[s] = car;
    seen_on_line_[s] = on_line;
    jobs_.push_back({s, scene_, platform::MonotonicMs()});
  }
}

// Paints the job's scene into the frame buffer, sends it for recognition
// (the code carries the car's plate and the space state) and writes the
// pictures while the recognition runs.
void VideoService::StartJob() {
  current_ = jobs_.front();
  jobs_.pop_front();
  job_running_ = true;
  YuvCanvas canvas = link_.Canvas();
  painter_.Paint(current_.scene, settings_, time(nullptr), &canvas);
  const uint32_t number = images_.NextNumber();
  full_image_ = images_.SaveFull(canvas, number);
  space_image_[current_.space] =
      images_.SaveSpace(canvas, current_.space, settings_.SpaceRect(current_.space), number);
  job_sent_ = false;
  SendJob();
}

// Sends the running job's frame once the recognition process is idle; without
// a recognition process the change is reported at once, without a plate.
void VideoService::SendJob() {
  if (!link_.Connected()) {
    KX_LOG(KX_LOG_ERROR) << "recognition process not connected; space " << current_.space + 1
                         << " reported without plate";
    FinishJob(Recognition());
    return;
  }
  if (!link_.Ready()) return;
  const Car& car = current_.scene.car(current_.space);
  const bool on_line = current_.scene.OnSplitLine(current_.space, settings_);
  const uint8_t state = !car.present ? 0 : on_line ? 3 : 1;
  const uint32_t frame_no = ++frame_no_;
  // The picture painted when the job started is still in the buffer: only
  // the job's own frames are painted there.
  if (!link_.Send(frame_no, state, car.plate)) return;
  job_sent_ = true;
  printf("frame %u space %d sent at %lld us\n", frame_no, current_.space + 1,
         static_cast<long long>(platform::MonotonicUs()));
  fflush(stdout);
}

void VideoService::FinishJob(const Recognition& recognition) {
  job_running_ = false;
  const int s = current_.space;
  const Car& car = current_.scene.car(s);
  Reported& r = reported_[s];
  r.occupied = car.present;
  r.on_line = current_.scene.OnSplitLine(s, settings_);
  r.plate = car.present && recognition.read ? recognition.plate : std::string();
  r.confidence = r.plate.empty() ? 0 : Confidence(r.plate);
  r.plate_rect = current_.scene.PlateRect(s, settings_);
  if (car.present && !recognition.read) {
    KX_LOG(KX_LOG_ERROR) << "space " << s + 1 << ": no plate read";
  }
  Publish("AVS_SIMULATOR_TRIGGER", kTriggerEvent, s);
}

void VideoService::Publish(const char* name, int triggertype, int changed_space) {
  SpaceReport spaces[AreaSettings::kSpaces];
  for (int s = 0; s < AreaSettings::kSpaces; ++s) {
    const Reported& r = reported_[s];
    SpaceReport& out = spaces[s];
    out.enabled = settings_.SpaceEnabled(s);
    out.occupied = r.occupied;
    out.on_line = r.on_line;
    out.changed = s == changed_space;
    out.plate = r.plate;
    out.plate_rect = r.plate_rect;
    out.confidence = r.confidence;
    out.name = settings_.SpaceName(s);
    out.image_path = space_image_[s];
  }
  timeval now;
  gettimeofday(&now, nullptr);
  const KX_Parking_Result_Param rec = ResultBuilder::Build(spaces, triggertype, full_image_, now);
  DpClient_SendDpMessage(name, 0, reinterpret_cast<const char*>(&rec), sizeof rec);
  const std::string plate = changed_space >= 0 ? GbToUtf8(reported_[changed_space].plate) : "";
  printf("published %s trigger %d space %d plate \"%s\" at %lld us\n", name, triggertype,
         changed_space + 1, plate.c_str(), static_cast<long long>(platform::MonotonicUs()));
  fflush(stdout);
}

// A manual trigger: a new picture of the scene as it is now, published with
// what the spaces last reported.
void VideoService::PublishNow() {
  YuvCanvas canvas(scratch_.data(), FrameSource::kWidth, FrameSource::kHeight);
  painter_.Paint(scene_, settings_, time(nullptr), &canvas);
  const uint32_t number = images_.NextNumber();
  full_image_ = images_.SaveFull(canvas, number);
  for (int s = 0; s < AreaSettings::kSpaces; ++s) {
    space_image_[s] = images_.SaveSpace(canvas, s, settings_.SpaceRect(s), number);
  }
  Publish("AVS_SIMULATOR_TRIGGER", kTriggerManual, -1);
}

// Paints the scene as it is now into the live picture, stamped with the wall
// clock at which the painting began, and schedules the next one (skipping
// what a stall missed rather than painting a burst).
void VideoService::PaintLive() {
  const int64_t wall_us = platform::WallMs() * 1000;
  YuvCanvas canvas = live_.BeginPaint(wall_us);
  painter_.Paint(scene_, settings_, time(nullptr), &canvas);
  FrameStamp::Paint(static_cast<uint32_t>(wall_us / 1000), &canvas);
  live_.EndPaint();
  const int64_t step = static_cast<int64_t>(1e6 / options_.live_fps);
  next_live_us_ += step;
  const int64_t now = platform::MonotonicUs();
  if (next_live_us_ < now) next_live_us_ = now + step;
}

std::string VideoService::TakePicture() {
  YuvCanvas canvas(scratch_.data(), FrameSource::kWidth, FrameSource::kHeight);
  painter_.Paint(scene_, settings_, time(nullptr), &canvas);
  return images_.SaveFull(canvas, images_.NextNumber());
}

}  // namespace videosvc
