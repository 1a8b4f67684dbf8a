// The list model, list views with their scrolling, and the drop-down list.
#include <cstring>

#include "ui_fixture.h"

namespace uitest {
namespace {

using Lists = UiTest;

// Entries occupy slots 0 to count - 1, and max_chars includes the terminator, so 8 leaves seven
// characters. The change counter rises by one for each accepted add, which is how the test tells a
// refused add from one that took effect.
TEST_F(Lists, TheModelCutsCountsAndReports) {
  ListBox l(64, 8);
  l.Add("12345678");  // exactly max_chars: the last one is cut
  EXPECT_STREQ(l.Get(0), "1234567");
  int changes = l.changes;
  for (int i = 1; i < 64; ++i) l.Add("x");
  EXPECT_EQ(l.changes, changes + 63);
  l.Add("sixty-fifth");
  EXPECT_EQ(l.count, 64);
  EXPECT_EQ(l.changes, changes + 63) << "a refused add changes nothing";
  EXPECT_NE(kernel_->LogText().find("Adding too many entries to list box"), std::string::npos);
  EXPECT_EQ(l.Get(64), nullptr);
  EXPECT_EQ(l.Get(-1), nullptr);
  l.Remove(63);  // the last: only the count goes down
  EXPECT_EQ(l.count, 63);
  // This goes into slot 63, just freed. Remove(0) then moves the later entries down by one, so the
  // same text is found at 62.
  l.Add("again");
  EXPECT_STREQ(l.Get(63), "again");
  l.Remove(0);
  EXPECT_STREQ(l.Get(0), "x");
  EXPECT_STREQ(l.Get(62), "again");
  l.Remove(70);
  EXPECT_NE(kernel_->LogText().find("Entry 70 does not exist"), std::string::npos);
  EXPECT_EQ(l.count, 63);
}

class ListViews : public UiTest {
 protected:
  // The items carry the addresses of scroll, sel and the list model, so these must stay alive as
  // long as the window. The list item comes first, which makes it widgets[0]; the empty UIItem
  // ends the array.
  void Build(int entries) {
    for (int i = 0; i < entries; ++i) {
      char n[16];
      snprintf(n, sizeof n, "row %d", i);
      list->Add(n);
    }
    UIItem items[] = {UIItem(ITEM_LIST, 0, 50, 66, 220, 130, &scroll, 0, list.get(), 0, 0.0f, 0.0f, &sel),
                      UIItem(ITEM_VSCROLL, 0, 289, 60, 10, 135, nullptr, 0, &scroll), UIItem()};
    ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
    UIBuildItems(ww, items);
    view = static_cast<ListView*>(ww->widgets[0]);
  }
  void SetUp() override {
    UiTest::SetUp();
    list = std::make_unique<ListBox>(64, 32);
  }
  void TearDown() override {
    if (ww) UIDeleteWindow(ww);
    list.reset();  // from the heap, which ends with the kernel
    UiTest::TearDown();
  }
  // Middle of a row counted from the top of the view; it matches the entry's index only while
  // scroll.top is 0.
  int RowY(int row) const { return view->y1 + 2 + row * view->row_height + view->row_height / 2; }
  std::unique_ptr<ListBox> list;
  UIScroll scroll{64, 16, 0};
  int sel = -1;
  WidgetWindow* ww = nullptr;
  ListView* view = nullptr;
};

TEST_F(ListViews, AClickSelectsAndDraggingPastTheEdgeScrollsARowAFrame) {
  Build(20);
  EXPECT_EQ(scroll.total, 20);
  EXPECT_EQ(scroll.visible, view->visible_rows);
  std::vector<int> tops, sels;
  on_frame = [&](int f) {
    // Values are recorded before the frame posts its events, so an event of frame f shows at index
    // f + 1. The move of frame 1 gives tops[2] = 1, and the last row shown is then 1 + v - 1 = v.
    tops.push_back(scroll.top);
    sels.push_back(sel);
    if (f == 0) Press(100, RowY(2));
    if (f == 1) MousePostEvent(MOUSE_MOVE, 100, view->y2 + 30, 1);  // below the list, still held
    if (f == 6) Release(100, view->y2 + 30);
    if (f == 9) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ(sels[1], 2);
  int v = view->visible_rows;
  // Each frame while held below: one row on, the selection on the last row shown.
  EXPECT_EQ(tops[2], 1);
  EXPECT_EQ(sels[2], v);
  EXPECT_EQ(tops[3], 2);
  EXPECT_EQ(sels[3], v + 1);
  EXPECT_EQ(tops[6], 5);
  EXPECT_EQ(tops[8], tops[7]) << "released: no more scrolling";
}

TEST_F(ListViews, AShortListNeverScrolls) {
  Build(3);
  on_frame = [&](int f) {
    if (f == 0) Press(100, RowY(1));
    if (f == 1) MousePostEvent(MOUSE_MOVE, 100, view->y2 + 30, 1);
    if (f == 5) Release(100, 0);
    if (f == 6) {
      VKey(40);
      UIEndLoop(0);
    }
  };
  Run(ww);
  EXPECT_EQ(scroll.top, 0);
  EXPECT_EQ(sel, 2) << "held at the last entry";
}

TEST_F(ListViews, AddingAnEntryRedrawsTheView) {
  Build(2);
  long draws_before = 0;
  int view_draws = 0;
  on_frame = [&](int f) {
    // The baseline is taken after the opening draws, so that they do not pass for the redraw
    // caused by the add.
    if (f == 2) draws_before = ww->draws;
    if (f == 3) list->Add("late");
    if (f == 4) {
      view_draws = (int)(ww->draws - draws_before);
      UIEndLoop(0);
    }
  };
  Run(ww);
  EXPECT_GE(view_draws, 1);
}

TEST_F(Lists, ADropListOpensBelowItsFieldAndClosesOnRelease) {
  ListBox l(8, 16);
  for (const char* n : {"Dry", "Wet", "Night"}) l.Add(n);
  int sel = 0;
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  auto* d = new DropList(100, 100, 12, 6, &l, &sel);
  UIAddWidget(ww, d);
  EXPECT_EQ(d->Width(), 12 * 8 + 18);
  EXPECT_EQ(d->Height(), 10);
  int open_h = 0;
  on_frame = [&](int f) {
    if (f == 0) Press(105, 104);
    if (f == 1) {
      open_h = d->Height();
      EXPECT_EQ(sel, 0) << "pressing the field chooses nothing";
      // The open list starts at 100 + 10 + 3 = 113; a border of 2, one whole row and 3 pixels more
      // lead into the second row, entry 1. Six rows are opened although the model has only three
      // entries.
      MousePostEvent(MOUSE_MOVE, 105, 113 + 2 + d->row_height + 3, 1);
    }
    if (f == 2) Release(105, 113 + 2 + d->row_height + 3);
    if (f == 3) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ(open_h, 10 + 3 + 6 * 8);
  EXPECT_EQ(sel, 1);
  EXPECT_EQ(d->Height(), 10);
  UIDeleteWindow(ww);
}

}  // namespace
}  // namespace uitest
