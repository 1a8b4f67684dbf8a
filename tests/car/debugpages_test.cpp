// The physics debug pages: their texts and wheel gauges for a known car,
// their keys, and what lands on a page.
#include "physics/debugpages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "car_world.h"
#include "graphics/canvas.h"
#include "graphics/gx.h"
#include "physics/camera.h"
#include "physics/camera_local.h"
#include "physics/car_local.h"
#include "physics/carmgr.h"
#include "physics/debugpages_local.h"
#include "physics/input_local.h"
#include "physics/phys_vec.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "platform/video.h"

using namespace cartest;
using namespace pv;

namespace {

// A car message with every field the Physics page reads set to a round value.
struct Message {
  unsigned char b[CAR_MESSAGE_SIZE] = {};
  Message() {
    put_f(b + 52, 4321.4f);  // rpm
    put_f(b + 56, 0.5f);     // throttle
    put_f(b + 60, -0.25f);   // steer
    put_f(b + 64, 1.0f);     // brake
    put_f(b + 68, 0.75f);    // clutch
    put_i32(b + 72, 3);      // gear
    put_f(b + 76, 20.0f);    // road speed: 45 mph
    put_f(b + 88, 0.3f);     // lateral g
    put_f(b + 92, -0.4f);    // longitudinal g
    put_f(b + 96, 40.0f);    // velocity length: 90 mph
    put_f(b + 100, 0.12f);   // aero g
    put_f(b + 388, 372.0f);  // 212 F
    put_f(b + 392, 322.0f);  // 122 F
  }
  void Wheel(int i, float fx, float fy, float load, float kelvin) {
    unsigned char* w = b + 120 + 56 * i;
    put_f(w + 36, fx);
    put_f(w + 40, fy);
    put_f(w + 44, load);
    put_f(w + 48, kelvin);
  }
};

void Status(float a, float b, unsigned char* out56) {
  memset(out56, 0, 56);
  put_f(out56 + 44, a);
  put_f(out56 + 48, b);
}

Place At(float x, float y, float z) {
  Place p;
  identity(p);
  p.origin = P(x, y, z);
  return p;
}

// A 640 x 480 page of the headless graphics engine, filled with 0x5A bytes
// (inside a world that has the kernel and the resources).
struct Page {
  Canvas c;
  Page() {
    VideoSettings s;
    s.headless = true;
    VideoSetSettings(s);
    gxBegin();
    gxCanvasCreate(&c, 640, 480, GX_565);
    memset(c.bits, 0x5A, (size_t)c.wrap * c.hit);
  }
  ~Page() {
    gxCanvasFree(&c);
    gxEnd();
  }
};

uint16_t Pixel(const Canvas& c, int x, int y) {
  uint16_t v;
  memcpy(&v, gx_pixel_address(&c, x, y), 2);
  return v;
}
uint16_t C565(gxColor c) { return (uint16_t)(c >> 16); }

}  // namespace

TEST(PhysicsPage, TextLinesOfAKnownMessage) {
  Message m;
  unsigned char st[56];
  Status(3.0f, 4.0f, st);  // 5 m: 16 ft
  PhysicsPageText t;
  PhysicsPageFormat(m.b, st, At(1.25f, -2.0f, 1000.0f), &t);
  EXPECT_STREQ(t.line[0], "R: 212F  E: 122");
  EXPECT_STREQ(t.line[1], "s: -0.25 t:  0.50 b:  1.00 c:  0.75");
  EXPECT_STREQ(t.line[2], " 45 MPH  V: 90 MPH  4321 RPM (3) DIST   16'");
  EXPECT_STREQ(t.line[3], "LAT  0.30 G  LONG -0.40 G  TOT  0.50 G AERO  0.12 G");
  EXPECT_STREQ(t.line[4], "(   1.2   -2.0 1000.0)");
}

TEST(PhysicsPage, GearCharacter) {
  struct Case {
    int gear;
    char shown;
  } cases[] = {{-1, 'R'}, {0, 'N'}, {1, '1'}, {6, '6'}};
  for (const Case& c : cases) {
    Message m;
    put_i32(m.b + 72, c.gear);
    unsigned char st[56];
    Status(0, 0, st);
    PhysicsPageText t;
    PhysicsPageFormat(m.b, st, At(0, 0, 0), &t);
    EXPECT_NE(strstr(t.line[2], (std::string("(") + c.shown + ")").c_str()), nullptr) << c.gear << ": " << t.line[2];
  }
}

TEST(PhysicsPage, WheelGauges) {
  struct Case {
    int wheel;
    float fx, fy, load, kelvin;
    int x, y, bar, end_x, end_y;
    gxColor line;
    float temp_f;
  } cases[] = {
      // No load: no bar; a small force is drawn as it is, in black.
      {0, 0.5f, 0.25f, 0.0f, 272.0f, 295, 215, 0, 305, 210, GX_BLACK, 32.0f},
      // A force of length 3 is cut to 1.2 (24 pixels) and drawn white.
      {1, 3.0f, 0.0f, 0.5f, 372.0f, 345, 215, 20, 369, 215, GX_WHITE, 212.0f},
      {2, 0.0f, -3.0f, 1.0f, 300.0f, 295, 265, 40, 295, 289, GX_WHITE, 82.4f},
      // Load truncates (0.99 x 40 = 39.6).
      {3, -1.0f, 0.0f, 0.99f, 300.0f, 345, 265, 39, 325, 265, GX_BLACK, 82.4f},
      // Nonsense from a broken message stays on the gauge.
      {3, NAN, 1.0f, NAN, 300.0f, 345, 265, 0, 345, 265, GX_BLACK, 82.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wheel);
    Message m;
    m.Wheel(c.wheel, c.fx, c.fy, c.load, c.kelvin);
    WheelGauge g = PhysicsPageWheelGauge(m.b, c.wheel);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_EQ(g.bar, c.bar);
    EXPECT_EQ(g.end_x, c.end_x);
    EXPECT_EQ(g.end_y, c.end_y);
    EXPECT_EQ(g.line, c.line);
    EXPECT_NEAR(g.temp_f, c.temp_f, 0.01f);
  }
}

TEST(PhysicsPage, KeysFlipTheCollisionSwitchesAndNothingElse) {
  PhysTaskSetToggles(true, true);
  bool collide, walls;
  for (KeyCode k : {(KeyCode)'C', (KeyCode)'W', (KeyCode)'x', (KeyCode)'1', (KeyCode)(KEY_CODE | 'c'), (KeyCode)0}) {
    EXPECT_FALSE(PhysicsPageKey(k)) << k;
    PhysTaskGetToggles(&collide, &walls);
    EXPECT_TRUE(collide && walls) << k;
  }
  EXPECT_TRUE(PhysicsPageKey('c'));
  PhysTaskGetToggles(&collide, &walls);
  EXPECT_FALSE(collide);
  EXPECT_TRUE(walls);
  EXPECT_TRUE(PhysicsPageKey('w'));
  EXPECT_TRUE(PhysicsPageKey('c'));
  PhysTaskGetToggles(&collide, &walls);
  EXPECT_TRUE(collide);
  EXPECT_FALSE(walls);
  PhysTaskSetToggles(true, true);
  const uint8_t* keys = PhysicsPageKeys();
  EXPECT_EQ(keys[0], 0x2E);
  EXPECT_EQ(keys[1], 0x11);
  EXPECT_EQ(keys[2], 0xFF);
  EXPECT_FALSE(TVCameraPageKey('c'));
}

// A car at rest on flat ground, in neutral on the brakes: the page shows its
// engine, its gear and a load bar on every wheel, drawn where the page puts
// them; the switches follow the keys.
TEST(PhysicsPage, ShowsTheFocusCarAtRest) {
  CarWorld w;
  OptSetBool("CONTROL", "auto_shifting", false);
  CarMgrBegin();
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  DriverSetGear(0);
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(300);
  std::vector<unsigned char> msg(CAR_MESSAGE_SIZE);
  c->WriteMessage(msg.data());
  CarMgrRegisterCar(0, msg.data(), "Ann", "zorvo", PLAYER_CAR);

  PhysicsPageText t;
  PhysicsPageFormat(msg.data(), CarMgrGetInfo(0)->car_status, At(0, 0, 0), &t);
  // The numbers read off the lines are the car's: its engine speed in
  // neutral, and its coolant and block temperatures in Fahrenheit, kelvin
  // less 272, times 1.8, plus 32.
  int mph = -1, v_mph = -1, rpm = -1, radiator = -1, engine = -1;
  char gear = 0;
  ASSERT_EQ(sscanf(t.line[2], "%d MPH V: %d MPH %d RPM (%c)", &mph, &v_mph, &rpm, &gear), 4) << t.line[2];
  EXPECT_EQ(mph, 0);
  EXPECT_EQ(v_mph, 0);
  EXPECT_EQ(gear, 'N');
  EXPECT_GT(c->rpm, 100.0f);  // idling
  EXPECT_NEAR(rpm, c->rpm, 0.5f);
  ASSERT_EQ(sscanf(t.line[0], "R: %dF E: %d", &radiator, &engine), 2) << t.line[0];
  EXPECT_NEAR(radiator, (CarPartsOf(*c).engine.coolant.temperature - 272.0f) * 1.8f + 32.0f, 0.5f);
  EXPECT_NEAR(engine, (CarPartsOf(*c).engine.block.temperature - 272.0f) * 1.8f + 32.0f, 0.5f);
  EXPECT_NE(strstr(t.line[1], "b:  1.00"), nullptr) << t.line[1];

  Page pg;
  Canvas& page = pg.c;
  Place cam = At(12.0f, 3.0f, -7.5f);
  PhysTaskSetToggles(true, true);
  EXPECT_TRUE(PhysicsPageKey('w'));
  Canvas* before = gx_page;
  PhysicsPageDraw(&page, 0, &cam);
  EXPECT_EQ(gx_page, before);  // the current page is given back
  EXPECT_EQ(Pixel(page, 2, 2), C565(GX_BLACK));
  EXPECT_EQ(Pixel(page, 229, 33), C565(GX_BLACK));
  EXPECT_NE(Pixel(page, 230, 34), C565(GX_BLACK));
  // "COLLIDE" in green, "WALLS" in grey: some pixel of each word has the colour.
  auto any = [&](int x1, int y1, int x2, int y2, gxColor col) {
    for (int y = y1; y < y2; y++)
      for (int x = x1; x < x2; x++)
        if (Pixel(page, x, y) == C565(col)) return true;
    return false;
  };
  EXPECT_TRUE(any(160, 10, 216, 18, GX_LIGHTGREEN));
  EXPECT_TRUE(any(160, 20, 200, 28, GX_DARKGRAY));
  EXPECT_FALSE(any(160, 20, 200, 28, GX_LIGHTGREEN));
  EXPECT_TRUE(any(0, 140, 640, 168, GX_YELLOW));
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    WheelGauge g = PhysicsPageWheelGauge(msg.data(), i);
    EXPECT_GT(g.bar, 0);
    // The bottom of the bar is filled; the circle passes 20 pixels left of the centre.
    EXPECT_EQ(Pixel(page, g.x - 9, g.y + 19), C565(GX_LIGHTRED));
    EXPECT_EQ(Pixel(page, g.x - 20, g.y), C565(GX_BLACK));
  }
  PhysTaskSetToggles(true, true);
  CarMgrEnd();
}

TEST(PhysicsPage, UnknownFocusCarShowsOnlyTheSwitches) {
  CarWorld w;
  CarMgrBegin();
  Page pg;
  Canvas& page = pg.c;
  for (int focus : {-1, 0, 7, 99}) PhysicsPageDraw(&page, focus, nullptr);
  for (int y = 35; y < 480; y++)
    for (int x = 0; x < 640; x++) ASSERT_EQ(Pixel(page, x, y), 0x5A5A) << x << "," << y;
  CarMgrEnd();
}

TEST(TVCameraPage, RowCountAndCameraPlace) {
  CameraSetTVCameras(nullptr, 0);
  char row[48], place[96];
  TVCameraPageFormat(At(1.0f, 2.5f, -300.25f), row, sizeof row, place, sizeof place);
  EXPECT_STREQ(row, "TV Camera: 0/0");
  EXPECT_STREQ(place, "(  1.0,   2.5, -300.2)    0,   0,   0 ");

  TVCamera rows[3] = {};
  CameraSetTVCameras(rows, 3);
  // A quarter turn about the vertical axis: a rotation vector of 90 degrees on y.
  Place turned = At(0, 0, 0);
  MatrixRotateY(&turned, 1.5707964f);
  TVCameraPageFormat(turned, row, sizeof row, place, sizeof place);
  EXPECT_STREQ(row, "TV Camera: 0/3");
  int rx = 0, ry = 0, rz = 0;
  ASSERT_EQ(sscanf(strchr(place, ')') + 1, " %d, %d, %d", &rx, &ry, &rz), 3) << place;
  EXPECT_EQ(rx, 0);
  EXPECT_EQ(std::abs(ry), 90);
  EXPECT_EQ(rz, 0);
  // A half turn: sin(angle) is near zero on one side, the vector is 180 long.
  Place half = At(0, 0, 0);
  MatrixRotateY(&half, 3.1415927f);
  TVCameraPageFormat(half, row, sizeof row, place, sizeof place);
  ASSERT_EQ(sscanf(strchr(place, ')') + 1, " %d, %d, %d", &rx, &ry, &rz), 3) << place;
  EXPECT_EQ(std::abs(ry), 180);

  {
    CarWorld w;
    Page pg;
    TVCameraPageDraw(&pg.c, nullptr);
    EXPECT_EQ(Pixel(pg.c, 10, 10), C565(GX_BLACK));
    EXPECT_EQ(Pixel(pg.c, 379, 59), C565(GX_BLACK));
    EXPECT_EQ(Pixel(pg.c, 380, 60), 0x5A5A);
  }
  CameraSetTVCameras(nullptr, 0);
}
