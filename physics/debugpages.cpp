// The physics' debug pages of the race.
#include "physics/debugpages.h"

#include <cmath>
#include <cstdio>

#include "graphics/graphics_api.h"
#include "physics/camera.h"
#include "physics/camera_local.h"
#include "physics/carmgr.h"
#include "physics/debugpages_local.h"
#include "physics/phys_vec.h"
#include "physics/phys_vec_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "ui/ui_api.h"
#include "useful/units.h"

using pv::get_f;
using pv::get_i32;

namespace {

// Formats a car's telemetry and the TV camera's place as text and gauges, and draws them on a
// page. PhysicsPageDraw looks the focus car up in the car manager, and the formatting functions
// read its message and status bytes at fixed offsets, so the offsets must change together with the
// records. The collide and walls switches are read from and written to the physics task.
constexpr int kTempStyle = 17;
constexpr float kMph = 2.25f;
constexpr float kFeet = 3.2786884f;
// Longest force drawn: 1.2 times 20 pixels puts the line's end 24 pixels from the centre, just
// outside the circle of radius 20.
constexpr float kMaxForce = 1.2f;

// C (0x2E) and W (0x11).
const uint8_t kPhysicsKeys[] = {0x2E, 0x11, 0xFF};

// Pixels from a float: truncated, with NaN and huge values kept harmless.
int Pix(float v) {
  // Converting NaN or a value too large for int is undefined in C++, hence the tests before the
  // cast.
  if (!std::isfinite(v)) return 0;
  if (v > 10000.0f) return 10000;
  if (v < -10000.0f) return -10000;
  return (int)v;
}

char GearChar(int32_t gear) {
  if (gear > 0) return gear <= 9 ? (char)('0' + gear) : '+';
  return gear < 0 ? 'R' : 'N';
}

// Restores the current page when the draw ends.
struct PageScope {
  Canvas* previous;
  explicit PageScope(Canvas* page) : previous(gxSetPage(page)) {}
  ~PageScope() { gxSetPage(previous); }
};

void DrawGauge(const WheelGauge& g) {
  // The bar rises from the bottom of the circle, so a height of 40 reaches its top. Drawn first,
  // it lies under the circle and the line.
  if (g.bar > 0) gxFillRect(g.x - 10, g.y - g.bar + 20, g.x + 10, g.y + 20, GX_LIGHTRED);
  gxCircle(g.x, g.y, 20, GX_BLACK);
  gxLine(g.x, g.y, g.end_x, g.end_y, g.line);
  if (!UIHasBegun()) return;
  char text[24];
  snprintf(text, sizeof text, "%1.0f", (double)g.temp_f);
  UIDrawText(kTempStyle, g.x, g.y + 5, text, 0);
}

}  // namespace

void PhysicsPageBegin() {}
void PhysicsPageEnd() {}

void PhysicsPageFormat(const unsigned char* m, const unsigned char* status, const Place& cam, PhysicsPageText* out) {
  const int n = PHYSICS_PAGE_LINE_SIZE;
  snprintf(out->line[0], n, "R: %1.0fF  E: %1.0f", (double)DebugPageFahrenheit(get_f(m + 388)),
           (double)DebugPageFahrenheit(get_f(m + 392)));
  snprintf(out->line[1], n, "s: %5.2f t: %5.2f b: %5.2f c: %5.2f", (double)get_f(m + 60), (double)get_f(m + 56),
           (double)get_f(m + 64), (double)get_f(m + 68));
  // With 30 and 40 here the distance is 50, shown as 164 feet.
  float a = get_f(status + 44), b = get_f(status + 48);
  float dist = std::sqrt(a * a + b * b) * kFeet;
  snprintf(out->line[2], n, "%3.0f MPH  V:%3.0f MPH %5.0f RPM (%c) DIST %4.0f'", (double)(get_f(m + 76) * kMph),
           (double)(get_f(m + 96) * kMph), (double)get_f(m + 52), GearChar(get_i32(m + 72)), (double)dist);
  float lat = get_f(m + 88), lon = get_f(m + 92);
  snprintf(out->line[3], n, "LAT %5.2f G  LONG %5.2f G  TOT %5.2f G AERO %5.2f G", (double)lat, (double)lon,
           (double)std::sqrt(lat * lat + lon * lon), (double)get_f(m + 100));
  snprintf(out->line[4], n, "(%6.1f %6.1f %6.1f)", (double)cam.origin.x, (double)cam.origin.y, (double)cam.origin.z);
}

WheelGauge PhysicsPageWheelGauge(const unsigned char* m, int wheel) {
  // The wheel records start at byte 120 and take 56 bytes each, so wheel 3 starts at 288; its
  // gauge sits at the lower right, (345, 265).
  const unsigned char* w = m + 120 + 56 * wheel;
  WheelGauge g{};
  g.x = 295 + 50 * (wheel % 2);
  g.y = 215 + 50 * (wheel / 2);
  g.bar = Pix(get_f(w + 44) * 40.0f);
  float fx = get_f(w + 36), fy = get_f(w + 40);
  if (!std::isfinite(fx) || !std::isfinite(fy)) fx = fy = 0.0f;
  float len = std::sqrt(fx * fx + fy * fy);
  g.line = GX_BLACK;
  // Shortens the force but keeps its direction: (3, 4) has length 5 and becomes (0.72, 0.96),
  // which ends 14 pixels right and 19 up.
  if (len > kMaxForce) {
    fx *= kMaxForce / len;
    fy *= kMaxForce / len;
    g.line = GX_WHITE;
  }
  g.end_x = g.x + Pix(fx * 20.0f);
  g.end_y = g.y - Pix(fy * 20.0f);
  g.temp_f = DebugPageFahrenheit(get_f(w + 48));
  return g;
}

void PhysicsPageDraw(Canvas* page, int focus, const Place* camera) {
  PageScope scope(page);
  bool collide = true, walls = true;
  PhysTaskGetToggles(&collide, &walls);
  // The switches are drawn before the car is looked up, so they show without a car too.
  gxFillRect(1, 1, 230, 34, GX_BLACK);
  gxDebugText(10, 10, "Physics", GX_WHITE);
  gxDebugText(160, 10, "COLLIDE", collide ? GX_LIGHTGREEN : GX_DARKGRAY);
  gxDebugText(160, 20, "WALLS", walls ? GX_LIGHTGREEN : GX_DARKGRAY);
  // CarMgrGetInfo panics on a number out of range, so the number is checked first.
  if (focus < 0 || focus >= CarMgrGetCount() || !CarMgrHasCar(focus)) return;
  const CarMgrInfo* info = CarMgrGetInfo(focus);
  if (!info || !info->car_msg) return;
  Place cam{};
  if (camera) cam = *camera;
  PhysicsPageText text;
  PhysicsPageFormat(info->car_msg, info->car_status, cam, &text);
  static const int kY[PHYSICS_PAGE_LINES] = {100, 120, 140, 150, 160};
  for (int i = 0; i < PHYSICS_PAGE_LINES; i++)
    gxDebugTextCentered(320, kY[i], text.line[i], i < 2 ? GX_LIGHTGREEN : GX_YELLOW);
  for (int i = 0; i < 4; i++) DrawGauge(PhysicsPageWheelGauge(info->car_msg, i));
}

bool PhysicsPageKey(KeyCode key) {
  if (key != 'c' && key != 'w') return false;
  bool collide = true, walls = true;
  // Both switches are read because they are set together below, and only one is flipped.
  PhysTaskGetToggles(&collide, &walls);
  if (key == 'c')
    collide = !collide;
  else
    walls = !walls;
  PhysTaskSetToggles(collide, walls);
  return true;
}

const uint8_t* PhysicsPageKeys() { return kPhysicsKeys; }

void TVCameraPageFormat(const Place& cam, char* row_line, int row_size, char* place_line, int place_size) {
  snprintf(row_line, row_size, "TV Camera: %d/%d", CameraCurrentTV(), CameraTVCount());
  Quat q;
  MatrixToQuat(&q, &cam);
  // Rounding can push w slightly past 1, where acos gives NaN.
  float w = std::fmax(-1.0f, std::fmin(1.0f, q.w));
  float angle = std::acos(w);
  float s = std::sin(angle);
  float r[3] = {0.0f, 0.0f, 0.0f};
  // angle is half the rotation angle, so k turns the vector part into the axis times the full
  // angle in degrees: a quarter turn about y shows 90 in the middle. Near zero rotation the
  // division by s is skipped and zeros are shown.
  if (std::fabs(s) > GEOM_EPSILON) {
    float k = 2.0f * angle / s * kDegreesPerRadian;
    r[0] = q.x * k;
    r[1] = q.y * k;
    r[2] = q.z * k;
  }
  snprintf(place_line, place_size, "(%5.1f, %5.1f, %5.1f)  %3.0f, %3.0f, %3.0f ", (double)cam.origin.x,
           (double)cam.origin.y, (double)cam.origin.z, (double)r[0], (double)r[1], (double)r[2]);
}

void TVCameraPageDraw(Canvas* page, const Place* camera) {
  PageScope scope(page);
  Place cam{};
  pv::identity(cam);
  if (camera) cam = *camera;
  char row[48], place[96];
  TVCameraPageFormat(cam, row, sizeof row, place, sizeof place);
  gxFillRect(10, 10, 380, 60, GX_BLACK);
  gxDebugText(15, 15, row, GX_YELLOW);
  gxDebugText(15, 30, place, GX_WHITE);
}

bool TVCameraPageKey(KeyCode) { return false; }
