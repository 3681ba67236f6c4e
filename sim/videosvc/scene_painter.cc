#include "scene_painter.h"

#include <string>

namespace videosvc {

namespace {

constexpr Yuv kWhite = {235, 128, 128};
constexpr Yuv kGrey = {120, 128, 128};
constexpr Yuv kDark = {40, 128, 128};
constexpr Yuv kYellow = {210, 16, 146};
constexpr Yuv kPlateBlue = {41, 240, 110};
constexpr Yuv kBodies[] = {
    {81, 90, 240}, {180, 128, 128}, {145, 54, 34}, {60, 150, 100}, {200, 110, 140}};

unsigned Hash(const std::string& s) {
  unsigned h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

void ScenePainter::PaintGround(YuvCanvas* canvas) {
  // Asphalt, lighter towards the camera.
  const int bands = 16;
  for (int b = 0; b < bands; ++b) {
    const int top = canvas->height() * b / bands;
    const int bottom = canvas->height() * (b + 1) / bands;
    canvas->Fill({0, top, canvas->width(), bottom}, {static_cast<uint8_t>(60 + b * 3), 128, 128});
  }
}

void ScenePainter::PaintSpace(int space, const AreaSettings& settings, YuvCanvas* canvas) {
  const Rect r = settings.SpaceRect(space);
  const bool on = settings.SpaceEnabled(space);
  canvas->Frame(r, 6, on ? kWhite : kGrey);
  std::string label = settings.SpaceName(space);
  if (!on) label += " (not watched)";
  text_->Draw(canvas, label, r.left + 12, r.top - 52, 40, on ? kWhite : kGrey);
}

void ScenePainter::PaintCar(int space, const Scene& scene, const AreaSettings& settings,
                            YuvCanvas* canvas) {
  const Car& car = scene.car(space);
  if (!car.present) return;
  const Rect body = scene.CarRect(space, settings);
  canvas->Fill(body, kBodies[Hash(car.plate) % 5]);
  const int inset = body.Width() / 8;
  canvas->Fill({body.left + inset, body.top + body.Height() / 8, body.right - inset,
                body.top + body.Height() * 3 / 8},
               kDark);
  const Rect plate = scene.PlateRect(space, settings);
  canvas->Fill(plate, kPlateBlue);
  canvas->Frame(plate, 3, kWhite);
  const std::string utf8 = GbToUtf8(car.plate);
  int size = 46;
  while (size > 16 && text_->Measure(utf8, size) > plate.Width() - 16) size -= 2;
  const int width = text_->Measure(utf8, size);
  text_->Draw(canvas, utf8, plate.left + (plate.Width() - width) / 2,
              plate.top + (plate.Height() - size) / 2 - 2, size, kWhite);
}

void ScenePainter::PaintOsd(const AreaSettings& settings, time_t now, YuvCanvas* canvas) {
  const Json::Value& osd = settings.Get(AreaSettings::kOsd)["osdcfg"];
  // Time and text share one line: the rows below it carry the code the
  // recognition reads.
  int x = osd["x"].asInt();
  const int y = osd["y"].asInt();
  if (osd["timeenable"].asInt()) {
    struct tm tm;
    localtime_r(&now, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    x += text_->Draw(canvas, text, x, y, 36, kWhite) + 36;
  }
  if (osd["textenable"].asInt()) text_->Draw(canvas, osd["text"].asString(), x, y, 36, kWhite);
}

void ScenePainter::Paint(const Scene& scene, const AreaSettings& settings, time_t now,
                         YuvCanvas* canvas) {
  PaintGround(canvas);
  for (int s = 0; s < AreaSettings::kSpaces; ++s) PaintSpace(s, settings, canvas);
  for (int s = 0; s < AreaSettings::kSpaces; ++s) PaintCar(s, scene, settings, canvas);
  if (settings.SplitLinesEnabled()) {
    for (int i = 0; i < 2; ++i) {
      const SplitLine l = settings.Line(i);
      canvas->Line(l.x1, l.y1, l.x2, l.y2, 6, kYellow);
    }
  }
  PaintOsd(settings, now, canvas);
}

}  // namespace videosvc
