// The garage driven as the player drives it, its setup sets and its sheet.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

#include "frontend/frontend_api.h"
#include "frontend/garage.h"
#include "frontend/garage_local.h"
#include "physics/carfile_local.h"
#include "platform/capture.h"
#include "testutil.h"
#include "ui/widgets.h"
#include "ui_fixture.h"
#include "useful/file.h"
#include "useful/lang.h"
#include "useful/resource.h"

namespace uitest {
namespace {

class GarageTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* f : {"zorvo.car", "kestrel.car"})
      ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
  }
  static std::string Host(const char* path) {
    char host[1024];
    EXPECT_TRUE(FileHostPath(path, host, sizeof host));
    return host;
  }
  static std::string SetPath(const char* track) {
    char p[1024];
    EXPECT_TRUE(SetupSetPath(p, sizeof p, track));
    return Host(p);
  }
  static std::string Shot(const char* name) { return std::string(ZORVO_BUILD_DIR) + "/garage_" + name + ".png"; }
  // The car file of a car, as the garage loads it.
  static CarFile LoadCar(const char* car) {
    ResourceSetLoad((std::string(car) + ".car").c_str());
    CarFile f{};
    EXPECT_TRUE(CarFileLoad(&f, (std::string(car) + ".cf").c_str(), nullptr, 0));
    ResourceSetUnload((std::string(car) + ".car").c_str());
    return f;
  }
  // The car the next race builds from the user setup of car and track.
  static CarData NextRaceCar(const char* car, const char* track) {
    CarSetup s{};
    CarFileLoadSetupValues(&s, car, track);
    CarFile f = LoadCar(car);
    CarData d{};
    CarFileMakeCarData(&d, &s, &f);
    return d;
  }
  // Runs the garage with the frame count from 0.
  bool Garage(const char* car, const char* track, const char* title = nullptr) {
    frame = 0;
    frame_limit = 400;
    return GarageMenu(car, track, nullptr, title);
  }
  static void Arrow(int x, int y) { Click(x + 4, y + 4); }
  static void Escape() { Char(UI_KEY_ESCAPE); }
};

// ---- The screen --------------------------------------------------------------

TEST_F(GarageTest, ASpringChangedInTheGarageReachesTheNextRaceAndMarksTheSetup) {
  CarData before = NextRaceCar("zorvo", "dundas");
  on_frame = [&](int f) {
    if (f == 2) Arrow(257, 192);  // front springs up one step
    if (f == 8) CaptureNextFrame(Shot("chassis").c_str());
    if (f == 10) Escape();
  };
  EXPECT_FALSE(Garage("zorvo", "dundas", "Dundas"));
  CarData after = NextRaceCar("zorvo", "dundas");
  const CarFile f = LoadCar("zorvo");
  EXPECT_NEAR(after.spring[0] - before.spring[0], 0.01f * (f.susp1[0] - f.susp0[0]), 0.05f);
  EXPECT_FLOAT_EQ(after.spring[1], before.spring[1]);
  CarSetup stored{};
  ASSERT_TRUE(CarFileLoadSetup(&stored, "zorvo", "dundas"));
  EXPECT_EQ(stored.name[0], '*') << stored.name;

  // Opened again: the mark is gone from the name and the setup counts as changed.
  bool unsaved = false;
  char name[64] = "";
  on_frame = [&](int f) {
    if (f == 2) {
      unsaved = GarageSetupUnsaved();
      snprintf(name, sizeof name, "%s", GarageGet().setup.name);
    }
    if (f == 4) Char(UI_KEY_ENTER);  // Test
  };
  EXPECT_TRUE(Garage("zorvo", "dundas"));
  EXPECT_TRUE(unsaved);
  EXPECT_NE(name[0], '*');
}

TEST_F(GarageTest, LeavingWithoutChangesKeepsTheSetupUnmarkedAndTestReturnsTrue) {
  on_frame = [&](int f) {
    if (f == 3) Char(UI_KEY_ENTER);
  };
  EXPECT_TRUE(Garage("zorvo", "dundas"));
  CarSetup stored{};
  ASSERT_TRUE(CarFileLoadSetup(&stored, "zorvo", "dundas"));
  EXPECT_NE(stored.name[0], '*');
  // The set and the sheet are written beside it.
  EXPECT_EQ(ztest::ReadFile(SetPath("dundas")).size(), (size_t)SETUP_SET_SIZE);
}

// A damaged setup or setup set is kept beside itself as ".bad" before the
// garage writes the defaults over it; one that cannot be kept is left alone.
TEST_F(GarageTest, DamagedSetupFilesAreKeptBeforeTheGarageWritesOverThem) {
  char csu_game[1024], set_game[1024];
  ASSERT_TRUE(CarFileSetupPath(csu_game, sizeof csu_game, "zorvo", "dundas"));
  ASSERT_TRUE(SetupSetPath(set_game, sizeof set_game, "dundas"));
  const std::string csu = Host(csu_game), set = Host(set_game);
  CarSetup lock{};
  CarFileGenericSetup(&lock);
  lock.wheel_lock = 9.88542e-30f;  // a lock no race takes
  SetupSet slots;
  SetupSetDefaults(&slots, "zorvo", "dundas");
  for (int i = 0; i < SETUP_SET_SLOTS; i++) snprintf(slots.slot[i].name, sizeof slots.slot[i].name, "mine %d", i);
  const std::string good_set((const char*)&slots, sizeof slots);
  SetupSet one_bad = slots;
  one_bad.slot[3].version = 9;
  struct Case {
    const char* what;
    std::string csu, set;  // "" leaves the file out
  } cases[] = {
      {"wheel lock of no race", std::string((const char*)&lock, sizeof lock), ""},
      {"setup cut short", std::string((const char*)&lock, 100), ""},
      {"set cut short", "", good_set.substr(0, 1707)},
      {"one slot of another version", "", std::string((const char*)&one_bad, sizeof one_bad)},
  };
  for (bool keepable : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keepable ? "" : ", no room for the copy"));
      for (const std::string& f : {csu, set, csu + ".bad", set + ".bad"}) std::filesystem::remove_all(f);
      FileMakePath(csu_game);
      if (!c.csu.empty()) ztest::WriteFile(csu, c.csu);
      if (!c.set.empty()) ztest::WriteFile(set, c.set);
      if (!keepable)
        for (const std::string& f : {csu, set}) std::filesystem::create_directories(f + ".bad");
      // A damaged set is said over the garage first.
      std::string told;
      on_frame = [&](int f) {
        if (f < 3 || f % 3) return;
        WidgetWindow* ww = UICurrentWindow();
        if (ww && ww->name && strcmp(ww->name, "dialog") == 0)
          for (int i = 0; i < ww->num_widgets; i++)
            if (auto* t = dynamic_cast<TextWidget*>(ww->widgets[i])) told += std::string(t->GetText()) + "|";
        Escape();
      };
      Garage("zorvo", "dundas");
      for (char& ch : told)
        if (ch == '\n') ch = ' ';
      if (c.set.empty())
        EXPECT_EQ(told, "");
      else
        EXPECT_NE(told.find(keepable ? "kept in the setups folder as dundas.set.bad" : "could not be copied aside"),
                  std::string::npos)
            << told;
      for (const auto& [path, bytes] : {std::pair{csu, c.csu}, std::pair{set, c.set}}) {
        if (bytes.empty()) continue;
        if (keepable) {
          EXPECT_EQ(ztest::ReadFile(path + ".bad"), bytes) << path;
          EXPECT_NE(ztest::ReadFile(path), bytes) << path << " was not written anew";
        } else {
          EXPECT_EQ(ztest::ReadFile(path), bytes) << path << " was written over";
        }
      }
      // The file the garage wrote is read whole by the next run.
      if (keepable && !c.csu.empty()) {
        CarSetup back{};
        UserFileDamage d;
        EXPECT_TRUE(CarFileLoadSetup(&back, "zorvo", "dundas", &d));
        EXPECT_FALSE(d.damaged);
      }
      if (keepable && !c.set.empty()) {
        EXPECT_EQ(ztest::ReadFile(set).size(), (size_t)SETUP_SET_SIZE);
      }
    }
  }
  EXPECT_NE(kernel_->LogText().find("The damaged setup set is kept as"), std::string::npos);
  EXPECT_NE(kernel_->LogText().find("Can't keep the damaged setup file"), std::string::npos);
}

TEST_F(GarageTest, AGearRaisedOnTheDrivePageChangesTheNextRacesRatios) {
  CarData before = NextRaceCar("zorvo", "dundas");
  on_frame = [&](int f) {
    if (f == 2) Click(313 + 10, 88 + 5);  // drive-train tab
    if (f == 6) Arrow(172, 200);          // gear IV up
    if (f == 12) CaptureNextFrame(Shot("drive").c_str());
    if (f == 14) Escape();
  };
  Garage("zorvo", "dundas");
  CarData after = NextRaceCar("zorvo", "dundas");
  EXPECT_NEAR(after.gear_ratio[3] - before.gear_ratio[3], 0.02f, 0.011f);
  EXPECT_FLOAT_EQ(after.gear_ratio[0], before.gear_ratio[0]);
}

TEST_F(GarageTest, EveryPageDraws) {
  // Frames of each page for anyone to look at; the aero page with a kit.
  const char* names[4] = {"chassis_page", "align_page", "drive_page", "aero_page"};
  // Each page as drawn: how bright each tab is (the chosen one is lit), and
  // the settings area beside the car (what the page shows).
  struct Drawn {
    int tab_light[4];
    std::vector<uint16_t> settings;
  };
  std::vector<Drawn> drawn;
  auto light = [](uint16_t c) { return ((c >> 11) & 31) * 2 + ((c >> 5) & 63) + (c & 31) * 2; };
  on_frame = [&](int f) {
    int page = f / 8, at = f % 8;
    if (page < 4 && at == 1) Click(33 + 140 * page + 10, 88 + 5);
    if (page < 4 && at == 6) {
      CaptureNextFrame(Shot(names[page]).c_str());
      WidgetWindow* ww = UICurrentWindow();
      Drawn d;
      for (int t = 0; t < 4; t++) d.tab_light[t] = light(PagePixel(ww, 33 + 140 * t + 8, 112));
      for (int y = 135; y < 260; y += 2)
        for (int x = 60; x < 405; x += 2) d.settings.push_back(PagePixel(ww, x, y));
      drawn.push_back(d);
    }
    if (page == 4) Escape();
  };
  Garage("kestrel", "dundas", "Dundas");
  ASSERT_EQ(drawn.size(), 4u);
  for (int p = 0; p < 4; p++) {
    for (int t = 0; t < 4; t++) {
      if (t != p) {
        EXPECT_GT(drawn[p].tab_light[p], drawn[p].tab_light[t] + 40) << names[p] << ": tab " << t << " lit";
      }
    }
    for (int q = 0; q < p; q++) EXPECT_NE(drawn[p].settings, drawn[q].settings) << names[p] << " shows " << names[q];
  }
}

TEST_F(GarageTest, TheFileSummaryIsOnAPanelOfItsOwn) {
  // The rows of the summary (left of the gearbox, below the car) in three
  // frames in a row: one colour fills what the texts leave, not the sky,
  // horizon and road of the picture.
  std::vector<double> shares;
  on_frame = [&](int f) {
    if (f == 2) Click(340 + 10, 421 + 5);  // File
    if (f >= 10 && f < 13) {
      WidgetWindow* ww = UICurrentWindow();
      std::map<uint16_t, int> count;
      int n = 0;
      for (int y = 185; y < 305; y++)
        for (int x = 55; x < 320; x++, n++) count[PagePixel(ww, x, y)]++;
      int most = 0;
      for (auto& [c, k] : count) most = std::max(most, k);
      shares.push_back((double)most / n);
    }
    if (f == 14) Escape();
    if (f == 20) Escape();
  };
  Garage("zorvo", "dundas");
  ASSERT_EQ(shares.size(), 3u);
  for (double s : shares) EXPECT_GT(s, 0.8);
}

TEST_F(GarageTest, AKitCanBeFittedToACarThatHasNone) {
  // The kestrel offers the downforce kit; its setup starts without one.
  int kit_before = -1, kit_after = -1;
  bool shown = false;
  on_frame = [&](int f) {
    if (f == 2) Click(33 + 140 * 3 + 10, 88 + 5);  // the aero page
    if (f == 6) {
      kit_before = GarageGet().setup.aero_kit;
      WidgetWindow* ww = UICurrentWindow();
      for (int i = 0; i < ww->num_widgets; ++i) {
        auto* r = dynamic_cast<RadioButton*>(ww->widgets[i]);
        if (!r || strcmp(r->GetText(), "High Downforce") != 0) continue;
        shown = r->visible && !(ww->hidden & r->groups);
        Click((r->x1 + r->x2) / 2 + ww->x, (r->y1 + r->y2) / 2 + ww->y);
      }
    }
    if (f == 12) kit_after = GarageGet().setup.aero_kit;
    if (f == 14) Escape();
  };
  Garage("kestrel", "dundas");
  EXPECT_EQ(kit_before, 0);
  EXPECT_TRUE(shown) << "the kit buttons are hidden while no kit is fitted";
  EXPECT_EQ(kit_after, 2);
}

TEST_F(GarageTest, AMissingCarFileLeavesAtOnce) {
  int frames = 0;
  on_frame = [&](int) { ++frames; };
  EXPECT_FALSE(Garage("nosuchcar", "dundas"));
  EXPECT_EQ(frames, 0);
}

// ---- File window ------------------------------------------------------------

TEST_F(GarageTest, SaveLoadAndDefaultThroughTheFileWindow) {
  // File, Save: name "Wet", slot 3, OK; then Default (saved setup: no question),
  // then Back twice.
  on_frame = [&](int f) {
    switch (f) {
      case 2:
        Click(340 + 10, 421 + 5);
        break;  // File
      case 6:
        Click(325 + 10, 425 + 5);
        break;  // Save
      case 10:
        for (int i = 0; i < 20; i++) VKey(UI_KEY_BACKSPACE);
        Type("Wet");
        break;
      case 40:
        Click(50 + 20, 66 + 3 * 14 + 6);
        break;  // slot 3
      case 46:
        Char(UI_KEY_ENTER);
        break;
      case 52:
        Click(525 + 10, 425 + 5);
        break;  // Default
      case 58:
        CaptureNextFrame(Shot("file").c_str());
        break;
      case 60:
        Escape();
        break;
      case 66:
        Escape();
        break;
    }
  };
  Garage("zorvo", "dundas");
  SetupSet set{};
  std::string bytes = ztest::ReadFile(SetPath("dundas"));
  ASSERT_EQ(bytes.size(), (size_t)SETUP_SET_SIZE);
  memcpy(&set, bytes.data(), sizeof set);
  EXPECT_STREQ(set.slot[set.current].name, "Wet");
  // After Default the setup is nameless and unsaved: it is stored as "*".
  CarSetup stored{};
  ASSERT_TRUE(CarFileLoadSetup(&stored, "zorvo", "dundas"));
  EXPECT_STREQ(stored.name, "*");
}

// ---- Rules of the pages -------------------------------------------------------

TEST(GarageRules, UnsavedMarkFitsTheNameField) {
  CarSetup s{};
  memset(s.name, 'n', 63);
  s.name[63] = 0;
  GarageMarkName(&s);
  EXPECT_EQ(s.name[0], '*');
  EXPECT_EQ(strlen(s.name), 63u);
  s.name[0] = 0;
  GarageMarkName(&s);
  EXPECT_STREQ(s.name, "*");
}

TEST(GarageRules, GearSpacingPushesLowerGearsUp) {
  CarSetup s{};
  const float r[6] = {2.0f, 1.5f, 1.2f, 1.19f, 0.9f, 0.7f};
  for (int i = 0; i < 6; i++) s.gear_ratio[i] = r[i];
  EXPECT_TRUE(GarageSpaceGears(&s, 6));
  EXPECT_FLOAT_EQ(s.gear_ratio[2], 1.19f + 0.04f);
  EXPECT_FLOAT_EQ(s.gear_ratio[1], 1.5f);
  EXPECT_FLOAT_EQ(s.gear_ratio[5], 0.7f);
  s.gear_ratio[3] = 1.6f;  // up to gear 3, which pushes 2 and so on down to 1
  GarageSpaceGears(&s, 6);
  EXPECT_FLOAT_EQ(s.gear_ratio[2], 1.64f);
  EXPECT_FLOAT_EQ(s.gear_ratio[1], 1.68f);
  EXPECT_FLOAT_EQ(s.gear_ratio[0], 2.0f);
  EXPECT_FALSE(GarageSpaceGears(&s, 6));
}

TEST(GarageRules, TopSpeedFollowsTheUnitsAndRefusesZeroRatios) {
  CarFile f{};
  f.limit_rpm = 6000;
  f.final_drive[0] = f.final_drive[1] = 4.0f;
  f.tire_rear[0] = 200, f.tire_rear[1] = 50, f.tire_rear[2] = 15;  // r = 0.1 + 0.1905 m
  CarSetup s{};
  s.gear_ratio[0] = 1.0f;
  UnitsInfo saved = *units_info;
  units_info->speed.factor = 3.6f;
  float kmh = GarageTopSpeed(f, s, 0);
  EXPECT_NEAR(kmh, 0.2905f / 4.0f * 3.6f * 0.10471976f * 6000.0f, 0.01f);
  units_info->speed.factor = 2.25f;
  EXPECT_NEAR(GarageTopSpeed(f, s, 0), kmh / 3.6f * 2.25f, 0.01f);
  EXPECT_LT(GarageTopSpeed(f, s, 1), 0.0f);  // gear 2 has no ratio
  f.final_drive[0] = f.final_drive[1] = 0.0f;
  EXPECT_LT(GarageTopSpeed(f, s, 0), 0.0f);
  *units_info = saved;
}

TEST(GarageRules, BalanceLeansToTheStifferAxle) {
  CarSetup s{};
  CarData d{};
  s.anti_roll[1] = s.spring[1] = s.rebound1 = s.bump1 = 1.0f;
  d.wing_lift[0] = -0.1f, d.wing_lift[1] = -0.3f;
  GarageBalance b = GarageComputeBalance(s, d);
  EXPECT_FLOAT_EQ(b.shocks, -1.0f);
  EXPECT_NEAR(b.aero, 0.5f, 1e-6);
  EXPECT_NEAR(b.total, 0.333f * (b.aero + b.align + b.shocks), 1e-6);
  s.anti_roll[0] = s.spring[0] = s.rebound0 = s.bump0 = 1.0f;
  EXPECT_FLOAT_EQ(GarageComputeBalance(s, d).shocks, 0.0f);
}

TEST(GarageRules, ClampBringsUserValuesIntoTheSliderRanges) {
  CarSetup s{};
  CarFileGenericSetup(&s);
  s.wheel_lock = 5.0f;
  s.gear_ratio[5] = 0.0f;
  s.gear_ratio[2] = NAN;
  s.spring[0] = -3.0f;
  s.aero_kit = 7;
  GarageClampSetup(&s);
  EXPECT_FLOAT_EQ(s.wheel_lock, 1.0f);
  EXPECT_FLOAT_EQ(s.gear_ratio[5], 0.1f);
  EXPECT_TRUE(std::isfinite(s.gear_ratio[2]));
  EXPECT_FLOAT_EQ(s.spring[0], 0.0f);
  EXPECT_EQ(s.aero_kit, 0);
}

}  // namespace
}  // namespace uitest
