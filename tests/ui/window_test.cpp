// Windows: input dispatch with capture, hover and focus, the dirty repaint,
// groups, nested runs, the 3D passes and the window table's limits.
#include "ui_fixture.h"

namespace uitest {
namespace {

// A widget that records what reaches it.
class Rec : public Widget {
 public:
  // The order list is optional and not owned. Widgets given the same list log into it together, so
  // a test can compare the sequence across several widgets; the list has to outlive them.
  Rec(const char* n, int ax1, int ay1, int ax2, int ay2, bool focusable = false,
      std::vector<std::string>* order = nullptr)
      : Widget(ax1, ay1, ax2, ay2), name(n), focusable_(focusable), order_(order) {}
  // Logs the bare name, while Render3D logs the name with ":3d", so one shared list tells a
  // widget's 2D paint from its 3D pass.
  void Draw(Canvas*) override {
    ++draws;
    if (order_) order_->push_back(name);
    gxFillRect(x1, y1, x2, y2, GX_LIGHTBLUE);
  }
  void LDown(int x, int y) override { events.push_back("down"); }
  void LUp(int x, int y) override { events.push_back("up"); }
  // Moves are only counted and stay out of events, so the exact event lists the tests compare do
  // not depend on how many moves arrive.
  void Move(int x, int y) override { ++moves; }
  // The override does not call the base class, so it has to set hover itself; Leave clears it in
  // the same way.
  void Enter() override {
    hover = 1;
    events.push_back("enter");
  }
  void Leave() override {
    hover = 0;
    events.push_back("leave");
  }
  // The key is recorded before the answer is given, so a widget that declines a key still shows
  // that it was offered. Returning true takes the key and keeps it from the widgets after this
  // one.
  bool Key(KeyCode k) override {
    keys.push_back(k);
    return takes_keys;
  }
  // Fixed when the widget is built, because adding it to a window already asks: the first widget
  // that can take the focus gets it.
  bool CanFocus() override { return focusable_; }
  void Render3D() override {
    ++renders;
    if (order_) order_->push_back(name + ":3d");
  }
  std::string name;
  std::vector<std::string> events;
  std::vector<KeyCode> keys;
  int draws = 0, moves = 0, renders = 0;
  bool takes_keys = false;

 private:
  bool focusable_;
  // Null for widgets whose drawing order no test looks at.
  std::vector<std::string>* order_;
};

using Windows = UiTest;

TEST_F(Windows, AClickedButtonFiresWithItsClick) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  // With no callback, a click on the button ends the run and its id, 5, becomes the result of Run.
  auto* b = new Button(5, 100, 100, "Go", nullptr, 0, false, false);
  UIAddWidget(ww, b);
  // The constructor is given a place but no size, so the middle is worked out from the rectangle
  // the button ends up with.
  Click((b->x1 + b->x2) / 2, (b->y1 + b->y2) / 2);
  EXPECT_EQ(Run(ww), 5);
  EXPECT_EQ(Clicks(), 1);
  EXPECT_EQ(frame, 3) << "move, press, release: one mouse event a frame";
  UIDeleteWindow(ww);
}

TEST_F(Windows, ThePressingWidgetKeepsTheMouseUntilRelease) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* a = new Rec("a", 10, 10, 100, 100);
  auto* b = new Rec("b", 200, 10, 300, 100);
  UIAddWidget(ww, a);
  UIAddWidget(ww, b);
  // Each frame gives one step of the script. Input is spread over frames so that the press is
  // known to be held when the pointer moves away, and released only afterwards.
  on_frame = [&](int f) {
    switch (f) {
      case 0:
        MoveTo(50, 50);
        break;
      case 1:
        Press(50, 50);
        break;
      case 2:
        // x 250 is outside a (10 to 100) and inside b (200 to 300). The holder a is told the
        // pointer left it, but b hears nothing yet.
        MoveTo(250, 50);
        Char('k');  // while the button is held: dropped
        break;
      case 3:
        Release(250, 50);
        break;
      case 4:
        // The pointer moves on inside b with no button held. By the end b must have been entered
        // exactly once.
        MoveTo(251, 50);
        break;
      case 5:
        UIEndLoop(0);
        break;
    }
  };
  Run(ww);
  // The "up" goes to a although the button was released at x 250, well outside it: the widget that
  // took the press also gets its release.
  EXPECT_EQ(a->events, (std::vector<std::string>{"enter", "down", "leave", "up"}));
  EXPECT_EQ(b->events, (std::vector<std::string>{"enter"})) << "no enter while the other widget held the mouse";
  EXPECT_TRUE(a->keys.empty());
  EXPECT_TRUE(b->keys.empty());
  UIDeleteWindow(ww);
}

// The button callback is a plain function and cannot capture a test's locals, so it reports
// through this global. Each test that uses it clears it first.
std::vector<int> g_fired;
// Returning false keeps the window running after the click, so one run can see several clicks; a
// callback that returns true ends the run with the button's id.
bool Fired(int id) {
  g_fired.push_back(id);
  return false;
}

// Two buttons take turns at one place, as a screen's actions do: the one
// shown under a pointer at rest lights up and takes the click there, and the
// one hidden from under it is no longer the hovered one.
TEST_F(Windows, AButtonShownUnderAPointerAtRestTakesTheClick) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  int first = 0, second = 0;
  // BeginGroup writes the group's bit into first. Widgets added before the matching EndGroup
  // belong to it and can later be hidden or shown together by that bit.
  ww->BeginGroup(&first);
  auto* a = new Button(1, 100, 100, "Approve", Fired, 0, false, false);
  UIAddWidget(ww, a);
  ww->EndGroup(&first);
  ww->BeginGroup(&second);
  auto* b = new Button(2, 100, 100, "Race", Fired, 0, false, false);
  UIAddWidget(ww, b);
  ww->EndGroup(&second);
  // Both buttons stand at the same place, so the second is hidden before the run and only the
  // first can be hit at the start.
  ww->HideGroup(second);
  int cx = (a->x1 + a->x2) / 2, cy = (a->y1 + a->y2) / 2;
  g_fired.clear();
  // Both start with the wrong answer, so the test also fails if the run never gets as far as frame
  // 6, where they are read.
  bool a_lit_after = true, b_lit = false;
  on_frame = [&](int f) {
    switch (f) {
      case 0:
        MoveTo(cx, cy);
        break;
      case 1:
        Press(cx, cy);
        break;
      case 2:
        Release(cx, cy);
        break;
      // The swap is made with the pointer at rest, and no mouse event is given until after hover
      // is read in frame 6. The window has to find the new button under the pointer without a move
      // to prompt it.
      case 4:
        ww->HideGroup(first);
        ww->ShowGroup(second);
        break;
      case 6:
        // Hover is read before the press is given, so the press cannot be what lit the button.
        a_lit_after = a->hover;
        b_lit = b->hover;
        Press(cx, cy);
        break;
      case 7:
        Release(cx, cy);
        break;
      case 9:
        UIEndLoop(0);
        break;
    }
  };
  Run(ww);
  EXPECT_EQ(g_fired, (std::vector<int>{1, 2})) << "the click on the button shown under the pointer is lost";
  EXPECT_TRUE(b_lit) << "the button under the pointer is not lit";
  EXPECT_FALSE(a_lit_after) << "the hidden button is still the hovered one";
  UIDeleteWindow(ww);
}

// Presses and keys that waited before a window opened (clicks made during
// a race, keys typed while a screen loaded) reach none of its widgets; the
// pointer's place is kept, and what comes once it runs is taken.
TEST_F(Windows, InputQueuedBeforeAWindowOpensIsDropped) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* replay = new Button(1, 100, 100, "Replay", Fired, 0, false, false);
  UIAddWidget(ww, replay);
  auto* keys = new Rec("keys", 300, 300, 400, 400, true);
  // This widget takes whatever key reaches it, so a key left over from before the run would show
  // up in its list.
  keys->takes_keys = true;
  UIAddWidget(ww, keys);
  int cx = (replay->x1 + replay->x2) / 2, cy = (replay->y1 + replay->y2) / 2;
  g_fired.clear();
  // Straight into the queues, before the run.
  for (int i = 0; i < 3; ++i) {
    MousePostEvent(MOUSE_MOVE, cx, cy, 0);
    MousePostEvent(MOUSE_LEFT_DOWN, cx, cy, MOUSE_BUTTON_LEFT);
    MousePostEvent(MOUSE_LEFT_UP, cx, cy, 0);
  }
  // Two keys for the queue as well, a character and code 13. Neither may be in the list checked at
  // the end.
  KeyPostChar('x', 0);
  KeyPostChar(13, 0);
  bool lit_at_start = false;
  on_frame = [&](int f) {
    // Already lit in frame 0, before the script gives any input: the place comes from the queued
    // moves, although the presses queued with them are thrown away.
    if (f == 0) lit_at_start = replay->hover;
    // At one mouse event a frame, the first old move, press and release would be through after
    // frames 0 to 2, so an old click would have fired by now.
    if (f == 3) {
      EXPECT_TRUE(g_fired.empty()) << "a click from before the window opened pressed its button";
    }
    if (f == 4) Char('y');
    if (f == 6) Click(cx, cy);
    // The click of frame 6 needs three frames for its move, press and release; ending at frame 10
    // leaves room for it.
    if (f == 10) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_TRUE(lit_at_start) << "the pointer's place from before the window opened is lost";
  EXPECT_EQ(keys->keys, (std::vector<KeyCode>{'y'}));
  EXPECT_EQ(g_fired, (std::vector<int>{1}));
  UIDeleteWindow(ww);
}

// A view of its own, as the replay's full screen: run from a button, it
// reads the keys itself until Escape and gives up after a number of passes.
struct KeyView {
  std::vector<KeyCode> keys;
  bool left = false;
};
// Points at the KeyView on the running test's stack. It must be set before the button can be
// clicked, as RunKeyView uses it without a check, and it is cleared before that object goes.
KeyView* g_view = nullptr;

// Runs inside the button's click, so the window handles no input until it returns. It returns
// true, which ends the window's run with the button's id.
bool RunKeyView(int) {
  // The limit on passes matters where no Escape comes, as in the case "keys before the click": the
  // view gives up with left still false instead of hanging the test.
  for (int pass = 0; pass < 50 && !g_view->left; ++pass)
    while (KeyHit()) {
      KeyCode k = KeyGet();
      g_view->keys.push_back(k);
      if (k == 27) g_view->left = true;
    }
  return true;
}

// Keys and a click all waiting at once (a busy machine): each key reaches
// what was on the screen when it was pressed.
TEST_F(Windows, KeysAndClicksAreTakenInTheOrderTheyCame) {
  // Each case splits its keys at the click. What was typed before it belongs to the window, and
  // what was typed after it belongs to the view the click opens.
  struct Case {
    const char* what;
    const char* before;  // typed before the click
    const char* after;   // typed after it
    const char* window;  // keys the window's widgets saw
    const char* view;    // keys the view opened by the click read
  };
  const Case cases[] = {
      {"keys before the click", "ab", "", "ab", ""},
      {"Escape after the click", "", "\x1b", "", "\x1b"},
      {"both", "ab", "c\x1b", "ab", "c\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
    auto* b = new Button(5, 100, 100, "Full", RunKeyView, 0, false, false);
    // Neither focusable nor a taker of keys, and away from the button. It still sees each key the
    // window hands out.
    auto* hot = new Rec("hot", 400, 400, 410, 410);
    UIAddWidget(ww, b);
    UIAddWidget(ww, hot);
    KeyView view;
    g_view = &view;
    // Type and Click given before Run do reach the window, unlike events put straight into the
    // mouse and key queues, which are dropped when it opens.
    Type(c.before);
    Click((b->x1 + b->x2) / 2, (b->y1 + b->y2) / 2);
    Type(c.after);
    EXPECT_EQ(Run(ww), 5);
    // The codes used here all fit in a char, so the two lists can be compared as strings, with
    // Escape as \x1b.
    EXPECT_EQ(std::string(hot->keys.begin(), hot->keys.end()), c.window);
    EXPECT_EQ(std::string(view.keys.begin(), view.keys.end()), c.view);
    // Both cases that type something after the click end it with Escape, so a non-empty string
    // here means that the view was told to leave.
    EXPECT_EQ(view.left, *c.after != 0) << "the view must leave with the Escape typed as it opened";
    g_view = nullptr;
    UIDeleteWindow(ww);
    // Whatever a case left unread must not reach the window of the next one.
    KeyFlush();
    MouseFlush();
  }
}

TEST_F(Windows, KeysGoToTheFocusThenToEveryVisibleEnabledWidget) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* plain = new Rec("plain", 0, 0, 10, 10);
  auto* hidden = new Rec("hidden", 20, 0, 30, 10);
  auto* focused = new Rec("focused", 40, 0, 50, 10, true);
  auto* taker = new Rec("taker", 60, 0, 70, 10);
  auto* late = new Rec("late", 80, 0, 90, 10);
  // The only one of the five that returns true from Key, so the key should stop here and not reach
  // the widget added after it.
  taker->takes_keys = true;
  for (Rec* r : {plain, hidden, focused, taker, late}) UIAddWidget(ww, r);
  // Hidden after it was added, so it keeps its place in the window's list and has to be passed
  // over there.
  hidden->visible = 0;
  EXPECT_EQ(ww->focus, focused) << "the first focusable widget added has the focus";
  Char('q');
  on_frame = [&](int f) {
    if (f == 2) UIEndLoop(0);
  };
  Run(ww);
  // One 'q' and not two: the focused widget declined the key, and the walk over the other widgets
  // must not offer it to the focus a second time.
  EXPECT_EQ(focused->keys, std::vector<KeyCode>{'q'});
  EXPECT_EQ(plain->keys, std::vector<KeyCode>{'q'});
  EXPECT_TRUE(hidden->keys.empty());
  EXPECT_EQ(taker->keys, std::vector<KeyCode>{'q'});
  EXPECT_TRUE(late->keys.empty()) << "the key was taken before it";
  UIDeleteWindow(ww);
}

TEST_F(Windows, OverlapsHitTheLaterWidgetAndRepaintInOrder) {
  std::vector<std::string> order;
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* below = new Rec("below", 10, 10, 100, 100, false, &order);
  auto* above = new Rec("above", 50, 50, 150, 150, false, &order);
  auto* apart = new Rec("apart", 300, 300, 310, 310, false, &order);
  UIAddWidget(ww, below);
  UIAddWidget(ww, above);
  UIAddWidget(ww, apart);
  on_frame = [&](int f) {
    if (f == 0) {
      // The point lies in both below (10 to 100) and above (50 to 150), so the hit has to be
      // settled by the order in which they were added.
      MoveTo(75, 75);
    } else if (f == 1) {
      Press(75, 75);
      // Forgets the first full paint, so the list holds only what this one Redraw causes.
      order.clear();
      // Only below is marked, yet above must be painted again after it, or below would cover their
      // shared corner. The widget apart touches neither and stays out of the list.
      below->Redraw();
    } else if (f == 2) {
      EXPECT_EQ(order, (std::vector<std::string>{"below", "above"}));
      UIEndLoop(0);
    }
  };
  Run(ww);
  EXPECT_EQ(above->events, (std::vector<std::string>{"enter", "down"}));
  EXPECT_TRUE(below->events.empty());
  UIDeleteWindow(ww);
}

TEST_F(Windows, OnlyDirtyWidgetsAndTheirOverlapsAreRepainted) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  // 100 number displays apart from each other, and a chain of six widgets
  // each overlapping the next.
  float values[100] = {};
  std::vector<FloatDisplay*> shown;
  for (int i = 0; i < 100; ++i) {
    // Ten to a row, 60 across and 24 down: number 37 stands at x 10 + 7 * 60 = 430, y 20 + 3 * 24
    // = 92. The last row starts at y 236, clear of the chain at y 300.
    auto* d = new FloatDisplay(10 + (i % 10) * 60, 20 + (i / 10) * 24, &values[i], 1.0f, 0.0f, "%.0f", 9);
    shown.push_back(d);
    UIAddWidget(ww, d);
  }
  std::vector<Rec*> chain;
  for (int i = 0; i < 6; ++i) {
    // Each is 25 wide and starts 20 after the last, so it shares 5 with its neighbour and nothing
    // with the one beyond: 10 to 35, 30 to 55, 50 to 75.
    chain.push_back(new Rec("chain", 10 + 20 * i, 300, 35 + 20 * i, 320));
    UIAddWidget(ww, chain.back());
  }
  auto* empty = new Rec("empty", 10, 300, 10, 400);  // no width: never drawn, never spreads
  UIAddWidget(ww, empty);
  std::vector<long> draws;
  on_frame = [&](int f) {
    draws.push_back(ww->draws);
    // The value is changed without a call to Redraw; the display has to notice by itself that the
    // number it watches is different.
    if (f == 3) values[37] = 5.0f;
    if (f == 5) chain[0]->Redraw();
    if (f == 6) empty->Redraw();
    if (f == 8) UIEndLoop(0);
  };
  Run(ww);
  // draws[f] holds what the frames before f drew.
  EXPECT_EQ(draws[1], 106) << "the first frame paints everything";
  EXPECT_EQ(draws[3] - draws[1], 0) << "idle frames paint nothing";
  EXPECT_EQ(draws[4] - draws[3], 1) << "a watched change repaints its widget alone";
  // chain[0] and, one overlap after another, chain[1] to chain[4], which makes five. The spread
  // from a dirty widget stops there.
  EXPECT_EQ(draws[6] - draws[5], 5) << "the dirty widget and four overlaps away";
  // The single draw is the one from the first frame, which paints everything.
  EXPECT_EQ(chain[5]->draws, 1) << "the fifth overlap is not reached";
  // Even marked dirty, the widget without width paints nothing and does not bring in chain[0],
  // whose left edge it stands on.
  EXPECT_EQ(draws[7] - draws[6], 0);
  EXPECT_EQ(empty->draws, 0);
  EXPECT_STREQ(shown[37]->text, "5");
  UIDeleteWindow(ww);
}

TEST_F(Windows, GroupsHideShowDisableAndEnable) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  int g1 = 0, g2 = 0;
  auto* none = new Rec("none", 0, 0, 10, 10);
  UIAddWidget(ww, none);
  UIBeginGroup(ww, &g1);
  auto* in1 = new Rec("in1", 20, 0, 30, 10);
  UIAddWidget(ww, in1);
  UIBeginGroup(ww, &g2);
  auto* in12 = new Rec("in12", 40, 0, 50, 10);
  UIAddWidget(ww, in12);
  // The groups overlap instead of nesting: the first closes while the second is still open, so
  // in12 belongs to both and in2 to the second alone.
  UIEndGroup(ww, &g1);
  auto* in2 = new Rec("in2", 60, 0, 70, 10);
  UIAddWidget(ww, in2);
  UIEndGroup(ww, &g2);
  EXPECT_EQ(g1, 1);
  EXPECT_EQ(g2, 2);
  // Bits 1 and 2 together. in2, added after the first group closed, has only bit 2.
  EXPECT_EQ(in12->groups, 3u);
  EXPECT_EQ(in2->groups, 2u);
  auto visible = [&] {
    std::string s;
    // One digit a widget in the order they were added, so "1001" means that none and in2 are
    // visible and the two in the first group are not.
    for (Rec* r : {none, in1, in12, in2}) s += r->visible ? '1' : '0';
    return s;
  };
  on_frame = [&](int f) {
    // All of it happens in frame 0, inside the run, because the group calls work on the active
    // window and stop the program when there is none.
    if (f != 0) return;
    UIHideGroup(g1);
    EXPECT_EQ(visible(), "1001");
    UIHideGroup(g1 | g2);  // one of the bits is hidden already: nothing
    EXPECT_EQ(visible(), "1001");
    UIHideGroup(g2);
    EXPECT_EQ(visible(), "1000");
    UIShowGroup(g1);  // in12 stays hidden by its second group
    EXPECT_EQ(visible(), "1100");
    UIShowGroup(g2);
    EXPECT_EQ(visible(), "1111");
    // Showing a group shows every widget no hidden group covers, those
    // outside any group included.
    none->visible = 0;
    UIHideGroup(g1);
    UIShowGroup(g1);
    EXPECT_EQ(visible(), "1111");
    UIDisableGroup(g2);
    // HitTest gives the widget's index in the order of adding, or -1 for no hit. The point (45, 5)
    // is in in12, index 2, and (25, 5) is in in1, index 1.
    EXPECT_EQ(ww->HitTest(45, 5), -1) << "a disabled widget is not hit";
    EXPECT_EQ(ww->HitTest(25, 5), 1);
    UIEnableGroup(g2);
    EXPECT_EQ(ww->HitTest(45, 5), 2);
    UIEndLoop(0);
  };
  Run(ww);
  UIDeleteWindow(ww);
}

TEST_F(Windows, FocusMovesWithoutWrappingAndFollowsClicks) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* a = new Rec("a", 0, 0, 10, 10, true);
  auto* gap = new Rec("gap", 20, 0, 30, 10, false);
  auto* b = new Rec("b", 40, 0, 50, 10, true);
  UIAddWidget(ww, a);
  UIAddWidget(ww, gap);
  UIAddWidget(ww, b);
  on_frame = [&](int f) {
    if (f == 0) {
      // The focus is already on a, the first widget that can have it, so going back must leave it
      // there.
      UIFocusPrev();
      EXPECT_EQ(ww->focus, a);
      UIFocusNext();
      EXPECT_EQ(ww->focus, b) << "skips what cannot take the focus";
      UIFocusNext();
      EXPECT_EQ(ww->focus, b) << "no wrap-around";
      UIFocusId(ww, 7);
      EXPECT_EQ(ww->focus, b) << "no widget answers 7";
      // The three widgets are built without an id of their own, and -1 finds the first of them.
      UIFocusId(ww, -1);
      EXPECT_EQ(ww->focus, a);
      // The focus is emptied before the click, so finding it on b in frame 3 can only be the
      // click's doing.
      UIClearFocus();
      EXPECT_EQ(ww->focus, nullptr);
      Click(45, 5);
    }
    if (f == 3) {
      EXPECT_EQ(ww->focus, b);
      UIEndLoop(0);
    }
  };
  Run(ww);
  EXPECT_FALSE(a->focus);
  EXPECT_TRUE(b->focus);
  UIDeleteWindow(ww);
}

// g_inner_open tells the frame script that the second window is the one running; g_inner_done
// tells it that the window has ended and been deleted.
bool g_inner_done = false, g_inner_open = false;

// Runs a second window to its end: the mouse moves during it and Escape
// ends it (given by the test's frames once it runs).
bool OpenInner(int) {
  WidgetWindow* inner = UINewWindow(nullptr, 400, 300, 100, 100, UI_3D_NONE);
  // With no callback, the key ends the inner run with this widget's id, 1.
  UIAddWidget(inner, new KeyWidget(UI_KEY_ESCAPE, 1, nullptr));
  g_inner_open = true;
  EXPECT_EQ(UIRunWindow(inner), 1);
  g_inner_open = false;
  UIDeleteWindow(inner);
  g_inner_done = true;
  // False, so the outer window goes on running after the nested run and can be looked at.
  return false;
}

TEST_F(Windows, AfterANestedRunTheOuterWindowSeesWhereTheMouseIs) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* spot = new Rec("spot", 100, 100, 200, 200);
  auto* opener = new Button(3, 20, 300, "Open", OpenInner, 0, false, false);
  UIAddWidget(ww, spot);
  UIAddWidget(ww, opener);
  g_inner_done = false;
  Click(opener->x1 + 3, opener->y1 + 3);
  bool given = false;
  // Called for the frames of both runs. The flag makes sure the move and the Escape are given
  // once, and only while the inner window runs.
  on_frame = [&](int) {
    if (g_inner_open && !given) {
      MoveTo(150, 150);  // over the outer window's widget
      Char(UI_KEY_ESCAPE);
      given = true;
    }
    // From here on it is a frame of the outer window after the inner one closed. No input was
    // given since then, so the "enter" must come from the window looking up the mouse's place.
    if (!g_inner_done) return;
    EXPECT_EQ(spot->events, std::vector<std::string>{"enter"}) << "entered before any further input";
    UIEndLoop(0);
  };
  EXPECT_EQ(Run(ww), 0);
  EXPECT_TRUE(g_inner_done);
  UIDeleteWindow(ww);
}

TEST_F(Windows, ThreeDPassesRunForTheirWindows) {
  WidgetWindow* below = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_BEFORE);
  auto* scene = new Rec("scene", 0, 0, 10, 10);
  // This window is never run itself. It only lies below the one that is, and its scene must still
  // get its 3D pass.
  UIAddWidget(below, scene);
  WidgetWindow* top = UINewWindow(nullptr, 100, 100, 200, 200, UI_3D_AFTER);
  auto* view = new Rec("view", 0, 0, 10, 10);
  auto* hidden = new Rec("hidden", 20, 0, 30, 10);
  hidden->visible = 0;
  UIAddWidget(top, view);
  UIAddWidget(top, hidden);
  on_frame = [&](int f) {
    // The run is ended at the start of the fifth frame, before its 3D pass, which leaves the four
    // passes of frames 0 to 3.
    if (f == 4) UIEndLoop(0);
  };
  Run(top);
  EXPECT_EQ(scene->renders, 4) << "a window below renders before the composition in every frame";
  EXPECT_EQ(view->renders, 4);
  EXPECT_EQ(hidden->renders, 0);
  UIDeleteWindow(top);
  UIDeleteWindow(below);
}

// A dialog run over a window with a 3D pass, at g_dialog_rect, for four
// frames in which its box is drawn again.
int g_dialog_rect[4];
// The list shared by the view in the window below and the dialog's box, so that their order within
// a frame can be checked. The test sets it before the click that opens the dialog.
std::vector<std::string>* g_dialog_order = nullptr;
bool OpenDialogOver(int) {
  WidgetWindow* dialog =
      UINewWindow(nullptr, g_dialog_rect[0], g_dialog_rect[1], g_dialog_rect[2], g_dialog_rect[3], UI_3D_NONE);
  auto* box = new Rec("box", 0, 0, 50, 50, false, g_dialog_order);
  UIAddWidget(dialog, box);
  int frames = 0;
  // The frame hook is swapped for the dialog's run and put back afterwards. Left in place, the new
  // one would refer to box and frames after this function has returned.
  auto outer = UiTest::current->on_frame;
  UiTest::current->on_frame = [&](int) {
    box->Redraw();
    // The fifth call ends the run before that frame is painted, so the box is drawn in four
    // frames.
    if (++frames == 5) UIEndLoop(1);
  };
  // Drops what the outer window logged before the dialog opened.
  g_dialog_order->clear();
  EXPECT_EQ(UIRunWindow(dialog), 1);
  UiTest::current->on_frame = outer;
  UIDeleteWindow(dialog);
  g_inner_done = true;
  return false;
}

TEST_F(Windows, AWindowsThreeDPassGoesOnUnderADialogThatLeavesItInSight) {
  struct Case {
    int rect[4];
    bool seen;
  };
  // Rectangles are x, y, width and height. The small dialog covers 160 to 480 across and leaves
  // the view's part from 15 to 160 in sight; the large one hides the view completely.
  for (const Case& c : {Case{{160, 140, 320, 200}, true}, Case{{0, 0, 640, 480}, false}}) {
    SCOPED_TRACE(c.seen ? "a small dialog" : "a dialog over the whole window");
    std::vector<std::string> order;
    WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_AFTER);
    auto* view = new Rec("view", 15, 110, 271, 366, false, &order);
    auto* opener = new Button(3, 20, 420, "Open", OpenDialogOver, 0, false, false);
    UIAddWidget(ww, view);
    UIAddWidget(ww, opener);
    std::copy(c.rect, c.rect + 4, g_dialog_rect);
    g_dialog_order = &order;
    g_inner_done = false;
    Click(opener->x1 + 3, opener->y1 + 3);
    std::vector<std::string> under_dialog;
    on_frame = [&](int) {
      // The dialog replaces this hook while it runs, so this is reached with the flag set only in
      // the outer window's first frame afterwards.
      if (g_inner_done) {
        under_dialog = order;
        UIEndLoop(0);
      }
    };
    EXPECT_EQ(Run(ww), 0);
    ASSERT_TRUE(g_inner_done);
    // Each frame of the dialog: the view's 3D pass, then the dialog's box.
    std::vector<std::string> want;
    for (int f = 0; f < 4; f++) {
      if (c.seen) want.push_back("view:3d");
      want.push_back("box");
    }
    // Cuts off anything logged after the dialog's four frames. A list that is too short is not
    // filled up, so a missing pass still fails the comparison.
    under_dialog.resize(std::min(under_dialog.size(), want.size()));
    EXPECT_EQ(under_dialog, want);
    UIDeleteWindow(ww);
  }
}

TEST_F(Windows, TheChosenCursorFollowsTheWidgetUnderTheMouse) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  char text[16] = "abc";
  auto* entry = new TextEntry(100, 100, 100, 16, text, 16, 1, 9, false);
  UIAddWidget(ww, entry);
  on_frame = [&](int f) {
    // Inside the text entry, which chooses its own cursor; the move in the next frame goes far
    // outside it, where no widget chooses one.
    if (f == 0) MoveTo(120, 105);
    if (f == 1) {
      EXPECT_EQ(ui_state.cursor, entry->ibeam);
      MoveTo(400, 400);
    }
    if (f == 2) {
      EXPECT_EQ(ui_state.cursor, nullptr) << "the default cursor";
      UIEndLoop(0);
    }
  };
  Run(ww);
  UIDeleteWindow(ww);
}

using WindowsDeath = UiTest;

TEST_F(WindowsDeath, TableAndWidgetLimitsStop) {
  // In this style each death test starts the program afresh in a child process and runs this test
  // up to its statement there. What a statement does to the window table stays in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        for (int i = 0; i <= MAX_WINDOWS; ++i) UINewWindow(nullptr, 0, 0, 8, 8, 0);
      },
      "Can't allocate another window \\(increase MAX_WINDOWS\\)");
  // Built directly and not through UINewWindow, so the window table does not know it.
  WidgetWindow stray(nullptr, 0, 0, 8, 8, 0);
  EXPECT_DEATH(UIDeleteWindow(&stray), "Deleting unmanaged window");
  EXPECT_DEATH(
      {
        WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 8, 8, 0);
        for (int i = 0; i <= MAX_WIDGETS; ++i) UIAddWidget(ww, new Rec("r", 0, 0, 1, 1));
      },
      "num_widgets < MAX_WIDGETS");
  // The notifications added in the next death test exist only in its child. Here r still has none,
  // so the RemoveNotify after it asks for one that was never added.
  Rec r("r", 0, 0, 1, 1);
  int data[MAX_NOTIFIES + 1] = {};
  EXPECT_DEATH(
      {
        for (int i = 0; i <= MAX_NOTIFIES; ++i) r.AddNotify(i, &data[i], 4);
      },
      "num_notifies < MAX_NOTIFIES");
  EXPECT_DEATH(r.RemoveNotify(&data[0]), "Widget: Removing unknown notification");
  EXPECT_DEATH(r.AddNotify(0, nullptr, 4), "data");
  // No window is being run at this point, so there is none whose groups could be hidden.
  EXPECT_DEATH(UIHideGroup(1), "UIHideGroup\\(\\): No active window");
  // Each group takes one bit of a 32-bit mask, so the 33rd call has no bit left.
  EXPECT_DEATH(
      {
        WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 8, 8, 0);
        int g[33];
        for (int& x : g) UIBeginGroup(ww, &x);
      },
      "Too many groups--can only have 32");
  // Bit 4 would be the third group, but this window has begun none, so there is nothing to end.
  EXPECT_DEATH(
      {
        WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 8, 8, 0);
        int g = 4;
        UIEndGroup(ww, &g);
      },
      "current_group & \\*pgroup");
}

}  // namespace
}  // namespace uitest
