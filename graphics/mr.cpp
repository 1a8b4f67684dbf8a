// The 3D front end.
#include "graphics/mr.h"

#include <cmath>
#include <cstring>

#include "graphics/d3dlayer_local.h"
#include "graphics/light_local.h"
#include "graphics/model_local.h"
#include "graphics/mr_local.h"
#include "graphics/mrfeature_local.h"
#include "graphics/texture_local.h"
#include "graphics/vid_local.h"
#include "useful/log.h"

namespace {

// Keeps the camera, projection, viewport and background in the single record mr and hands them on
// to the device layer. mrBegin comes first, then mrModeSet, which begins the device and makes
// mr_ok true, as many of the other calls assert. Frames run between mrBeginFrame and mrEndFrame;
// mrModeUnset and then mrEnd close down. A mode switch goes through mrModeSwitchBefore and
// mrModeSwitchAfter instead, which end the device and begin it again while the renderer stays
// active.
struct MrState {
  bool mr_active = false;
  uint8_t ok = 0;
  Point3D camera_origin{0, 0, 0};
  Point3D camera_forward{0, 0, 1};
  float view[16];
  float proj[16];
  float near_clip = 1.0f, far_clip = 1000.0f, angle = 1.2217305f;
  MrViewport vp{};
  uint32_t background = 0;
} mr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Point3D Normalize(Point3D v, const char* file, int line) {
  float len = VectorLength(&v);
  // Written as a negation so that a NaN length fails the test as well as 0. The file and line are
  // the caller's.
  if (!(len > 0.0f)) LogAssertMsg(false, "VectorNormalize: vector is zero-length (%s:%d)", file, line);
  return Point3D{v.x / len, v.y / len, v.z / len};
}

// The order matters: rsApplyDefaults clears the current record, so rsSetState has to follow it,
// and rsDefaults must have filled the record by then. Only the copy in mr.view is reset here; no
// view matrix is sent.
void DefaultsAfterDevice() {
  memcpy(mr.view, kIdentity, sizeof mr.view);
  rsDefaults(&mr_render_state);
  rsApplyDefaults();
  rsSetState(&mr_render_state);
}

}  // namespace

void mrBegin() {
  ASSERT(mr.mr_active == false);
  dxBegin();
  mr.ok = 0;
  mr.mr_active = true;
}

void mrEnd() {
  ASSERT(mr.mr_active == true);
  dxEnd();
  mr.ok = 0;
  mr.mr_active = false;
}

bool mr_ok() { return mr.ok == 1; }

// Does nothing unless mrBegin has run, like the other mode hooks, so a mode change with the
// renderer off passes it by.
void mrModeSet() {
  if (!mr.mr_active) return;
  ASSERT(sizeof(mrDriverCaps) == sizeof(dx_driver_info));
  if (dxDeviceBegin(&mr_driver_caps)) textureBegin(128, 1, 2000000);
  xfResetAll();
  lightBegin();
  mrModelBegin();
  featureStackReset();
  DefaultsAfterDevice();
  // Has to be set before the next two calls, which assert mr_ok.
  mr.ok = 1;
  mrSetViewport(0, 0, vid_screen_wid, vid_screen_hit, false);
  mrSetClip(1.0f, 1000.0f, 1.2217305f);
}

void mrModeUnset() {
  if (!mr.mr_active) return;
  ASSERT(mr_ok());
  featureStackCheckEmpty();
  mrModelEnd();
  lightEnd();
  textureEnd();
  dxDeviceEnd();
}

void mrModeSwitchBefore() {
  if (!mr.mr_active) return;
  dxDeviceEnd();
  textureDropVideoAll(true);
}

// Textures are reloaded and lights begun again because they went with the old device. The viewport
// and clip distances go back to their starting values, so a caller with its own must set them
// again.
void mrModeSwitchAfter() {
  if (!mr.mr_active) return;
  dxDeviceBegin(nullptr);
  textureReloadAll(true);
  lightBegin();
  DefaultsAfterDevice();
  mrSetViewport(0, 0, vid_screen_wid, vid_screen_hit, false);
  mrSetClip(1.0f, 1000.0f, 1.2217305f);
}

void mrBeginFrame() {
  ASSERT(mr_ok());
  dxBeginScene();
  // Checked once a frame, so a shortage found while drawing one frame is dealt with at the start
  // of a later one.
  if (textureOutOfSpace()) {
    LogReport("out of texture space, de-rezing!");
    textureDerez();
  }
}

void mrEndFrame() {
  ASSERT(mr_ok());
  textureFrame();
  dxEndScene();
}

void mrGetStats(int* tri_cnt, int* vert_cnt, int* seen_tri_cnt, int* seen_vert_cnt) {
  ASSERT(mr.mr_active == true);
  ASSERT(tri_cnt != NULL);
  ASSERT(vert_cnt != NULL);
  ASSERT(seen_tri_cnt != NULL);
  ASSERT(seen_vert_cnt != NULL);
  dxGetStats(tri_cnt, vert_cnt, seen_tri_cnt, seen_vert_cnt);
}

void mrSetViewport(int x, int y, int width, int height, bool clear_target) {
  ASSERT(mr_ok());
  // The halves are whole numbers, rounded down, and the centre is in screen coordinates: x = 100
  // and width = 641 give half_width 320 and centre_x 420.
  mr.vp = MrViewport{x, y, width, height, width / 2, height / 2, x + width / 2, y + height / 2};
  dxSetViewport(x, y, width, height);
  dxClearViewport(x, y, x + width, y + height, clear_target);
}

void mrSetViewportFill(int x, int y, int width, int height) {
  ASSERT(mr_ok());
  mr.vp = MrViewport{x, y, width, height, width / 2, height / 2, x + width / 2, y + height / 2};
  dxSetViewport(x, y, width, height);
  float x0 = (float)x, y0 = (float)y, x1 = (float)(x + width), y1 = (float)(y + height);
  uint32_t c = mr.background;
  D3DTLVERTEX v[4] = {{x0, y0, 1.0f, mr.far_clip, c, 0, 0, 0},
                      {x1, y0, 1.0f, mr.far_clip, c, 0, 0, 0},
                      {x0, y1, 1.0f, mr.far_clip, c, 0, 0, 0},
                      {x1, y1, 1.0f, mr.far_clip, c, 0, 0, 0}};
  const uint16_t idx[6] = {0, 1, 3, 0, 3, 2};
  // The depth test is turned off for the fill and comes back only if it was on before. rsFlush has
  // to run before the draw, or the device would still have the old setting.
  bool z = mrFeatureIsOn(MR_ZTEST);
  mrFeatureOff(MR_ZTEST);
  dxSetTexture(TEXTURE_NULL);
  rsFlush();
  dxDrawTLIndexed(v, 4, idx, 6);
  if (z) mrFeatureOn(MR_ZTEST);
}

void mrSetBackground(float red, float green, float blue) {
  // Rounds a 0 to 1 colour part to 0 to 255, so 0.5 gives 128. The parts are packed as alpha, red,
  // green, blue from the top byte down, with alpha full.
  auto b = [](float c) { return (uint32_t)(int)(c * 255.0f + 0.5f) & 0xFF; };
  mr.background = 0xFF000000u | b(red) << 16 | b(green) << 8 | b(blue);
  dxSetBackground(red, green, blue);
}

void mrSetClip(float near_clip, float far_clip, float angle) {
  ASSERT(mr_ok());
  ASSERT(far_clip > 0);
  ASSERT(near_clip >= 0);
  ASSERT(far_clip > near_clip);
  mr.near_clip = near_clip;
  mr.far_clip = far_clip;
  mr.angle = angle;
  float s = 2.0f * (float)std::tan((double)(angle / 2.0f));
  memset(mr.proj, 0, sizeof mr.proj);
  mr.proj[0] = s;
  mr.proj[5] = s;
  // With proj[11] = 1 the divisor is the view depth, so depth maps to 0 at near_clip and 1 at
  // far_clip. For 1 and 1000, proj[10] is about 1.001 and proj[14] about -1.001, which cancel at
  // depth 1.
  mr.proj[10] = far_clip / (far_clip - near_clip);
  mr.proj[11] = 1.0f;
  mr.proj[14] = -far_clip * near_clip / (far_clip - near_clip);
  mr.proj[15] = 0.0f;
  xfSetProjection(mr.proj);
}

void mrSetMirror(bool on) {
  ASSERT(mr_ok());
  // Taking the absolute value first makes repeated calls harmless. mrSetClip rebuilds proj[0]
  // without the mirror sign, so call this after it. The flip also reverses triangle winding on
  // screen, which is why MR_MIRROR changes along with it.
  mr.proj[0] = on ? -std::fabs(mr.proj[0]) : std::fabs(mr.proj[0]);
  xfSetProjection(mr.proj);
  if (on)
    mrFeatureOn(MR_MIRROR);
  else
    mrFeatureOff(MR_MIRROR);
}

void mrSetCamera(const Place* p) {
  ASSERT(mr_ok());
  Place new_place = *p;
  mr.camera_origin = new_place.origin;
  mr.camera_forward = Point3D{new_place.m[6], new_place.m[7], new_place.m[8]};
  lightSetCamera(&mr.camera_origin, &mr.camera_forward);
  ASSERT(new_place.origin.x < MAX_LEGAL && new_place.origin.x > -MAX_LEGAL);
  ASSERT(new_place.origin.y < MAX_LEGAL && new_place.origin.y > -MAX_LEGAL);
  ASSERT(new_place.origin.z < MAX_LEGAL && new_place.origin.z > -MAX_LEGAL);
  const float* m = new_place.m;
  const Point3D& o = new_place.origin;
  float* v = mr.view;
  // The axes in m (right, up, forward) become columns, and the last row is minus the origin
  // measured along each axis. This inverts the place only if the axes are unit length and at right
  // angles. An unturned camera at z = -10 gets v[14] = 10, so the world origin lies 10 ahead.
  v[0] = m[0], v[1] = m[3], v[2] = m[6], v[3] = 0.0f;
  v[4] = m[1], v[5] = m[4], v[6] = m[7], v[7] = 0.0f;
  v[8] = m[2], v[9] = m[5], v[10] = m[8], v[11] = 0.0f;
  v[12] = -(m[0] * o.x + m[1] * o.y + m[2] * o.z);
  v[13] = -(m[3] * o.x + m[4] * o.y + m[5] * o.z);
  v[14] = -(m[6] * o.x + m[7] * o.y + m[8] * o.z);
  v[15] = 1.0f;
  xfSetView(mr.view);
}

void mrLookAt(const Point3D* from, const Point3D* to) {
  ASSERT(mr_ok());
  Place p;
  p.origin = *from;
  Point3D f = Normalize(Point3D{to->x - from->x, to->y - from->y, to->z - from->z}, __FILE__, __LINE__);
  // This is world up crossed with forward, so the camera never rolls. Looking straight up or down
  // makes it zero-length and trips the assert in Normalize, as `from` equal to `to` does one line
  // earlier.
  Point3D r = Normalize(Point3D{f.z, 0.0f, -f.x}, __FILE__, __LINE__);
  Point3D u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  p.m[0] = r.x, p.m[1] = r.y, p.m[2] = r.z;
  p.m[3] = u.x, p.m[4] = u.y, p.m[5] = u.z;
  p.m[6] = f.x, p.m[7] = f.y, p.m[8] = f.z;
  mrSetCamera(&p);
}

// Points at the live state: the value changes with the next mrSetCamera, and writing through it
// would not move the view matrix.
Point3D* mrGetCameraPos() { return &mr.camera_origin; }

void mrGetViewTranslation(Point3D* out) {
  out->x = mr.view[12];
  out->y = mr.view[13];
  out->z = mr.view[14];
}

float mrDistance(const Point3D* p) {
  ASSERT(mr_ok());
  return std::sqrt(mrDistanceSqr(p));
}

// Cheaper than mrDistance where distances are only compared, since it needs no square root.
float mrDistanceSqr(const Point3D* p) {
  ASSERT(mr_ok());
  float dx = p->x - mr.camera_origin.x, dy = p->y - mr.camera_origin.y, dz = p->z - mr.camera_origin.z;
  return dx * dx + dy * dy + dz * dz;
}

bool mrInFront(const Point3D* p) {
  ASSERT(mr_ok());
  const Point3D& o = mr.camera_origin;
  const Point3D& f = mr.camera_forward;
  // Lets through points up to 0.1 behind the camera, given a unit forward axis.
  return (p->x - o.x) * f.x + (p->y - o.y) * f.y + (p->z - o.z) * f.z >= -0.1f;
}

bool mrInDepthRange(const Point3D* c, float radius) {
  ASSERT(mr_ok());
  const Point3D& o = mr.camera_origin;
  const Point3D& f = mr.camera_forward;
  float d = (c->x - o.x) * f.x + (c->y - o.y) * f.y + (c->z - o.z) * f.z;
  // Keeps a sphere if any part of it may lie between the camera's plane and the far distance;
  // near_clip plays no part. With radius 2 and far 1000, d may run from -2 to just under 1002.
  return -radius <= d && d < mr.far_clip + radius;
}

// Takes a world point, so the world transform is set to identity and stays so afterwards; set it
// again before drawing anything placed.
bool mrProject(const Point3D* p, Point3D* out) {
  ASSERT(mr_ok());
  Place id;
  MatrixIdentity(&id);
  id.origin = Point3D{0, 0, 0};
  mrSetWorld(&id);
  return dxProject(p, out, true);
}

bool mrProjectPlaced(const Point3D* p, Point3D* out, const Place* place, bool clip) {
  ASSERT(mr_ok());
  mrSetWorld(place);
  return dxProject(p, out, clip);
}

// With an identity world transform, the vertices of the primitives that follow are taken as world
// coordinates.
void mrPrimBegin(TextureId texture) {
  ASSERT(mr_ok());
  Place id;
  MatrixIdentity(&id);
  id.origin = Point3D{0, 0, 0};
  mrSetWorld(&id);
  dxSetTexture(texture);
}

void mrPrimTriangle(const D3DLVERTEX* vertices) {
  ASSERT(mr_ok());
  dxDrawTriangle(vertices);
}

void mrPrimIndexed(const D3DLVERTEX* vertices, int vertex_count, const uint16_t* indices, int index_count) {
  ASSERT(mr_ok());
  dxDrawIndexed(vertices, vertex_count, indices, index_count);
}

void mrPrimList(const D3DLVERTEX* vertices, int count) {
  ASSERT(mr_ok());
  dxDrawList(vertices, count);
}

void mrPrimTexture(TextureId texture) {
  ASSERT(mr_ok());
  dxSetTexture(texture);
}

void mrPrimEnd() { ASSERT(mr_ok()); }

const MrViewport& mrGetViewport() { return mr.vp; }
const float* mrGetProjection() { return mr.proj; }
const float* mrGetView() { return mr.view; }
uint32_t mrGetBackground() { return mr.background; }
float mrGetFarClip() { return mr.far_clip; }
