// Paints the scene as the camera would see it into a frame: the ground, the
// three spaces with their names, the split lines, each car with its plate
// drawn legibly, and the on-screen display (time and text).
#ifndef SIM_VIDEOSVC_SCENE_PAINTER_H_
#define SIM_VIDEOSVC_SCENE_PAINTER_H_

#include <time.h>

#include "area_settings.h"
#include "scene.h"
#include "text_renderer.h"
#include "yuv_canvas.h"

namespace videosvc {

class ScenePainter {
 public:
  explicit ScenePainter(TextRenderer* text) : text_(text) {}

  // Paints the whole frame; `now` is the time the display shows.
  void Paint(const Scene& scene, const AreaSettings& settings, time_t now, YuvCanvas* canvas);

 private:
  void PaintGround(YuvCanvas* canvas);
  void PaintSpace(int space, const AreaSettings& settings, YuvCanvas* canvas);
  void PaintCar(int space, const Scene& scene, const AreaSettings& settings, YuvCanvas* canvas);
  void PaintOsd(const AreaSettings& settings, time_t now, YuvCanvas* canvas);

  TextRenderer* text_;
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_SCENE_PAINTER_H_
