// The career's result screens: standings, the champion screen and cheques.
#include <cstring>

#include "career_fixture.h"
#include "ui/widgets.h"

namespace careertest {
namespace {

using CareerScreens = CareerTest;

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
      if (f == 3) Char(27);   // results: Back shows the race cheque
      if (f == 8) Char(13);   // its OK; the champion screen follows
      if (champion_from >= 0 && f == champion_from + 3) {
        if (c.key) Char(c.key);
        else AdvanceMs(9000);
      }
      if (!c.key && champion_from >= 0 && f == champion_from + 6) {
        EXPECT_EQ(widths.size(), 3u) << "still open before ten seconds";
        AdvanceMs(1500);
      }
      if (champion_from >= 0 && f == champion_from + 12) Char(13);  // the season cheque's OK
    };
    EXPECT_NE(RunDialog([] {
                CareerResults(0);
                return 0;
              },
                        80),
              uitest::kStuck);
    EXPECT_EQ(widths, (std::vector<int>{640, 502, 640, 502}));
  }
}

}  // namespace
}  // namespace careertest
