// The slot chooser, the new-career dialog, leaving a career, and the shop's
// rules on the real upgrade set of the career car.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "career/careermenu.h"
#include "career/shop.h"
#include "career_fixture.h"
#include "graphics/font.h"
#include "physics/carfile.h"
#include "special_files.h"
#include "ui/widgets.h"
#include "useful/file.h"
#include "useful/lang.h"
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

// Opens the new-career dialog from the chooser, clicks into the name and
// types `name` (after `erase` backspaces), then Create.
int CreateCareer(CareerTest* t, const char* name, int at_end, int erase = 0,
                 const std::function<void(int)>& more = nullptr) {
  t->on_frame = [=](int f) {
    if (f == 3) ClickWidget(FindButton("Create"));
    if (f == 8) {
      WidgetWindow* ww = UICurrentWindow();
      for (int i = 0; i < ww->num_widgets; ++i)
        if (dynamic_cast<TextEntry*>(ww->widgets[i])) ClickWidget(ww->widgets[i]);
    }
    if (f >= 12 && f < 12 + erase) uitest::UiTest::Char(8);  // backspace
    if (f >= 26 && f - 26 < (int)strlen(name)) uitest::UiTest::Char(name[f - 26]);
    if (f == 40) ClickWidget(FindButton("Create"));
    if (more) more(f);
    if (f == at_end) uitest::UiTest::Char(27);
  };
  return t->RunDialog([] { return CareerSlotChooser(); }, 200);
}

TEST_F(CareerMenus, ANewCareerNeedsANameAndStartsInAmateurWithTheBaseCar) {
  OptSetInt("GAME", "career_slot", 1);
  // An empty name: the dialog says why and stays; nothing is written.
  std::vector<std::string> said;
  bool stayed = false;
  EXPECT_EQ(CreateCareer(this, "", 60, 1,
                         [&](int f) {
                           if (f == 46) {
                             WidgetWindow* ww = UICurrentWindow();
                             for (int i = 0; i < ww->num_widgets; ++i)
                               if (auto* l = dynamic_cast<Label*>(ww->widgets[i])) said.push_back(l->GetText());
                             Char(13);  // closes the message
                           }
                           if (f == 52) {
                             stayed = FindButton("Create") && FindButton("Cancel");
                             Char(27);  // cancels the new career
                           }
                         }),
            -1);
  EXPECT_TRUE(stayed) << "the dialog closed";
  EXPECT_NE(std::find(said.begin(), said.end(), std::string(Xlat("Career:New:NameMissing"))), said.end());
  EXPECT_EQ(SaveBytes(1), "");
  // A name typed over the proposed one replaces it: the chooser ends with
  // the slot and the file holds the new career.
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

// A save of "Old" with one bit flipped, in slot 2, the slot the chooser shows.
std::string PutDamagedSave(CareerTest* t) {
  CareerInfo r;
  CareerNewRecord(&r, "Old", 1, true);
  std::string bad = CareerFileImage(r);
  bad[200] = (char)(bad[200] ^ 4);
  t->WriteBytes(2, bad);
  OptSetInt("GAME", "career_slot", 2);
  return bad;
}

TEST_F(CareerMenus, CreatingOverADamagedSaveAsksFirstAndNoLeavesTheFileAlone) {
  std::string bad = PutDamagedSave(this);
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

// The texts of the labels on the window shown now, one after the other, the
// lines of a message joined again.
std::string LabelsShown() {
  std::string said;
  WidgetWindow* ww = UICurrentWindow();
  for (int i = 0; ww && i < ww->num_widgets; ++i)
    if (auto* l = dynamic_cast<Label*>(ww->widgets[i])) said += std::string(said.empty() ? "" : " ") + l->GetText();
  std::replace(said.begin(), said.end(), '\n', ' ');
  return said;
}

// Create on a damaged slot, Yes, then Create in the new-career dialog; the
// labels shown at frame 24 (a message, when there is one) are kept, and
// frames 24 and 32 press Return and Escape.
int ReplaceDamagedSlot(CareerTest* t, std::string* said) {
  t->on_frame = [said](int f) {
    if (f == 3) ClickWidget(FindButton("Create"));
    if (f == 8) ClickWidget(FindButton("Yes"));
    if (f == 16) ClickWidget(FindButton("Create"));
    if (f == 24) {
      *said = LabelsShown();
      uitest::UiTest::Char(13);
    }
    if (f == 32) uitest::UiTest::Char(27);
  };
  return t->RunDialog([] { return CareerSlotChooser(); }, 100);
}

std::string SaveHost(int slot) {
  char host[1024];
  EXPECT_TRUE(FileHostPath(CareerFileName(slot), host, sizeof host));
  return host;
}

// Yes to replacing a damaged save keeps it as ".bad" before the new career
// is written over it.
TEST_F(CareerMenus, ReplacingADamagedSaveKeepsItAsBadFirst) {
  std::string bad = PutDamagedSave(this);
  std::string said;
  EXPECT_EQ(ReplaceDamagedSlot(this, &said), 2);
  EXPECT_EQ(ztest::ReadFile(SaveHost(2) + ".bad"), bad);
  CareerInfo now;
  ASSERT_TRUE(CareerReadFile(2, &now));
  EXPECT_STRNE(now.name, "Old");
}

// A damaged save that cannot be copied aside (a folder holds the ".bad"
// name), or a pipe, a folder or a link loop at the save's name (listed as
// damaged at once, never waited on): Yes says so, and the slot is left as it is.
TEST_F(CareerMenus, ADamagedSaveThatCannotBeKeptIsNotReplaced) {
  OptSetInt("GAME", "career_slot", 2);
  const std::string host = SaveHost(2);
  std::string bad(CAREER_FILE_SIZE, 'x');
  WriteBytes(2, bad);
  std::filesystem::create_directories(host + ".bad");
  std::string said;
  EXPECT_EQ(ReplaceDamagedSlot(this, &said), -1);
  EXPECT_NE(said.find(Xlat("Career:DamagedNotKept")), std::string::npos) << said;
  EXPECT_EQ(SaveBytes(2), bad);
  std::filesystem::remove_all(host + ".bad");

  ztest::FifoRescue rescue(std::filesystem::path(host).parent_path().string());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    ASSERT_TRUE(ztest::PlaceSpecial(host, kind));
    CareerListSlots();
    EXPECT_EQ(CareerSlotStatus(2), CAREER_FILE_DAMAGED);
    said.clear();
    EXPECT_EQ(ReplaceDamagedSlot(this, &said), -1);
    EXPECT_NE(said.find(Xlat("Career:DamagedNotKept")), std::string::npos) << said;
    EXPECT_TRUE(ztest::SpecialIntact(host, kind));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(host + ".bad")));
  }
  std::filesystem::remove_all(host);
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

// Pixels of a rectangle of the window being run.
std::vector<uint16_t> Pixels(int x0, int y0, int x1, int y1) {
  std::vector<uint16_t> px;
  WidgetWindow* ww = UICurrentWindow();
  for (int y = y0; y < y1; y += 2)
    for (int x = x0; x < x1; x += 2) px.push_back(uitest::UiTest::PagePixel(ww, x, y));
  return px;
}

// The texts the career summary of the window being run drew.
std::vector<std::string> SummaryTexts() {
  std::vector<std::string> out;
  for (const ztest::DumpWidget& w : uitest::UiTest::Dump().widgets)
    if (w.kind == "Control:CareerSummary")
      for (const ztest::DrawnText& t : w.drawn) out.push_back(t.text);
  return out;
}

TEST_F(CareerMenus, TheCareerMenusSummaryFollowsTheFunds) {
  ResourceSetLoad("zorvo.car");
  StartCareer();
  CareerGetInfo().funds = 20000;
  DumpWidgets();
  std::vector<std::string> before, after;
  on_frame = [&](int f) {
    if (f == 4) before = SummaryTexts();
    if (f == 5) CareerGetInfo().funds += 12345;  // as a purchase or removal in the shop does
    if (f == 10) after = SummaryTexts();
    if (f == 12) Char(27);
    if (f == 18) ClickWidget(FindButton("No"));  // leave without saving
  };
  bool testing = false;
  EXPECT_NE(RunDialog([&] { return (int)CareerMainMenu(&testing); }), uitest::kStuck);
  using ::testing::Contains;
  using ::testing::Not;
  EXPECT_THAT(before, Contains("20000"));
  EXPECT_THAT(after, Contains("32345")) << "the summary kept the old funds";
  EXPECT_THAT(after, Not(Contains("20000")));
  ResourceSetUnload("zorvo.car");
}

// Every event of the calendar says what it pays: one raced what the player
// won, one to come its winner's purse.
TEST_F(CareerMenus, TheCalendarSaysWhatEveryEventPays) {
  StartCareer();
  const SeasonInfo* s = CareerGetSeason();
  ASSERT_NE(s, nullptr);
  ASSERT_GE(s->num_events, 2);
  CareerGetInfo().event = CareerGetInfo().week = 1;
  CareerGetInfo().standings[CAREER_PLAYER].results[0] = 2;
  std::vector<std::vector<uint16_t>> purse;
  on_frame = [&](int f) {
    if (f == 4)
      for (int i = 0; i < s->num_events; ++i) {
        // The table at (50, 120): rows from its y + 55, the Purse column
        // from x 320 to the Place column at 420.
        int row = 175 + 20 * i;
        purse.push_back(Pixels(320, row - 12, 416, row + 4));
      }
    if (f == 6) Char(27);
  };
  EXPECT_EQ(RunDialog([] { return (int)CareerCalendar(); }), 0);
  ASSERT_EQ(purse.size(), size_t(s->num_events));
  for (int i = 0; i < s->num_events; ++i) {
    std::sort(purse[i].begin(), purse[i].end());
    EXPECT_GT(std::unique(purse[i].begin(), purse[i].end()) - purse[i].begin(), 1)
        << "nothing in event " << i + 1 << "'s purse";
  }
}

// A name of the longest allowed length is on its licence card whole: each of
// its lines fits the room right of the photo in the font the card draws it
// in, and a word is broken only when it fits no line even in the smaller
// font.
TEST_F(CareerMenus, ALongNameFitsItsLicenceCard) {
  struct Case {
    const char* name;
    bool one_line;  // nothing broken
  };
  const Case cases[] = {{"Featherstone", true},  {"MMMMMMMMMMMM", false}, {"Jo Whittaker", false},
                        {"A Bcdefghijk", false}, {"Ann", true},           {"DriverHanna", true}};
  const int n = (int)(sizeof cases / sizeof cases[0]);
  for (int k = 0; k < n; ++k) {
    CareerInfo r{};
    CareerNewRecord(&r, cases[k].name, 1, true);
    WriteBytes(k, CareerFileImage(r));
  }
  std::vector<std::string> cards;
  std::vector<int> widest;  // the widest line of each card in its own font
  on_frame = [&](int f) {
    if (f == 3) {
      WidgetWindow* ww = UICurrentWindow();
      for (int i = 0; ww && i < ww->num_widgets; ++i)
        if (auto* b = dynamic_cast<RadioButton*>(ww->widgets[i])) {
          std::string card = b->GetText();
          cards.push_back(card);
          int w = 0;
          std::string text = card + "\n";
          for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            w = std::max(w, gxFontTextWidth(UIStyleGet(b->style).font, text.substr(at, nl - at).c_str()));
          widest.push_back(w);
        }
      Char(27);
    }
  };
  EXPECT_EQ(RunDialog([] { return CareerSlotChooser(); }), -1);
  ASSERT_EQ(cards.size(), size_t(MAX_CAREER_SLOTS));
  for (int k = 0; k < n; ++k) {
    const std::string& card = cards[(size_t)k];
    EXPECT_LE(std::count(card.begin(), card.end(), '\n'), 1) << card;
    EXPECT_LE(widest[(size_t)k], 120 - 46 - 4) << cases[k].name << ": " << card;
    EXPECT_EQ(card.find('\n') == std::string::npos, cases[k].one_line) << cases[k].name << ": " << card;
    // The whole name: a space where it was broken may go.
    auto bare = [](std::string t) {
      t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\n'; }), t.end());
      return t;
    };
    EXPECT_EQ(bare(card), bare(cases[k].name));
  }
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
  for (const char* k : {"GlassPackMuffler",  "AirInduction",       "ExhaustSystem",    "Headers",
                        "ThrottleBody",      "PowerControlModule", "PortedHeads",      "PushRodKit",
                        "CustomTiming",      "FuelInjectors",      "RearEnd",          "RacingRearEnd",
                        "CloseRatioGearbox", "RacingGearbox",      "SportRollBars",    "AdjustableRollBars",
                        "Bushings",          "RacingShocks",       "LoweringSprings",  "RacingSprings",
                        "AlignmentKit",      "SportsAeroKit",      "RacingAeroKit",    "WeightReduction1",
                        "WeightReduction2",  "WeightReduction3",   "WeightReduction4", "SportsTires",
                        "SemiRacingTires",   "RacingTires",        "PrototypeTires"}) {
    int i = Index(k);
    if (i < 0) continue;
    const char* req = set_->upgrades[i].requires_name;
    if (req[0]) {
      EXPECT_GE(ShopFindUpgrade(*set_, req), 0) << k << " requires " << req;
    }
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
TEST_F(CareerShop, TheSummaryOfManyPartsScrolls) {
  StartCareer();
  for (size_t i = 1; i < set_->upgrades.size() && i < (size_t)CAREER_UPGRADES; ++i) CareerGetInfo().upgrades[i] = 1;
  UIScroll* scroll = nullptr;
  int top_after = -1, total = 0, visible = 0;
  ScrollArrow* down = nullptr;
  std::vector<uint16_t> top, scrolled;
  int down_x = 0, down_y = 0;
  on_frame = [&](int f) {
    WidgetWindow* ww = UICurrentWindow();
    if (f == 3) ClickWidget(FindButton(Xlat("Career:MainMenu:Upgrades")));
    if (f == 10) {
      for (int i = 0; i < ww->num_widgets; ++i) {
        if (auto* b = dynamic_cast<ScrollBar*>(ww->widgets[i])) scroll = b->scroll;
        if (auto* a = dynamic_cast<ScrollArrow*>(ww->widgets[i]))
          if (a->direction == 1) down = a;
      }
      top = Pixels(40, 95, 460, 365);
      if (down) {
        down_x = (down->x1 + down->x2) / 2 + ww->x, down_y = (down->y1 + down->y2) / 2 + ww->y;
        MoveTo(down_x, down_y);
        Press(down_x, down_y);
      }
    }
    if (f == 30 && down) Release(down_x, down_y);
    if (f == 34) {
      scrolled = Pixels(40, 95, 460, 365);
      if (scroll) top_after = scroll->top, total = scroll->total, visible = scroll->visible;
    }
    if (f == 36) Char(27);                       // leaves the shop
    if (f == 42) Char(27);                       // leaves the career menu: asks
    if (f == 48) ClickWidget(FindButton("No"));  // without saving
  };
  bool testing = false;
  EXPECT_NE(RunDialog([&] { return (int)CareerMainMenu(&testing); }), uitest::kStuck);
  ASSERT_TRUE(scroll) << "no scroll bar beside the summary";
  ASSERT_TRUE(down);
  EXPECT_GT(total, visible) << "the list fits: nothing to show";
  EXPECT_GT(top_after, 0);
  EXPECT_NE(scrolled, top) << "the summary did not move";
}

}  // namespace careertest
