// A screen of every value widget driven by random mouse and key streams
// (fixed seeds, a bounded number of frames): nothing breaks, and every
// watched value stays in its range, nested dialogs included.
#include <cmath>
#include <cstring>
#include <random>

#include "ui_fixture.h"

// Two values of type occur here: 1 from the starting binding and 2 from MaybeDetect, and
// CheckRanges accepts no other.
struct ControlBinding {
  int32_t type;
  int32_t code;
};

namespace uitest {
namespace {

// Everything the widgets write through their pointers. Each seed gets a fresh copy, and the
// starting values already satisfy CheckRanges, which runs before the first input is posted.
struct Values {
  float slider = 0.5f, centred = 0.0f, stepped = 3.0f;
  bool check = false;
  int radio = 1, multi = 0, tab = 0, page1 = 0, page2 = 0, sel = -1, drop = 0, stamp = 0;
  char name[12] = "Driver";
  // Three rows of 20 chars, matching the 3 and 20 given to the second text entry; change them
  // together.
  char notes[3 * 20] = "";
  UIScroll scroll{64, 16, 0};
  ControlBinding binding{1, 2};
};
// Button callbacks receive only an int, so AskName reaches the values of the current seed through
// this pointer.
Values* g_v = nullptr;

bool AskQuestion(int) {
  UIYesNoDialog("Question", "Go on?", nullptr);
  return false;
}
// The dialog edits a copy, so what is typed there never reaches the name. strcpy relies on the
// name being terminated and on buf being as large as Values::name.
bool AskName(int) {
  char buf[12];
  strcpy(buf, g_v->name);
  UITextDialog("Name", "Your name", buf, sizeof buf);
  return false;
}
bool Stay(int) { return false; }

// Succeeds on every fifth call. n is then a multiple of 5, so the codes run 5, 2, 7, 4, 1, 6, 3, 0
// and repeat. The counter carries on from one seed to the next.
bool MaybeDetect(ControlBinding* out) {
  static int n = 0;
  if (++n % 5) return false;
  out->type = 2;
  out->code = n % 8;
  return true;
}
void Name(char* out, int size, const ControlBinding* b) { snprintf(out, (size_t)size, "Axis %d", b->code); }

class Fuzz : public UiTest {
 protected:
  // A failed ASSERT leaves only this function, not the test, so the caller has to ask
  // HasFatalFailure itself.
  void CheckRanges(const ListBox& list) {
    const Values& v = *g_v;
    ASSERT_TRUE(v.slider >= 0.0f && v.slider <= 1.0f) << v.slider;
    ASSERT_TRUE(v.centred >= -1.0f && v.centred <= 1.0f) << v.centred;
    ASSERT_TRUE(v.stepped >= 1.0f && v.stepped <= 7.0f) << v.stepped;
    ASSERT_TRUE(v.radio >= 1 && v.radio <= 3) << v.radio;
    ASSERT_TRUE(v.multi >= 0 && v.multi < 3) << v.multi;
    ASSERT_TRUE(v.tab == v.page1 || v.tab == v.page2) << v.tab;
    ASSERT_TRUE(v.sel >= -1 && v.sel < list.count) << v.sel;
    ASSERT_TRUE(v.drop >= 0 && v.drop < list.count) << v.drop;
    // The last valid top is total minus visible: 40 rows with 16 visible allow up to 24. When all
    // rows fit, the difference is zero or negative and only 0 is allowed.
    ASSERT_TRUE(v.scroll.top >= 0 && v.scroll.top <= std::max(0, v.scroll.total - v.scroll.visible)) << v.scroll.top;
    // strnlen returns the full size when no terminator lies within the array, so the strict
    // comparison proves termination without reading past the end.
    ASSERT_LT(strnlen(v.name, sizeof v.name), sizeof v.name);
    ASSERT_LT(strnlen(v.notes, sizeof v.notes), sizeof v.notes);
    ASSERT_TRUE(v.binding.type == 1 || v.binding.type == 2);
    ASSERT_TRUE(v.stamp == 0 || v.stamp == 4);
  }
};

TEST_F(Fuzz, RandomInputKeepsEveryValueInRange) {
  static const UIBindingServices services{[] {}, [](bool) { return true; }, MaybeDetect, Name};
  UISetBindingServices(&services);
  ListBox list(64, 32);
  for (int i = 0; i < 40; ++i) list.Add(("entry " + std::to_string(i)).c_str());
  char multi[32];
  UIMultiString(multi, sizeof multi, "Low", "Mid", "High", nullptr);
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    Values v;
    g_v = &v;
    UIItem items[] = {
        UIItem(ITEM_BUTTON, 1, 20, 40, 0, 0, "Ask", 0, AskQuestion, 0),
        UIItem(ITEM_BUTTON, 2, 20, 70, 0, 0, "Name", 0, AskName, 0),
        UIItem(ITEM_BUTTON, UI_RESULT_BACK, 20, 100, 0, 0, "Back", 1, Stay, 0),
        UIItem(ITEM_BUTTON, UI_RESULT_OK, 20, 130, 0, 0, "OK", 0, Stay, 1),
        UIItem(ITEM_CHECK_BOX, 0, 20, 170, 0, 0, "Check", 0, &v.check, 7),
        UIItem(ITEM_RADIO, 0, 20, 190, 0, 0, "One", 1, &v.radio, 8),
        UIItem(ITEM_RADIO, 0, 20, 210, 0, 0, "Two", 2, &v.radio, 8),
        UIItem(ITEM_RADIO, 0, 20, 230, 0, 0, "Three", 3, &v.radio, 8),
        UIItem(ITEM_MULTI_TEXT, 0, 20, 260, 0, 0, multi, 0, &v.multi, 12),
        UIItem(ITEM_SLIDER, 0, 160, 40, 100, 8, nullptr, 11, &v.slider, 0, 0.0f, 1.0f),
        UIItem(ITEM_SLIDER, 0, 160, 70, 100, 8, nullptr, -5, &v.centred, 0, -1.0f, 1.0f),
        UIItem(ITEM_SLIDER_ARROW, 0, 160, 100, 0, 0, nullptr, 7, &v.stepped, UIDIR_LEFT, 1.0f, 7.0f),
        UIItem(ITEM_SLIDER_ARROW, 0, 190, 100, 0, 0, nullptr, 7, &v.stepped, UIDIR_RIGHT, 1.0f, 7.0f),
        UIItem(ITEM_TEXT_ENTRY, 0, 160, 130, 120, 16, 1, (int)sizeof v.name, v.name, 9),
        UIItem(ITEM_TEXT_ENTRY, 0, 160, 160, 120, 48, 3, 20, v.notes, 9),
        UIItem(ITEM_CONTROL_ENTRY, 0, 160, 220, 120, 16, "Press", 0, &v.binding, 9),
        UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &v.page1),
        UIItem(ITEM_LIST, 0, 320, 40, 220, 130, &v.scroll, 0, &list, 0, 0.0f, 0.0f, &v.sel),
        UIItem(ITEM_VSCROLL, 0, 559, 34, 10, 135, nullptr, 0, &v.scroll),
        UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &v.page1),
        UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, nullptr, 0, &v.page2),
        UIItem(ITEM_DROP_LIST, 0, 320, 40, 20, 10, nullptr, 0, &list, 0, 0.0f, 0.0f, &v.drop),
        UIItem(ITEM_STAMP_RADIO, 0, 400, 300, 0, 0, "radio.stp", 4, &v.stamp),
        UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, nullptr, 0, &v.page2),
        UIItem(ITEM_RADIO, 0, 320, 400, -1, 0, "List", &v.page1, &v.tab, 8),
        UIItem(ITEM_RADIO, 0, 420, 400, -1, 0, "Other", &v.page2, &v.tab, 8),
        UIItem(),
    };
    WidgetWindow* ww = UINewWindow("fdialog.stp", 0, 0, 640, 480, UI_3D_AFTER);
    UIBuildItems(ww, items);
    // Has to follow the build, so that the tab takes the value page1 holds once its group items
    // have been processed.
    v.tab = v.page1;
    std::mt19937 rng(seed);
    const int kFrames = 2500;
    // The extra 1000 frames leave room for nested dialogs to unwind after the input stops.
    frame_limit = kFrames + 1000;
    int checked = 0;
    on_frame = [&](int f) {
      if (f >= kFrames) {
        UIEndLoop(0);  // ends the innermost run; the others end in their next frame
        return;
      }
      CheckRanges(list);
      ++checked;
      // 300 ms is above the quarter second at which the toolkit caps its frame time, so the cap is
      // exercised too.
      ms_per_frame = rng() % 8 == 0 ? 300 : 16;  // now and then a long frame
      // x runs from -30 to 669 and y from -30 to 509, so some events land outside the 640x480
      // window on every side.
      int x = (int)(rng() % 700) - 30, y = (int)(rng() % 540) - 30;
      int buttons = (int)(rng() % 2);
      // Presses and releases are drawn independently, so a release may come without a press. Three
      // of the eight outcomes are moves.
      switch (rng() % 8) {
        case 0:
          MousePostEvent(MOUSE_LEFT_DOWN, x, y, 1);
          break;
        case 1:
          MousePostEvent(MOUSE_LEFT_UP, x, y, 0);
          break;
        case 2:
          MousePostEvent(MOUSE_RIGHT_DOWN, x, y, 2);
          break;
        case 3:
          MousePostEvent(MOUSE_RIGHT_UP, x, y, 0);
          break;
        case 4:
          MousePostEvent(MOUSE_MIDDLE_DOWN, x, y, 4);
          break;
        default:
          MousePostEvent(MOUSE_MOVE, x, y, buttons);
          break;
      }
      if (rng() % 2) {
        int k = (int)(rng() % 300);
        if (k < 256)
          KeyPostChar(k, 0);
        else
          KeyPostDown((int)(rng() % 0x100), 0);
      }
    };
    // OK, Back or a hot key may end a run early; the same window is then run again until the
    // frames are used up.
    frame = 0;
    while (frame < kFrames) UIRunWindow(ww);
    EXPECT_GT(checked, kFrames / 2) << "seed " << seed;
    // Input is posted after the check of its frame, so the effect of the last events is seen only
    // here.
    CheckRanges(list);
    // The widgets point into v, so the window goes before v leaves its scope.
    UIDeleteWindow(ww);
    g_v = nullptr;
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace uitest
