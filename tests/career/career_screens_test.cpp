// The career's result screens: standings, the champion screen and cheques.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "career/careerscreens.h"
#include "career_fixture.h"
#include "ui/widgets.h"

namespace careertest {
namespace {

using CareerScreens = CareerTest;

// The window's shown labels that hold a text.
std::vector<Label*> ShownLabels(WidgetWindow* ww) {
  std::vector<Label*> out;
  for (int i = 0; i < ww->num_widgets; ++i) {
    auto* label = dynamic_cast<Label*>(ww->widgets[i]);
    if (label && label->visible && label->GetText()[0]) out.push_back(label);
  }
  return out;
}

// A career that has just raced event 0 and finished `place` (0 DNF).
void AfterFirstRace(int place) {
  CareerTest::StartCareer();
  CareerInfo& c = CareerGetInfo();
  c.event = 1;
  c.week = 1;
  c.standings[CAREER_PLAYER].results[0] = place;
}

TEST_F(CareerScreens, ChequesPayTheRaceOrSeasonPrizeAndNothingAfterADNF) {
  AfterFirstRace(2);
  const SeasonInfo& s = *CareerGetSeason();
  EXPECT_EQ(PrizeChequeAmount(-1), s.events[0].prize[1]);
  EXPECT_EQ(PrizeChequeAmount(0), s.season_prize[0]);
  EXPECT_EQ(PrizeChequeAmount(7), s.season_prize[7]);
  AfterFirstRace(0);
  EXPECT_EQ(PrizeChequeAmount(-1), 0);
  // Leaving the results of a DNF shows no cheque: Back ends it at once.
  int windows = 0;
  on_frame = [&](int f) {
    if (f == 3) Char(27);
    if (f > 3 && UICurrentWindow()) ++windows;
  };
  EXPECT_NE(RunDialog([] {
              CareerResults(-1);
              return 0;
            }),
            uitest::kStuck);
  EXPECT_LE(windows, 1);
}

TEST_F(CareerScreens, TheChampionScreenClosesOnItsKeysOrAfterTenSecondsAndShowsTheSeasonCheque) {
  struct Case {
    const char* what;
    int key;  // 0: the time-out
  } cases[] = {{"Esc", 27}, {"Space", ' '}, {"Enter", 13}, {"time-out", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AfterFirstRace(1);
    std::vector<int> widths;  // each new window's width, in order
    WidgetWindow* last = nullptr;
    int champion_from = -1;
    on_frame = [&](int f) {
      WidgetWindow* ww = UICurrentWindow();
      if (ww && ww != last) {
        widths.push_back(ww->w);
        last = ww;
        if (widths.size() == 3) champion_from = f;
      }
      if (f == 3) Char(27);  // results: Back shows the race cheque
      if (f == 8) Char(13);  // its OK; the champion screen follows
      if (champion_from >= 0 && f == champion_from + 3) {
        if (c.key)
          Char(c.key);
        else
          AdvanceMs(9000);
      }
      if (!c.key && champion_from >= 0 && f == champion_from + 6) {
        EXPECT_EQ(widths.size(), 3u) << "still open before ten seconds";
        AdvanceMs(1500);
      }
      if (champion_from >= 0 && f == champion_from + 12) Char(13);  // the season cheque's OK
    };
    EXPECT_NE(RunDialog(
                  [] {
                    CareerResults(0);
                    return 0;
                  },
                  80),
              uitest::kStuck);
    EXPECT_EQ(widths, (std::vector<int>{640, 502, 640, 502}));
  }
}

// The champion screen's two labels lie in the backdrop's well with room
// around them, whatever the class: a ring a few pixels outside each label is
// the well's one colour for both (outside it lie the well's light frame and
// the backdrop's gradient).
TEST_F(CareerScreens, TheChampionLabelsSitInsideTheWellOfTheBackdrop) {
  constexpr int kRoom = 4;
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    StartCareer("Tester", level);
    CareerGetInfo().event = 1;
    CareerGetInfo().standings[CAREER_PLAYER].results[0] = 1;
    int labels = 0;
    on_frame = [&](int f) {
      WidgetWindow* ww = UICurrentWindow();
      if (f == 3 && ww) {
        std::set<uint16_t> ring;
        for (Label* w : ShownLabels(ww)) {
          ++labels;
          int x1 = w->x1 - kRoom, y1 = w->y1 - kRoom, x2 = w->x2 + kRoom, y2 = w->y2 + kRoom;
          ASSERT_TRUE(x1 >= 0 && y1 >= 0 && x2 < ww->w && y2 < ww->h);
          for (int x = x1; x <= x2; ++x) ring.insert({PagePixel(ww, x, y1), PagePixel(ww, x, y2)});
          for (int y = y1; y <= y2; ++y) ring.insert({PagePixel(ww, x1, y), PagePixel(ww, x2, y)});
        }
        // The well is dithered from one dark colour: its 5-6-5 values differ
        // by one step at most; its frame and the backdrop are well apart.
        ASSERT_FALSE(ring.empty());
        for (auto [shift, mask] : {std::pair{11, 31}, {5, 63}, {0, 31}}) {
          int lo = mask, hi = 0;
          for (uint16_t v : ring) lo = std::min(lo, v >> shift & mask), hi = std::max(hi, v >> shift & mask);
          EXPECT_LE(hi - lo, 1) << "a label runs out of the well (bits from " << shift << ")";
        }
      }
      if (f == 4) Char(27);  // the season cheque follows
      if (f > 4 && f % 4 == 0) Char(13);
    };
    EXPECT_NE(RunDialog([] {
                CareerChampion();
                return 0;
              }),
              uitest::kStuck);
    EXPECT_EQ(labels, 2);
  }
}

// The cheque's white texts stand on a dark face, and its light rules run
// under the payee, the amount in words and the memo, never through their
// letters: just left of each label, a rule pixel lies in the few rows under
// its box, and its own rows are dark face.
TEST_F(CareerScreens, TheChequeRulesRunUnderItsTexts) {
  AfterFirstRace(1);
  const std::string payee = CareerGetInfo().name;
  int checked = 0;
  on_frame = [&](int f) {
    WidgetWindow* ww = UICurrentWindow();
    if (f == 3 && ww) {
      for (Label* label : ShownLabels(ww)) {
        std::string text = label->GetText();
        bool ruled = text == payee || text.find("ollar") != std::string::npos || text.find("rize") != std::string::npos;
        if (!ruled) continue;
        ++checked;
        SCOPED_TRACE(text);
        int x = label->x1 - 3;
        auto red = [&](int y) { return PagePixel(ww, x, y) >> 11; };
        for (int y = label->y1; y < label->y2; ++y) EXPECT_LT(red(y), 12) << "no dark face or a rule at row " << y;
        bool under = false;
        for (int y = label->y2; y < label->y2 + 4; ++y) under |= red(y) >= 14;
        EXPECT_TRUE(under) << "no rule under the text";
      }
    }
    if (f == 5) Char(13);
  };
  EXPECT_NE(RunDialog([] {
              PrizeCheque(-1);
              return 0;
            }),
            uitest::kStuck);
  EXPECT_EQ(checked, 3);
}

// The certificate's white texts stand on a dark face: the pixels just beside
// every label are dark.
TEST_F(CareerScreens, TheCertificateTextsStandOnADarkFace) {
  StartCareer("Tester", 1);
  int checked = 0;
  on_frame = [&](int f) {
    WidgetWindow* ww = UICurrentWindow();
    if (f == 3 && ww) {
      for (Label* label : ShownLabels(ww)) {
        ++checked;
        SCOPED_TRACE(label->GetText());
        for (int y = label->y1; y < label->y2; ++y)
          for (int x : {label->x1 - 3, label->x2 + 2}) EXPECT_LT(PagePixel(ww, x, y) >> 11, 12) << x << "," << y;
      }
    }
    if (f == 5) Char(13);
  };
  EXPECT_NE(RunDialog([] {
              CareerCertificate();
              return 0;
            }),
            uitest::kStuck);
  EXPECT_EQ(checked, 3);
}

}  // namespace
}  // namespace careertest
