// The view of a race.
#include "race/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/graf.h"
#include "race/sky.h"
#include "race/trackload.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/timer.h"

namespace {

// Keeps the renderer's settings for a race in one ViewState and applies them at the right moments.
// ViewBegin reads the options, takes the background colour from the sky texture and builds the
// sky, so the track must have begun first to supply the sky heights. ViewDrawScene then draws the
// sky and the track for a frame, and the mirror calls swap in their own projection and put the
// race's back. ViewEnd frees the sky and restores the default background.
constexpr int SKY_PIXEL = 129;

struct ViewState {
  bool begun = false;
  ViewSettings s;
  bool sky_on = true, fog = false, lighting = false, filtering = false;
  float sky_r = 0, sky_g = 0, sky_b = 0;
  std::unique_ptr<SkyModel> sky;
  Place sky_place{};
  bool in_mirror = false;
  // What was on when the mirror began, so that ViewMirrorEnd turns back on just that.
  bool mirror_lighting = false, mirror_filtering = false;
  int frames = 0;
  uint32_t start_ms = 0;
};

ViewState& V() {
  static ViewState v;
  return v;
}

void Identity(Place* p) {
  MatrixIdentity(p);
  p->origin = Point3D{0.0f, 0.0f, 0.0f};
}

void Feature(int bit, bool on) {
  if (on)
    mrFeatureOn(bit);
  else
    mrFeatureOff(bit);
}

void ReadSkyColour(ViewState& v) {
  // Black is the fallback when the texture is missing or too small.
  v.sky_r = v.sky_g = v.sky_b = 0.0f;
  TextureId id = gxTextureGet("sky1.tex", 0);
  Canvas c;
  if (id < 0 || !gxTextureGrab(id, &c)) {
    LogReport("sky grab failed!?");
    if (id >= 0) gxTextureRelease(id);
    return;
  }
  if (c.wid > 0 && c.hit * c.wid > SKY_PIXEL) {
    // SKY_PIXEL counts pixels row by row: in a texture 64 wide, 129 is row 2, column 1.
    int row = SKY_PIXEL / c.wid, col = SKY_PIXEL % c.wid;
    uint16_t p;
    memcpy(&p, gx_pixel_address(&c, col, row), sizeof p);
    if (!SkyColourOfPixel(p, c.format, &v.sky_r, &v.sky_g, &v.sky_b)) {
      // Undone before the panic so the grab is not left open.
      gxTextureUngrab();
      LogPanic("sky: unusual texture format?");
    }
  }
  gxTextureUngrab();
  gxTextureRelease(id);
}

}  // namespace

ViewSettings ViewSettingsFrom(float draw_distance, float detail) {
  // Options outside 0..1 (or not numbers) would give a sky far past the
  // clip or a negative bias: keep them in range.
  auto clamp01 = [](float f) { return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f; };
  ViewSettings s;
  s.detail = clamp01(detail);
  // Option 0 gives 300 m, 0.5 gives 1150 m and 1 gives 2000 m.
  s.draw_distance = clamp01(draw_distance) * 1700.0f + 300.0f;
  s.lod_multiplier = 2.0f - s.detail;
  // More detail means a smaller bias: 0.6 gives 1. The limits are strict, so exactly 0.75 also
  // gives 1.
  s.car_detail_bias = s.detail > 0.75f ? 0 : s.detail > 0.5f ? 1 : s.detail > 0.25f ? 2 : 3;
  return s;
}

void ViewApplyVideoMode() {
  // The current mode is the starting value; a mode out of range or not supported falls back to
  // 640x480x16.
  int mode = gx_mode;
  OptGetInt("GX", "video_mode", &mode);
  if (mode < VIDEO_512x384x16 || mode > VIDEO_1024x768x16 || !VidModeSupported(mode)) mode = VIDEO_640x480x16;
  if (mode != gx_mode) gxSwitchMode(mode);
  mrSetClip(1.0f, 1000.0f, VIEW_FIELD_OF_VIEW);
  bool mip = false;
  OptGetBool("GX", "mipmap", &mip);
  mrBeginFrame();
  Feature(MR_MIPMAP, mip);
  mrEndFrame();
}

void ViewRestoreVideoMode() {
  if (gx_mode != VIDEO_640x480x16) gxSwitchMode(VIDEO_640x480x16);
}

void ViewBegin(const GameOptions* o) {
  ViewState& v = V();
  ASSERT(!v.begun);
  TerrainBegin();
  float dd = 0.0f, detail = 0.0f;
  OptGetFloat("GX", "draw_distance", &dd);
  OptGetFloat("GX", "detail_level", &detail);
  // Set anew for each race, because a night race leaves sky_on false.
  v.sky_on = true;
  v.fog = v.lighting = v.filtering = false;
  OptGetBool("GX", "sky_texture", &v.sky_on);
  OptGetBool("GX", "fog", &v.fog);
  OptGetBool("GX", "lighting", &v.lighting);
  OptGetBool("GX", "filtering", &v.filtering);
  v.s = ViewSettingsFrom(dd, detail);

  // Must precede the switch, which uses the colour as the daytime background.
  ReadSkyColour(v);
  switch (o->time_of_day) {
    case GT_MORNING:
    case GT_NOON:
      lightSetNight(false);
      mrSetBackground(v.sky_r, v.sky_g, v.sky_b);
      break;
    case GT_NIGHT:
      lightSetNight(true);
      mrSetBackground(0.0f, 0.0f, 0.0f);
      // At night the textured sky is not drawn, so the black background shows.
      v.sky_on = false;
      break;
    default:
      LogPanic("unknown time of day for racing");
  }
  mrBeginFrame();
  Feature(MR_FOG, v.fog);
  Feature(MR_LIGHTING, v.lighting);
  Feature(MR_FILTER, v.filtering);
  mrEndFrame();
  mrSetClip(1.0f, v.s.draw_distance, VIEW_FIELD_OF_VIEW);
  GrafSetVisibilityLimit(v.s.draw_distance);
  GrafSetLodMultiplier(v.s.lod_multiplier);

  Identity(&v.sky_place);
  // Takes the heights of the track last begun; before TrackBegin these would be the defaults.
  v.sky = std::make_unique<SkyModel>(SKY_STEPS, TrackSkyBottom(), TrackSkyTop());
  v.in_mirror = false;
  v.start_ms = TimerGetMs();
  v.frames = 0;
  v.begun = true;
}

void ViewEnd() {
  ViewState& v = V();
  if (!v.begun) return;
  uint32_t elapsed = TimerGetMs() - v.start_ms;
  // Races of a minute or less are not reported. As an example, 3600 frames in 90000 ms give 40
  // fps.
  if (elapsed > 60000) LogReport("fps: %f", (double)v.frames * 1000.0 / (double)elapsed);
  v.sky.reset();
  TerrainEnd();
  mrBeginFrame();
  lightSetNight(false);
  mrSetBackground(40.0f / 255.0f, 111.0f / 255.0f, 171.0f / 255.0f);
  mrEndFrame();
  v.begun = false;
}

void ViewDrawScene(const Place* camera) {
  ViewState& v = V();
  v.frames++;
  // Only the position follows the camera. The rotation stays identity, so the player can look
  // round the sky but not get nearer to it.
  v.sky_place.origin = camera->origin;
  if (v.sky_on && v.sky) {
    // The wall is 500 m away, so a draw distance of 300 m would clip it; the sky gets a far limit
    // of its own.
    mrSetClip(1.0f, 1000.0f, VIEW_FIELD_OF_VIEW);
    mrModelSetRange(0.0f, 500.0f);
    mrFeaturePush();
    mrFeatureOff(MR_FOG);
    mrFeatureOn(MR_WRAP_U);
    mrFeatureOn(MR_WRAP_V);
    // Drawn first and without depth, the sky hides nothing, and the track paints over it.
    mrFeatureOff(MR_ZTEST);
    mrFeatureOff(MR_ZWRITE);
    mrModelDraw(v.sky->model(), &v.sky_place);
    mrFeaturePop();
  }
  // Replaces the range set for the sky. At 300 m draw distance this is 75 m.
  mrModelSetRange(0.0f, v.s.draw_distance * 0.25f);
  mrSetClip(0.35f, v.s.draw_distance, VIEW_FIELD_OF_VIEW);
  if (TrackIsBegun()) TrackDraw();
}

void ViewMirrorBegin() {
  ViewState& v = V();
  mrSetClip(1.0f, VIEW_MIRROR_FAR, VIEW_MIRROR_FIELD);
  mrSetMirror(true);
  GrafSetVisibilityLimit(VIEW_MIRROR_FAR);
  GrafSetLodMultiplier(4.0f);
  // Read before switching off. Begin and End must alternate: a second Begin would record both
  // features as off, and they would stay off afterwards.
  v.mirror_lighting = mrFeatureIsOn(MR_LIGHTING);
  v.mirror_filtering = mrFeatureIsOn(MR_FILTER);
  if (v.mirror_lighting) mrFeatureOff(MR_LIGHTING);
  if (v.mirror_filtering) mrFeatureOff(MR_FILTER);
  v.in_mirror = true;
}

void ViewMirrorEnd() {
  ViewState& v = V();
  if (v.mirror_lighting) mrFeatureOn(MR_LIGHTING);
  if (v.mirror_filtering) mrFeatureOn(MR_FILTER);
  mrSetMirror(false);
  // Back to the race's own values from v.s, since ViewMirrorBegin overwrote the clip, the
  // visibility limit and the detail multiplier.
  mrSetClip(1.0f, v.s.draw_distance, VIEW_FIELD_OF_VIEW);
  GrafSetVisibilityLimit(v.s.draw_distance);
  GrafSetLodMultiplier(v.s.lod_multiplier);
  v.in_mirror = false;
}

// Draws the track without the sky and does not count as a frame for the frame rate.
void ViewMirrorTrack() {
  if (TrackIsBegun()) TrackDraw();
}

bool ViewInMirror() { return V().in_mirror; }
int ViewCarDetailBias() { return V().s.car_detail_bias; }
float ViewDrawDistance() { return V().s.draw_distance; }
// The same quarter that ViewDrawScene passes to mrModelSetRange; change both together.
float ViewNearRange() { return V().s.draw_distance * 0.25f; }
bool ViewSkyOn() { return V().sky_on; }
