#include "scene.h"

#include <algorithm>

namespace videosvc {

bool Scene::Apply(const Step& step) {
  Car& car = cars_[step.space];
  switch (step.kind) {
    case Step::kArrive:
      car.present = true;
      car.plate = step.plate;
      car.straddling = false;
      return true;
    case Step::kLeave:
      if (!car.present) return false;
      car = Car();
      return true;
    case Step::kStraddle:
    case Step::kStraighten: {
      const bool straddle = step.kind == Step::kStraddle;
      if (!car.present || car.straddling == straddle) return false;
      car.straddling = straddle;
      return true;
    }
    default:
      return false;
  }
}

void Scene::Clear() {
  for (Car& c : cars_) c = Car();
}

Rect Scene::CarRect(int space, const AreaSettings& settings) const {
  if (!cars_[space].present) return Rect();
  const Rect s = settings.SpaceRect(space);
  const int w = s.Width() * 7 / 10;
  const int h = s.Height() * 3 / 4;
  Rect r;
  r.left = s.left + (s.Width() - w) / 2;
  r.top = s.top + (s.Height() - h) / 2;
  if (cars_[space].straddling) {
    // The last space leans left, the others right: towards a neighbour.
    r.left =
        space == AreaSettings::kSpaces - 1 ? s.left - kStraddleReach : s.right + kStraddleReach - w;
  }
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

Rect Scene::PlateRect(int space, const AreaSettings& settings) const {
  const Rect car = CarRect(space, settings);
  if (car.Width() == 0) return car;
  const int w = std::min(240, car.Width() - 20);
  const int h = 68;
  Rect r;
  r.left = car.left + (car.Width() - w) / 2;
  r.right = r.left + w;
  r.bottom = car.bottom - 24;
  r.top = r.bottom - h;
  return r;
}

bool Scene::OnSplitLine(int space, const AreaSettings& settings) const {
  if (!cars_[space].present || !settings.SplitLinesEnabled()) return false;
  const Rect car = CarRect(space, settings);
  for (int i = 0; i < 2; ++i) {
    const SplitLine l = settings.Line(i);
    const int x = (l.x1 + l.x2) / 2;
    const bool rows = std::max(l.y1, l.y2) > car.top && std::min(l.y1, l.y2) < car.bottom;
    if (rows && x > car.left && x < car.right) return true;
  }
  return false;
}

}  // namespace videosvc
