// Developer variables, the LOD view and the blimp camera.
#include "race/devvars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/devvars_local.h"
#include "race/racelists.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "useful/base64.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace {

// Holds the developer settings, the model detail factor and the motion of the free camera in one
// shared DevState. HackBegin fills the settings from the options file, and the Hack getters then
// give neutral values unless the mode is enabled. The LOD keys change the factor and flip renderer
// features, which the overlay reads back. The blimp reads its place from the camera module at each
// step, moves it by the stored velocities and writes it both there and to the shell.
constexpr float ANGLE_EPSILON = 1.1920929e-07f;  // 2^-23

// Scan codes of the keys the blimp reads.
enum {
  K_A = 0x1E,
  K_Z = 0x2C,
  K_Q = 0x10,
  K_PAD7 = 0x47,
  K_PAD8 = 0x48,
  K_PAD9 = 0x49,
  K_PAD4 = 0x4B,
  K_PAD6 = 0x4D,
  K_PAD1 = 0x4F,
  K_PAD2 = 0x50,
  K_PAD3 = 0x51,
  K_PAD0 = 0x52,
  K_PADDOT = 0x53,
};

struct DevState {
  bool enabled = false;
  int hack_car = 0;
  bool show_status = false, horn_ball = false, no_walls = false, pave = false;
  float throttle = 1.0f, grip = 1.0f, gravity = 1.0f;
  int car_index = 0;
  float lod = 1.0f;
  Point3D v{0, 0, 0};  // linear velocity, camera axes
  Point3D w{0, 0, 0};  // pitch, yaw, roll per frame
  bool store_down = false;
};

DevState& D() {
  static DevState d;
  return d;
}

// True without physics services or with multiplayer off. The throttle, grip and gravity factors
// depend on it, so a network game runs with 1.0 for them.
bool NoNet() { return !PhysServicesInstalled() || !PhysGetServices().MultiEnabled(); }

// Writes the default into the options when the key is missing, so the file ends up listing it. For
// a key that exists, the default is stored before the read, so a getter that leaves the value
// alone still yields a defined result.
template <typename T, typename Get, typename Set>
void ReadOrCreate(const char* key, T* value, T def, Get get, Set set) {
  OptItem* item;
  if (!find_item(&item, "GAME", key)) {
    *value = def;
    set("GAME", key, def);
    return;
  }
  *value = def;
  get("GAME", key, value);
}

const uint8_t kLodKeys[] = {0x1A, 0x1B, 0x28, 0x26, 0x21, 0xFF};  // [ ] ' l f

}  // namespace

void HackBegin(bool enabled) {
  DevState& d = D();
  // Must precede HackLoadOptions, which uses this index as the default for car_index.
  d.hack_car = GetCarIndex("zorvo");
  d.enabled = enabled;
  HackLoadOptions();
}

void HackEnd() {}

void HackLoadOptions() {
  DevState& d = D();
  ReadOrCreate("show_car_status_info", &d.show_status, false, OptGetBool, OptSetBool);
  ReadOrCreate("throttle_boost", &d.throttle, 1.0f, OptGetFloat, OptSetFloat);
  ReadOrCreate("grip_boost", &d.grip, 1.0f, OptGetFloat, OptSetFloat);
  ReadOrCreate("gravity_factor", &d.gravity, 1.0f, OptGetFloat, OptSetFloat);
  ReadOrCreate("horn_ball", &d.horn_ball, false, OptGetBool, OptSetBool);
  ReadOrCreate("no_walls", &d.no_walls, false, OptGetBool, OptSetBool);
  ReadOrCreate("pave_the_world", &d.pave, false, OptGetBool, OptSetBool);
  // Set before the option is read, so a disabled mode or an index out of range leaves the default
  // car.
  d.car_index = d.hack_car;
  if (d.enabled) {
    int idx = d.hack_car;
    ReadOrCreate("car_index", &idx, d.hack_car, OptGetInt, OptSetInt);
    // An index outside the car list keeps the default car.
    if (idx >= 0 && idx < GetCarCount()) d.car_index = idx;
  }
}

bool HackShowCarStatusInfo() { return D().enabled && D().show_status; }
// The finite test keeps an infinity or NaN from the options file out of the physics; zero and
// negative numbers still pass.
float HackThrottleBoost() { return D().enabled && NoNet() && std::isfinite(D().throttle) ? D().throttle : 1.0f; }
float HackGripBoost() { return D().enabled && NoNet() && std::isfinite(D().grip) ? D().grip : 1.0f; }
float HackGravityFactor() { return D().enabled && NoNet() && std::isfinite(D().gravity) ? D().gravity : 1.0f; }
bool HackHornBall() { return D().enabled && D().horn_ball; }
bool HackNoWalls() { return D().enabled && D().no_walls; }
bool HackPaveTheWorld() { return D().enabled && D().pave; }
int HackCarIndex() { return D().car_index; }

// ---------------------------------------------------------------- LOD view

float LodFactor() { return D().lod; }
void LodSetFactor(float f) { D().lod = std::clamp(f, 0.2f, 20.0f); }

void LodOverlay(Canvas* page) {
  gxFillRect(1, 1, 230, 34, GX_BLACK);
  char text[40];
  snprintf(text, sizeof text, "LOD Factor:  %4.1f", (double)D().lod);
  gxDebugText(10, 10, text, GX_WHITE);
  gxDebugText(10, 20, "[=down ]=up '=1.0", GX_BLUE);
  gxDebugText(160, 10, "FOG", mrFeatureIsOn(MR_FOG) ? GX_GREEN : GX_DARKGRAY);
  gxDebugText(160, 20, "LIGHT", mrFeatureIsOn(MR_LIGHTING) ? GX_GREEN : GX_DARKGRAY);
}

bool LodKey(KeyCode key) {
  DevState& d = D();
  switch (key) {
    case '\'':
      d.lod = 1.0f;
      break;
    case '[':
      d.lod -= 0.2f;
      break;
    case ']':
      d.lod += 0.2f;
      break;
    case 'f':
      if (mrFeatureIsOn(MR_FOG))
        mrFeatureOff(MR_FOG);
      else
        mrFeatureOn(MR_FOG);
      break;
    case 'l':
      if (mrFeatureIsOn(MR_LIGHTING))
        mrFeatureOff(MR_LIGHTING);
      else
        mrFeatureOn(MR_LIGHTING);
      break;
    default:
      break;
  }
  // One clamp serves both step keys: at 20.0 a further step gives 20.2 and comes back to 20.0.
  d.lod = std::clamp(d.lod, 0.2f, 20.0f);
  return false;
}

const uint8_t* LodKeys() { return kLodKeys; }

// ---------------------------------------------------------------- blimp

void BlimpReset(const Place& place) {
  DevState& d = D();
  d.v = d.w = Point3D{0, 0, 0};
  *ShellBlimpPlace() = place;
  CameraSetBlimp(place);
}

void BlimpUpdate() {
  DevState& d = D();
  Place p = CameraGetBlimp();
  // With the keys released the camera glides to a stop: a speed of 10 becomes 7, then 4.9. The
  // decay is per call, so the glide depends on how often this runs.
  d.v = Point3D{d.v.x * 0.7f, d.v.y * 0.7f, d.v.z * 0.7f};
  d.w = Point3D{d.w.x * 0.7f, d.w.y * 0.7f, d.w.z * 0.7f};
  bool shift = ScanIsDown(SCAN_SHIFT), ctrl = ScanIsDown(SCAN_CTRL);
  float s = 1.0f, r = 0.05f;
  // Both keys together are tested first, since either single-key branch would otherwise take the
  // case.
  if (shift && ctrl)
    s = 0.05f, r = 0.0025f;
  else if (shift)
    s = 10.0f, r = 0.15f;
  else if (ctrl)
    s = 0.25f, r = 0.0125f;
  auto down = [](int k) { return ScanIsDown(k) != 0; };
  float fwd = down(K_A) ? s : down(K_Z) ? -s : 0.0f;
  float right = down(K_PAD3) ? s : down(K_PAD1) ? -s : 0.0f;
  float up = down(K_PADDOT) ? s / 2 : down(K_PAD0) ? -s / 2 : 0.0f;
  float pitch = down(K_PAD8) ? r / 2 : down(K_PAD2) ? -r / 2 : 0.0f;
  float yaw = 0.0f;
  // Turning is halved while the opposite slide key is held: at the normal rate PAD6 alone gives
  // 0.05, with PAD1 0.025.
  if (down(K_PAD6))
    yaw = down(K_PAD1) ? r / 2 : r;
  else if (down(K_PAD4))
    yaw = down(K_PAD3) ? -r / 2 : -r;
  float roll = down(K_PAD7) ? r : down(K_PAD9) ? -r : 0.0f;
  // A held key replaces the whole vector instead of adding to it, so speed cannot build up, and
  // pressing pitch alone also ends a yaw still gliding.
  if (pitch != 0.0f || yaw != 0.0f || roll != 0.0f) d.w = Point3D{pitch, yaw, roll};
  if (fwd != 0.0f || right != 0.0f || up != 0.0f) d.v = Point3D{right, up, fwd};
  const float* m = p.m;
  // The rows of m are the camera's axes, so this turns the camera-relative velocity into a world
  // offset. It uses the orientation from before this step's turn.
  p.origin.x += m[0] * d.v.x + m[3] * d.v.y + m[6] * d.v.z;
  p.origin.y += m[1] * d.v.x + m[4] * d.v.y + m[7] * d.v.z;
  p.origin.z += m[2] * d.v.x + m[5] * d.v.y + m[8] * d.v.z;
  Matrix rz, rx, ry, delta, axes;
  MatrixRotateZ(&rz, d.w.z);
  MatrixRotateX(&rx, d.w.x);
  MatrixRotateY(&ry, d.w.y);
  MatrixMultiply(&delta, &rz, &rx);
  // delta is operand and result at once, so MatrixMultiply has to allow its output to overlap an
  // input. The order roll, pitch, yaw matters because matrix products do not commute.
  MatrixMultiply(&delta, &delta, &ry);
  memcpy(axes.m, p.m, sizeof axes.m);
  Matrix out;
  MatrixMultiply(&out, &delta, &axes);
  memcpy(p.m, out.m, sizeof p.m);
  *ShellBlimpPlace() = p;
  CameraSetBlimp(p);
  bool store = down(K_Q);
  // Acts on the press alone; holding the key down does not store a camera per frame.
  if (store && !d.store_down) PhysTaskStoreTVCamera();
  d.store_down = store;
}

void BlimpLocationOf(const Place& place, float out[6]) {
  out[0] = place.origin.x;
  out[1] = place.origin.y;
  out[2] = place.origin.z;
  Quat q;
  MatrixToQuat(&q, &place);
  // Rounding can push w slightly past 1, where acosf would return NaN.
  float w = std::clamp(q.w, -1.0f, 1.0f);
  float angle = acosf(w);
  float sn = sinf(angle);
  if (std::fabs(sn) > ANGLE_EPSILON) {
    // angle is half the turn and the quaternion's vector part is the axis times its sine, so k
    // scales it to axis times full turn. For 90 degrees about y, angle is 0.785, sn 0.707, k 2.22
    // and out[4] becomes 0.707 * 2.22 = 1.57.
    float k = 2.0f * angle / sn;
    out[3] = q.x * k;
    out[4] = q.y * k;
    out[5] = q.z * k;
  } else {
    out[3] = out[4] = out[5] = 0.0f;
  }
}

bool BlimpLocationText(const Place& place, char* out, int size) {
  float v[6];
  BlimpLocationOf(place, v);
  return Base64Encode(out, (size_t)size, v, sizeof v);
}

void BlimpCopyToClipboard() {
  char text[256];
  // The clipboard is left alone when the text cannot be made.
  bool ok = BlimpLocationText(CameraGetBlimp(), text, sizeof text) && WinSetClipboardText(text);
  LogReport("Copy to clipboard %s", ok ? "succeeds" : "fails");
}
