// What the camera sees: at most one car per space, each with its plate, and
// whether it stands over the split line. Positions follow the parking-area
// settings, so a moved space moves its car; a straddling car reaches a fixed
// distance past its space's side, so a moved split line changes the alarm.
#ifndef SIM_VIDEOSVC_SCENE_H_
#define SIM_VIDEOSVC_SCENE_H_

#include <string>

#include "area_settings.h"
#include "scenario.h"
#include "yuv_canvas.h"

namespace videosvc {

struct Car {
  bool present = false;
  std::string plate;  // GB2312
  bool straddling = false;
};

class Scene {
 public:
  // How far a straddling car reaches past its space's side, in pixels.
  static constexpr int kStraddleReach = 60;

  // Applies a car step (arrive, leave, straddle, straighten); other steps
  // change nothing here. Returns true when the step changed the scene.
  bool Apply(const Step& step);
  const Car& car(int space) const { return cars_[space]; }
  // Removes every car.
  void Clear();

  // The car's body and its plate in frame pixels (empty without a car).
  Rect CarRect(int space, const AreaSettings& settings) const;
  Rect PlateRect(int space, const AreaSettings& settings) const;
  // True when the car of `space` crosses an enabled split line.
  bool OnSplitLine(int space, const AreaSettings& settings) const;

 private:
  Car cars_[AreaSettings::kSpaces];
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_SCENE_H_
