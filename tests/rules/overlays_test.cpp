// The countdown's glyphs and GO time, and the escape menu's keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "race/overlays.h"
#include "race/overlays_local.h"
#include "ui_fixture.h"
#include "useful/lang.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {

TEST(Countdown, DigitsBlanksAndGoForTwoAndAHalfSeconds) {
  bool go = false;
  const struct {
    int value;
    char glyph;
  } cases[] = {{5, ' '}, {4, ' '}, {3, '3'}, {2, '2'}, {1, '1'}, {-1, 0}, {6, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CountdownGlyph(c.value, 1000, &go), c.glyph) << c.value;
    EXPECT_FALSE(go);
  }
  // The first frame at 0 starts GO; it stays 2.5 s.
  EXPECT_EQ(CountdownGlyph(0, 10000, &go), 0);
  EXPECT_TRUE(go);
  CountdownGlyph(0, 12499, &go);
  EXPECT_TRUE(go);
  CountdownGlyph(0, 12500, &go);
  EXPECT_FALSE(go);
  // A new countdown (a restart) shows GO again at its start.
  CountdownGlyph(3, 13000, &go);
  CountdownGlyph(0, 20000, &go);
  EXPECT_TRUE(go);
}

std::vector<int> g_log;
void Opened() { g_log.push_back(100); }
void Closed() { g_log.push_back(200); }
void Chose(int id) { g_log.push_back(id); }

TEST(EscapeMenuKeys, WrapChooseAndEscape) {
  EscapeMenu m = {{{"EscapeMenu:Resume", ESCAPE_NO_CHOICE}, {"EscapeMenu:Restart", 0}, {"EscapeMenu:EndRace", 1}},
                  3,
                  ESCAPE_NO_CHOICE,
                  Opened,
                  Closed,
                  Chose};
  EscapeBegin();
  g_log.clear();
  EscapeMenuOpen(&m);
  EXPECT_TRUE(EscapeMenuIsOpen());
  EscapeMenuOpen(&m);  // already open: ignored
  EXPECT_EQ(g_log, std::vector<int>{100});
  EscapeMenuKey(294);  // Up on the first wraps to the last
  EXPECT_EQ(EscapeMenuSelected(), 2);
  EscapeMenuKey(296);  // Down on the last wraps to the first
  EXPECT_EQ(EscapeMenuSelected(), 0);
  EscapeMenuKey('x');
  EXPECT_EQ(EscapeMenuSelected(), 0);
  EscapeMenuKey(296);
  EscapeMenuKey(13);  // Enter chooses Restart
  EXPECT_EQ(g_log, (std::vector<int>{100, 0, 200}));
  EXPECT_FALSE(EscapeMenuIsOpen());
  // Escape resumes: only the close callback runs.
  g_log.clear();
  EscapeMenuOpen(&m);
  EscapeMenuKey(296);
  EscapeMenuKey(27);
  EXPECT_EQ(g_log, (std::vector<int>{100, 200}));
  // Space on Resume: the same.
  g_log.clear();
  EscapeMenuOpen(&m);
  EscapeMenuKey(32);
  EXPECT_EQ(g_log, (std::vector<int>{100, 200}));
  EscapeEnd();
}

// The mouse on the escape menu: the pointer over a choice selects it, a
// press and release on one chooses it; a release elsewhere and the gaps
// between the choices choose nothing.
class EscapeMenuMouseTest : public uitest::UiTest {};

TEST_F(EscapeMenuMouseTest, PointerSelectsAndAClickChooses) {
  EscapeMenu m = {{{"EscapeMenu:Resume", ESCAPE_NO_CHOICE}, {"EscapeMenu:Restart", 0}, {"EscapeMenu:EndRace", 1}},
                  3,
                  ESCAPE_NO_CHOICE,
                  Opened,
                  Closed,
                  Chose};
  EscapeBegin();
  g_log.clear();
  EscapeMenuOpen(&m);
  int w = gx_screen_wid, h = gx_screen_hit, cx = w / 2;
  // Each choice is found where it is drawn, in order, with gaps between.
  int first[3] = {-1, -1, -1}, last[3] = {-1, -1, -1};
  for (int y = 0; y < h; y++) {
    int i = EscapeMenuItemAt(cx, y, w, h);
    if (i < 0) continue;
    if (first[i] < 0) first[i] = y;
    last[i] = y;
  }
  for (int i = 0; i < 3; i++) {
    ASSERT_GE(first[i], 0) << i;
    EXPECT_LE(first[i], (h - 3 * 60 + 60) / 2 + 60 * i) << i;
    EXPECT_GE(last[i], (h - 3 * 60 + 60) / 2 + 60 * i) << i;
    if (i > 0) {
      EXPECT_GT(first[i], last[i - 1] + 1) << i;
    }
  }
  EXPECT_EQ(EscapeMenuItemAt(10, (first[1] + last[1]) / 2, w, h), -1);
  auto mid = [&](int i) { return (first[i] + last[i]) / 2; };
  EscapeMenuMouse(MOUSE_MOVE, cx, mid(2));
  EXPECT_EQ(EscapeMenuSelected(), 2);
  EscapeMenuMouse(MOUSE_MOVE, cx, (last[0] + first[1]) / 2);  // a gap keeps the choice
  EXPECT_EQ(EscapeMenuSelected(), 2);
  // Pressed on Resume, let go on Restart: nothing chosen.
  EscapeMenuMouse(MOUSE_LEFT_DOWN, cx, mid(0));
  EscapeMenuMouse(MOUSE_LEFT_UP, cx, mid(1));
  EXPECT_TRUE(EscapeMenuIsOpen());
  EXPECT_EQ(g_log, std::vector<int>{100});
  // A click on End Race chooses it.
  EscapeMenuMouse(MOUSE_LEFT_DOWN, cx, mid(2));
  EscapeMenuMouse(MOUSE_LEFT_UP, cx, mid(2));
  EXPECT_EQ(g_log, (std::vector<int>{100, 1, 200}));
  EXPECT_FALSE(EscapeMenuIsOpen());
  // A click on Resume only closes.
  g_log.clear();
  EscapeMenuOpen(&m);
  EscapeMenuMouse(MOUSE_LEFT_DOWN, cx, mid(0));
  EscapeMenuMouse(MOUSE_LEFT_UP, cx, mid(0));
  EXPECT_EQ(g_log, (std::vector<int>{100, 200}));
  EscapeEnd();
}

// The escape menu names the keys that put the car back on the track and
// right it, as bound in the options.
TEST(EscapeMenuKeys, NamesTheRecoveryKeys) {
  ztest::KernelScope kernel(ztest::KernelOptions{false, false, true});
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
  ASSERT_TRUE(ResourceBegin(".", kernel.root().c_str()));
  ASSERT_TRUE(OptBegin());
  ASSERT_TRUE(LangBegin());
  char text[160];
  EscapeRecoveryText(text, sizeof text);
  OptSetString("CONTROL", "airlift", "Key_Z");
  OptSetString("CONTROL", "help", "Key_X");
  char rebound[160];
  EscapeRecoveryText(rebound, sizeof rebound);
  LangEnd();
  OptEnd();
  ResourceEnd();
  ASSERT_EQ(chdir(cwd), 0);
  // The defaults (Q, H), then the keys the player chose.
  const struct {
    std::string text;
    const char *airlift, *help;
  } cases[] = {{text, "Q: ", "H: "}, {rebound, "Z: ", "X: "}};
  for (const auto& c : cases) {
    size_t a = c.text.find(c.airlift), h = c.text.find(c.help);
    ASSERT_NE(a, std::string::npos) << c.text;
    ASSERT_NE(h, std::string::npos) << c.text;
    EXPECT_LT(a, h) << c.text;
    EXPECT_EQ(c.text.find("back on the track", a), a + 3) << c.text;
    EXPECT_EQ(c.text.find("right an overturned car", h), h + 3) << c.text;
  }
}

}  // namespace
