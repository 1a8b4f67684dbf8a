// The dashboard drawn at a known state on the headless 640 x 480 screen: the
// band over the picture, the tachometer's needle, and the dirty areas a
// change of position or of focus car leaves for the copy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "graphics/vid.h"
#include "physics/camera.h"
#include "physics/carmgr.h"
#include "race/dash.h"
#include "race/dash_local.h"
#include "race/ghost.h"
#include "race/racelists.h"
#include "useful/file.h"
#include "useful/lang.h"

namespace {

int g_focus = 0;
int Focus() { return g_focus; }
int Player() { return 0; }
int Race() { return EV_RACE; }
int Chase() { return CAMERA_NEAR_CHASE; }
const DashWorld kWorld = {Focus, Player, Race, Chase};

class Dash : public gtest_render::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ResourceFreeAll();
    ResourceEnd();
    ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
    ASSERT_TRUE(ResourceBegin(".", kernel_->root().c_str()));
    ResourceSetLoad("common.res");
    ResourceSetLoad("race.res");
    DashSetWorld(&kWorld);
    CarMgrBegin();
    for (int i = 0; i < 2; i++) {
      memset(msg_[i], 0, sizeof msg_[i]);
      float rpm = 4000, speed = 30;
      int32_t gear = 3;
      memcpy(msg_[i] + 52, &rpm, 4);
      memcpy(msg_[i] + 72, &gear, 4);
      memcpy(msg_[i] + 96, &speed, 4);
      CarMgrRegisterCar(i, msg_[i], i == 0 ? "Alex" : "Blake", "zorvo", i == 0 ? PLAYER_CAR : AI_CAR);
      status_[i] = CarStatus{};
      status_[i].lap = 2;
      status_[i].position = i + 1;
      status_[i].lap_time = 12.5f;
      status_[i].last_lap = -0.1f;
      CarMgrUpdateCar(i, &status_[i]);
    }
    g_focus = 0;
    DashBegin();
  }
  void TearDown() override {
    DashEnd();
    CarMgrEnd();
    DashSetWorld(nullptr);
    ResourceFreeAll();
    Render::TearDown();
  }
  // One frame into the next page of the flip chain (the page just drawn
  // stays the back buffer until the next frame, for the pixel checks).
  void Frame() {
    if (frames_++) gxFlip();
    DashPreDraw();
    mask_ = DashDirtyMask();
    Canvas page;
    ASSERT_TRUE(gxLockPage(&page));
    Canvas* old = gxSetPage(&page);
    DashOverlay(&page);
    copied_ = DashCopiedMask();
    gxSetPage(old);
    gxUnlockPage();
  }
  unsigned char msg_[2][400];
  CarStatus status_[2];
  int mask_ = 0, copied_ = 0, frames_ = 0;
};

TEST_F(Dash, BandNeedleAndDirtyAreas) {
  Frame();
  EXPECT_EQ(mask_, 0xFFFF);  // the first frame draws the whole band
  // The band's panel is drawn across the top, not left black.
  EXPECT_NE(Rgb(5, 30), 0u);
  EXPECT_NE(Rgb(630, 5), 0u);
  // The needle at 4000: red most of the way from the pivot to the tip.
  int tx, ty;
  DashNeedleTip(4000, 480, &tx, &ty);
  int px = 80 + (int)std::lround((tx - 80) * 0.6f), py = 400 + (int)std::lround((ty - 400) * 0.6f);
  uint32_t c = Rgb(px, py);
  EXPECT_GT(c >> 16 & 0xFF, 0x80u) << std::hex << c;  // red
  EXPECT_LT(c >> 8 & 0xFF, 0x40u) << std::hex << c;   // little green
  // Nothing changed: only the three areas restored every frame.
  Frame();
  EXPECT_EQ(mask_, 0);
  // A new position: that field alone.
  status_[0].position = 2;
  CarMgrUpdateCar(0, &status_[0]);
  Frame();
  EXPECT_EQ(mask_, 0x8);
  // A new focus car redraws the whole band.
  g_focus = 1;
  Frame();
  EXPECT_EQ(mask_, 0xFFFF);
}

// Each change reaches every page of the flip chain: the whole band goes into
// as many consecutive pages as the chain holds, a changed field likewise, and
// only then do the copies shrink to the areas restored every frame.
TEST_F(Dash, ChangesReachEveryPage) {
  int pages = VidNumBuffers();
  ASSERT_GE(pages, 2);
  for (int i = 0; i < pages; i++) {
    Frame();
    EXPECT_EQ(copied_ & 0xFFFF, 0xFFFF) << "page " << i;
  }
  Frame();
  EXPECT_EQ(copied_, 0);
  status_[0].position = 2;
  CarMgrUpdateCar(0, &status_[0]);
  for (int i = 0; i < pages; i++) {
    Frame();
    EXPECT_EQ(copied_, 0x8) << "page " << i;
  }
  Frame();
  EXPECT_EQ(copied_, 0);
  // Every page shows the same band.
  std::vector<uint32_t> first;
  for (int i = 0; i < pages; i++) {
    Frame();
    std::vector<uint32_t> band;
    for (int y = 0; y < 64; y += 3)
      for (int x = 0; x < 640; x += 3) band.push_back(Rgb(x, y));
    if (i == 0)
      first = band;
    else
      EXPECT_EQ(band, first) << "page " << i;
  }
}

// At every video mode the band spans the screen's width (its height in
// proportion) and the tachometer is drawn in the lower left.
TEST_F(Dash, BandAndTachometerAtEveryMode) {
  const struct {
    int mode, w, h;
  } modes[] = {{VIDEO_512x384x16, 512, 384},
               {VIDEO_640x480x16, 640, 480},
               {VIDEO_800x600x16, 800, 600},
               {VIDEO_1024x768x16, 1024, 768}};
  for (const auto& m : modes) {
    if (!VidModeSupported(m.mode)) continue;
    gxSwitchMode(m.mode);
    ASSERT_EQ(gx_screen_wid, m.w);
    DashForceRedraw();
    for (int i = 0; i < 3; i++) Frame();
    int band_h = 64 * m.w / 640;
    // The panel reaches both ends of the top rows and its last row.
    for (int x : {4, m.w / 2, m.w - 4}) EXPECT_NE(Rgb(x, 5), 0u) << m.w << " x " << x;
    EXPECT_NE(Rgb(m.w - 4, band_h - 2), 0u) << m.w;
    int tx, ty;
    DashNeedleTip(4000, m.h, &tx, &ty);
    int px = 80 + (int)std::lround((tx - 80) * 0.6f), py = m.h - 80 + (int)std::lround((ty - (m.h - 80)) * 0.6f);
    uint32_t c = Rgb(px, py);
    EXPECT_GT(c >> 16 & 0xFF, 0x80u) << m.w << " " << std::hex << c;
    EXPECT_LT(c >> 8 & 0xFF, 0x40u) << m.w << " " << std::hex << c;
  }
}

// At 512 pixels across the band is shrunk so that every stroke of its texts
// stays: each bright pixel of a letter at 640 keeps a share of its contrast
// in the pixels it falls on at 512 (dropping whole rows and columns of
// pixels would leave some strokes out, "E" reading as a three-bar sign).
TEST_F(Dash, SmallerModeKeepsEveryStrokeOfTheBandsTexts) {
  if (!VidModeSupported(VIDEO_512x384x16)) GTEST_SKIP() << "no 512 mode";
  auto luma = [](uint32_t c) { return (int)((c >> 16 & 0xFF) * 3 + (c >> 8 & 0xFF) * 6 + (c & 0xFF)) / 10; };
  for (int i = 0; i < 3; i++) Frame();
  std::vector<int> big(640 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 640; x++) big[(size_t)(y * 640 + x)] = luma(Rgb(x, y));
  gxSwitchMode(VIDEO_512x384x16);
  ASSERT_EQ(gx_screen_wid, 512);
  DashForceRedraw();
  for (int i = 0; i < 3; i++) Frame();
  const float k = 512.0f / 640.0f;
  int strokes = 0, lost = 0;
  std::string where;
  for (int y = 2; y < 62; y++)
    for (int x = 2; x < 638; x++) {
      int ink = big[(size_t)(y * 640 + x)];
      int ground = 255;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) ground = std::min(ground, big[(size_t)((y + dy) * 640 + x + dx)]);
      if (ink < 170 || ink - ground < 100) continue;  // not a letter's bright stroke
      strokes++;
      // The small pixels the big one overlaps.
      int best = 0;
      for (int sy = (int)(y * k); sy <= (int)((y + 1) * k - 0.001f); sy++)
        for (int sx = (int)(x * k); sx <= (int)((x + 1) * k - 0.001f); sx++) best = std::max(best, luma(Rgb(sx, sy)));
      if (best - ground < (ink - ground) / 4) {
        if (lost++ < 5) where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  EXPECT_GT(strokes, 50) << "no texts found in the band";
  EXPECT_EQ(lost, 0) << lost << " of " << strokes << " bright pixels of the texts are lost at 512, at" << where;
}

// The position counter counts the cars of the race: a ghost car that is
// left out of the race is registered with the car manager but not counted,
// so eight cars and an excluded ghost read as eight cars do.
TEST_F(Dash, PositionCountLeavesOutAnExcludedGhost) {
  RaceListsBegin();
  unsigned char more[7][400] = {};
  auto position_field = [&]() {
    DashForceRedraw();
    Frame();
    const DashArea& a = DashDirtyAreas()[3];
    std::vector<uint32_t> px;
    for (int y = a.y1; y <= a.y2; y++)
      for (int x = a.x1; x <= a.x2; x++) px.push_back(Rgb(x, y));
    return px;
  };
  for (int i = 2; i < 8; i++) {
    memcpy(more[i - 2], msg_[1], sizeof more[0]);
    CarMgrRegisterCar(i, more[i - 2], "Robot", "zorvo", AI_CAR);
  }
  ASSERT_EQ(CarMgrGetCount(), 8);
  std::vector<uint32_t> eight = position_field();

  // A race of the same eight cars with a ghost that takes no place.
  WorldData w;
  snprintf(w.trackname, sizeof w.trackname, "dundas");
  w.game_opts.realism = 1;
  w.game_opts.gc_type = GC_NORMAL;
  w.game_opts.field = 1;
  w.carlist.num_cars = 8;
  for (int i = 0; i < 8; i++) {
    w.car(i).type = i == 0 ? PLAYER_CAR : AI_CAR;
    snprintf(w.car(i).car_name, sizeof w.car(i).car_name, "zorvo");
  }
  FileMakeDir(ResourceUserFolder());
  GhostBegin(&w);
  ASSERT_EQ(w.num_cars(), 9);
  ASSERT_TRUE(GhostExcludedFromRace());
  memcpy(more[6], msg_[1], sizeof more[0]);
  CarMgrRegisterCar(8, more[6], "Ghost", "zorvo", GHOST_CAR);
  ASSERT_EQ(CarMgrGetCount(), 9);
  EXPECT_EQ(position_field(), eight) << "the excluded ghost was counted";
  GhostEnd(&w);

  // Nine cars racing: a count that differs on screen.
  EXPECT_NE(position_field(), eight);
  RaceListsEnd();
}

// Each field of the band shows every text after every other (the digits 0 to
// 9, the widest numbers) in consecutive frames; each presented page then
// reads, over the field and around it, as a clean draw of the same text does.
// The sequence starts from a band drawn whole with the field empty or short,
// as a race starts.
TEST_F(Dash, FieldsRedrawCleanlyAfterEveryOtherText) {
  float kmh = units_info ? units_info->speed.factor : 2.2369363f;
  auto same_digits = [](int d, int n) {
    int v = 0;
    for (int i = 0; i < n; i++) v = v * 10 + d;
    return v;
  };
  auto lap_time = [](int m, int d) { return (float)(m * 60 + d * 11) + (float)d * 0.111f + 0.001f; };
  struct Field {
    const char* what;
    int x1, y1, x2, y2;  // compared, in band coordinates
    std::vector<std::function<void()>> texts;
    std::function<void()> empty;
  };
  std::vector<Field> fields;
  auto status = [this](auto f) {
    return [this, f]() {
      f(status_[0]);
      CarMgrUpdateCar(0, &status_[0]);
    };
  };
  {
    Field f{"speed", 500, 28, 559, 58, {}, nullptr};
    auto speed = [this, kmh](int v) {
      return [this, kmh, v]() {
        float ms = ((float)v + 0.5f) / kmh;
        memcpy(msg_[0] + 96, &ms, 4);
      };
    };
    for (int n = 1; n <= 3; n++)
      for (int d = n > 1 ? 1 : 0; d <= 9; d++) f.texts.push_back(speed(same_digits(d, n)));
    f.empty = speed(0);
    fields.push_back(f);
  }
  {
    Field f{"lap time", 338, 22, 460, 44, {}, nullptr};
    for (int d = 0; d <= 9; d++) f.texts.push_back(status([=](CarStatus& c) { c.lap_time = lap_time(d, d); }));
    for (int d = 1; d <= 5; d++) f.texts.push_back(status([=](CarStatus& c) { c.lap_time = lap_time(11 * d, d); }));
    f.empty = status([](CarStatus& c) { c.lap_time = 0; });
    fields.push_back(f);
  }
  {
    Field f{"lap", 286, 6, 345, 28, {}, nullptr};
    for (int d = 1; d <= 9; d++) f.texts.push_back(status([=](CarStatus& c) { c.lap = d; }));
    for (int d = 1; d <= 9; d++) f.texts.push_back(status([=](CarStatus& c) { c.lap = 11 * d; }));
    f.empty = status([](CarStatus& c) { c.lap = 1; });
    fields.push_back(f);
  }
  {
    // The car ahead, named; no gap at the start.
    Field f{"gap ahead", 30, 14, 215, 32, {}, nullptr};
    auto gap = [&](float g) {
      return status([=](CarStatus& c) {
        c.position = 2;
        c.car_ahead = 1;
        c.gap_ahead = g;
      });
    };
    for (int d = 0; d <= 9; d++) f.texts.push_back(gap((float)d + (float)d * 0.1f + 0.06f));
    for (int d = 1; d <= 9; d++) f.texts.push_back(gap((float)(11 * d) + (float)d * 0.1f + 0.01f));
    f.texts.push_back(gap(888.8f));
    f.empty = gap(0.0f);
    fields.push_back(f);
  }
  for (int last = 0; last < 2; last++) {
    Field f{last ? "last lap" : "best lap", last ? 338 : 215, 40, last ? 470 : 338, 60, {}, nullptr};
    auto value = [=](float v) {
      return status([=](CarStatus& c) {
        c.position = 1;
        (last ? c.last_lap : c.best_lap) = v;
      });
    };
    for (int d = 1; d <= 9; d++) f.texts.push_back(value(lap_time(d, d)));
    for (int d = 1; d <= 5; d++) f.texts.push_back(value(lap_time(11 * d, d)));
    f.empty = value(-0.1f);
    fields.push_back(f);
  }
  auto grab = [this](const Field& f) {
    std::vector<uint32_t> px;
    for (int y = f.y1; y < f.y2; y++)
      for (int x = f.x1; x < f.x2; x++) px.push_back(Rgb(x, y));
    return px;
  };
  auto first_difference = [&](const Field& f, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int w = f.x2 - f.x1;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) return std::to_string(f.x1 + (int)i % w) + "," + std::to_string(f.y1 + (int)i / w);
    return std::string();
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.what);
    int n = (int)f.texts.size();
    std::vector<std::vector<uint32_t>> clean((size_t)n);
    for (int i = 0; i < n; i++) {
      f.texts[(size_t)i]();
      DashForceRedraw();
      Frame();
      clean[(size_t)i] = grab(f);
    }
    f.empty();
    DashForceRedraw();
    Frame();
    int faults = 0;
    for (int i = 0; i < n && faults < 3; i++)
      for (int j = 0; j < n && faults < 3; j++)
        for (int k : {i, j}) {
          f.texts[(size_t)k]();
          Frame();
          std::string at = first_difference(f, grab(f), clean[(size_t)k]);
          if (!at.empty()) {
            ADD_FAILURE() << "text " << k << " after text " << i << " differs from its clean draw at " << at;
            faults++;
          }
        }
    f.texts[0]();
    status_[0] = CarStatus{};
    status_[0].lap = 2;
    status_[0].position = 1;
    status_[0].lap_time = 12.5f;
    status_[0].last_lap = -0.1f;
    CarMgrUpdateCar(0, &status_[0]);
  }
}

// The best and last lap row is drawn inside the centre panel: its areas,
// which cover its ink, end above the panel's lower border (the first light
// row under the lap time in the clean band).
TEST_F(Dash, BestAndLastRowInsideThePanel) {
  Frame();
  int border = -1;
  for (int y = 40; y < 64 && border < 0; y++) {
    uint32_t c = Rgb(300, y);
    if ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 3 * 0x40) border = y;
  }
  ASSERT_GT(border, 40);
  status_[0].best_lap = 83.45f;
  status_[0].last_lap = 84.56f;
  CarMgrUpdateCar(0, &status_[0]);
  Frame();
  for (int i : {4, 8}) {
    const DashArea& a = DashDirtyAreas()[i];
    EXPECT_LE(a.y2, border) << "area " << i;
    int lit = 0;
    for (int y = a.y1; y < a.y2; y++)
      for (int x = a.x1; x < a.x2; x++) lit += (Rgb(x, y) >> 16 & 0xFF) > 0xC0;
    EXPECT_GT(lit, 10) << "area " << i << ": nothing drawn";
  }
}

TEST(DashFields, SpeedAndNeedle) {
  char buf[8];
  const struct {
    float v;
    const char* text;
  } cases[] = {{0, "0"}, {99.9f, "99"}, {999.5f, "999"}, {12345, "999"}, {-3, "0"}};
  for (const auto& c : cases) {
    DashSpeedText(c.v, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.v;
  }
  // Engine speeds below 500 point as 500 does; more turns the tip clockwise
  // on the screen, from the lower left round the top.
  int x0, y0, x1, y1, x2, y2;
  DashNeedleTip(0, 480, &x0, &y0);
  DashNeedleTip(500, 480, &x1, &y1);
  EXPECT_EQ(x0, x1);
  EXPECT_EQ(y0, y1);
  DashNeedleTip(4000, 480, &x2, &y2);
  EXPECT_LT(x1, 80);
  EXPECT_GT(y1, 400);
  EXPECT_LT(y2, 400);
}

}  // namespace
