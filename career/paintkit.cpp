// The paint kit screen: the painting canvas, the live preview of the car,
// the colour bar and swatch, saving, undo and the default paint jobs.
#include "career/paintkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "career/career_api.h"
#include "career/paintjob.h"
#include "career/paintkit_local.h"
#include "career/tga.h"
#include "graphics/graphics_api.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/geom.h"
#include "useful/hash.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/scan.h"

// Runs the paint kit around one shared PaintKit, created on first use and kept from then on, which
// holds the clip, brushes, colours, mode and current canvas. PaintKitMenu loads the car and its
// live texture, runs the screen and frees them, in that order. Mouse events go through PaintCanvas
// to the tool of the current mode, which works on the painting; MarkDirty collects the changed
// area. Poll then has Refresh rebuild that area in the composite and copy it to the live texture,
// which the model in the preview wears. Saving writes the plain painting and, from the composite,
// the texture for the race.
PaintKit& Kit() {
  static PaintKit* kit = [] {
    PaintKit* k = new PaintKit;
    gxCanvasWrap(&k->clip, GX_8888, k->clip_bits, 0, 0, 0);
    return k;
  }();
  return *kit;
}

// The clip uses the fixed clip_bits buffer, so nothing is allocated and the size is bound by
// TEX_SIZE both ways. Rows are packed at w * 4 bytes: pixels stored at another width no longer
// line up and have to be written again. A size of 0 by 0 empties the clip.
void PaintClipResize(int w, int h) {
  PaintKit& k = Kit();
  ASSERT(w >= 0 && h >= 0 && w <= TEX_SIZE && h <= TEX_SIZE);
  k.clip.format = GX_8888;
  k.clip.bits = (uint8_t*)k.clip_bits;
  k.clip.wid = w;
  k.clip.hit = h;
  k.clip.wrap = w * 4;
  k.clip.info = GX_VALID;
  gxResetClip(&k.clip);
}

namespace {

const char kPaintFolder[] = "paint";

std::string CarSet(const char* car) { return std::string(car) + ".car"; }

// ---- Preview of the car wearing the paint -----------------------------------

class PaintPreview : public Control {
 public:
  PaintPreview() {
    cursor_ = gxStampGet("c_hand.stp");
    Build();
  }
  ~PaintPreview() override { gxStampRelease(cursor_); }
  void Draw(Canvas*) override {}
  void Render3D() override {
    PaintKit& k = Kit();
    // Without a loaded model the preview stays empty.
    if (!k.model) return;
    mrSetViewport(x, y, w, h, false);
    mrModelSetRange(0.0f, 100.0f);
    mrSetClip(0.1f, 100.0f, 1.2217f);
    Place camera;
    MatrixIdentity(&camera);
    camera.origin = {0, 0, 0};
    mrSetCamera(&camera);
    // The pop below restores the render features, so the ones turned on here don't leak into other
    // drawing.
    mrFeaturePush();
    mrFeatureOn(MR_FEATURE_8);
    mrFeatureOn(MR_LIGHTING);
    mrFeatureOn(MR_SPECULAR);
    mrModelDraw(k.model, &place_);
    mrModelSetEnvMap(false);
    mrFeaturePop();
  }
  void LDown(int px, int py) override {
    lx_ = px, ly_ = py;
    dragging_ = true;
  }
  void LUp(int, int) override { dragging_ = false; }
  void Move(int px, int py) override {
    if (!dragging_) return;
    const float pi = 3.14159265f;
    // A drag of 1024 pixels is a full turn; 256 pixels give a quarter turn.
    yaw_ += (float)(px - lx_) * 2 * pi / 1024;
    pitch_ += (float)(py - ly_) * 2 * pi / 1024;
    // Yaw wraps round so the car can be spun without end, while pitch stops at a quarter turn up
    // or down, before the car would tip over.
    if (yaw_ > pi) yaw_ -= 2 * pi;
    if (yaw_ < -pi) yaw_ += 2 * pi;
    pitch_ = std::clamp(pitch_, -pi / 2, pi / 2);
    Build();
    // The drag point moves along, so the next call adds only the new distance.
    lx_ = px, ly_ = py;
  }
  Stamp* GetCursor() override { return cursor_; }

 private:
  void Build() {
    float a = -yaw_, c = std::cos(a), s = std::sin(a);
    Matrix yrot = {{c, 0, -s, 0, 1, 0, s, 0, c}};
    Matrix xrot;
    MatrixRotateX(&xrot, -pitch_);
    MatrixMultiply(&place_, &yrot, &xrot);
    // Set after the rotation, so the car turns on the spot, four units in front of the camera at
    // the origin.
    place_.origin = {0, 0, 4};
  }
  // The first view: 120 degrees of yaw and 25 of pitch, in radians.
  float yaw_ = 2.0944f, pitch_ = 0.43633f;
  Place place_;
  int lx_ = 0, ly_ = 0;
  bool dragging_ = false;
  Stamp* cursor_;
};

// ---- The screen's callbacks ---------------------------------------------------

PaintCanvas* Current() {
  ASSERT(Kit().canvas);
  return Kit().canvas;
}

// Here and in the callbacks below, returning false keeps the screen open.
bool UndoCb(int) {
  PaintUndo();
  return false;
}
bool ZoomKeyCb(int) {
  PaintKit& k = Kit();
  // Steps through 1, 2, 3, 4 and back to 1, zooming about the middle of the painting.
  k.zoom_counter = k.zoom_counter >= 4 ? 1 : k.zoom_counter + 1;
  Current()->Zoom(k.zoom_counter, TEX_SIZE / 2, TEX_SIZE / 2);
  return false;
}
// Saves the painting; a painting that could not be saved is said so.
bool SaveOrSay() {
  if (PaintSave()) return true;
  UIMessageDialog(Xlat("Titles:PaintKit"), Xlat("PaintKit:SaveError"));
  return false;
}
bool SaveCb(int) {
  SaveOrSay();
  return false;
}
bool DefaultCb(int) {
  PaintDefault();
  return false;
}
bool ImportCb(int) {
  PaintImport();
  return false;
}
bool ExportCb(int) {
  PaintExport();
  return false;
}
bool TemplateCb(int) { return TemplateDialog(); }
bool DecalCb(int) { return DecalDialog(); }
// The clip transforms act only on the clip.
bool ClipOp(void (*op)(Canvas*), int turns) {
  PaintKit& k = Kit();
  if (k.current_brush != 0 || !page_valid(&k.clip)) return false;
  for (int i = 0; i < turns; i++) op(&k.clip);
  return false;
}
bool MirrorCb(int) { return ClipOp(gxCanvasMirror, 1); }
bool FlipCb(int) { return ClipOp(gxCanvasFlip, 1); }
bool RotateRightCb(int) { return ClipOp(gxCanvasRotate, 1); }
// Three quarter turns to the right make one to the left.
bool RotateLeftCb(int) { return ClipOp(gxCanvasRotate, 3); }
// Once the kit is on the screen: a saved painting that could not be read
// is said, once.
bool TellDamagedCb(int*) {
  PaintCanvas* pc = Kit().canvas;
  if (!pc || !pc->damaged || pc->damage_told) return false;
  // Marked before the message opens, so later calls return at the check above.
  pc->damage_told = true;
  std::string text;
  if (pc->kept) {
    text = std::string(Xlat("PaintKit:DamagedKept")) + " " + FileKeepBadName(pc->bad);
  } else {
    text = Xlat("PaintKit:DamagedLeft");
  }
  UIWrappedMessageDialog(Xlat("Titles:PaintDamaged"), text.c_str());
  return false;
}

// Back: asks to save a changed painting; true leaves.
bool LeaveCb(int) {
  PaintCanvas* pc = Current();
  if (!pc->Unsaved()) return true;
  int answer = UIYesNoCancelDialog(Xlat("Titles:FileChanged"), Xlat("PaintKit:SaveChangesQuery"));
  if (answer == UI_RESULT_OK) return SaveOrSay();  // not saved: the painting stays open
  // Only No leaves without saving; Cancel stays in the kit.
  return answer == UI_RESULT_NO;
}

}  // namespace

// ---- The painting canvas ----------------------------------------------------------

PaintCanvas::PaintCanvas(int s) : slot(s) {
  PaintKit& k = Kit();
  for (int m = 0; m < PM_COUNT; m++)
    if (m != PM_PICK) tools[m] = PaintMakeTool(m, this);
  cross = gxStampGet("cross.stp");
  for (Canvas* c : {&work, &undo, &swap, &composite}) gxCanvasCreate(c, TEX_SIZE, TEX_SIZE, GX_8888);
  // The brushes are shared between canvases and loaded only by the first holder. brush0.cvs goes
  // to index 1, as index 0 is left for the clip.
  for (int i = 0; i < MAX_BRUSHES - 1 && k.brush_holders == 0; i++) {
    char name[16];
    snprintf(name, sizeof name, "brush%d.cvs", i);
    k.brushes[i + 1] = gxCanvasGet(name);
  }
  k.brush_holders++;
  PaintClipResize(0, 0);
  k.paint_mode = PM_BRUSH;
  k.current_brush = 1;
  k.previous_mode = PM_BRUSH;
  shade = gxCanvasGet("shade.cvs");
  Canvas* old = gxSetPage(&work);
  gxClear(GX_BLACK);
  gxSetPage(old);
  std::string path = PaintCanvasPath(k.car, slot);
  // A file that reads well but has another format or size is treated like a damaged one.
  if (CanvasRead(&work, path.c_str()) && work.format == GX_8888 && work.wid == TEX_SIZE && work.hit == TEX_SIZE) {
    MarkAllDirty();
    // Undo starts equal to the painting, so an undo before the first stroke changes nothing.
    gx_copy(&work, 0, 0, TEX_SIZE, TEX_SIZE, &undo, 0, 0);
    changed = false;
  } else {
    // A file there that is not a painting, or something that is not a file.
    file_id f = FileOpenRead(path.c_str());
    bool there = f != FILEID_INVALID || FileIsInTheWay(path.c_str());
    if (f != FILEID_INVALID) FileClose(&f);
    // A path with nothing there is simply a new painting and gets the default without a warning.
    if (there) KeepDamaged(path.c_str());
    LoadDefault();
  }
  // Taken after either branch. LoadDefault sets changed, but the sum now matches the default, so
  // leaving an untouched new painting asks nothing.
  Keep();
  k.canvas = this;
}

PaintCanvas::~PaintCanvas() {
  PaintKit& k = Kit();
  for (Canvas* c : {&work, &undo, &swap, &composite}) gxCanvasFree(c);
  PaintClipResize(0, 0);
  gxCanvasRelease(shade);
  // The last holder releases the brushes and nulls them, so the next canvas loads them afresh.
  bool last = --k.brush_holders == 0;
  for (int i = 1; i < MAX_BRUSHES && last; i++) {
    if (k.brushes[i]) gxCanvasRelease(k.brushes[i]);
    k.brushes[i] = nullptr;
  }
  for (auto& t : tools) t.reset();
  gxStampRelease(cross);
  // Clears the pointer only if it is still this canvas, so a newer one stays registered.
  if (k.canvas == this) k.canvas = nullptr;
}

// A saved painting that could not be read is copied aside before a save
// writes over it; when it cannot be copied, it is not written over.
void PaintCanvas::KeepDamaged(const char* path) {
  damaged = true;
  kept = FileKeepBad(path, &bad);
  if (kept)
    LogReport("The damaged painting is kept as %.*s", LOG_CLIP, FileShownPath(bad.c_str()).c_str());
  else
    LogReport("Can't keep the damaged painting %.*s: it is not written over", LOG_CLIP, FileShownPath(path).c_str());
}

void PaintCanvas::LoadDefault() {
  char name[16];
  snprintf(name, sizeof name, "paint%d.cvs", slot);
  Canvas* def = gxCanvasGet(name);
  Canvas* old = gxSetPage(&work);
  gxClear(GX_BLACK);
  gxBlit(def, 0, 0);
  gxSetPage(old);
  gxCanvasRelease(def);
  MarkAllDirty();
  // Undo gets the default as well, so PaintUndo can't bring back the painting that was replaced.
  gx_copy(&work, 0, 0, TEX_SIZE, TEX_SIZE, &undo, 0, 0);
  changed = true;
}

void PaintCanvas::Open() {
  PaintKit& k = Kit();
  AddNotify(0, &k.hview, sizeof k.hview);
  AddNotify(1, &k.vview, sizeof k.vview);
  // Set before the call so that old and new zoom are equal: the scroll positions are then only
  // clamped, not shifted.
  zoom = 1;
  Zoom(1, TEX_SIZE / 2, TEX_SIZE / 2);
}

// Undoes the two registrations of Open, whose addresses lie in the kit and outlive this canvas.
void PaintCanvas::Close() {
  RemoveNotify(&Kit().hview);
  RemoveNotify(&Kit().vview);
}

uint64_t PaintCanvas::WorkSum() const {
  uint64_t h = kFnv64Basis;
  // Hashes row by row through the pixel address, so padding between rows would not enter the sum.
  for (int y = 0; y < TEX_SIZE; y++) h = Fnv1a64(gx_pixel_address(&work, 0, y), TEX_SIZE * 4, h);
  return h;
}

void PaintCanvas::Keep() { kept_sum_ = WorkSum(); }

// changed is the cheap test and comes first. The sum then catches edits that cancel out: a stroke
// that was undone leaves changed set but gives the kept sum, so nothing needs saving.
bool PaintCanvas::Unsaved() const { return changed && WorkSum() != kept_sum_; }

// The right and bottom edges are exclusive. The area is cut to the canvas, ignored when empty, and
// merged into one box around everything marked so far: 10,10 to 20,20 and 50,5 to 60,15 give 10,5
// to 60,20.
void PaintCanvas::MarkDirty(int x1, int y1, int x2, int y2) {
  x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, TEX_SIZE), y2 = std::min(y2, TEX_SIZE);
  if (x1 >= x2 || y1 >= y2) return;
  if (dirty) {
    dx1 = std::min(dx1, x1), dy1 = std::min(dy1, y1), dx2 = std::max(dx2, x2), dy2 = std::max(dy2, y2);
  } else {
    dx1 = x1, dy1 = y1, dx2 = x2, dy2 = y2;
    dirty = true;
  }
  Redraw();
}

// Takes the undo copy, so it must be called before the painting is altered; afterwards it would
// store the new state.
void PaintCanvas::Commit() {
  gx_copy(&work, 0, 0, TEX_SIZE, TEX_SIZE, &undo, 0, 0);
  changed = true;
}

// Exchanges painting and undo copy by way of swap, so there is one step and a second undo works as
// a redo.
void PaintCanvas::Undo() {
  gx_copy(&work, 0, 0, TEX_SIZE, TEX_SIZE, &swap, 0, 0);
  gx_copy(&undo, 0, 0, TEX_SIZE, TEX_SIZE, &work, 0, 0);
  gx_copy(&swap, 0, 0, TEX_SIZE, TEX_SIZE, &undo, 0, 0);
  MarkAllDirty();
}

void PaintCanvas::Zoom(int z, int cx, int cy) {
  PaintKit& k = Kit();
  int old = zoom < 1 ? 1 : zoom;
  auto view = [&](UIScroll* s, int visible, int c) {
    s->total = TEX_SIZE * z;
    s->visible = visible;
    // Keeps canvas point c at the same place in the view: its scaled position moves by c * (z -
    // old), so top moves as much. From zoom 1 to 2 about 128, top goes from 0 to 128. Near an edge
    // the clamp wins, so the view never leaves the painting.
    s->top = std::clamp(s->top + c * (z - old), 0, std::max(s->total - s->visible, 0));
  };
  // A control without a size yet counts as one showing the whole painting at zoom 1.
  view(&k.hview, w > 0 ? w : TEX_SIZE, cx);
  view(&k.vview, h > 0 ? h : TEX_SIZE, cy);
  zoom = z;
  Redraw();
}

PaintTool* PaintCanvas::Tool() {
  int mode = Kit().paint_mode;
  if (mode < 0 || mode >= PM_COUNT) LogPanic("Unknown mode: %d", mode);
  // The temporary pick mode has no tool of its own and borrows the eyedropper.
  if (mode == PM_PICK) mode = PM_EYEDROP;
  return tools[mode].get();
}

// The reverse of the placing in Draw. At zoom 2 with top 128, a mouse 20 pixels inside the control
// gives (20 + 128) / 2 = 74. The result is not clamped, so it may lie outside the painting. The
// point is also kept for the hover preview.
void PaintCanvas::ToCanvas(int mx, int my, int* cx, int* cy) {
  int z = zoom < 1 ? 1 : zoom;
  *cx = (mx - x + Kit().hview.top) / z;
  *cy = (my - y + Kit().vview.top) / z;
  last_x = *cx, last_y = *cy;
}

void PaintCanvas::LDown(int mx, int my) {
  int cx, cy;
  ToCanvas(mx, my, &cx, &cy);
  Tool()->LDown(cx, cy);
  // While pressed is set, Poll makes no mode switch for Ctrl, so the key can't change tools in the
  // middle of a stroke.
  pressed = true;
}
void PaintCanvas::LUp(int mx, int my) {
  int cx, cy;
  ToCanvas(mx, my, &cx, &cy);
  Tool()->LUp(cx, cy);
  pressed = false;
}
void PaintCanvas::RDown(int mx, int my) {
  int cx, cy;
  ToCanvas(mx, my, &cx, &cy);
  Tool()->RDown(cx, cy);
  pressed = true;
}
void PaintCanvas::RUp(int mx, int my) {
  int cx, cy;
  ToCanvas(mx, my, &cx, &cy);
  Tool()->RUp(cx, cy);
  pressed = false;
}
void PaintCanvas::Move(int mx, int my) {
  int cx, cy;
  ToCanvas(mx, my, &cx, &cy);
  // With a button held, the tool gets Drag first and then Move for the same point.
  if (pressed) Tool()->Drag(cx, cy);
  Tool()->Move(cx, cy);
}
void PaintCanvas::Enter() {
  hover = true;
  Redraw();
}
void PaintCanvas::Leave() {
  hover = false;
  Redraw();
}
Stamp* PaintCanvas::GetCursor() {
  Stamp* s = Tool()->GetCursor();
  return s ? s : cross;
}

// Rebuilds only the dirty box: painting, then shade for the default car, into the composite, and
// from there into the live texture. The clip on each target limits the full blits to that box.
void PaintCanvas::Refresh() {
  if (!dirty) return;
  Canvas* old = gxSetPage(&composite);
  gxSetClip(&composite, dx1, dy1, dx2, dy2);
  gxBlit(&work, 0, 0);
  if (Kit().is_default && shade) gxAlphaBlit(shade, 0, 0);
  gxResetClip(&composite);
  Canvas tex;
  bool live = Kit().live != TEXTURE_NULL;
  bool grabbed = live && gxTextureGrab(Kit().live, &tex);
  if (grabbed) {
    gxSetPage(&tex);
    gxSetClip(&tex, dx1, dy1, dx2, dy2);
    gxBlit(&composite, 0, 0);
    gxResetClip(&tex);
    gxTextureUngrab();
  } else if (!grab_failed_) {
    LogReport("Can't grab texture!");
  }
  gxSetPage(old);
  // A texture that could not be grabbed (its surface lost for a moment) is
  // tried again at the next poll, so that the car never keeps stale paint.
  grab_failed_ = !grabbed && live;
  dirty = grab_failed_;
  Redraw();
}

void PaintCanvas::Poll() {
  PaintKit& k = Kit();
  // Records the last real tool before Ctrl is looked at. With the brush active, holding Ctrl gives
  // PM_PICK while previous_mode stays PM_BRUSH, and letting go returns to it. Select mode ignores
  // Ctrl.
  if (k.paint_mode != PM_EYEDROP && k.paint_mode != PM_PICK) k.previous_mode = k.paint_mode;
  if (ScanIsDown(SCAN_CTRL)) {
    if (!pressed && k.paint_mode != PM_SELECT) k.paint_mode = PM_PICK;
  } else if (!pressed && k.paint_mode == PM_PICK) {
    k.paint_mode = k.previous_mode;
  }
  // Strokes only mark areas; doing the rebuild here joins the marks made since the last poll into
  // one update.
  Refresh();
}

void PaintCanvas::Draw(Canvas* page) {
  // The preview is drawn with the composite as the page instead of work, which keeps it out of the
  // stored painting.
  if (hover) {
    Canvas* old = gxSetPage(&composite);
    Tool()->HoverPreview(last_x, last_y);
    gxSetPage(old);
  }
  Canvas* old = gxSetPage(page);
  // The composite is created TEX_SIZE wide, so f equals the zoom.
  float f = (float)(zoom < 1 ? 1 : zoom) * TEX_SIZE / composite.wid;
  gxZoom(&composite, x - Kit().hview.top, y - Kit().vview.top, f, f);
  gxSetPage(old);
}

// ---- Colour bar and swatch ------------------------------------------------------

ColorBar::ColorBar() {
  bar = gxCanvasGet("colorbar.cvs");
  gxCanvasCreate(&tinted, bar->wid, bar->hit, GX_8888);
  cursor = gxStampGet("c_drop.stp");
  Rebuild();
}

ColorBar::~ColorBar() {
  gxCanvasFree(&tinted);
  gxCanvasRelease(bar);
  gxStampRelease(cursor);
}

// Blends the bar image over the base colour, which gives the shades of that colour for Pick to
// read.
void ColorBar::Rebuild() {
  Canvas* old = gxSetPage(&tinted);
  gxClear(Kit().bar_base);
  gxAlphaBlit(bar, 0, 0);
  gxSetPage(old);
}

// A new base colour reaches Notify through this, so Pick only has to store it.
void ColorBar::Open() { AddNotify(0, &Kit().bar_base, sizeof(gxColor)); }

void ColorBar::Notify(int, void*) {
  Rebuild();
  Redraw();
}

void ColorBar::Draw(Canvas* page) {
  Canvas* old = gxSetPage(page);
  gxBlit(&tinted, x, y);
  int m = Kit().bar_marker;
  // A negative marker means no row has been chosen, and no line is drawn.
  if (m >= 0) gxLine(x + 2, y + m, x + 12, y + m, GX_WHITE);
  gxSetPage(old);
}

// Reads the colour from the tinted bar, so the player gets what is shown. Columns 18 to 47 set
// only the target. Columns 2 to 11 also make the colour the new base and move the marker to that
// row. Other columns do nothing.
void ColorBar::Pick(int px, int py, gxColor* target) {
  Canvas* old = gxSetPage(&tinted);
  gxColor c = gxGetPixel(px, py);
  gxSetPage(old);
  if (px > 17 && px < 48) {
    *target = c;
  } else if (px >= 2 && px <= 11) {
    Kit().bar_base = c;
    *target = c;
    Kit().bar_marker = py;
    Redraw();
  }
}

// The left button sets the primary colour, the right one the secondary.
void ColorBar::LDown(int mx, int my) { Pick(mx - x, my - y, &Kit().primary); }
void ColorBar::RDown(int mx, int my) { Pick(mx - x, my - y, &Kit().secondary); }

void ColorSwatch::Open() {
  AddNotify(0, &Kit().primary, sizeof(gxColor));
  AddNotify(1, &Kit().secondary, sizeof(gxColor));
}

void ColorSwatch::Draw(Canvas* page) {
  Canvas* old = gxSetPage(page);
  // Two overlapping squares, the primary drawn last and on top. At 30 by 30 each is 22 wide, with
  // the secondary starting at 8.
  gxFillRect(x + w - 3 * w / 4, y + h - 3 * h / 4, x + w, y + h, Kit().secondary);
  gxFillRect(x, y, x + 3 * w / 4, y + 3 * h / 4, Kit().primary);
  gxSetPage(old);
}

// ---- Actions ----------------------------------------------------------------------

void PaintUndo() { Current()->Undo(); }

bool PaintSave() {
  PaintCanvas* pc = Current();
  PaintKit& k = Kit();
  // The whole composite is rebuilt first, because the texture below is copied from it and Draw may
  // have left a tool's preview there.
  pc->MarkAllDirty();
  pc->Refresh();
  std::string folder = std::string(ResourceUserFolder()) + kPaintFolder;
  FileMakeDir(folder.c_str());
  std::string path = PaintCanvasPath(k.car, pc->slot);
  // Refused before anything is written, as the file on disk is the only copy of the damaged
  // painting.
  if (pc->damaged && !pc->kept) {
    LogReport("Can't create %.*s: the damaged painting there could not be kept", LOG_CLIP,
              FileShownPath(path.c_str()).c_str());
    return false;
  }
  if (!CanvasWrite(&pc->work, path.c_str())) {
    LogReport("Can't create %.*s", LOG_CLIP, FileShownPath(path.c_str()).c_str());
    return false;
  }
  // The painting is on disk from here on and counts as saved, even if writing the texture below
  // fails and false is returned.
  pc->changed = false;
  pc->Keep();
  Canvas tex;
  gxCanvasCreate(&tex, TEX_SIZE, TEX_SIZE, GX_565);
  Canvas* old = gxSetPage(&tex);
  // The texture takes the composite, with the shade of the default car; the .cvs file holds the
  // painting without it, so the shade isn't applied twice after a reload.
  gxBlit(&pc->composite, 0, 0);
  gxSetPage(old);
  bool ok = PaintTexWrite(&tex, PaintTexturePath(k.car, pc->slot).c_str());
  gxCanvasFree(&tex);
  return ok;
}

void PaintDefault() {
  if (!UIYesNoDialog(Xlat("Titles:RestoreDefault"), Xlat("PaintKit:AreYouSure"), nullptr)) return;
  PaintCanvas* pc = Current();
  pc->LoadDefault();
}

void PaintExport() {
  PaintCanvas* pc = Current();
  std::string path = std::string(ResourceUserFolder()) + "paint\\paint.tga";
  FileMakeDir((std::string(ResourceUserFolder()) + kPaintFolder).c_str());
  // The mask goes into a copy: exporting never changes the painting.
  Canvas out;
  gxCanvasCreate(&out, TEX_SIZE, TEX_SIZE, GX_8888);
  gx_copy(&pc->work, 0, 0, TEX_SIZE, TEX_SIZE, &out, 0, 0);
  // Only the default car's export gets the mask.
  if (Kit().is_default) {
    Canvas* mask = gxCanvasGet("mask.cvs");
    Canvas* old = gxSetPage(&out);
    gxAlphaBlit(mask, 0, 0);
    gxSetPage(old);
    gxCanvasRelease(mask);
  }
  bool ok = TgaWrite(&out, path.c_str());
  gxCanvasFree(&out);
  if (!ok) {
    UIMessageDialog(Xlat("PaintKit:Export"), Xlat("PaintKit:ExportError"));
    return;
  }
  // Where it went, so the player can open it in a paint program.
  std::string said = std::string(Xlat("PaintKit:ExportDone")) + " " + FileShownPath(path.c_str());
  UIWrappedMessageDialog(Xlat("PaintKit:Export"), said.c_str());
}

void PaintImport() {
  PaintCanvas* pc = Current();
  std::string path = std::string(ResourceUserFolder()) + "paint\\paint.tga";
  // Before the read, so PaintUndo can bring back the painting as it was before the import.
  pc->Commit();
  if (TgaRead(&pc->work, path.c_str())) {
    pc->MarkAllDirty();
  } else {
    UIMessageDialog(Xlat("PaintKit:Import"), Xlat("PaintKit:ImportError"));
  }
}

// ---- Load, screen, free ------------------------------------------------------------

void PaintKitLoad(const char* car) {
  PaintKit& k = Kit();
  snprintf(k.car, sizeof k.car, "%s", car);
  k.is_default = PaintIsDefaultCar(car);
  char tex[48];
  snprintf(tex, sizeof tex, "%s.tex", k.car);
  k.live = gxTextureCreate(tex, 0, TEX_SIZE);
  ResourceSetLoad(CarSet(k.car).c_str());
  ResourceSetLoad("paintkit.res");
  char model[48];
  snprintf(model, sizeof model, "%s0.mod", k.car);
  // The body's paint surface wears the live texture.
  static mrTextureSubst subst;
  // subst is static and still holds the last car's names, so it is cleared at each load.
  memset(&subst, 0, sizeof subst);
  snprintf(subst.name, sizeof subst.name, "paint.tex");
  snprintf(subst.replacement, sizeof subst.replacement, "%.*s", (int)sizeof subst.replacement - 1, tex);
  k.model = mrModelLoadSubst(model, &subst, 1);
}

// The model goes before the live texture it wears. Both handles are reset, so PaintPreview finds
// no model and Refresh no texture afterwards.
void PaintKitFree(const char* car) {
  PaintKit& k = Kit();
  if (k.model) mrModelDestroy(k.model);
  k.model = nullptr;
  ResourceSetUnload("paintkit.res");
  ResourceSetUnload(CarSet(car).c_str());
  if (k.live != TEXTURE_NULL) gxTextureDestroy(k.live);
  k.live = TEXTURE_NULL;
}

void PaintKitScreen(int slot) {
  PaintKit& k = Kit();
  PaintPreview preview;
  // Built before the dialog starts, since the callbacks reach it through the kit; it ends with
  // this function.
  PaintCanvas canvas(slot);
  ColorBar bar;
  ColorSwatch swatch;
  static const char* kModeStamps[] = {"brush.stp", "line.stp", "rect.stp", "eyedrop.stp", "selrect.stp", "zoom.stp"};
  static const int kModes[] = {PM_BRUSH, PM_LINE, PM_RECT, PM_EYEDROP, PM_SELECT, PM_ZOOM};
  static const int kModeX[] = {20, 44, 68, 95, 119, 143};
  // The list below fills 33 entries, the empty end mark included, so there is room for more.
  UIItem items[64];
  int n = 0;
  items[n++] = UIItem(ITEM_CONTROL, 0, 15, 110, 256, 256, {}, {}, (Control*)&preview);
  items[n++] = UIItem(ITEM_CONTROL, 0, 305, 110, 256, 256, {}, {}, (Control*)&canvas);
  items[n++] = UIItem(ITEM_VSCROLL, 0, 561, 110, 10, 256, {}, {}, &k.vview);
  items[n++] = UIItem(ITEM_HSCROLL, 0, 305, 366, 256, 10, {}, {}, &k.hview);
  items[n++] = UIItem(ITEM_CONTROL, 0, 585, 110, 50, 162, {}, {}, (Control*)&bar);
  items[n++] = UIItem(ITEM_CONTROL, 0, 594, 75, 30, 30, {}, {}, (Control*)&swatch);
  // The three arrays are read with the same index and must keep the same order. Each button writes
  // its mode into paint_mode, where Tool reads it.
  for (int i = 0; i < 6; i++)
    items[n++] = UIItem(ITEM_STAMP_RADIO, 0, kModeX[i], 75, 0, 0, kModeStamps[i], kModes[i], &k.paint_mode);
  for (int i = 0; i < 4; i++) {
    static char names[4][16];
    snprintf(names[i], sizeof names[i], "tbrush%d.stp", i);
    // Buttons choose brushes 1 to 4, matching the indices filled by the canvas; 0 remains for the
    // clip. They stand 24 pixels apart, from 170 to 242.
    items[n++] = UIItem(ITEM_STAMP_RADIO, 0, 170 + 24 * i, 75, 0, 0, names[i], i + 1, &k.current_brush);
  }
  items[n++] = UIItem(ITEM_STAMP_BUTTON, 0, 266, 75, 0, 0, "paste.stp", 0, DecalCb);
  items[n++] = UIItem(ITEM_STAMP_BUTTON, 0, 293, 75, 0, 0, "mirror.stp", 0, MirrorCb);
  items[n++] = UIItem(ITEM_STAMP_BUTTON, 0, 317, 75, 0, 0, "flip.stp", 0, FlipCb);
  items[n++] = UIItem(ITEM_STAMP_BUTTON, 0, 341, 75, 0, 0, "rotl.stp", 0, RotateLeftCb);
  items[n++] = UIItem(ITEM_STAMP_BUTTON, 0, 365, 75, 0, 0, "rotr.stp", 0, RotateRightCb);
  items[n++] = UIItem(ITEM_STAMP_BUTTON, 0, 392, 75, 0, 0, "undo.stp", 0, UndoCb);
  items[n++] = UIItem(ITEM_KEY, 0, 26, 0, 0, 0, {}, {}, UndoCb);
  items[n++] = UIItem(ITEM_KEY, 0, 'z', 0, 0, 0, {}, {}, ZoomKeyCb);
  items[n++] = UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, Xlat("UI:Back"), 0, LeaveCb, 6);
  items[n++] = UIItem(ITEM_BUTTON, 0, 485, 421, 0, 0, Xlat("PaintKit:Default"), 0, DefaultCb, 2);
  items[n++] = UIItem(ITEM_BUTTON, 0, 340, 421, 0, 0, Xlat("PaintKit:Template"), 0, TemplateCb, 2);
  items[n++] = UIItem(ITEM_KEY, 0, 19, 0, 0, 0, {}, {}, SaveCb);
  items[n++] = UIItem(ITEM_BUTTON, 0, 100, 430, 0, 0, Xlat("PaintKit:ImportButton"), 0, ImportCb, 0);
  items[n++] = UIItem(ITEM_KEY, 0, 9, 0, 0, 0, {}, {}, ImportCb);
  items[n++] = UIItem(ITEM_BUTTON, 0, 200, 430, 0, 0, Xlat("PaintKit:ExportButton"), 0, ExportCb, 0);
  items[n++] = UIItem(ITEM_KEY, 0, 24, 0, 0, 0, {}, {}, ExportCb);
  items[n++] = UIItem();
  UIDialog d = {Xlat("Titles:PaintKit"), "paintkit.stp", -1, items, TellDamagedCb, "paint_kit"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, 0, 0, UI_3D_AFTER);
}

// The screen's canvas is destroyed before PaintKitFree runs, so its brushes and shade are released
// while their resource set is still loaded.
void PaintKitMenu(const char* car, int slot) {
  PaintKitLoad(car);
  PaintKitScreen(slot);
  PaintKitFree(car);
}
