// The paint kit's canvas and tools, driven as the screen drives them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "career/paintjob.h"
#include "career/paintkit.h"
#include "career/paintkit_local.h"
#include "graphics/color_local.h"
#include "graphics/d3dlayer.h"
#include "graphics/draw2d.h"
#include "special_files.h"
#include "testutil.h"
#include "ui_fixture.h"
#include "useful/mem.h"
#include "useful/resource.h"

namespace uitest {
namespace {

constexpr gxColor kRed = GX_RED, kBlue = GX_BLUE;

class PaintKitTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/paintkit.res").c_str(), "paintkit.res"), 0);
    ResourceSetLoad("paintkit.res");
    PaintKit& k = Kit();
    snprintf(k.car, sizeof k.car, "zorvo");
    k.is_default = true;
    k.primary = kRed;
    k.secondary = kBlue;
  }
  void TearDown() override {
    pc_.reset();
    ResourceSetUnload("paintkit.res");
    UiTest::TearDown();
  }
  PaintCanvas* Open(int slot = 0) {
    pc_ = std::make_unique<PaintCanvas>(slot);
    pc_->x = 305, pc_->y = 110, pc_->w = 256, pc_->h = 256;
    Clear(GX_BLACK);
    return pc_.get();
  }
  void Clear(gxColor c) {
    pc_->SetWorkPage();
    gxClear(c);
  }
  // Canvas points to the screen coordinates the canvas takes at zoom 1.
  void Down(int x, int y, bool right = false) { right ? pc_->RDown(305 + x, 110 + y) : pc_->LDown(305 + x, 110 + y); }
  void Up(int x, int y, bool right = false) { right ? pc_->RUp(305 + x, 110 + y) : pc_->LUp(305 + x, 110 + y); }
  void MoveTo(int x, int y) { pc_->Move(305 + x, 110 + y); }
  uint32_t Px(int x, int y) const { return *(const uint32_t*)gx_pixel_address(&pc_->work, x, y) & 0xFFFFFFu; }
  static uint32_t Rgb(gxColor c) { return gx_565_to_8888((uint16_t)(c >> 16)) & 0xFFFFFFu; }
  int Count(uint32_t rgb) const {
    int n = 0;
    for (int y = 0; y < TEX_SIZE; y++)
      for (int x = 0; x < TEX_SIZE; x++) n += Px(x, y) == rgb;
    return n;
  }
  // The painted bounding box of a colour.
  void Box(uint32_t rgb, int* x1, int* y1, int* x2, int* y2) const {
    *x1 = *y1 = TEX_SIZE, *x2 = *y2 = -1;
    for (int y = 0; y < TEX_SIZE; y++)
      for (int x = 0; x < TEX_SIZE; x++)
        if (Px(x, y) == rgb)
          *x1 = std::min(*x1, x), *y1 = std::min(*y1, y), *x2 = std::max(*x2, x), *y2 = std::max(*y2, y);
  }
  std::unique_ptr<PaintCanvas> pc_;
};

TEST_F(PaintKitTest, PencilClickSetsOnePixelAndADragDrawsAConnectedLine) {
  Open();
  Kit().paint_mode = PM_PENCIL;
  Down(10, 10);
  Up(10, 10);
  EXPECT_EQ(Count(Rgb(kRed)), 1);
  EXPECT_EQ(Px(10, 10), Rgb(kRed));
  Down(20, 20, true);
  MoveTo(30, 25);
  MoveTo(40, 20);
  Up(40, 20, true);
  // Every column from 20 to 40 holds a pixel of the stroke.
  for (int x = 20; x <= 40; x++) {
    bool any = false;
    for (int y = 15; y <= 30; y++) any |= Px(x, y) == Rgb(kBlue);
    EXPECT_TRUE(any) << "gap at column " << x;
  }
}

TEST_F(PaintKitTest, RectanglesFillWhatWasDragged) {
  struct Case {
    const char* what;
    bool right;
    int x1, y1, x2, y2;
    int expect;
    gxColor colour;
  } cases[] = {
      {"left button", false, 10, 10, 20, 30, 10 * 20, kRed},
      {"right button", true, 20, 30, 10, 10, 10 * 20, kBlue},
      {"no move", false, 50, 50, 50, 50, 0, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    Kit().paint_mode = PM_RECT;
    Down(c.x1, c.y1, c.right);
    MoveTo((c.x1 + c.x2) / 2, (c.y1 + c.y2) / 2);
    MoveTo(c.x2, c.y2);
    Up(c.x2, c.y2, c.right);
    EXPECT_EQ(Count(Rgb(c.colour)), c.expect);
    // The rubber band leaves nothing behind.
    EXPECT_EQ(Count(Rgb(GX_BLACK)) + c.expect, TEX_SIZE * TEX_SIZE);
  }
}

TEST_F(PaintKitTest, SelectionMakesTheClipAndTheClipStampsOnce) {
  Open();
  pc_->SetWorkPage();
  gxFillRect(240, 240, 256, 256, kRed);
  PaintKit& k = Kit();
  k.paint_mode = PM_SELECT;
  // Zero width: the clip stays as it was (empty).
  Down(100, 100);
  MoveTo(100, 120);
  Up(100, 120);
  EXPECT_EQ(k.clip.wid, 0);
  EXPECT_EQ(k.paint_mode, PM_SELECT);
  // Beyond the edge: cut at 256.
  Down(240, 240);
  MoveTo(300, 300);
  Up(300, 300);
  EXPECT_EQ(k.clip.wid, 16);
  EXPECT_EQ(k.clip.hit, 16);
  EXPECT_EQ(k.current_brush, 0);
  EXPECT_EQ(k.paint_mode, PM_BRUSH);
  EXPECT_EQ(*(uint32_t*)gx_pixel_address(&k.clip, 0, 0) >> 24, 0xFFu);
  // A click stamps the clip once, centred; dragging adds nothing.
  Down(50, 50);
  MoveTo(80, 50);
  MoveTo(120, 60);
  Up(120, 60);
  EXPECT_EQ(Count(Rgb(kRed)), 2 * 16 * 16);
  int x1, y1, x2, y2;
  pc_->SetWorkPage();
  gxFillRect(240, 240, 256, 256, GX_BLACK);
  Box(Rgb(kRed), &x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 50 - 8);
  EXPECT_EQ(y1, 50 - 8);
  EXPECT_EQ(x2, 50 + 7);
}

TEST_F(PaintKitTest, BrushStrokesFollowTheMouseCentred) {
  Open();
  PaintKit& k = Kit();
  k.paint_mode = PM_BRUSH;
  // A 5 x 3 clip: centred on the path on both axes, a click gives one stamp.
  PaintClipResize(5, 3);
  for (int i = 0; i < 15; i++) k.clip_bits[i] = 0xFF00FF00u;
  k.current_brush = 0;
  Down(100, 100);
  Up(100, 100);
  int x1, y1, x2, y2;
  Box(0x00FF00u, &x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 98);
  EXPECT_EQ(x2, 102);
  EXPECT_EQ(y1, 99);
  EXPECT_EQ(y2, 101);
  // Brush 4 leaves separate stamps; brushes 1 to 3 a continuous stroke.
  struct Case {
    int brush;
    bool continuous;
  } cases[] = {{4, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brush);
    Clear(GX_BLACK);
    k.current_brush = c.brush;
    Down(20, 128);
    MoveTo(120, 128);
    MoveTo(220, 128);
    Up(220, 128);
    int gaps = 0;
    for (int x = 20; x <= 220; x++) gaps += Px(x, 128) != Rgb(kRed);
    EXPECT_EQ(gaps == 0, c.continuous) << gaps << " columns unpainted";
  }
}

// A drag faster than the frames: the moves of one frame merge in the mouse
// queue, far apart. Brushes 1 to 3 still paint a stroke without a gap, from
// the press to the release; brush 4 leaves its separate stamps.
TEST_F(PaintKitTest, ADragFasterThanTheFramesLeavesNoGapInTheStroke) {
  Open();
  UIItem items[] = {UIItem(ITEM_CONTROL, 0, 305, 110, 256, 256, {}, {}, (Control*)pc_.get()), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  Kit().paint_mode = PM_BRUSH;
  for (int brush = 1; brush <= 4; brush++) {
    SCOPED_TRACE(brush);
    Kit().current_brush = brush;
    Clear(GX_BLACK);
    on_frame = [&](int f) {
      if (f == 0) {
        MoveTo(305 + 10, 110 + 128);
      } else if (f == 2) {
        // Press, moves 60 pixels apart and the release, all in one frame.
        Press(305 + 10, 110 + 128);
        for (int x = 70; x <= 250; x += 60) MousePostEvent(MOUSE_MOVE, 305 + x, 110 + 128, MOUSE_BUTTON_LEFT);
        Release(305 + 250, 110 + 128);
      } else if (f == 12) {
        UIEndLoop(0);
      }
    };
    Run(ww);
    int gaps = 0;
    for (int x = 10; x <= 250; x++) gaps += Px(x, 128) != Rgb(kRed);
    if (brush < 4)
      EXPECT_EQ(gaps, 0) << gaps << " columns unpainted";
    else
      EXPECT_GT(gaps, 0) << "brush 4 painted a line";
  }
  UIDeleteWindow(ww);
}

TEST_F(PaintKitTest, EyedropperReturnsToThePreviousTool) {
  Open();
  PaintKit& k = Kit();
  pc_->SetWorkPage();
  gxFillRect(0, 0, 10, 10, GX_YELLOW);
  k.paint_mode = PM_RECT;
  pc_->Poll();
  k.paint_mode = PM_EYEDROP;
  pc_->Poll();
  Down(5, 5);
  Up(5, 5);
  EXPECT_EQ(k.primary, GX_YELLOW);
  EXPECT_EQ(k.paint_mode, PM_RECT);
}

TEST_F(PaintKitTest, ZoomStopsAtItsLimitsAndKeepsTheViewInside) {
  Open();
  Kit().paint_mode = PM_ZOOM;
  for (int i = 0; i < 7; i++) {
    Down(128, 128);
    Up(128, 128);
  }
  EXPECT_EQ(pc_->zoom, 5);
  EXPECT_EQ(Kit().hview.total, 256 * 5);
  EXPECT_LE(Kit().hview.top, Kit().hview.total - Kit().hview.visible);
  for (int i = 0; i < 7; i++) {
    Down(10, 10, true);
    Up(10, 10, true);
  }
  EXPECT_EQ(pc_->zoom, 1);
  EXPECT_EQ(Kit().hview.top, 0);
}

TEST_F(PaintKitTest, UndoAlternatesWithRedo) {
  Open();
  Kit().paint_mode = PM_RECT;
  Down(0, 0);
  Up(10, 10);
  ASSERT_EQ(Count(Rgb(kRed)), 100);
  pc_->Undo();
  EXPECT_EQ(Count(Rgb(kRed)), 0);
  pc_->Undo();
  EXPECT_EQ(Count(Rgb(kRed)), 100);
}

TEST_F(PaintKitTest, ANewSlotShowsTheDefaultPaintingAndASaveKeepsIt) {
  ASSERT_EQ(mkdir((kernel_->root() + "/Config").c_str(), 0755), 0);
  pc_ = std::make_unique<PaintCanvas>(3);
  EXPECT_TRUE(pc_->changed);  // leaving asks to save
  uint32_t corner = Px(0, 0);
  pc_->SetWorkPage();
  gxFillRect(0, 0, 4, 4, kRed);
  ASSERT_TRUE(PaintSave());
  EXPECT_FALSE(pc_->changed);
  std::ifstream tex(kernel_->root() + "/Config/paint3.tex", std::ios::binary | std::ios::ate);
  EXPECT_EQ((size_t)tex.tellg(), PAINT_TEX_FILE_SIZE);
  pc_.reset();
  pc_ = std::make_unique<PaintCanvas>(3);
  EXPECT_FALSE(pc_->changed);
  EXPECT_EQ(Px(0, 0), Rgb(kRed));
  EXPECT_EQ(Px(5, 5), corner);
  // Restoring the default cannot be undone: undo holds it too.
  pc_->LoadDefault();
  pc_->Undo();
  EXPECT_EQ(Px(0, 0), corner);
}

// A saved painting that cannot be read is copied to ".bad" before a save
// writes over it; one that cannot be copied is never written over.
TEST_F(PaintKitTest, ADamagedPaintingIsKeptBeforeASaveOrNotWrittenOver) {
  const std::string config = kernel_->root() + "/Config";
  ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((config + "/paint").c_str(), 0755), 0);
  const std::string cvs = config + "/paint/paint2.cvs";
  pc_ = std::make_unique<PaintCanvas>(2);
  EXPECT_FALSE(pc_->damaged) << "a painting never saved is no damage";
  ASSERT_TRUE(PaintSave());
  const std::string good = ztest::ReadFile(cvs);
  ASSERT_EQ(good.size(), 262200u);
  std::string flipped = good;
  for (int byte : {1, 5, 10, 17}) flipped[(size_t)byte] ^= 0x24;
  struct Case {
    const char* what;
    std::string bytes;
    bool copy_fails;
  } cases[] = {
      {"flipped header bits", flipped, false},
      {"cut short", good.substr(0, 70000), false},
      {"empty", "", false},
      {"no room for the copy", flipped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc_.reset();
    std::filesystem::remove_all(cvs + ".bad");
    ztest::WriteFile(cvs, c.bytes);
    if (c.copy_fails) {
      ASSERT_EQ(mkdir((cvs + ".bad").c_str(), 0755), 0);
    }
    pc_ = std::make_unique<PaintCanvas>(2);
    EXPECT_TRUE(pc_->damaged);
    EXPECT_EQ(pc_->kept, !c.copy_fails);
    EXPECT_TRUE(pc_->changed) << "the default painting is shown";
    if (!c.copy_fails) {
      EXPECT_EQ(ztest::ReadFile(cvs + ".bad"), c.bytes);
    }
    EXPECT_EQ(PaintSave(), !c.copy_fails);
    EXPECT_EQ(ztest::ReadFile(cvs), c.copy_fails ? c.bytes : good);
    if (!c.copy_fails) {
      EXPECT_EQ(ztest::ReadFile(cvs + ".bad"), c.bytes);
    }
  }
}

// A pipe, a folder or a link loop at a saved painting's name: the kit opens
// at once on the default painting (a pipe is never waited on), the thing
// counts as a damaged painting that could not be kept, and a save does not
// write over it.
TEST_F(PaintKitTest, WhatIsNotAFileAtAPaintingsNameIsDamagedAndLeftAlone) {
  const std::string cvs = kernel_->root() + "/Config/paint/paint2.cvs";
  ztest::FifoRescue rescue(kernel_->root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    pc_.reset();
    ASSERT_TRUE(ztest::PlaceSpecial(cvs, kind));
    pc_ = std::make_unique<PaintCanvas>(2);
    EXPECT_TRUE(pc_->damaged);
    EXPECT_FALSE(pc_->kept);
    EXPECT_FALSE(PaintSave());
    EXPECT_TRUE(ztest::SpecialIntact(cvs, kind));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cvs + ".bad")));
  }
  pc_.reset();
  std::filesystem::remove_all(cvs);
}

TEST_F(PaintKitTest, LeavingAsksOnlyWhenThePaintingDiffersFromTheOneLoadedOrSaved) {
  ASSERT_EQ(mkdir((kernel_->root() + "/Config").c_str(), 0755), 0);
  // A slot never saved shows its default painting: nothing to lose yet.
  pc_ = std::make_unique<PaintCanvas>(4);
  pc_->x = 305, pc_->y = 110, pc_->w = 256, pc_->h = 256;
  EXPECT_FALSE(pc_->Unsaved());
  // A selection changes nothing that leaving could lose.
  Kit().paint_mode = PM_SELECT;
  Down(10, 10);
  MoveTo(40, 40);
  Up(40, 40);
  EXPECT_FALSE(pc_->Unsaved());
  // A stroke does; undoing it gives the painting back.
  Kit().paint_mode = PM_RECT;
  Down(10, 10);
  MoveTo(40, 40);
  Up(40, 40);
  EXPECT_TRUE(pc_->Unsaved());
  pc_->Undo();
  EXPECT_FALSE(pc_->Unsaved());
  pc_->Undo();
  EXPECT_TRUE(pc_->Unsaved());
  // Saved, then opened again: the same.
  ASSERT_TRUE(PaintSave());
  EXPECT_FALSE(pc_->Unsaved());
  pc_.reset();
  pc_ = std::make_unique<PaintCanvas>(4);
  EXPECT_FALSE(pc_->Unsaved());
  // Restoring the default over a saved painting is a change.
  pc_->LoadDefault();
  EXPECT_TRUE(pc_->Unsaved());
}

TEST_F(PaintKitTest, TheCarWearsThePaintingWhenItsTextureIsTheCachesFirst) {
  // Opened where nothing 3D came before (the main menu's key, the career
  // shop), the live texture takes the texture cache's first entry.
  ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/zorvo.car").c_str(), "zorvo.car"), 0);
  PaintKitLoad("zorvo");
  ASSERT_NE(Kit().live, TEXTURE_NULL);
  Kit().is_default = false;  // no shade: the texture holds the painting as it is
  Open();
  pc_->SetWorkPage();
  gxFillRect(0, 0, 8, 8, kBlue);
  pc_->MarkAllDirty();
  pc_->Refresh();
  EXPECT_FALSE(pc_->dirty) << "the live texture was not written";
  Canvas tex;
  ASSERT_TRUE(gxTextureGrab(Kit().live, &tex));
  Canvas* old = gxSetPage(&tex);
  gxColor got = gxGetPixel(2, 2), rest = gxGetPixel(100, 100);
  gxSetPage(&pc_->composite);
  gxColor want = gxGetPixel(2, 2), want_rest = gxGetPixel(100, 100);
  gxSetPage(old);
  gxTextureUngrab();
  EXPECT_EQ(got >> 16, want >> 16) << "the car does not wear the painting";
  EXPECT_EQ(rest >> 16, want_rest >> 16);
  pc_.reset();
  PaintKitFree("zorvo");
  EXPECT_EQ(Kit().live, TEXTURE_NULL);
}

TEST_F(PaintKitTest, TheTemplatePreviewFollowsTheChosenTemplate) {
  Open();
  Kit().template_number = 0;
  // The preview's pixels, read from the window's page.
  auto preview = [] {
    std::vector<uint16_t> px;
    WidgetWindow* ww = UICurrentWindow();
    for (int y = 110; y < 366; y += 4)
      for (int x = 305; x < 561; x += 4) px.push_back(PagePixel(ww, x, y));
    return px;
  };
  std::vector<uint16_t> first, second, third, again;
  on_frame = [&](int f) {
    if (f == 4) first = preview();
    if (f == 5) Kit().template_number = 1;  // as the next button does
    if (f == 9) second = preview();
    if (f == 10) Kit().template_number = 2;
    if (f == 14) third = preview();
    if (f == 15) Kit().template_number = 0;
    if (f == 19) again = preview();
    if (f == 20) Char(UI_KEY_ESCAPE);
  };
  RunDialog([] { return TemplateDialog() ? 1 : 0; });
  ASSERT_FALSE(first.empty());
  EXPECT_NE(second, first) << "the preview stayed on template 1";
  EXPECT_NE(third, second);
  EXPECT_EQ(again, first);
}

TEST_F(PaintKitTest, TheTemplateFieldsStayWithinTheirPanel) {
  // Below the column's panel (from row 369) the rows under the fields are
  // the screen's own, as left of the panel, in three frames in a row.
  Open();
  Kit().template_number = 1;
  std::vector<std::string> spills;
  on_frame = [&](int f) {
    if (f >= 4 && f < 7) {
      WidgetWindow* ww = UICurrentWindow();
      for (int y = 369; y < 395; y++)
        for (int x = 80; x < 200; x++)
          if (PagePixel(ww, x, y) != PagePixel(ww, 6, y))
            spills.push_back("frame " + std::to_string(f) + " (" + std::to_string(x) + "," + std::to_string(y) + ")");
    }
    if (f == 8) Char(UI_KEY_ESCAPE);
  };
  RunDialog([] { return TemplateDialog() ? 1 : 0; });
  EXPECT_TRUE(spills.empty()) << spills.size() << " pixels below the panel, the first "
                              << (spills.empty() ? "" : spills.front());
}

// A second painting canvas made before the first is gone (as a screen made
// anew does) shares the brushes: they stay for it and go with the last one.
TEST_F(PaintKitTest, TwoCanvasesAtOnceShareTheBrushesAndLoseNothing) {
  pc_.reset();
  long long before = MemGetCurrent();
  Open();
  Canvas* brush = Kit().brushes[1];
  ASSERT_NE(brush, nullptr);
  pc_ = std::make_unique<PaintCanvas>(1);  // made, then the first destroyed
  pc_->x = 305, pc_->y = 110, pc_->w = 256, pc_->h = 256;
  EXPECT_EQ(Kit().brushes[1], brush);
  ASSERT_EQ(PaintCurrentBrush(), brush);
  Clear(GX_BLACK);
  Down(100, 100);
  Up(100, 100);
  EXPECT_GT(Count(Rgb(kRed)), 0);
  pc_.reset();
  for (int i = 1; i < MAX_BRUSHES; i++) EXPECT_EQ(Kit().brushes[i], nullptr);
  EXPECT_EQ(MemGetCurrent(), before);
}

}  // namespace
}  // namespace uitest
