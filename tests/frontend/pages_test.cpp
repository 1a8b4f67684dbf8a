// The pages of the single-race menu, each in a window of its own.
#include <cstring>
#include <fstream>
#include <string>

#include "fe_fixture.h"
#include "frontend/carview.h"
#include "frontend/frontend_api.h"
#include "frontend/menus.h"
#include "frontend/opponent.h"
#include "frontend/racesetup_panel.h"
#include "frontend/trackchooser.h"
#include "graphics/model_local.h"
#include "race/racelists.h"
#include "useful/file.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace fetest {
namespace {

using Pages = FrontTest;

// A window holding one control at the chooser's place, opened.
struct Hosted {
  explicit Hosted(Control* c, int x = 230, int y = 82) {
    ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
    UIItem items[] = {UIItem(ITEM_CONTROL, 0, x, y, 179, 141, {}, 0, UIData((void*)c)), UIItem()};
    UIBuildItems(ww, items);
    ww->OpenAll();
  }
  ~Hosted() {
    ww->CloseAll();
    UIDeleteWindow(ww);
  }
  WidgetWindow* ww;
};

TEST_F(Pages, TrackOrderStepsWrapAndIgnoreCase) {
  struct Case {
    int step;
    const char* from;
    const char* want;
  } cases[] = {{1, "Heaven", "uptown"},
               {-1, "HEAVEN", "bemidji"},
               {7, "bemidji", "kenyon"},
               // the test track comes after the circuits
               {1, "kenyon", "hell"},
               {-1, "bemidji", "hell"},
               {1, "HELL", "bemidji"},
               {-1, "hell", "kenyon"},
               {8, "bemidji", "hell"},
               {-8, "hell", "bemidji"},
               // a name outside the cycle steps to the first circuit
               {-1, "random", "bemidji"},
               {1, "", "bemidji"},
               {1, nullptr, "bemidji"}};
  for (const Case& c : cases)
    EXPECT_STREQ(TrackOrderStep(c.step, c.from), c.want) << (c.from ? c.from : "(null)") << " " << c.step;
}

TEST_F(Pages, TrackChooserKeepsLapsAndTheCircuitFlagInStep) {
  OptSetInt("GLOBAL", "track_no", FindTrackNumber("dundas"));
  GameOptions o;
  bool circuit = false;
  char title[TRACK_TITLE_SIZE] = {};
  TrackChooserPanel panel(1, &circuit, title, &o);
  Hosted h(&panel);
  EXPECT_STREQ(title, GetTrackTitle(FindTrackNumber("dundas")));
  for (int rt = 0; rt < RT_NORMAL_COUNT; ++rt) {
    o.race_type = rt;
    panel.Notify(0, nullptr);
    EXPECT_EQ(o.laps, GetLapCountFromType(rt, "dundas")) << rt;
    EXPECT_TRUE(circuit);
  }
  EXPECT_EQ((std::vector<int>{GetLapCountFromType(0, "dundas"), GetLapCountFromType(1, "dundas"),
                              GetLapCountFromType(2, "dundas"), GetLapCountFromType(3, "dundas")}),
            (std::vector<int>{1, 3, 8, 20}));
  panel.View().SelectTrack(FindTrackNumber("hell"));
  panel.CopyTitle();
  panel.Notify(0, nullptr);
  EXPECT_EQ(o.laps, 20);
  EXPECT_FALSE(circuit);
  // The buttons reach the test track from the last circuit and leave it for the first.
  panel.View().Prev();
  EXPECT_STREQ(panel.View().GetTrackName(), "kenyon");
  panel.View().Next();
  EXPECT_STREQ(panel.View().GetTrackName(), "hell");
  panel.CopyTitle();
  panel.Notify(0, nullptr);
  EXPECT_FALSE(circuit);
  panel.View().Next();
  EXPECT_STREQ(panel.View().GetTrackName(), "bemidji");
  panel.CopyTitle();
  panel.Notify(0, nullptr);
  EXPECT_TRUE(circuit);
}

TEST_F(Pages, TrackNumbersFromNamesThatBeginWithATrack) {
  const int uptown = FindTrackNumber("uptown");
  ASSERT_NE(uptown, INVALID_TRACK_NUMBER);
  struct Case {
    const char* name;
    int want;
  } cases[] = {{"uptown", uptown},
               {"UPTOWN2", uptown},
               {"uptown.trk", uptown},
               {"up", INVALID_TRACK_NUMBER},
               {"", INVALID_TRACK_NUMBER},
               {nullptr, INVALID_TRACK_NUMBER},
               {"nowhere", INVALID_TRACK_NUMBER}};
  for (const Case& c : cases) EXPECT_EQ(FindTrackNumber(c.name), c.want) << (c.name ? c.name : "(null)");
  // "hell" and "heaven" share a start but neither is the start of the other.
  EXPECT_STREQ(GetTrackName(FindTrackNumber("heaven")), "heaven");
  EXPECT_STREQ(GetTrackName(FindTrackNumber("hell")), "hell");
}

TEST_F(Pages, TrackNumbersOutsideTheTableStartOnTheFirstTrack) {
  for (int stored : {-5, 99}) {
    OptSetInt("GLOBAL", "track_no", stored);
    {
      TrackView v;
      EXPECT_EQ(v.GetTrack(), 0) << stored;
    }
    EXPECT_EQ(OptInt("GLOBAL", "track_no"), 0);
  }
}

TEST_F(Pages, CarViewPaintJobsWrapAndAreStoredAtOnce) {
  OptSetInt("GLOBAL", "player_paintjob", 7);
  OptSetInt("GLOBAL", "car_no", 40);  // not below the count: car 0
  {
    CarView v(-1, GetCarCount, GetCarName);
    EXPECT_EQ(v.GetCar(), 0);
    EXPECT_STREQ(v.GetCarName(), GetCarName(0));
    EXPECT_TRUE(v.HasModel());
    v.NextPaint();
    EXPECT_EQ(v.GetPaint(), 0);
    EXPECT_EQ(OptInt("GLOBAL", "player_paintjob"), 0);
    v.PrevPaint();
    EXPECT_EQ(v.GetPaint(), 7);
    EXPECT_EQ(OptInt("GLOBAL", "player_paintjob"), 7);
    v.SetCar(GetCarIndex("zorvo"));
    EXPECT_STREQ(v.GetCarTitle(), "Zorvo");
    v.SetCar(GetCarCount());  // outside the list: no car, no name
    EXPECT_FALSE(v.HasModel());
    EXPECT_STREQ(v.GetCarName(), "");
    EXPECT_STREQ(v.GetCarTitle(), "");
    v.SetCar(0);
  }
  EXPECT_EQ(OptInt("GLOBAL", "car_no"), 0);
}

TEST_F(Pages, CarViewTurnsThroughItsPoses) {
  CarView v(0, GetCarCount, GetCarName);
  // The first pose holds 2 s after loading.
  v.Animate(2.0f);
  EXPECT_FLOAT_EQ(v.CurrentPose().yaw, kCarViewPoses[0].yaw);
  v.Animate(2.0f);  // half way: the smooth step gives one half
  CarViewPose half = v.CurrentPose();
  EXPECT_NEAR(half.yaw, (kCarViewPoses[0].yaw + kCarViewPoses[1].yaw) / 2, 1e-4f);
  v.Animate(2.0f + 0.4f + 0.01f);
  EXPECT_EQ(v.Pose(), 1);
  for (int i = 0; i < 5 * 5; ++i) v.Animate(4.4f / 5);
  EXPECT_EQ(v.Pose(), 1);  // five poses later it is back
}

TEST_F(Pages, CarViewWearsTheChosenPaintJob) {
  // Paint jobs 2 and 5 saved by the paint kit; the others never painted.
  for (int slot : {2, 5}) {
    char host[1024];
    ASSERT_TRUE(FileHostPath((UserDir() + "paint" + std::to_string(slot) + ".tex").c_str(), host, sizeof host));
    std::ofstream(host, std::ios::binary) << "any";
  }
  CarView v(GetCarIndex("zorvo"), GetCarCount, GetCarName);
  struct Case {
    int paint;
    const char* want;
  } cases[] = {{2, "~paint2.tex"}, {5, "~paint5.tex"}, {3, nullptr}};  // 3: the car's own paint
  for (const Case& c : cases) {
    v.SetPaint(c.paint);
    ASSERT_TRUE(v.Model());
    ASSERT_EQ(v.Model()->subst_count, 2) << c.paint;
    // Both names the body's paint can carry wear the paint job.
    EXPECT_STREQ(v.Model()->subst[0].name, "zorvo.tex");
    EXPECT_STREQ(v.Model()->subst[1].name, "paint.tex");
    for (int k = 0; k < 2; ++k) {
      const char* got = v.Model()->subst[k].replacement;
      if (c.want)
        EXPECT_STREQ(got, c.want) << c.paint;
      else
        EXPECT_NE(got[0], '~') << got;
    }
  }
}

// The car's axes at a place: right, up and forward rows.
Point3D Row(const Place& p, int r) { return Point3D{p.m[3 * r], p.m[3 * r + 1], p.m[3 * r + 2]}; }

TEST_F(Pages, CarViewsTurnAboutTheVerticalAndNeverTumble) {
  // Through every pose and every step between two: the car only ever leans
  // towards or away from the camera (its up axis stays in the camera's
  // vertical plane), and the top-down pose shows its roof.
  for (int pose = 0; pose < CARVIEW_POSES; ++pose) {
    const CarViewPose& a = kCarViewPoses[pose];
    const CarViewPose& b = kCarViewPoses[(pose + 1) % CARVIEW_POSES];
    for (float u = 0.0f; u <= 1.0f; u += 0.125f) {
      CarViewPose p{a.yaw + (b.yaw - a.yaw) * u, a.pitch + (b.pitch - a.pitch) * u, 0.0f};
      Place place;
      CarViewPlace(p, &place);
      EXPECT_NEAR(Row(place, 1).x, 0.0f, 1e-5f) << "pose " << pose << " at " << u;
      EXPECT_NEAR(place.origin.z, 4.5f, 1e-5f);
    }
  }
  Place top;
  CarViewPlace(kCarViewPoses[3], &top);
  EXPECT_NEAR(Row(top, 1).z, -1.0f, 1e-5f) << "the roof faces the camera";
  EXPECT_NEAR(Row(top, 2).y, 0.0f, 1e-5f) << "the car lies flat in the picture";
  // The grid's cars: seen from above whatever their turn.
  for (float yaw = 0.0f; yaw < 6.3f; yaw += 0.7f) {
    Place g;
    CarGridPlace(yaw, &g);
    EXPECT_NEAR(Row(g, 1).z, -1.0f, 1e-5f) << yaw;
    EXPECT_NEAR(Row(g, 2).z, 0.0f, 1e-5f) << yaw;
    EXPECT_NEAR(Row(g, 0).z, 0.0f, 1e-5f) << yaw;
  }
}

TEST_F(Pages, OpponentViewerSetsFieldAndGhostType) {
  struct Case {
    int stored_opponent, stored_sgc, stored_mgc;
    int want_field, want_gc;
    bool want_model;
  } cases[] = {
      {OPPONENT_PACK, 1, 2, FI_THEPACK, 2, false},
      {OPPONENT_CLOCK, 1, 2, FI_THECLOCK, GC_NONE, false},
      {OPPONENT_GHOST, 0, 2, FI_THECLOCK, GC_NORMAL, true},  // sgc_type 0 races a ghost of type 1
      {OPPONENT_GHOST, 2, 1, FI_THECLOCK, GC_BESTEVER, true},
  };
  for (const Case& c : cases) {
    OptSetInt("GLOBAL", "opponent", c.stored_opponent);
    OptSetInt("GLOBAL", "sgc_type", c.stored_sgc);
    OptSetInt("GLOBAL", "mgc_type", c.stored_mgc);
    GameOptions o;
    int cars = 5;
    OpponentViewer v(&o, &cars);
    v.SetCar("zorvo");
    {
      Hosted h(&v, 436, 82);
      EXPECT_EQ(o.field, c.want_field) << c.stored_opponent;
      EXPECT_EQ(o.gc_type, c.want_gc) << c.stored_opponent;
      EXPECT_EQ(v.HasModel(), c.want_model);
    }
    EXPECT_EQ(cars, c.want_field == FI_THECLOCK ? 1 : 5);
  }
}

TEST_F(Pages, OpponentStepsWrapAndGhostTypesStayWithTheirChoice) {
  OptSetInt("GLOBAL", "opponent", OPPONENT_PACK);
  OptSetInt("GLOBAL", "sgc_type", 1);
  OptSetInt("GLOBAL", "mgc_type", 1);
  GameOptions o;
  int cars = 4;
  {
    OpponentViewer v(&o, &cars);
    Hosted h(&v, 436, 82);
    v.Step(-1);
    EXPECT_EQ(v.Opponent(), OPPONENT_GHOST);
    v.Step(1);
    EXPECT_EQ(v.Opponent(), OPPONENT_PACK);
    // A ghost type set on the race setup panel while the pack is chosen.
    o.gc_type = GC_BESTEVER;
    h.ww->PollAll();
    EXPECT_EQ(v.PackGhostType(), GC_BESTEVER);
    EXPECT_EQ(v.SoloGhostType(), 1);
  }
  EXPECT_EQ(OptInt("GLOBAL", "mgc_type"), GC_BESTEVER);
  EXPECT_EQ(OptInt("GLOBAL", "sgc_type"), 1);
}

TEST_F(Pages, RaceSetupPanelSwitchesGroupsAndCountsTheCars) {
  GameOptions o;
  o.field = FI_THEPACK;
  o.laps = 3;
  bool circuit = true;
  int cars = 0;
  OptSetInt("GAME", "event_type", 0);
  RaceSetupPanel p(&cars, &o.ai_strength, &o, &circuit);
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIItem items[] = {UIItem(ITEM_CONTROL, 0, 210, 0, 0, 0, {}, 0, UIData((void*)&p)), UIItem()};
  UIBuildItems(ww, items);
  ww->OpenAll();
  // A missing ai_car_count shows 8 until an arrow is used.
  EXPECT_FLOAT_EQ(p.AICarCount(), 8.0f);
  EXPECT_FALSE(ww->hidden & (uint32_t)p.AIGroup());
  EXPECT_TRUE(ww->hidden & (uint32_t)p.GhostGroup());
  EXPECT_TRUE(ww->hidden & (uint32_t)p.TestGroup());
  // To the test track and back: the event comes back and goes again.
  circuit = false;
  ww->PollAll();
  EXPECT_EQ(o.event_type, EV_ZEROTO60);
  EXPECT_TRUE(ww->hidden & (uint32_t)p.CircuitGroup());
  o.event_type = EV_TOZERO;
  ww->PollAll();
  circuit = true;
  ww->PollAll();
  EXPECT_EQ(o.event_type, EV_RACE);
  circuit = false;
  ww->PollAll();
  EXPECT_EQ(o.event_type, EV_TOZERO);
  circuit = true;
  ww->PollAll();
  // The clock with no ghost shows neither group; it races one car.
  o.field = FI_THECLOCK;
  o.gc_type = GC_NONE;
  ww->PollAll();
  EXPECT_TRUE(ww->hidden & (uint32_t)p.AIGroup());
  EXPECT_TRUE(ww->hidden & (uint32_t)p.GhostGroup());
  ww->CloseAll();
  EXPECT_EQ(cars, 1);
  EXPECT_EQ(OptInt("GAME", "ai_car_count"), 8);
  EXPECT_EQ(OptInt("GAME", "event_type"), EV_TOZERO);
  UIDeleteWindow(ww);
}

}  // namespace
}  // namespace fetest
