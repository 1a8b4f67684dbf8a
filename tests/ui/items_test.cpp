// Item lists and the dialog runner: what each item builds, hot keys of the
// back and OK buttons, idle callbacks, the title bar, the frame time.
#include <cstring>

#include "graphics/color_local.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

using Items = UiTest;

// Counts the widgets of each class in a window.
template <class T>
int CountOf(WidgetWindow* ww) {
  int n = 0;
  // dynamic_cast also matches derived classes, so one widget can be counted under several types T.
  for (int i = 0; i < ww->num_widgets; ++i)
    if (dynamic_cast<T*>(ww->widgets[i])) ++n;
  return n;
}

// Builds one window from nearly every item type, some with values that must build nothing, then
// counts the widgets by class. An item may build several widgets, so the counts differ from the
// number of items.
TEST_F(Items, EachItemBuildsItsWidgets) {
  float f = 0.5f;
  int choice = 0, sel = -1;
  bool on = false;
  char name[16] = "";
  UIScroll scroll{0, 0, 0};
  ListBox list(4, 16);
  RecordingControl panel;
  char strings[32];
  ASSERT_TRUE(UIMultiString(strings, sizeof strings, "a", "b", nullptr));
  UIItem items[] = {
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 10, 10, 0, 0, "Back"),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 10, 40, 0, 0, "OK"),
      UIItem(ITEM_BUTTON, 4, 10, 70, 0, 0, "Four"),
      UIItem(ITEM_STAMP_BUTTON, UI_RESULT_BACK, 200, 10, 0, 0, "lscroll.stp"),
      UIItem(ITEM_KEY, 7, 'x'),
      UIItem(ITEM_LABEL, 0, 10, 100, 0, 0, "Label", 0, nullptr, 12),
      UIItem(ITEM_FLOAT, 0, 10, 120, 0, 0, "%.1f", 0, &f, 9, 1.0f, 0.0f),
      UIItem(ITEM_INT, 0, 10, 140, 0, 0, "%d", 0, &f, 9, 100.0f, 0.0f),
      UIItem(ITEM_MULTI_TEXT, 0, 10, 160, 0, 0, strings, 0, &choice, 12),
      UIItem(ITEM_TEXT_ENTRY, 0, 10, 180, 100, 16, 1, (int)sizeof name, name, 9),
      UIItem(ITEM_CHECK_BOX, 0, 10, 210, 0, 0, "Check", 0, &on, 7),
      UIItem(ITEM_RADIO, 0, 10, 230, 0, 0, "Radio", 1, &choice, 8),
      UIItem(ITEM_STAMP_RADIO, 0, 200, 230, 0, 0, "radio.stp", 1, &choice),
      UIItem(ITEM_STAMP_VIEW, 0, 240, 230, 0, 0, "check.stp", 0, nullptr),
      UIItem(ITEM_SLIDER, 0, 300, 10, 100, 8, nullptr, 11, &f, 0, 0.0f, 1.0f),
      UIItem(ITEM_SLIDER, 0, 300, 40, 100, 8, nullptr, 11, &f, 0, 0.5f, 0.5f),  // no range: nothing
      UIItem(ITEM_SLIDER, 0, 300, 70, 100, 8, nullptr, 1, &f, 0, 0.0f, 1.0f),   // one step: nothing
      UIItem(ITEM_SLIDER_ARROW, 0, 300, 100, 0, 0, nullptr, 11, &f, UIDIR_RIGHT, 0.0f, 1.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 330, 100, 0, 0, nullptr, 0, &f, UIDIR_LEFT, 0.0f, 1.0f),  // no steps
      UIItem(ITEM_VSCROLL, 0, 500, 100, 10, 135, nullptr, 0, &scroll),
      UIItem(ITEM_HSCROLL, 0, 300, 300, 135, 10, nullptr, 0, &scroll),
      UIItem(ITEM_SCROLL_ARROW, 0, 550, 100, 0, 0, nullptr, 0, &scroll, UIDIR_DOWN),
      UIItem(ITEM_LIST, 0, 300, 330, 200, 100, &scroll, 0, &list, 0, 0.0f, 0.0f, &sel),
      UIItem(ITEM_DROP_LIST, 0, 10, 400, 10, 4, nullptr, 0, &list, 0, 0.0f, 0.0f, &sel),
      UIItem(ITEM_BOX, 0, 10, 440, 0, 5, nullptr, GX_RED),
      UIItem(ITEM_CONTROL, 0, 100, 440, 50, 20, nullptr, 0, &panel),
      UIItem(99),
      UIItem(),
  };
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  EXPECT_EQ(CountOf<Button>(ww), 3);
  EXPECT_EQ(CountOf<StampButton>(ww), 1);
  EXPECT_EQ(CountOf<KeyWidget>(ww), 4) << "Escape twice, Enter and the hot key";
  EXPECT_EQ(CountOf<Label>(ww), 1);
  // One comes from ITEM_FLOAT; the ITEM_INT widget is counted here as well as under IntDisplay.
  EXPECT_EQ(CountOf<FloatDisplay>(ww), 2);
  EXPECT_EQ(CountOf<IntDisplay>(ww), 1);
  EXPECT_EQ(CountOf<MultiText>(ww), 1);
  EXPECT_EQ(CountOf<TextEntry>(ww), 1);
  EXPECT_EQ(CountOf<CheckBox>(ww), 1);
  EXPECT_EQ(CountOf<RadioButton>(ww), 1);
  EXPECT_EQ(CountOf<StampRadio>(ww), 1);
  EXPECT_EQ(CountOf<StampView>(ww), 1);
  // Three slider items were given, but the one with equal limits and the one with a single step
  // build nothing, not even arrows.
  EXPECT_EQ(CountOf<Slider>(ww), 1);
  EXPECT_EQ(CountOf<SliderArrow>(ww), 3) << "two with the slider, one alone";
  EXPECT_EQ(CountOf<ScrollBar>(ww), 2);
  // Each of the two scroll bars brings a pair of arrows, and the ITEM_SCROLL_ARROW adds one: 2 * 2
  // + 1.
  EXPECT_EQ(CountOf<ScrollArrow>(ww), 5);
  EXPECT_EQ(CountOf<ListView>(ww), 2) << "the list and the drop list";
  EXPECT_EQ(CountOf<DropList>(ww), 1);
  EXPECT_EQ(CountOf<Box>(ww), 1);
  EXPECT_EQ(CountOf<ControlWidget>(ww), 1);
  // The extra hot keys come right after their buttons.
  KeyWidget* esc = dynamic_cast<KeyWidget*>(ww->widgets[1]);
  // Widgets keep the order of the items: 0 is the Back button, 1 its Escape key, 2 the OK button
  // and 3 its Enter key. An item inserted before these shifts the indexes.
  ASSERT_NE(esc, nullptr);
  EXPECT_EQ(esc->code, UI_KEY_ESCAPE);
  KeyWidget* enter = dynamic_cast<KeyWidget*>(ww->widgets[3]);
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->code, UI_KEY_ENTER);
  // The control took the item's rectangle and was attached.
  EXPECT_EQ(panel.self, dynamic_cast<ControlWidget*>(ww->widgets[ww->num_widgets - 1]));
  EXPECT_EQ(panel.x, 100);
  EXPECT_EQ(panel.w, 50);
  // The window is built but never run, so attaching is the only call the control has recorded.
  EXPECT_EQ(panel.calls, std::vector<std::string>{"attach"});
  // Arrow positions of a slider: left at (x - 19, y + 1), right at (x + w + 13, y + 1).
  std::vector<SliderArrow*> arrows;
  // Collected in build order, so the first two belong to the slider at (300, 10) and the third is
  // the lone arrow item.
  for (int i = 0; i < ww->num_widgets; ++i)
    if (auto* a = dynamic_cast<SliderArrow*>(ww->widgets[i])) arrows.push_back(a);
  // 300 - 19 = 281 and 10 + 1 = 11; the right arrow below is at 300 + 100 + 13 = 413.
  EXPECT_EQ(arrows[0]->x1, 281);
  EXPECT_EQ(arrows[0]->y1, 11);
  EXPECT_EQ(arrows[1]->x1, 413);
  UIDeleteWindow(ww);
  // Bad items are logged and passed over, and the items around them are still built.
  EXPECT_NE(kernel_->LogText().find("Unknown item type: 99"), std::string::npos);
  EXPECT_NE(kernel_->LogText().find("slider of one step skipped"), std::string::npos);
}

TEST_F(Items, BackAndOkButtonsAnswerEscapeAndEnterWhateverHasTheFocus) {
  char text[16] = "";
  UIItem items[] = {UIItem(ITEM_TEXT_ENTRY, 0, 40, 40, 100, 16, 1, 16, text, 9),
                    UIItem(ITEM_BUTTON, UI_RESULT_OK, 10, 100, 0, 0, "OK"),
                    UIItem(ITEM_BUTTON, UI_RESULT_BACK, 200, 100, 0, 0, "Back"), UIItem()};
  UIDialog d{"Keys", "dialog1.stp", 0, items, nullptr};
  // The keys are posted before the dialog exists and wait in the queue until its loop reads them.
  Char('a');
  Char(UI_KEY_ENTER);
  EXPECT_EQ(RunDialog([&] { return UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_AFTER); }), UI_RESULT_OK);
  EXPECT_STREQ(text, "a") << "the entry had the focus and kept the letter";
  Char(UI_KEY_ESCAPE);
  // The same dialog and items serve a second run, since each run builds its own window from them.
  EXPECT_EQ(RunDialog([&] { return UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_AFTER); }), UI_RESULT_BACK);
  // Covers both runs: one for each button answered by its hot key.
  EXPECT_EQ(Clicks(), 2);
}

// An idle callback is a plain function that cannot capture, so its count lives here and the test
// resets it before the run.
int g_idle_calls = 0;
// Leaves result untouched on purpose, so the run has to supply UI_RESULT_OK itself. It returns
// true on the third call only.
bool IdleEndsAtThird(int* result) {
  if (++g_idle_calls == 3) return true;
  return false;
}

TEST_F(Items, AnIdleCallbackEndsTheRunWithOkUnlessItSetsTheResult) {
  UIItem items[] = {UIItem()};
  UIDialog d{"Idle", nullptr, 0, items, IdleEndsAtThird};
  g_idle_calls = 0;
  EXPECT_EQ(RunDialog([&] { return UIRunDialog(&d, 200, 100, UI_CENTRE, UI_CENTRE, UI_3D_NONE); }), UI_RESULT_OK);
  EXPECT_EQ(g_idle_calls, 3);
  // A nested dialog's idle callback does not outlive it.
  d.idle = [](int* r) {
    *r = 42;
    return true;
  };
  EXPECT_EQ(RunDialog([&] { return UIRunDialog(&d, 200, 100, UI_CENTRE, UI_CENTRE, UI_3D_NONE); }), 42);
  // The callback pointer is shared toolkit state; left set, it would go on being called by
  // whatever loop runs next.
  EXPECT_EQ(ui_state.dialog_idle, nullptr);
}

// The title of a run dialog: a label and a title bar, or a big label.
struct TitleSeen {
  // A label_style of -1 means that no label was found.
  bool bar = false;
  int label_style = -1, label_x = 0, label_y = 0;
  int x = 0, y = 0;
};
TitleSeen g_title;
// Runs as the idle callback, while the dialog's window is the current one, and returns true at
// once so that the dialog ends after a single look. Clearing g_title first keeps one case from
// passing on what an earlier case left behind.
bool LookAtTitle(int* result) {
  WidgetWindow* ww = UICurrentWindow();
  g_title = TitleSeen{};
  g_title.x = ww->x;
  g_title.y = ww->y;
  for (int i = 0; i < ww->num_widgets; ++i) {
    if (dynamic_cast<TitleBar*>(ww->widgets[i])) g_title.bar = true;
    if (auto* l = dynamic_cast<Label*>(ww->widgets[i])) {
      g_title.label_style = l->style;
      g_title.label_x = l->AnchorX();
      g_title.label_y = l->AnchorY();
    }
  }
  return true;
}

TEST_F(Items, OnlyCentredSmallDialogsGetTheTitleBar) {
  UIItem items[] = {UIItem()};
  UIDialog d{"Title", nullptr, 0, items, LookAtTitle};
  // Inputs first, then the expected title and window position. Centring halves the free space with
  // integer division: (640 - 320) / 2 = 160 and (480 - 200) / 2 = 140, while 321x201 gives 159 and
  // 139. The third case is small but has a fixed x, which is enough to lose the title bar.
  struct Case {
    int w, h, x, y;
    bool bar;
    int style, lx, ly, wx, wy;
  } cases[] = {
      {320, 200, UI_CENTRE, UI_CENTRE, true, 12, 9, 3, 160, 140},
      {640, 480, UI_CENTRE, UI_CENTRE, false, 16, 29, 22, 0, 0},
      {320, 200, 10, UI_CENTRE, false, 16, 29, 22, 10, 140},
      {321, 201, UI_CENTRE, UI_CENTRE, true, 12, 9, 3, 159, 139},
  };
  for (const Case& c : cases) {
    RunDialog([&] { return UIRunDialog(&d, c.w, c.h, c.x, c.y, UI_3D_NONE); });
    EXPECT_EQ(g_title.bar, c.bar) << c.w << "x" << c.h << " at " << c.x;
    EXPECT_EQ(g_title.label_style, c.style);
    EXPECT_EQ(g_title.label_x, c.lx);
    EXPECT_EQ(g_title.label_y, c.ly);
    EXPECT_EQ(g_title.x, c.wx);
    EXPECT_EQ(g_title.y, c.wy);
  }
}

// Each frame posts one step of the drag, and its effect is checked in the following frame, once
// the toolkit has handled the event.
TEST_F(Items, TheTitleBarDragsTheDialog) {
  UIItem items[] = {UIItem(ITEM_BUTTON, UI_RESULT_OK, 100, 150, 0, 0, "OK"), UIItem()};
  UIDialog d{"Drag me", "dialog1.stp", 0, items, nullptr};
  WidgetWindow* seen = nullptr;
  on_frame = [&](int f) {
    // Fetched anew in each frame, because the window is created inside UIRunDialog and exists only
    // while it runs.
    seen = UICurrentWindow();
    switch (f) {
      case 0:
        MoveTo(160 + 50, 140 + 8);
        break;
      case 1:
        Press(210, 148);
        break;
      case 2:
        MoveTo(250, 100);
        break;  // 40 right, 48 up
      case 3:
        // The window moves by as much as the mouse did since the press: 160 + 40 = 200 and 140 -
        // 48 = 92.
        EXPECT_EQ(seen->x, 200);
        EXPECT_EQ(seen->y, 92);
        MoveTo(-900, -900);  // far off the screen: part of the bar stays on it
        break;
      case 4:
        // Limited on the left so that 40 of the 320 pixels stay visible, and at the top so that
        // the bar never goes above 0.
        EXPECT_EQ(seen->x, 40 - 320);
        EXPECT_EQ(seen->y, 0);
        Release(-900, -900);
        // No button was pressed, so the loop must be ended by hand.
        UIEndLoop(0);
        break;
    }
  };
  RunDialog([&] { return UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE); });
}

TEST_F(Items, MultiStringListsEndWithTwoZeros) {
  char out[8];
  // The filler shows which bytes were written; an x that survives was not touched.
  memset(out, 'x', sizeof out);
  ASSERT_TRUE(UIMultiString(out, sizeof out, "a", "b", nullptr));
  // The length is given explicitly because a plain C string comparison would stop at the first
  // zero.
  EXPECT_EQ(std::string(out, 5), std::string("a\0b\0\0", 5));
  EXPECT_EQ(out[5], 'x');
  memset(out, 'x', sizeof out);
  // "abc" with its zero takes 4 of the 6 bytes; "de" with its zero and the closing one would need
  // 4 more. The call fails but still leaves a well-formed list holding the first string.
  EXPECT_FALSE(UIMultiString(out, 6, "abc", "de", nullptr)) << "the second string does not fit";
  EXPECT_EQ(std::string(out, 5), std::string("abc\0\0", 5));
  EXPECT_EQ(out[5], 'x');
}

TEST_F(Items, TheFrameTimeIsCappedAtAQuarterSecond) {
  // The first call only sets the starting point; the differences are measured from here.
  UIUpdateFrameTime();
  now_ms += 40;
  UIUpdateFrameTime();
  EXPECT_FLOAT_EQ(UIGetFrameTime(), 0.04f);
  now_ms += 60000;
  UIUpdateFrameTime();
  EXPECT_FLOAT_EQ(UIGetFrameTime(), 0.25f);
  // With no time passed the result is 0, so what the cap cut off the long minute is dropped, not
  // carried into later frames.
  now_ms += 0;
  UIUpdateFrameTime();
  EXPECT_FLOAT_EQ(UIGetFrameTime(), 0.0f);
}

}  // namespace
}  // namespace uitest
