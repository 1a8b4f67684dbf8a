// The post-race standings table laid out in the screen's own font.
#include <string>
#include <vector>

#include "fe_fixture.h"
#include "frontend/raceflow_local.h"
#include "physics/physics.h"
#include "ui/ui_api.h"
#include "useful/lang.h"

namespace fetest {
namespace {

using PostRace = FrontTest;

// Every column holds its widest text (a 12-character name, the longest
// time, "DNF", a top speed, the headings) with a gap before the next one,
// and the last ends inside the 322-pixel control.
TEST_F(PostRace, StandingsColumnsHoldTheirWidestTexts) {
  UIStyleDef def{"cour14.fnt",  UI_STYLE_TOP,  GX_WHITE, GX_YELLOW, GX_BLACK, 0,      0,
                 GX_LIGHTGREEN, GX_LIGHTGREEN, GX_BLACK, 0,         0,        nullptr};
  int style = UIStyle(def);
  ASSERT_GE(style, 0);
  int col[4];
  PostRaceStandingsColumns(style, col);
  std::string longest_time = PhysicsFormatTime(3600.0f, true);
  const std::vector<std::string> texts[4] = {
      {"MMMMMMMMMMMM", "Featherstone", Xlat("High_Scores:Driver")},
      {longest_time, "1:23.45", Xlat("High_Scores:DNF"), Xlat("High_Scores:RaceTime")},
      {longest_time, Xlat("High_Scores:BestLap")},
      {"999.9", " 88.4", Xlat("High_Scores:MaxSpeed")},
  };
  // Where the text ends, letters' overhang included.
  auto end_of = [style](int x, const std::string& t) {
    int l, top, r, b;
    UITextExtent(style, t.c_str(), x, 0, &l, &top, &r, &b);
    return r;
  };
  constexpr int kControlWidth = 322, kMinGap = 4;
  EXPECT_GE(col[0], 0);
  for (int k = 0; k < 4; ++k) {
    int end = k < 3 ? col[k + 1] - kMinGap : kControlWidth;
    for (const std::string& t : texts[k])
      EXPECT_LE(end_of(col[k], t), end) << "column " << k << ": \"" << t << "\" at " << col[k];
  }
  UIFreeStyle(style);
}

// Ten rows keep the table's places; a bigger field moves the headings up
// and the rows closer, every row of 16 whole inside the 310-pixel table and
// close to a line of the screen's font (cour14).
TEST_F(PostRace, StandingsRowsOfEveryFieldInsideTheTable) {
  UIStyleDef def{"cour14.fnt",  UI_STYLE_TOP,  GX_WHITE, GX_YELLOW, GX_BLACK, 0,      0,
                 GX_LIGHTGREEN, GX_LIGHTGREEN, GX_BLACK, 0,         0,        nullptr};
  int style = UIStyle(def);
  ASSERT_GE(style, 0);
  int l, t, r, b;
  UITextExtent(style, "Mg", 0, 0, &l, &t, &r, &b);
  const int ink = b - t;
  for (int rows = 1; rows <= 16; ++rows) {
    PostRaceStandingsRows at = PostRaceStandingsLayout(rows, 310);
    if (rows <= 10) {
      EXPECT_EQ(at.heading_y, 120);
      EXPECT_EQ(at.first_y, 150);
      EXPECT_EQ(at.step, 16);
    }
    EXPECT_GE(at.first_y, at.heading_y + ink) << rows << " rows: the first row on the headings";
    // The box holds the font's whole ascent and descent: rows one or two
    // pixels closer than that still keep their letters apart.
    EXPECT_GE(at.step, ink - 2) << rows << " rows";
    EXPECT_LE(at.first_y + at.step * (rows - 1) + b, 310) << rows << " rows: the last row leaves the table";
    EXPECT_GT(at.heading_y, 60 + ink) << rows << " rows: the headings on the track's title";
  }
  UIFreeStyle(style);
}

}  // namespace
}  // namespace fetest
