// Text entries and the binding entry with its detection dialog.
#include <cstring>

#include "ui_fixture.h"
#include "useful/lang.h"

struct ControlBinding {  // the bindings' record, as the input code defines it
  int32_t type;
  int32_t code;
};

namespace uitest {
namespace {

using Entries = UiTest;

// Runs the window on the keys (characters, or -vk for keys without one),
// one a frame, and ends it after the last.
void RunKeys(WidgetWindow* ww, const std::vector<int>& keys) {
  for (int k : keys) {
    if (k < 0)
      UiTest::VKey(-k);
    else
      UiTest::Char(k);
  }
  int n = (int)keys.size();
  UiTest::current->on_frame = [n](int f) {
    if (f == n) UIEndLoop(0);
  };
  UiTest::current->Run(ww);
}

TEST_F(Entries, EditingKeysOnAOneRowEntry) {
  struct Case {
    const char* start;
    std::vector<int> keys;  // characters, or -vk for keys without one
    const char* want;
    int caret;
  } cases[] = {
      {"", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, "abcdefg", 7},  // size 8: seven characters
      {"ab", {-36, 8}, "ab", 0},                                          // Backspace at the start
      {"abc", {-36, -46}, "bc", 0},                                       // Home, Delete
      {"abc", {-37, -37, 'X', -39, 8}, "aXc", 2},                         // Left, insert, Right, Backspace
      {"abc", {-36, -35, 'd'}, "abcd", 4},                                // Home, End, append
      {"abc", {-39, -46, 9, 1}, "abc", 3},   // Right and Delete at the end; Tab and Ctrl+A not taken
      {"abc", {0xE9, 0x7F, 200}, "abc", 3},  // beyond 7-bit text: ignored
  };
  for (const Case& c : cases) {
    char buf[8];
    strcpy(buf, c.start);
    WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
    auto* e = new TextEntry(20, 20, 100, 16, buf, 8, 1, 9, false);
    UIAddWidget(ww, e);
    RunKeys(ww, c.keys);
    EXPECT_STREQ(buf, c.want) << c.start;
    EXPECT_EQ(e->caret, c.caret) << c.start;
    UIDeleteWindow(ww);
  }
}

// A proposed text (a default name) is taken whole while the entry has the
// focus: typing replaces it, also a capital typed with Shift held first;
// Backspace clears it; a key that moves the caret keeps it for editing.
TEST_F(Entries, AProposalGivesWayToWhatIsTyped) {
  struct Case {
    std::vector<int> keys;  // characters, or -vk for keys without one
    const char* want;
  } cases[] = {
      {{'h', 'i'}, "hi"},
      {{-16, 'H', 'i'}, "Hi"},      // Shift down, then the capital
      {{-16, -112, 'x'}, "x"},      // Shift, F1: the proposal is still whole
      {{8, 'a'}, "a"},              // Backspace clears it
      {{-35, 'x'}, "Driverx"},      // End: edit it
      {{-36, -46, 'd'}, "driver"},  // Home, Delete, then insert
  };
  for (const Case& c : cases) {
    char buf[13];
    strcpy(buf, "Driver");
    WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
    auto* e = new TextEntry(20, 20, 100, 16, buf, 13, 1, 9, false);
    UIAddWidget(ww, e);
    e->TakeWhole();
    RunKeys(ww, c.keys);
    EXPECT_STREQ(buf, c.want) << c.keys.size() << " keys, the first " << c.keys[0];
    UIDeleteWindow(ww);
  }
}

TEST_F(Entries, AClickPutsTheCaretNearestThePointAndOutsideChangesShow) {
  char buf[32] = "MMMM";
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* e = new TextEntry(20, 20, 200, 16, buf, 32, 1, 9, false);
  UIAddWidget(ww, e);
  int x0, y0, x2, y2;
  UICaretPos(9, buf, 0, &x0, &y0);
  UICaretPos(9, buf, 2, &x2, &y2);
  on_frame = [&](int f) {
    if (f == 0) {
      Press(20 + x2 + 1, 25);
      Release(20 + x2 + 1, 25);
    }
    if (f == 2) {
      EXPECT_EQ(e->caret, 2);
      strcpy(buf, "M");  // changed from outside: the caret stays inside the text
    }
    if (f == 3) {
      EXPECT_EQ(e->caret, 1);
      UIEndLoop(0);
    }
  };
  Run(ww);
  UIDeleteWindow(ww);
}

TEST_F(Entries, AnUnterminatedBufferIsHeldToItsSize) {
  char buf[8];
  memset(buf, 'z', sizeof buf);
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* e = new TextEntry(20, 20, 100, 16, buf, 8, 1, 9, false);
  UIAddWidget(ww, e);
  EXPECT_EQ(e->Length(), 7);
  EXPECT_EQ(buf[7], 0);
  UIDeleteWindow(ww);
}

TEST_F(Entries, MultiRowEntriesWrapWordsIntoRows) {
  char buf[3 * 16] = "ab ab ab ab";
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  // Room for "ab ab" between the margins, not for one more blank.
  int width = UITextWidth(9, "ab ab") + 4 + 1;
  auto* e = new TextEntry(20, 20, width, 48, buf, 16, 3, 9, false);
  UIAddWidget(ww, e);
  char line[32];
  e->GetLine(0, line, sizeof line);
  EXPECT_STREQ(line, "ab ab ");
  e->GetLine(1, line, sizeof line);
  EXPECT_STREQ(line, "ab ab");
  e->GetLine(2, line, sizeof line);
  EXPECT_STREQ(line, "");
  e->GetLine(3, line, sizeof line);
  EXPECT_STREQ(line, "");
  EXPECT_NE(kernel_->LogText().find("GetLine: bad row 3"), std::string::npos);
  // The whole capacity of the rows can be typed, and no more.
  strcpy(buf, "");
  on_frame = [&](int f) {
    if (f < 52) Char('a' + f % 26);
    if (f == 53) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ((int)strlen(buf), 3 * 16 - 1);
  EXPECT_EQ(e->used_rows, 3);
  UIDeleteWindow(ww);
}

// ---- Binding entry ---------------------------------------------------------------

struct FakeBindings {
  static int rest_taken, polls;
  static bool found;  // the devices show a control away from rest
  static ControlBinding next;
  static void CaptureRest() { ++rest_taken; }
  static bool Poll(bool) {
    ++polls;
    return true;
  }
  static bool Detect(ControlBinding* out) {
    if (!found) return false;
    *out = next;
    return true;
  }
  static void Name(char* out, int size, const ControlBinding* b) {
    snprintf(out, (size_t)size, "Ctl %d/%d", b->type, b->code);
  }
};
int FakeBindings::rest_taken = 0, FakeBindings::polls = 0;
bool FakeBindings::found = false;
ControlBinding FakeBindings::next = {1, 30};

class Bindings : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    FakeBindings::rest_taken = FakeBindings::polls = 0;
    FakeBindings::found = false;
    static const UIBindingServices s{FakeBindings::CaptureRest, FakeBindings::Poll, FakeBindings::Detect,
                                     FakeBindings::Name};
    UISetBindingServices(&s);
  }
  // A window with one binding entry; runs it with a click on the entry at
  // frame 0 and `during` acting inside the detection dialog's frames.
  void RunEntry(ControlBinding* b, const std::function<void(int)>& during) {
    UIItem items[] = {UIItem(ITEM_CONTROL_ENTRY, 0, 100, 100, 150, 16, "Press the throttle", 0, b, 9), UIItem()};
    WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
    UIBuildItems(ww, items);
    entry = static_cast<ControlEntry*>(ww->widgets[0]);
    EXPECT_STREQ(entry->own, "Ctl 3/4");
    bool dialog_seen = false;
    on_frame = [&](int f) {
      if (f == 0) {
        Press(110, 105);
        Release(110, 105);
      }
      if (UICurrentWindow() != ww) {
        dialog_seen = true;
        during(f);
      } else if (dialog_seen) {
        UIEndLoop(0);
      }
    };
    Run(ww);
    EXPECT_TRUE(dialog_seen);
    EXPECT_EQ(ww->focus, nullptr) << "the entry lets the focus go after the dialog";
    text = entry->own;
    UIDeleteWindow(ww);
  }
  ControlEntry* entry = nullptr;
  std::string text;
};

TEST_F(Bindings, PressingAControlBindsIt) {
  ControlBinding b{3, 4};
  RunEntry(&b, [](int f) {
    if (f == 4) FakeBindings::found = true;
  });
  EXPECT_EQ(b.type, 1);
  EXPECT_EQ(b.code, 30);
  EXPECT_EQ(text, "Ctl 1/30");
  EXPECT_EQ(FakeBindings::rest_taken, 1);
  EXPECT_GT(FakeBindings::polls, 0);
}

TEST_F(Bindings, CancellingKeepsTheBindingEvenWhenEscapeIsTheControlSeen) {
  ControlBinding b{3, 4};
  // Escape both cancels the dialog and shows as a pressed key to the
  // detection: the cancel wins.
  RunEntry(&b, [](int f) {
    if (f == 3) {
      Char(UI_KEY_ESCAPE);
      FakeBindings::found = true;
    }
  });
  EXPECT_EQ(b.type, 3);
  EXPECT_EQ(b.code, 4);
  EXPECT_EQ(text, "Ctl 3/4");
}

TEST_F(Bindings, ABindingChangedFromOutsideShowsItsNewName) {
  ControlBinding b{3, 4};
  UIItem items[] = {UIItem(ITEM_CONTROL_ENTRY, 0, 100, 100, 150, 16, "Prompt", 0, &b, 9), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  auto* e = static_cast<ControlEntry*>(ww->widgets[0]);
  Type("typed");
  on_frame = [&](int f) {
    if (f == 6) b = ControlBinding{2, 7};
    if (f == 8) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_STREQ(e->own, "Ctl 2/7") << "typing does nothing; the new binding's name shows";
  UIDeleteWindow(ww);
}

using BindingsDeath = UiTest;

TEST_F(BindingsDeath, ABindingEntryWithoutTheServicesStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ControlBinding b{1, 2};
  EXPECT_DEATH(ControlEntry(0, 0, 100, 16, "p", &b, 9), "binding services");
}

}  // namespace
}  // namespace uitest
