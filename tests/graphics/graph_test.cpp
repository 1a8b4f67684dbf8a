// Graph plotting and the HTML report writer.
#include "graphics/graph.h"

#include <tuple>

#include "gfx_fixture.h"
#include "graphics/graph_local.h"
#include "graphics/html.h"
#include "graphics/html_local.h"

namespace gtest_gfx {
namespace {

using Graph = GfxFixture;

// Holds what LabelDraw receives, in drawing order. The vector is static and outlives a test, so
// each test that reads it clears it before drawing.
std::vector<std::pair<std::string, std::pair<int, int>>>& Labels() {
  static std::vector<std::pair<std::string, std::pair<int, int>>> l;
  return l;
}
// A fixed 6 pixels per character lets expected positions be worked out by hand: "25" is 12 wide
// and "100" is 18.
int LabelWidth(const char* t) { return 6 * (int)strlen(t); }
// The x recorded here is the right edge of the label and y its top; the box checks below rely on
// that.
void LabelDraw(int x, int y, const char* t, gxColor) { Labels().push_back({t, {x, y}}); }

TEST_F(Graph, MapPutsTheRangeOnTheRectangle) {
  // Screen y grows downwards, so the low bound -1 lands on the bottom edge 70 and the high bound 1
  // on the top edge 20.
  GraphInfo g{10, 20, 110, 70, 2, 0.0f, 100.0f, -1.0f, 1.0f};
  int px, py;
  EXPECT_TRUE(GraphMap(&g, 0.0f, -1.0f, &px, &py));
  EXPECT_EQ(px, 10);
  EXPECT_EQ(py, 70);
  EXPECT_TRUE(GraphMap(&g, 100.0f, 1.0f, &px, &py));
  EXPECT_EQ(px, 110);
  EXPECT_EQ(py, 20);
  // The result is not clamped to the rectangle: x gives 10 + 150 / 100 * 100 = 160, while 0 lies
  // halfway between -1 and 1 and so halfway between 70 and 20, at 45.
  EXPECT_FALSE(GraphMap(&g, 150.0f, 0.0f, &px, &py));
  EXPECT_EQ(px, 160);  // given either way
  EXPECT_EQ(py, 45);
  // Equal bounds map to the start of the range instead of dividing by zero.
  GraphInfo flat{0, 0, 50, 40, 2, 5.0f, 5.0f, 2.0f, 2.0f};
  EXPECT_TRUE(GraphMap(&flat, 5.0f, 2.0f, &px, &py));
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 40);
}

// Leaves the plotted y range 0..5 between the samples at 2 and 3, so the segment joining them has
// one end inside and one outside.
float Step(float x, void*) { return x < 2.5f ? 0.0f : 10.0f; }

TEST_F(Graph, SegmentsLeavingTheRangeAreSkippedWhole) {
  Canvas* page = Make(12, 12, GX_565);
  // Six samples over 10 pixels fall on columns 0, 2, 4, 6, 8 and 10. The two segments kept run
  // from column 0 to 4 on row 11, where y is 0; column 4 stays blank because the end pixel of a
  // line is not drawn.
  GraphInfo g{0, 1, 10, 11, 6, 0.0f, 5.0f, 0.0f, 5.0f};
  GraphPlot(&g, Step, nullptr, GX_WHITE);
  // Samples at 0, 1, 2, 3, 4, 5: only the first two segments stay inside.
  EXPECT_EQ(Picture(page),
            "............\n............\n............\n............\n"
            "............\n............\n............\n............\n"
            "............\n............\n............\n####........\n");
  GraphInfo one = g;
  one.samples = 1;
  GraphPlot(&one, Step, nullptr, GX_WHITE);  // too few samples: nothing, no division
}

TEST_F(Graph, AxesLabelTheirTicksButNotZero) {
  Make(200, 120, GX_565);
  Labels().clear();
  GraphSetText(LabelWidth, LabelDraw);
  // The origin maps to (0, 60) and the x ticks to columns 25, 50, 75 and 100. The labels come in
  // drawing order, x axis first and then y from the top down.
  GraphInfo g{0, 10, 100, 110, 2, 0.0f, 100.0f, -50.0f, 50.0f};
  GraphAxes(&g, 4, 2, GX_WHITE);
  GraphSetText(nullptr, nullptr);
  std::vector<std::string> texts;
  for (auto& l : Labels()) texts.push_back(l.first);
  EXPECT_EQ(texts, (std::vector<std::string>{"25", "50", "75", "100", "50", "-50"}));
  // x labels centred under their ticks, a clear row below the ticks (the
  // last one pulled back within the plot); y labels at ox - 3 beside their
  // ticks, within the plot's height.
  EXPECT_EQ(Labels()[0].second, std::make_pair(25 + 6, 64));
  // "100" is 18 wide, so centred under column 100 it would end at 109; it is pulled back to 101,
  // one past the plot's last column. In the same way "-50" starts at 103, so that its 8 rows end
  // at 110.
  EXPECT_EQ(Labels()[3].second, std::make_pair(101, 64));
  EXPECT_EQ(Labels()[4].second, std::make_pair(-3, 10));
  EXPECT_EQ(Labels()[5].second, std::make_pair(-3, 103));
  Labels().clear();
  GraphSetText(LabelWidth, LabelDraw);
  GraphAxes(&g, 0, 0, GX_WHITE);  // no divisions: only the top tick
  GraphSetText(nullptr, nullptr);
  ASSERT_EQ(Labels().size(), 1u);
  EXPECT_EQ(Labels()[0].first, "50");
}

struct Watched {
  std::string text;  // "" for an axis
  int x1, y1, x2, y2;
};
std::vector<Watched>& WatchedBoxes() {
  static std::vector<Watched> w;
  return w;
}
// Axes are reported with a null text, which must not reach the std::string constructor; it is
// stored as "".
void Watch(int x1, int y1, int x2, int y2, const char* text) {
  WatchedBoxes().push_back({text ? text : "", x1, y1, x2, y2});
}

// The watch is told of each axis with its ticks and of each label drawn,
// where it was drawn.
TEST_F(Graph, TheWatchIsToldOfTheAxesAndOfEveryLabelDrawn) {
  Make(200, 120, GX_565);
  Labels().clear();
  WatchedBoxes().clear();
  GraphSetText(LabelWidth, LabelDraw);
  GraphSetWatch(Watch);
  GraphInfo g{0, 10, 100, 110, 2, 0.0f, 100.0f, -50.0f, 50.0f};
  GraphAxes(&g, 4, 2, GX_WHITE);
  GraphSetWatch(nullptr);
  GraphSetText(nullptr, nullptr);
  const std::vector<Watched>& w = WatchedBoxes();
  // The two axes come first, then the labels in the order drawn, so label i is entry 2 + i. The
  // boxes are half-open: x2 and y2 lie one past the last column and row. The assertion also guards
  // the indexing below.
  ASSERT_EQ(w.size(), 2 + Labels().size());
  // The origin at (0, 60): rows 59-62 and columns -1..2 with the ticks.
  EXPECT_EQ(std::make_tuple(w[0].text, w[0].x1, w[0].y1, w[0].x2, w[0].y2),
            std::make_tuple(std::string(), 0, 59, 101, 63));
  EXPECT_EQ(std::make_tuple(w[1].text, w[1].x1, w[1].y1, w[1].x2, w[1].y2),
            std::make_tuple(std::string(), -1, 10, 3, 111));
  for (size_t i = 0; i < Labels().size(); i++) {
    const auto& [text, at] = Labels()[i];
    EXPECT_EQ(w[2 + i].text, text);
    EXPECT_EQ(w[2 + i].x2, at.first) << text;
    EXPECT_EQ(w[2 + i].x1, at.first - LabelWidth(text.c_str())) << text;
    EXPECT_EQ(w[2 + i].y1, at.second) << text;
  }
}

// Every label keeps a clear pixel from both axes with their ticks and from
// the other labels; x labels stay within the plot's width, y labels within
// its height.
TEST_F(Graph, LabelsKeepClearOfTheAxesAndOfEachOther) {
  struct Case {
    const char* what;
    GraphInfo g;
    int x_ticks, y_ticks;
    // A lower bound on the labels drawn; without it, drawing none would pass all the checks in the
    // loop.
    size_t min_labels;
  };
  // Ticks may be too close for all to be labelled. In the crowded case 12 divisions share 60
  // pixels, one every 5, while even a single digit is 6 wide, so labels have to be left out.
  const Case cases[] = {
      {"the garage's shock graph", {449, 149, 561, 263, 40, -25.0f, 25.0f, -1000.0f, 1000.0f}, 4, 4, 5},
      {"axes at the corner", {20, 10, 120, 110, 2, 0.0f, 100.0f, -50.0f, 50.0f}, 4, 2, 6},
      {"crowded ticks", {40, 10, 100, 70, 2, -3.0f, 3.0f, -3.0f, 3.0f}, 12, 12, 2},
      {"off-centre origin", {40, 10, 200, 90, 2, -1.0f, 9.0f, -2.0f, 14.0f}, 5, 8, 6},
  };
  struct Box {
    std::string text;
    int x1, y1, x2, y2;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first graph lies wholly to the right of this 320-pixel page. That does no harm, as the
    // checks use recorded positions and not pixels.
    Make(320, 200, GX_565);
    Labels().clear();
    GraphSetText(LabelWidth, LabelDraw);
    GraphAxes(&c.g, c.x_ticks, c.y_ticks, GX_WHITE);
    GraphSetText(nullptr, nullptr);
    int ox, oy;
    // The return value can be ignored: zero lies within both ranges in each case, and the
    // coordinates are what is wanted.
    GraphMap(&c.g, 0.0f, 0.0f, &ox, &oy);
    std::vector<Box> boxes;
    for (auto& l : Labels())
      boxes.push_back({l.first, l.second.first - LabelWidth(l.first.c_str()), l.second.second, l.second.first,
                       l.second.second + 8});
    EXPECT_GE(boxes.size(), c.min_labels);
    for (size_t i = 0; i < boxes.size(); i++) {
      const Box& b = boxes[i];
      // Axis lines with their ticks: rows oy-1..oy+2, columns ox-1..ox+2.
      EXPECT_TRUE(b.y2 < oy - 1 || b.y1 > oy + 3 || b.x2 < c.g.x0 || b.x1 > c.g.x1 + 1) << b.text << " on the x axis";
      // A label may share rows with the axis if it lies beyond the axis ends. Otherwise x2 < ox -
      // 1 leaves column ox - 2 clear, and x1 > ox + 3 leaves ox + 3 clear.
      EXPECT_TRUE(b.x2 < ox - 1 || b.x1 > ox + 3 || b.y2 < c.g.y0 || b.y1 > c.g.y1 + 1) << b.text << " on the y axis";
      // The fixed right edge of y labels tells them from x labels, which are centred under their
      // ticks.
      if (b.x2 == ox - 3) {  // a y label
        EXPECT_GE(b.y1, c.g.y0) << b.text;
        EXPECT_LE(b.y2, c.g.y1 + 1) << b.text;
      } else {
        EXPECT_GE(b.x1, c.g.x0) << b.text;
        EXPECT_LE(b.x2, c.g.x1 + 1) << b.text;
      }
      for (size_t j = i + 1; j < boxes.size(); j++) {
        const Box& o = boxes[j];
        // With half-open boxes the strict comparison demands a gap: if b.x2 is 30, b ends in
        // column 29 and o may start at 31 but not at 30.
        EXPECT_TRUE(b.x2 < o.x1 || o.x2 < b.x1 || b.y2 < o.y1 || o.y2 < b.y1) << b.text << " meets " << o.text;
      }
    }
  }
}

// One decimal is kept before trimming, so 0.04 becomes "0.0" and then "0". The tie -0.25 is exact
// in binary and rounds to the even digit, -0.2. The zeros of "100" stay, being before the point.
TEST(GraphLabels, TrailingZerosAndPointAreTrimmed) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {{2.0f, "2"}, {2.5f, "2.5"}, {-0.25f, "-0.2"}, {100.0f, "100"}, {0.04f, "0"}};
  char buf[32];
  for (const Case& c : cases) {
    GraphLabel(c.v, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.v;
  }
}

using Html = GfxFixture;

// The report goes to the current folder, which the fixture has set to Root(). It has to be closed
// before it is read, since closing writes the last line.
TEST_F(Html, AnEmptyReportIsThreeLines) {
  ASSERT_TRUE(HtmlOpen("empty.html", "Car setup"));
  HtmlClose();
  EXPECT_EQ(ztest::ReadFile(Root() + "/empty.html"),
            "<HTML><HEAD><TITLE>Car setup</TITLE></HEAD>\r\n<BODY>\r\n</BODY></HTML>\r\n");
}

// HtmlOpen escapes its title itself, but text passed to HtmlPrintf is escaped by the caller,
// because the tags in the format must come through unchanged.
TEST_F(Html, EscapedTextAndLinesBounded) {
  ASSERT_TRUE(HtmlOpen("sheet.html", "<b>\"Mine\" & yours</b>"));
  HtmlTagPair h1{"<H1>", "</H1>"};
  HtmlPrintfWrapped(&h1, "%s", HtmlEscape("Setup <script>").c_str());
  HtmlPrintf("<TR><TD>%s</TD><TD ALIGN=CENTER>%0.*f</TD><TD>%5d|%-3s|%s</TD></TR>", HtmlEscape("Bump & <i>").c_str(), 1,
             12.345, 42, "x", HtmlEscape("<").c_str());
  HtmlPrintf("%s", std::string(600, 'a').c_str());
  // 505 letters and one "&amp;" would make 510 characters, one over the 509 that the line of 600
  // is cut to, so the whole entity is dropped.
  HtmlPrintf("%s", HtmlEscape((std::string(505, 'b') + "&&&").c_str()).c_str());
  HtmlClose();
  std::string text = ztest::ReadFile(Root() + "/sheet.html");
  std::vector<std::string> lines;
  size_t at = 0;
  // Splits at CR LF and fails on a tail without one, so the last line must be terminated too.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "<HTML><HEAD><TITLE>&lt;b&gt;&quot;Mine&quot; &amp; yours&lt;/b&gt;</TITLE></HEAD>");
  EXPECT_EQ(lines[2], "<H1>Setup &lt;script&gt;</H1>");
  EXPECT_EQ(lines[3], "<TR><TD>Bump &amp; &lt;i&gt;</TD><TD ALIGN=CENTER>12.3</TD><TD>   42|x  |&lt;</TD></TR>");
  EXPECT_EQ(lines[4], std::string(509, 'a'));
  EXPECT_EQ(lines[5], std::string(505, 'b'));  // no entity split at the cut
}

// Separators, colons and angle brackets become '_', as does a dot in first place; later dots stay,
// which keeps ".html". An empty name becomes "_", so the result is not empty.
TEST_F(Html, UnsafeNamesAreCleaned) {
  struct Case {
    const char* name;
    const char* clean;
  } cases[] = {
      {"Monaco GP", "Monaco GP"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"..", "_."},
      {"c:\\boot", "c__boot"},
      {"", "_"},
      {"a<b>.html", "a_b_.html"},
  };
  char out[64];
  for (const Case& c : cases) {
    HtmlSafeName(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.clean) << c.name;
  }
  // HtmlOpen does not clean the path it is given: it returns false and logs the path unchanged.
  EXPECT_FALSE(HtmlOpen("setups/../../x.html", "t"));
  EXPECT_TRUE(Logged("HTML: Can't create setups/../../x.html"));
}

}  // namespace
}  // namespace gtest_gfx
