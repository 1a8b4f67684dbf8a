// The sky: a textured cylinder with a lid around the camera, and the
// background colour read from the sky texture.
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"

constexpr int SKY_STEPS = 16;
constexpr int SKY_MAX_VERT = 200;
constexpr int SKY_MAX_TRI = 200;
constexpr int SKY_MAX_SURF = 50;
constexpr int SKY_MAX_STEPS = 32;
constexpr float SKY_RADIUS = 500.0f;

// The cylinder of `steps` quads of radius 500 m from `bottom` to `top`
// (metres) with a square lid; each quad has its own surface of "sky4.tex",
// "sky3.tex", "sky2.tex", "sky1.tex", "sky4.tex"... The vertices are prelit
// white, so the sky shows its textures as they are.
class SkyModel {
 public:
  SkyModel(int steps, float bottom, float top);
  ~SkyModel();
  SkyModel(const SkyModel&) = delete;
  SkyModel& operator=(const SkyModel&) = delete;
  mrModel* model() const { return model_; }
  const mrModelInfo& info() const { return info_; }

 private:
  mrVertex vert_[SKY_MAX_VERT];
  mrSurface surf_[SKY_MAX_SURF];
  mrTriangle tri_[SKY_MAX_TRI];
  mrModelInfo info_{};
  mrModel* model_ = nullptr;
};

// The background colour of a sky pixel (5:6:5 or 5:5:5 formats), 0..1 each;
// false for another format.
bool SkyColourOfPixel(uint16_t pixel, int format, float* r, float* g, float* b);
