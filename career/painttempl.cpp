// The paint kit's template dialog (a whole livery in up to three regions)
// and decals dialog (a picture of a set becomes the clip).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "career/paintkit.h"
#include "career/paintkit_local.h"
#include "graphics/graphics_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strtab.h"

namespace {

// Runs two modal dialogs that edit the shared Kit() state and turn the result into a painting or a
// clip. TemplateDialog loads the template stamps into a local set, lets the player step through
// them and colour the regions, and on OK paints background and regions onto the work page.
// DecalDialog shows sets of pictures, and the decal under the released button becomes the clip,
// with the brush tool selected. The controls register the values they show with AddNotify and
// answer Notify with a redraw. The step buttons are plain functions, so they reach the running
// dialog through g_templates and g_decals, which are set just while that dialog runs.
constexpr int MAX_TEMPLATES = 32;
constexpr int MAX_DECAL_SETS = 64;

// Stamps are packed from index 0 to count - 1. TemplateDialog gets them and the shade, and
// releases both when it ends.
struct TemplateSet {
  Stamp* stamps[MAX_TEMPLATES] = {};
  int count = 0;
  Canvas* shade = nullptr;
};
// Points at a local of TemplateDialog, so nothing may hold on to it after that function returns.
TemplateSet* g_templates = nullptr;

// Null without a set or with an empty one. The count test has to come first, since the modulo
// would otherwise divide by zero.
Stamp* CurrentTemplate() {
  if (!g_templates || g_templates->count == 0) return nullptr;
  return g_templates->stamps[Kit().template_number % g_templates->count];
}

// A template may have fewer frames than there are regions. Region k exists only when the stamp has
// a frame k; the editors draw and apply nothing for the others.
bool HasFrame(int k) {
  Stamp* s = CurrentTemplate();
  return s && k < gxStampFrames(s);
}

// A colour field bound to a colour; a click takes the primary colour.
class TemplateCell : public Control {
 public:
  explicit TemplateCell(gxColor* c) : pcolor(c) {}
  void Open() override {
    ASSERT(pcolor);
    AddNotify(0, pcolor, sizeof(gxColor));
  }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas* page) override {
    Canvas* old = gxSetPage(page);
    gxFillRect(x, y, x + w, y + h, GX_LIGHTGRAY);
    gxFillRect(x + 1, y + 1, x + w - 1, y + h - 1, *pcolor);
    UINotePicture(x, y, x + w, y + h);
    gxSetPage(old);
  }
  void LDown(int, int) override { *pcolor = Kit().primary; }
  gxColor* pcolor;
};

// The mask of a region drawn in its colour.
void DrawRegionMask(Canvas* mask, int frame, gxColor colour) {
  Canvas* old = gxSetPage(mask);
  // The mask is reused for each drawing, so it is cleared first; otherwise pixels of an earlier
  // colour or template would stay where this frame has none. The template is not tested here:
  // callers check HasFrame beforehand.
  gxClear(0);
  gxSetPage(old);
  gxStampDrawMask(mask, CurrentTemplate(), colour, frame);
}

// A region of the template with its colour and a small picture of it.
class TemplateEditor : public Control {
 public:
  // The inner cell gets the same colour pointer as the editor, so a click on either one changes
  // the same colour.
  TemplateEditor(int k, gxColor* colour, gxColor* background)
      : frame(k), pcolor(colour), pback(background), cell(colour) {
    gxCanvasCreate(&mask, TEX_SIZE, TEX_SIZE, GX_8888);
  }
  ~TemplateEditor() override { gxCanvasFree(&mask); }
  void Attach() override {
    // The cell sits to the right of the small picture: an editor at 80, 174 with width 64 puts it
    // at 80 + 64 + 25 = 169 and 174 + 10 = 184, in line with the background's small cell.
    UIItem items[] = {UIItem(ITEM_CONTROL, 0, x + w + 25, y + 10, 25, 25, {}, {}, (Control*)&cell), UIItem()};
    AddItems(items);
  }
  void Open() override {
    AddNotify(0, pcolor, sizeof(gxColor));
    AddNotify(1, pback, sizeof(gxColor));
    // The small picture depends on its colour, the background and the template number, so all
    // three are registered.
    AddNotify(2, &Kit().template_number, sizeof(int));
  }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas* page) override {
    if (!HasFrame(frame)) return;
    DrawRegionMask(&mask, frame, *pcolor);
    // The picture is composed at full size in a temporary canvas and then shrunk: 256 * 0.25 gives
    // the 64 pixels of the control's field.
    Canvas tmp;
    gxCanvasCreate(&tmp, TEX_SIZE, TEX_SIZE, GX_8888);
    Canvas* old = gxSetPage(&tmp);
    gxClear(*pback);
    gxAlphaBlit(&mask, 0, 0);
    if (Kit().is_default && g_templates->shade) gxAlphaBlit(g_templates->shade, 0, 0);
    gxSetPage(page);
    gxZoom(&tmp, x, y, 0.25f, 0.25f);
    UINotePicture(x, y, x + TEX_SIZE / 4, y + TEX_SIZE / 4);
    // The page is put back before the temporary canvas is freed, so the current page does not
    // refer to a freed canvas.
    gxSetPage(old);
    gxCanvasFree(&tmp);
  }
  void LDown(int, int) override { *pcolor = Kit().primary; }
  // Paints the region onto the current page.
  void Apply() {
    if (!HasFrame(frame)) return;
    // Takes the caller's page away and remembers it, because the region is built in the mask first
    // and only then blended onto that page.
    Canvas* page = gxSetPage(nullptr);
    DrawRegionMask(&mask, frame, *pcolor);
    gxSetPage(page);
    gxAlphaBlit(&mask, 0, 0);
  }

  int frame;
  gxColor* pcolor;
  gxColor* pback;
  Canvas mask;
  TemplateCell cell;
};

// The whole template as it would be painted.
class TemplateChooser : public Control {
 public:
  // The array of three editors belongs to the dialog and must outlive this control.
  explicit TemplateChooser(TemplateEditor** e) : editors(e) {}
  void Open() override {
    PaintKit& k = Kit();
    AddNotify(0, &k.template_number, sizeof(int));
    AddNotify(1, &k.template_background, sizeof(gxColor));
    AddNotify(2, k.region_colours, sizeof k.region_colours);
  }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas* page) override {
    Canvas tmp;
    gxCanvasCreate(&tmp, TEX_SIZE, TEX_SIZE, GX_8888);
    Canvas* old = gxSetPage(&tmp);
    gxClear(Kit().template_background);
    // Regions go on in the order 0, 1, 2, as in TemplateDialog after OK, so the preview agrees
    // with the result where regions overlap.
    for (int k = 0; k < 3; k++) editors[k]->Apply();
    // The shade is laid over the pictures only; what TemplateDialog paints on OK does not include
    // it.
    if (Kit().is_default && g_templates->shade) gxAlphaBlit(g_templates->shade, 0, 0);
    gxSetPage(page);
    gxBlit(&tmp, x, y);
    UINotePicture(x, y, x + TEX_SIZE, y + TEX_SIZE);
    gxSetPage(old);
    gxCanvasFree(&tmp);
  }
  TemplateEditor** editors;
};

bool PrevTemplate(int) {
  PaintKit& k = Kit();
  // Adding the count before the modulo avoids a negative remainder: with 5 templates, number 0
  // becomes (0 + 5 - 1) % 5 = 4. An empty set leaves the number alone.
  if (g_templates->count) k.template_number = (k.template_number + g_templates->count - 1) % g_templates->count;
  return false;
}
bool NextTemplate(int) {
  PaintKit& k = Kit();
  if (g_templates->count) k.template_number = (k.template_number + 1) % g_templates->count;
  return false;
}

// ---- Decals -----------------------------------------------------------------

struct DecalSet {
  // One tall canvas with the set's decals stacked from top to bottom, got by the chooser's
  // constructor and released by its destructor.
  Canvas* canvas;
  char name[80];
  // The count comes from the table, width and height from the canvas; per_row and rows need the
  // control's size and are filled in by Open.
  int count, width, height, per_row, rows;
};

class DecalChooser : public Control {
 public:
  DecalChooser() {
    StringTable* t = StringTableLoad("decals.tab");
    int n = StringTableNumRows(t);
    ASSERT(n < MAX_DECAL_SETS);
    for (int r = 0; r < n; r++) {
      DecalSet s{};
      char name[32];
      // The row number is also the file number, so the table's rows and the numbered canvases must
      // keep the same order.
      snprintf(name, sizeof name, "decals%d.cvs", r);
      s.canvas = gxCanvasGet(name);
      s.count = atoi(StringTableCell(t, r, 0));
      ASSERT(s.count > 0);
      s.width = s.canvas->wid;
      // A canvas 400 high with 10 decals gives 40 each. The count is asserted positive before this
      // division, as atoi gives 0 for text that is no number.
      s.height = s.canvas->hit / s.count;
      char key[96];
      snprintf(key, sizeof key, "Paintkit:DecalSet:%s", StringTableCell(t, r, 1));
      snprintf(s.name, sizeof s.name, "%s", Xlat(key));
      sets.push_back(s);
    }
    StringTableFree(t);
  }
  ~DecalChooser() override {
    for (DecalSet& s : sets) gxCanvasRelease(s.canvas);
  }
  void Open() override {
    AddNotify(0, &which, sizeof which);
    AddNotify(1, &scroll, sizeof scroll);
    for (DecalSet& s : sets) {
      // With a control 270 wide and decals 64 wide this gives 4 a row, and 10 decals then need (10
      // + 3) / 4 = 3 rows. A decal wider than the control still gets a row of its own.
      s.per_row = s.width > 0 ? w / s.width : 1;
      if (s.per_row < 1) s.per_row = 1;
      s.rows = (s.count + s.per_row - 1) / s.per_row;
    }
    Show();
  }
  void Show() {
    if (sets.empty()) return;
    DecalSet& s = Set();
    // The dialog's label points at this buffer, so a new name is copied into it rather than a
    // pointer being changed.
    snprintf(name_text, sizeof name_text, "%s", s.name);
    which = -1;
    // Total rows, whole rows that fit, and the top row. A new set starts at its top with no decal
    // chosen.
    scroll = {s.rows, s.height > 0 ? h / s.height : 1, 0};
    Redraw();
  }
  // Needs at least one set; callers test for an empty list first.
  DecalSet& Set() { return sets[(size_t)(Kit().decal_set % (int)sets.size())]; }
  // The scroll and the chosen decal change the cells drawn.
  void Notify(int, void*) override { Redraw(); }
  // The decal of the cell under a point; only cells that are drawn are taken.
  void Pick(int px, int py) {
    // Cleared first, so that a point outside the cells or past the last decal leaves no choice.
    which = -1;
    if (sets.empty()) return;
    DecalSet& s = Set();
    int shown_rows = s.height > 0 ? h / s.height : 0;
    if (px >= x && px < x + s.per_row * s.width && py >= y && py < y + shown_rows * s.height) {
      // The scrolled rows are added before dividing. With 4 a row, cells of 64 x 40 and top 1, a
      // point 70 right and 10 down gives (50 / 40) * 4 + 70 / 64 = 5.
      int i = ((py + scroll.top * s.height - y) / s.height) * s.per_row + (px - x) / s.width;
      if (i >= 0 && i < s.count) which = i;
    }
  }
  void LDown(int px, int py) override {
    pressed = true;
    Pick(px, py);
  }
  void Move(int px, int py) override {
    if (pressed) Pick(px, py);
  }
  void LUp(int px, int py) override {
    // The release point decides: sliding off the decals before letting go clears the choice and
    // the dialog stays open.
    Pick(px, py);
    pressed = false;
    if (which >= 0) UIEndLoop(UI_RESULT_OK);
  }
  void Draw(Canvas* page) override {
    if (sets.empty()) return;
    DecalSet& s = Set();
    Canvas* old = gxSetPage(page);
    for (int j = 0; j < s.count; j++) {
      int cx = x + (j % s.per_row) * s.width, cy = y + (j / s.per_row - scroll.top) * s.height;
      // Rows that do not fit completely are left out, which matches the limit in Pick.
      if (cy < y || cy + s.height > y + h) continue;
      // The whole strip is blitted, moved up by j heights so that decal j lands in the cell; the
      // clip rectangle hides its neighbours.
      gxSetClip(page, cx, cy, cx + s.width, cy + s.height);
      if (j == which) gxFillRect(cx, cy, cx + s.width, cy + s.height, GX_YELLOW);
      gxAlphaBlit(s.canvas, cx, cy - j * s.height);
      gxResetClip(page);
    }
    gxSetPage(old);
  }

  std::vector<DecalSet> sets;
  int which = -1;
  bool pressed = false;
  char name_text[80] = "";
  UIScroll scroll = {0, 0, 0};
};

DecalChooser* g_decals = nullptr;

bool PrevSet(int) {
  PaintKit& k = Kit();
  int n = (int)g_decals->sets.size();
  if (n) k.decal_set = (k.decal_set + n - 1) % n;
  // decal_set is not registered with AddNotify, so Show has to be called to change the name, the
  // scroll range and the picture.
  g_decals->Show();
  return false;
}
bool NextSet(int) {
  PaintKit& k = Kit();
  int n = (int)g_decals->sets.size();
  if (n) k.decal_set = (k.decal_set + 1) % n;
  g_decals->Show();
  return false;
}

}  // namespace

bool TemplateDialog() {
  PaintKit& k = Kit();
  // Colours are seeded at the first opening only; later openings in the same run keep what the
  // player chose.
  if (!k.template_opened) {
    k.template_opened = true;
    k.template_background = k.primary;
    k.region_colours[0] = GX_LIGHTBLUE;
    k.region_colours[1] = GX_LIGHTGREEN;
    k.region_colours[2] = GX_WHITE;
  }
  TemplateSet set;
  for (int i = 0; i < MAX_TEMPLATES; i++) {
    char name[32];
    snprintf(name, sizeof name, "templt%d.stp", i);
    // Numbering must have no gaps: loading stops at the first missing number.
    if (!ResourceExists(name)) break;
    set.stamps[set.count++] = gxStampGet(name);
  }
  set.shade = gxCanvasGet("shade.cvs");
  g_templates = &set;
  if (set.count) k.template_number %= set.count;
  // The controls write directly into the kit, so colour and template choices remain even when the
  // player leaves with Back.
  TemplateEditor e0(0, &k.region_colours[0], &k.template_background);
  TemplateEditor e1(1, &k.region_colours[1], &k.template_background);
  TemplateEditor e2(2, &k.region_colours[2], &k.template_background);
  TemplateEditor* editors[3] = {&e0, &e1, &e2};
  TemplateCell big(&k.template_background), small(&k.template_background);
  TemplateChooser chooser(editors);
  ColorBar bar;
  ColorSwatch swatch;
  // The label item points at this buffer, and the invisible NumberLabel keeps it current from its
  // Poll, counting from 1.
  static char number[16];
  struct NumberLabel : Control {
    void Poll() override {
      char t[16];
      snprintf(t, sizeof t, "%d", Kit().template_number + 1);
      if (strcmp(t, number) != 0) snprintf(number, sizeof number, "%s", t);
    }
    void Draw(Canvas*) override {}
  } number_label;
  snprintf(number, sizeof number, "%d", k.template_number + 1);
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, {}, (Control*)&number_label),
      UIItem(ITEM_LABEL, 0, 90, 93, 0, 0, (const char*)number, {}, {}, 21),
      UIItem(ITEM_STAMP_BUTTON, 0, 71, 96, 0, 0, "lscroll.stp", 0, PrevTemplate),
      UIItem(ITEM_STAMP_BUTTON, 0, 136, 96, 0, 0, "rscroll.stp", 0, NextTemplate),
      // The four fields a pixel apart within the column's panel (rows 107-368).
      UIItem(ITEM_CONTROL, 0, 80, 109, 64, 64, {}, {}, (Control*)&big),
      UIItem(ITEM_CONTROL, 0, 169, 119, 25, 25, {}, {}, (Control*)&small),
      UIItem(ITEM_CONTROL, 0, 80, 174, 64, 64, {}, {}, (Control*)&e0),
      UIItem(ITEM_CONTROL, 0, 80, 239, 64, 64, {}, {}, (Control*)&e1),
      UIItem(ITEM_CONTROL, 0, 80, 304, 64, 64, {}, {}, (Control*)&e2),
      UIItem(ITEM_LABEL, 0, 315, 95, 0, 0, "Preview", {}, {}, 12),
      UIItem(ITEM_CONTROL, 0, 305, 110, 256, 256, {}, {}, (Control*)&chooser),
      UIItem(ITEM_CONTROL, 0, 585, 110, 50, 162, {}, {}, (Control*)&bar),
      UIItem(ITEM_CONTROL, 0, 594, 75, 30, 30, {}, {}, (Control*)&swatch),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, Xlat("UI:Back"), 0, {}, 6),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, Xlat("UI:Ok"), 0, {}, 2),
      UIItem(),
  };
  UIDialog d = {Xlat("Titles:Template"), "paintkit.stp", -1, items, nullptr, "paint_templates"};
  int result = UIRunDialog(&d, gx_screen_wid, gx_screen_hit, 0, 0, UI_3D_NONE);
  if (result == UI_RESULT_OK && k.canvas) {
    PaintCanvas* pc = k.canvas;
    // Commit comes before the first change to the work canvas. The work page is then made current
    // because gxClear and Apply draw on whatever page is set.
    pc->Commit();
    pc->SetWorkPage();
    gxClear(k.template_background);
    for (TemplateEditor* e : editors) e->Apply();
    pc->MarkAllDirty();
  }
  // Released only now, because Apply above still draws from the stamps.
  for (int i = 0; i < set.count; i++) gxStampRelease(set.stamps[i]);
  gxCanvasRelease(set.shade);
  g_templates = nullptr;
  return false;
}

bool DecalDialog() {
  PaintKit& k = Kit();
  DecalChooser chooser;
  g_decals = &chooser;
  UIItem items[] = {
      UIItem(ITEM_KEY, UI_RESULT_BACK, 27),
      UIItem(ITEM_LABEL, 0, 90, 30, 0, 0, (const char*)chooser.name_text, {}, {}, 12),
      UIItem(ITEM_STAMP_BUTTON, 0, 20, 30, 0, 0, "lscroll.stp", 0, PrevSet),
      UIItem(ITEM_STAMP_BUTTON, 0, 280, 30, 0, 0, "rscroll.stp", 0, NextSet),
      UIItem(ITEM_CONTROL, 0, 20, 50, 270, 90, {}, {}, (Control*)&chooser),
      UIItem(ITEM_VSCROLL, 0, 295, 50, 20, 90, {}, {}, &chooser.scroll),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 112, 153, 0, 0, Xlat("UI:Cancel"), 0, {}, 0),
      UIItem(),
  };
  UIDialog d = {Xlat("Titles:Decals"), "dialog1.stp", UI_RESULT_OK, items, nullptr, "paint_decals"};
  int result = UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  if (result == UI_RESULT_OK && chooser.which >= 0 && !chooser.sets.empty()) {
    DecalSet& s = chooser.Set();
    ASSERT(s.canvas->format == GX_8888);
    PaintClipResize(s.width, s.height);
    Canvas* old = gxSetPage(&k.clip);
    gxClear(0);
    // Shifting the strip up by the decals before the chosen one puts it at row 0: decal 3 with
    // height 40 is blitted at -120.
    gxBlit(s.canvas, 0, -s.height * chooser.which);
    gxSetPage(old);
    // Brush 0 is the clip, so the next press on the canvas stamps the decal.
    k.current_brush = 0;
    k.paint_mode = PM_BRUSH;
  }
  g_decals = nullptr;
  return false;
}
