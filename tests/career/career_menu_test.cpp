// The slot chooser, the new-career dialog, leaving a career, and the shop's
// rules on the real upgrade set of the career car.
#include <cstring>

#include "career_fixture.h"
#include "physics/carfile.h"
#include "ui/widgets.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace careertest {
namespace {

using CareerMenus = CareerTest;

Widget* FindButton(const char* text) {
  WidgetWindow* ww = UICurrentWindow();
  for (int i = 0; ww && i < ww->num_widgets; ++i)
    if (auto* b = dynamic_cast<Button*>(ww->widgets[i]))
      if (b->visible && strcmp(b->GetText(), text) == 0) return b;
  return nullptr;
}

void ClickWidget(Widget* w) {
  ASSERT_NE(w, nullptr);
  uitest::UiTest::Click((w->x1 + w->x2) / 2 + w->window->x, (w->y1 + w->y2) / 2 + w->window->y);
}

TEST_F(CareerMenus, WithNoCareersOnlyCreateIsOfferedAndBackWritesTheSlot) {
  OptSetInt("GAME", "career_slot", 3);
  bool create = false, load = true;
  on_frame = [&](int f) {
    if (f == 3) {
      create = FindButton("Create") != nullptr;
      load = FindButton("Load") != nullptr || FindButton("Delete") != nullptr;
      Char(27);
    }
  };
  EXPECT_EQ(RunDialog([] { return CareerSlotChooser(); }), -1);
  EXPECT_TRUE(create);
  EXPECT_FALSE(load);
  int slot = -1;
  OptGetInt("GAME", "career_slot", &slot);
  EXPECT_EQ(slot, 3);
}

// Opens the new-career dialog from the chooser; `name` replaces the default.
int CreateCareer(CareerTest* t, const char* name, int at_end) {
  t->on_frame = [=](int f) {
    if (f == 3) ClickWidget(FindButton("Create"));
    if (f == 8) {
      WidgetWindow* ww = UICurrentWindow();
      for (int i = 0; i < ww->num_widgets; ++i)
        if (dynamic_cast<TextEntry*>(ww->widgets[i])) ClickWidget(ww->widgets[i]);
    }
    if (f >= 12 && f < 26) uitest::UiTest::Char(8);  // backspace
    if (f >= 26 && f - 26 < (int)strlen(name)) uitest::UiTest::Char(name[f - 26]);
    if (f == 40) ClickWidget(FindButton("Create"));
    if (f == at_end) uitest::UiTest::Char(27);
  };
  return t->RunDialog([] { return CareerSlotChooser(); }, 200);
}

TEST_F(CareerMenus, ANewCareerNeedsANameAndStartsInAmateurWithTheBaseCar) {
  OptSetInt("GAME", "career_slot", 1);
  // An empty name: the chooser stays, nothing is written.
  EXPECT_EQ(CreateCareer(this, "", 60), -1);
  EXPECT_EQ(SaveBytes(1), "");
  // A name: the chooser ends with the slot and the file holds the new career.
  EXPECT_EQ(CreateCareer(this, "Newbie", 120), 1);
  CareerInfo r;
  ASSERT_TRUE(CareerReadFile(1, &r));
  EXPECT_STREQ(r.name, "Newbie");
  EXPECT_EQ(r.level, CLASS_AMATEUR);
  EXPECT_EQ(r.funds, 0);
  EXPECT_EQ(r.week, 0);
  EXPECT_EQ(r.season, 0);
  EXPECT_EQ(r.upgrades[0], 1);
  for (int i = 1; i < CAREER_UPGRADES; ++i) ASSERT_EQ(r.upgrades[i], 0) << i;
  for (int d = 0; d < 8; ++d) EXPECT_EQ(r.standings[d].place, d);
  EXPECT_EQ(r.damage_on, 1);
}

TEST_F(CareerMenus, LeavingAsksOnlyAfterAChange) {
  StartCareer();
  EXPECT_TRUE(CareerLeaveQuery());  // no dialog: nothing changed
  CareerGetInfo().funds = 10;
  struct Case {
    const char* button;
    bool leaves;
    bool saved;
  } cases[] = {{"Cancel", false, false}, {"No", true, false}, {"Yes", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    on_frame = [&](int f) {
      if (f == 3) ClickWidget(FindButton(c.button));
      if (f == 12) Char(13);  // the save confirmation
    };
    EXPECT_EQ(RunDialog([] { return (int)CareerLeaveQuery(); }), (int)c.leaves);
    EXPECT_EQ(CareerUnsaved(), !c.saved);
  }
  CareerInfo r;
  ASSERT_TRUE(CareerReadFile(0, &r));
  EXPECT_EQ(r.funds, 10);
}

TEST_F(CareerMenus, CreatingOverADamagedSaveAsksFirstAndNoLeavesTheFileAlone) {
  CareerInfo r;
  CareerNewRecord(&r, "Old", 1, true);
  std::string bad = CareerFileImage(r);
  bad[200] = (char)(bad[200] ^ 4);
  WriteBytes(2, bad);
  OptSetInt("GAME", "career_slot", 2);
  bool asked = false;
  on_frame = [&](int f) {
    if (f == 3) ClickWidget(FindButton("Create"));
    if (f == 8) {
      asked = FindButton("No") != nullptr;
      ClickWidget(FindButton("No"));
    }
    if (f == 14) Char(27);
  };
  EXPECT_EQ(RunDialog([] { return CareerSlotChooser(); }), -1);
  EXPECT_TRUE(asked);
  EXPECT_EQ(SaveBytes(2), bad);
}

TEST_F(CareerMenus, ASavePastItsSeasonsEndIsRefusedWithAMessage) {
  CareerInfo r;
  CareerNewRecord(&r, "Late", 1, true);
  r.event = 20;  // Amateur has fewer events
  ASSERT_TRUE(CareerWriteFile(4, r));
  int windows = 0;
  on_frame = [&](int f) {
    if (f == 3) {
      windows = UICurrentWindow() ? 1 : 0;
      Char(13);
    }
  };
  EXPECT_NE(RunDialog([] {
              CareerRun(4);
              return 0;
            }),
            uitest::kStuck);
  EXPECT_EQ(windows, 1) << "the message";
  EXPECT_EQ(CareerGetSeason(), nullptr);
  EXPECT_EQ(SaveBytes(4), CareerFileImage(r)) << "left as it was";
}

TEST_F(CareerMenus, ThePromotionCertificateIsShownOnceWhenTheCareerMenuIsIdle) {
  ResourceSetLoad("zorvo.car");
  StartCareer();
  CareerSetPromoted(true);
  std::vector<int> widths;
  WidgetWindow* last = nullptr;
  on_frame = [&](int f) {
    WidgetWindow* ww = UICurrentWindow();
    if (ww && ww != last) widths.push_back(ww->w), last = ww;
    if (f == 6) Char(13);   // closes the certificate
    if (f == 12) Char(27);  // leaves the menu: nothing changed, nothing asked
  };
  bool testing = true;
  EXPECT_EQ(RunDialog([&] { return (int)CareerMainMenu(&testing); }), 0);
  EXPECT_EQ(widths, (std::vector<int>{640, 320, 640}));
  EXPECT_FALSE(CareerPromoted());
  ResourceSetUnload("zorvo.car");
}

class CareerShop : public CareerTest {
 public:
  void SetUp() override {
    CareerTest::SetUp();
    ResourceSetLoad("zorvo.car");
    set_ = CarFileLoadUpgradeSet("zorvo.ugs");
    ASSERT_NE(set_, nullptr);
  }
  void TearDown() override {
    CarFileFreeUpgradeSet(set_);
    ResourceSetUnload("zorvo.car");
    CareerTest::TearDown();
  }
  int Index(const char* key) const {
    int i = ShopFindUpgrade(*set_, key);
    EXPECT_GE(i, 0) << key;
    return i;
  }
  UpgradeSet* set_ = nullptr;
};

TEST_F(CareerShop, EveryCatalogPartIsInTheSetAndTheBaseComesFirst) {
  EXPECT_STRCASEEQ(set_->upgrades[0].name, "Base");
  EXPECT_LE(set_->upgrades.size(), (size_t)CAREER_UPGRADES);
  for (const char* k : {"GlassPackMuffler", "AirInduction", "ExhaustSystem", "Headers", "ThrottleBody",
                        "PowerControlModule", "PortedHeads", "PushRodKit", "CustomTiming", "FuelInjectors", "RearEnd",
                        "RacingRearEnd", "CloseRatioGearbox", "RacingGearbox", "SportRollBars", "AdjustableRollBars",
                        "Bushings", "RacingShocks", "LoweringSprings", "RacingSprings", "AlignmentKit",
                        "SportsAeroKit", "RacingAeroKit", "WeightReduction1", "WeightReduction2", "WeightReduction3",
                        "WeightReduction4", "SportsTires", "SemiRacingTires", "RacingTires", "PrototypeTires"}) {
    int i = Index(k);
    if (i < 0) continue;
    const char* req = set_->upgrades[i].requires_name;
    if (req[0]) EXPECT_GE(ShopFindUpgrade(*set_, req), 0) << k << " requires " << req;
  }
  EXPECT_EQ(ShopFindUpgrade(*set_, "glasspackmuffler"), Index("GlassPackMuffler"));
}

TEST_F(CareerShop, ClickRulesFollowOwnershipClassRequirementsAndMoney) {
  StartCareer();
  CareerInfo& c = CareerGetInfo();
  int muffler = Index("GlassPackMuffler"), exhaust = Index("ExhaustSystem"), heads = Index("PortedHeads");
  int price = set_->upgrades[muffler].shop[2];
  int req = -2;
  c.funds = price;
  EXPECT_EQ(ShopClickRule(*set_, muffler, &req), SHOP_BUY);
  EXPECT_EQ(req, -1);
  c.funds = price - 1;
  EXPECT_EQ(ShopClickRule(*set_, muffler, &req), SHOP_CANT_AFFORD);
  EXPECT_EQ(ShopClickRule(*set_, exhaust, &req), SHOP_REQUIRES);
  EXPECT_EQ(req, muffler) << "the message names the missing part";
  EXPECT_EQ(ShopClickRule(*set_, heads, &req), SHOP_NOT_ALLOWED);
  c.upgrades[heads] = 1;  // owned above the class: still removable
  EXPECT_EQ(ShopClickRule(*set_, heads, &req), SHOP_REMOVE);
  c.funds = price;
  CareerDebit(price);
  EXPECT_EQ(c.funds, 0);
  EXPECT_TRUE(can_afford(0));
  EXPECT_FALSE(can_afford(1));
}

TEST_F(CareerShop, BoughtPartsChangeTheCarTheCareerRaces) {
  StartCareer();
  CarSetup setup;
  CarFileGenericSetup(&setup);
  CarData stock{}, tuned{};
  ASSERT_TRUE(CarFileParse(&stock, &setup, "zorvo.cf", CareerGetInfo().upgrades, CAREER_UPGRADES));
  CareerGetInfo().upgrades[Index("GlassPackMuffler")] = 1;
  CareerGetInfo().upgrades[Index("AirInduction")] = 1;
  CareerGetInfo().upgrades[Index("WeightReduction1")] = 1;
  ASSERT_TRUE(CarFileParse(&tuned, &setup, "zorvo.cf", CareerGetInfo().upgrades, CAREER_UPGRADES));
  EXPECT_GT(tuned.peak_power, stock.peak_power);
  EXPECT_LT(tuned.mass, stock.mass);
}

}  // namespace
}  // namespace careertest
