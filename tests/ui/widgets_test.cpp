// Text, button and image widgets: firing rules, repeat buttons, labels that
// follow their text, number displays, multiple-choice texts, check boxes,
// radio buttons and tabs, stamp widgets, panels.
#include <algorithm>
#include <cstring>

#include "ui_fixture.h"
#include "useful/lang.h"

namespace uitest {
namespace {

using Widgets = UiTest;

// Global because the callback is a plain function that cannot capture a test's locals. Each test
// that uses it sets it to zero first.
int g_calls = 0;
bool CountAndGoOn(int) {
  ++g_calls;
  return false;
}

// What counts is where the pointer is at the release, not the path it took since the press. The
// first press is let go off the button and must not call; the second leaves the button, comes back
// and must call once.
TEST_F(Widgets, AButtonFiresOnlyWhenReleasedOverIt) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* b = new Button(1, 100, 100, "Fire", CountAndGoOn, 0, false, false);
  UIAddWidget(ww, b);
  int cx = (b->x1 + b->x2) / 2, cy = (b->y1 + b->y2) / 2;
  g_calls = 0;
  on_frame = [&](int f) {
    switch (f) {
      case 0:
        MoveTo(cx, cy);
        break;
      case 1:
        Press(cx, cy);
        break;
      case 2:
        EXPECT_EQ(b->GetMode(), UI_MODE_HOVER_ON);
        MoveTo(cx, cy + 100);
        break;
      case 3:
        EXPECT_EQ(b->GetMode(), UI_MODE_PLAIN);
        Release(cx, cy + 100);  // off the button: nothing
        break;
      case 4:
        EXPECT_EQ(g_calls, 0);
        MoveTo(cx, cy);
        Press(cx, cy);
        MousePostEvent(MOUSE_MOVE, cx, cy + 100, MOUSE_BUTTON_LEFT);
        MousePostEvent(MOUSE_MOVE, cx + 1, cy, MOUSE_BUTTON_LEFT);  // back on before the release
        Release(cx + 1, cy);
        break;
      // Frame 4 queued five mouse events at once; the frames in between leave time to work them
      // off, and a second call would still be counted.
      case 10:
        UIEndLoop(0);
        break;
    }
  };
  Run(ww);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(Clicks(), 1);
  UIDeleteWindow(ww);
}

TEST_F(Widgets, ARepeatButtonCallsEveryFrameWhileHeldAndOnceOnRelease) {
  // The callback has two sources here: the poll of each frame in which the button is held, and the
  // release. Frames 1, 2 and 3 give three calls and the release a fourth, while the click sound
  // belongs to the release alone.
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIItem items[] = {UIItem(ITEM_BUTTON, 2, 100, 100, 0, 0, "Hold", 1, CountAndGoOn, 0), UIItem()};
  UIBuildItems(ww, items);
  Widget* b = ww->widgets[0];
  int cx = (b->x1 + b->x2) / 2, cy = (b->y1 + b->y2) / 2;
  g_calls = 0;
  int at_release = -1;
  on_frame = [&](int f) {
    if (f == 0) MoveTo(cx, cy);
    if (f == 1) Press(cx, cy);  // polled in this frame and the two after it
    if (f == 4) {
      // Read before the release is posted, so only the calls made by polling are in it.
      at_release = g_calls;
      Release(cx, cy);
    }
    if (f == 6) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ(at_release, 3);
  EXPECT_EQ(g_calls, 4);
  EXPECT_EQ(Clicks(), 1) << "only the release plays the click";
  UIDeleteWindow(ww);
}

TEST_F(Widgets, ItemButtonsIgnoreEnterWhileMenuButtonsTakeArrowsAndEnter) {
  // A focused item-list button has no keyboard use; Enter reaches the OK
  // button through its hot key instead.
  UIItem items[] = {UIItem(ITEM_BUTTON, 5, 10, 40, 0, 0, "First"),
                    UIItem(ITEM_BUTTON, UI_RESULT_OK, 10, 100, 0, 0, "OK"), UIItem()};
  UIDialog d{"Keys", nullptr, 0, items, nullptr};
  // The keys are queued before the dialog opens, since RunDialog returns only when the dialog has
  // ended. If the focused first button took either key, the result would be 5 and not
  // UI_RESULT_OK.
  Char(UI_KEY_SPACE);
  Char(UI_KEY_ENTER);
  EXPECT_EQ(RunDialog([&] { return UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE); }), UI_RESULT_OK);
  // A button menu is operated by keys: down twice (the third row keeps the
  // focus at the end), up once, Enter.
  UIMenuEntry entries[] = {{"One", 1}, {"Two", 2}, {"Three", 3}, {nullptr, 0}};
  UIMenuDef menu{"Menu", nullptr, 1, -1, entries};
  // The four downs end on the return button below the three entries, and the one up goes back to
  // "Three", whose value 3 is the result.
  for (int vk : {40, 40, 40, 40, 38}) VKey(vk);
  Char(UI_KEY_ENTER);
  EXPECT_EQ(RunDialog([&] { return UIMenu(&menu); }), 3) << "the return button is the fourth row";
  // Escape gives the back result whichever row has the focus; the down key before it must not turn
  // the result into an entry's value.
  VKey(40);
  Char(UI_KEY_ESCAPE);
  EXPECT_EQ(RunDialog([&] { return UIMenu(&menu); }), UI_RESULT_BACK);
}

TEST_F(Widgets, ALabelFollowsItsTextAndNeverShrinks) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  // The label watches this buffer, so it has to outlive the window. It is larger than the label's
  // own copy, which makes the overlong text of frame 3 possible.
  char text[400] = "12";
  auto* l = new Label(50, 50, text, 12);
  UIAddWidget(ww, l);
  int w2 = l->Width();
  int w3 = 0;
  on_frame = [&](int f) {
    if (f == 1) strcpy(text, "123");
    if (f == 2) {
      // Frame 1 changed the text after this point in its turn, so the wider label is measured one
      // frame later.
      w3 = l->Width();
      strcpy(text, "1");
    }
    if (f == 3) {
      // Outside text longer than the label's copy is cut, not overrun.
      memset(text, 'W', 399);
      text[399] = 0;
    }
    if (f == 5) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_GT(w3, w2);
  // 399 characters went in and 255 are kept. The cut applies to the copy only; the outside buffer
  // still holds all 399 and is used again for the second label.
  EXPECT_EQ((int)strlen(l->GetText()), 255);
  EXPECT_GE(l->Width(), w3);
  UIDeleteWindow(ww);
  // Built from a text that is already too long: cut and reported.
  WidgetWindow* w2w = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* cut = new Label(0, 0, text, 12);
  UIAddWidget(w2w, cut);
  EXPECT_EQ((int)strlen(cut->GetText()), 255);
  UIDeleteWindow(w2w);
}

TEST_F(Widgets, NumberDisplaysFormatScaledValuesAndRefuseOtherFormats) {
  float v = 1.25f;
  struct Case {
    const char* format;
    bool as_int;
    float scale, offset;
    const char* want;
  } cases[] = {
      {"%.2f", false, 1.0f, 0.0f, "1.25"},     {"%5.1f km", false, 2.0f, 1.0f, "  3.5 km"},
      {"%d%%", true, 10.0f, 0.0f, "13%"},      {"%d", true, 1.0f, -2.0f, "0"},  // -0.75 + 0.5 toward zero
      {"%s", false, 1.0f, 0.0f, "???"},        {"%d %d", true, 1.0f, 0.0f, "???"},
      {"%n", true, 1.0f, 0.0f, "???"},         {"%f", true, 1.0f, 0.0f, "???"},  // a float format for an int
      {"no number", false, 1.0f, 0.0f, "???"},
  };
  for (const Case& c : cases) {
    FloatDisplay* d = c.as_int ? new IntDisplay(0, 0, &v, c.scale, c.offset, c.format, 9)
                               : new FloatDisplay(0, 0, &v, c.scale, c.offset, c.format, 9);
    char want[80];
    strcpy(want, c.want);
    // The displays write the decimal mark of the current language, so the expected text gets the
    // same treatment. It works in place, hence the copy out of the table's literal.
    LangFixDecimal(want);
    EXPECT_STREQ(d->GetText(), want) << c.format;
    // These displays were never added to a window, so the test deletes them itself.
    delete d;
  }
  // The display follows the variable.
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* d = new IntDisplay(10, 10, &v, 1.0f, 0.0f, "%d", 9);
  UIAddWidget(ww, d);
  on_frame = [&](int f) {
    if (f == 1) v = 1e30f;  // beyond an int: held at its limit
    if (f == 2) UIEndLoop(0);
  };
  Run(ww);
  // The text has to be read before the window is deleted, because the display goes with it.
  EXPECT_STREQ(d->GetText(), "2147483647");
  UIDeleteWindow(ww);
}

TEST_F(Widgets, MultiTextCyclesThroughItsStrings) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  char list[32];
  // The strings are packed one after another into the buffer, and the null pointer ends the
  // argument list. The widget reads its choices from there, so the buffer must live as long as the
  // window.
  ASSERT_TRUE(UIMultiString(list, sizeof list, "Dry", "Wet", "Fog", nullptr));
  int value = 0;
  auto* m = new MultiText(50, 50, &value, list, 12);
  UIAddWidget(ww, m);
  std::vector<std::string> seen;
  on_frame = [&](int f) {
    seen.push_back(m->GetText());
    // Three clicks are queued in frames 0 to 2, but each takes two frames for its press and
    // release. That is why the texts are read in frames 2, 4 and 6.
    if (f < 3) {
      MousePostEvent(MOUSE_LEFT_DOWN, m->x1 + 1, m->y1 + 1, 1);
      MousePostEvent(MOUSE_LEFT_UP, m->x1 + 1, m->y1 + 1, 0);
    }
    if (f == 7) value = -1;
    if (f == 9) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(seen[2], "Wet");
  EXPECT_EQ(seen[4], "Fog");
  EXPECT_EQ(seen[6], "Dry") << "three clicks come back to the first";
  EXPECT_STREQ(m->GetText(), "???");
  UIDeleteWindow(ww);
}

TEST_F(Widgets, CheckBoxesRadioGroupsAndTabs) {
  bool check = false;
  int radio = 1;
  // Building the items fills in page1 and page2 with the numbers of the two groups. The tabs are
  // given the addresses of these variables, since the numbers do not exist yet when the table is
  // written.
  int tab = 0, page1 = 0, page2 = 0;
  UIItem items[] = {
      UIItem(ITEM_CHECK_BOX, 0, 20, 40, 0, 0, "Damage", 0, &check, 7),
      UIItem(ITEM_RADIO, 0, 20, 70, 0, 0, "Easy", 1, &radio, 8),
      UIItem(ITEM_RADIO, 0, 20, 90, 0, 0, "Hard", 2, &radio, 8),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &page1),
      UIItem(ITEM_LABEL, 0, 300, 40, 0, 0, "Page one", 0, nullptr, 12),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &page1),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &page2),
      UIItem(ITEM_LABEL, 0, 300, 40, 0, 0, "Page two", 0, nullptr, 12),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &page2),
      UIItem(ITEM_RADIO, 0, 300, 120, -1, 0, "One", &page1, &tab, 8),
      UIItem(ITEM_RADIO, 0, 400, 120, -1, 0, "Two", &page2, &tab, 8),
      UIItem(),
  };
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  // Possible only now that the group has its number. The first tab is thereby chosen when the run
  // opens, and its page is the one shown.
  tab = page1;
  auto at = [&](int i) { return ww->widgets[i]; };
  // The group items make no widgets of their own, so the twelve entries of the table before the
  // closing one give only these seven, numbered in table order.
  Widget *box = at(0), *easy = at(1), *hard = at(2), *one = at(3), *two = at(4), *tab1 = at(5), *tab2 = at(6);
  // Queues a press and a release together. The steps below are mostly two frames apart so that
  // both are taken before the result is checked; the tabs already change on the press and are
  // checked one frame later.
  auto click = [&](Widget* w) {
    MousePostEvent(MOUSE_LEFT_DOWN, w->x1 + 2, w->y1 + 2, 1);
    MousePostEvent(MOUSE_LEFT_UP, w->x1 + 2, w->y1 + 2, 0);
  };
  int clicks_before_same = 0;
  on_frame = [&](int f) {
    switch (f) {
      case 0:
        EXPECT_TRUE(one->visible) << "the tabs showed their pages when the run opened";
        EXPECT_FALSE(two->visible);
        click(box);
        break;
      case 2:
        EXPECT_TRUE(check);
        EXPECT_EQ(static_cast<CheckBox*>(box)->GetMode() & UI_MODE_ON, UI_MODE_ON);  // and lit: the pointer is on it
        click(hard);
        break;
      case 4:
        EXPECT_EQ(radio, 2);
        EXPECT_EQ(static_cast<RadioButton*>(hard)->GetMode() & UI_MODE_ON, UI_MODE_ON);
        EXPECT_EQ(static_cast<RadioButton*>(easy)->GetMode() & UI_MODE_ON, 0);
        // Two clicks have sounded by now, for the check box and for the change to "Hard". The
        // count is kept to show that choosing the same button again adds none.
        clicks_before_same = Clicks();
        click(hard);  // already chosen: no click
        break;
      case 6:
        EXPECT_EQ(Clicks(), clicks_before_same);
        click(tab2);
        break;
      case 7:
        // The press set the variable; the same frame's poll swapped the pages.
        EXPECT_FALSE(one->visible);
        EXPECT_TRUE(two->visible);
        break;
      case 8:
        click(tab1);
        break;
      case 9:
        EXPECT_TRUE(one->visible);
        EXPECT_FALSE(two->visible);
        UIEndLoop(0);
        break;
    }
  };
  Run(ww);
  EXPECT_EQ(Clicks(), 4) << "check box, radio change, two tab changes";
  UIDeleteWindow(ww);
}

TEST_F(Widgets, StampWidgetsShowTheirFrames) {
  // The view shows the frame whose number is in the variable and nothing for -1. The radio stamp
  // stores its own value, 3, in choice when pressed.
  int frame = 1, choice = 0;
  UIItem items[] = {UIItem(ITEM_STAMP_VIEW, 0, 10, 10, 0, 0, "check.stp", 0, &frame),
                    UIItem(ITEM_STAMP_RADIO, 0, 100, 10, 0, 0, "radio.stp", 3, &choice),
                    UIItem(ITEM_STAMP_BUTTON, 8, 200, 10, 0, 0, "dbutton.stp"), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  Widget* view = ww->widgets[0];
  Widget* radio = ww->widgets[1];
  Widget* button = ww->widgets[2];
  uint16_t ticked = 0, empty = 0, normal = 0, disabled = 0;
  on_frame = [&](int f) {
    if (f == 1) {
      // The pixel lies inside the tick. It is read a frame after the drawing, and the variable is
      // changed only afterwards, so the next reading at the same place sees the empty page.
      ticked = PagePixel(ww, view->x1 + 7, view->y1 + 8);
      frame = -1;  // nothing at all
    }
    if (f == 2) {
      empty = PagePixel(ww, view->x1 + 7, view->y1 + 8);
      MousePostEvent(MOUSE_LEFT_DOWN, radio->x1 + 7, radio->y1 + 7, 1);
      MousePostEvent(MOUSE_LEFT_UP, radio->x1 + 7, radio->y1 + 7, 0);
    }
    if (f == 4) {
      EXPECT_EQ(choice, 3);
      normal = PagePixel(ww, button->x1 + 20, button->y1 + 11);
      // The field is set directly, so the test asks for the redraw itself; the same pixel is
      // compared in the next frame.
      button->enabled = 0;
      button->Redraw();
    }
    if (f == 5) {
      disabled = PagePixel(ww, button->x1 + 20, button->y1 + 11);
      UIEndLoop(0);
    }
  };
  Run(ww);
  EXPECT_NE(ticked, 0);
  EXPECT_EQ(empty, 0) << "the page's black shows through";
  EXPECT_NE(normal, disabled) << "a disabled stamp button of five frames shows the fifth";
  // The radio stamp was the only widget pressed; disabling the button makes no sound.
  EXPECT_EQ(Clicks(), 1);
  UIDeleteWindow(ww);
}

TEST_F(Widgets, PanelsSeeWatchesBeforeTheirPollAndKeysOnlyWithTheFocus) {
  // Declared before the window and outside it: the window's widget only refers to the panel, whose
  // records are still read after the run.
  RecordingControl panel;
  float level = 0.0f;
  int group = 0;
  UIItem items[] = {UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &group),
                    UIItem(ITEM_CONTROL, 0, 100, 100, 200, 100, nullptr, 0, &panel),
                    UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &group),
                    UIItem(ITEM_SLIDER, 0, 100, 300, 100, 8, nullptr, 11, &level, 0, 0.0f, 1.0f), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  // Watches the bytes of level under the number 3. Any change counts, whoever makes it: the test
  // writes the variable itself and never touches the slider that shares it.
  panel.AddNotify(3, &level, sizeof level);
  int draws_hidden = -1;
  on_frame = [&](int f) {
    if (f == 0) Char('k');
    if (f == 2) {
      // Cleared just before the change, so that the list read in frame 3 holds one frame's calls:
      // first the notification, then the poll. A poll can thus rely on the news having arrived.
      panel.calls.clear();
      level = 0.5f;
    }
    if (f == 3) {
      EXPECT_EQ(panel.calls, (std::vector<std::string>{"notify3", "poll"}));
      // Set before the focus is handed over. The 'k' of frame 0 came while the panel did not have
      // the focus and must be missing from its keys; 'j' must arrive.
      panel.focusable = true;
      ww->SetFocus(panel.self);
      Char('j');
    }
    if (f == 5) {
      // Hidden with its group: no longer drawn, still polled.
      UIHideGroup(group);
      panel.Redraw();
      // Taken after the redraw request, so a draw that the hidden panel still made in the coming
      // frames would raise the count above it.
      draws_hidden = panel.draws;
      panel.calls.clear();
    }
    if (f == 8) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ(panel.draws, draws_hidden);
  // The calls were cleared at the start of frame 5, before that frame's poll, and frame 8 still
  // polls after UIEndLoop: 5, 6, 7 and 8 make four. The close comes after the last of them.
  EXPECT_EQ(std::count(panel.calls.begin(), panel.calls.end(), "poll"), 4) << "frames 5 to 8";
  EXPECT_EQ(panel.keys, std::vector<KeyCode>{'j'}) << "no key before it had the focus";
  EXPECT_EQ(panel.calls.back(), "close");
  UIDeleteWindow(ww);
}

}  // namespace
}  // namespace uitest
