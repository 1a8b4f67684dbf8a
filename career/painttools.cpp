// The paint kit's tools: pencil, stamp brush, brush line, rectangle,
// triangle, eyedropper, selection and zoom.
#include <algorithm>
#include <cstdlib>

#include "career/paintkit_local.h"
#include "graphics/graphics_api.h"
#include "useful/log.h"

// Turns presses, drags and releases into pixels of the work canvas, a new clip, a picked colour or
// a zoom level. Pencil and stamp brush paint as the mouse moves; the shape tools show a band of
// inverted pixels and do their real work on release. Painting tools call Commit before touching
// the work canvas and MarkDirty after it, since Refresh brings only the dirty rectangle up to
// date. Colours, brush and mode are shared through Kit(), which is how a selection hands its
// pixels to the brush tool. PaintMakeTool creates the tool for a mode.
PaintTool::PaintTool(PaintCanvas* c, const char* cursor_stamp) : pc(c) {
  if (cursor_stamp) cursor = gxStampGet(cursor_stamp);
}

PaintTool::~PaintTool() {
  if (cursor) gxStampRelease(cursor);
}

// Brush 0 is the clip; 1 to 4 are the kit's own brushes.
Canvas* PaintCurrentBrush() {
  PaintKit& k = Kit();
  ASSERT(k.current_brush >= 0 && k.current_brush < MAX_BRUSHES);
  return k.current_brush == 0 ? &k.clip : k.brushes[k.current_brush];
}

void PaintStampBrush(Canvas* b, int x, int y) {
  if (!page_valid(b)) return;
  // Integer halves decide the centre: a brush 5 wide at x = 100 starts at 98 and covers 98 to 102.
  gxAlphaBlit(b, x - b->wid / 2, y - b->hit / 2);
}

namespace {

// Stamps a brush at every point of a line, each stamp centred on its point.
void BrushLine(int x1, int y1, int x2, int y2, Canvas* b) {
  int ox = b->wid / 2, oy = b->hit / 2;
  gxBrushLine(x1 - ox, y1 - oy, x2 - ox, y2 - oy, b);
}

// Recolours a brush, keeping each pixel's alpha; the clip keeps its colours.
void Recolour(Canvas* b, gxColor c) {
  if (b == &Kit().clip || !page_valid(b)) return;
  Canvas* old = gxSetPage(b);
  // This changes the shared brush canvas itself, so the colour stays until the next recolouring;
  // tools do it at a press or release rather than for each step of a stroke.
  gxClearNoAlpha(c);
  gxSetPage(old);
}

class PencilTool : public PaintTool {
 public:
  explicit PencilTool(PaintCanvas* c) : PaintTool(c, "c_pencil.stp") {}
  void LDown(int x, int y) override { Press(x, y, Kit().primary); }
  void RDown(int x, int y) override { Press(x, y, Kit().secondary); }
  void Drag(int x, int y) override {
    pc->SetWorkPage();
    gxLine(lx, ly, x, y, colour);
    // The end point is set on its own, so that a press, whose line has no length, still leaves a
    // dot.
    gxPutPixel(x, y, colour);
    // The right and bottom edges are exclusive, hence the + 1: a step from 10, 20 to 14, 18 marks
    // 10, 18 to 15, 21.
    pc->MarkDirty(std::min(lx, x), std::min(ly, y), std::max(lx, x) + 1, std::max(ly, y) + 1);
    lx = x, ly = y;
  }

 private:
  void Press(int x, int y, gxColor c) {
    pc->Commit();
    lx = x, ly = y;
    colour = c;
    // The last point equals the new one here, so Drag paints just the pressed pixel.
    Drag(x, y);
  }
  gxColor colour = 0;
  int lx = 0, ly = 0;
};

class StampBrushTool : public PaintTool {
 public:
  explicit StampBrushTool(PaintCanvas* c) : PaintTool(c) {}
  void LDown(int x, int y) override { Press(x, y, Kit().primary); }
  void RDown(int x, int y) override { Press(x, y, Kit().secondary); }
  void Drag(int x, int y) override {
    Canvas* b = PaintCurrentBrush();
    int brush = Kit().current_brush;
    // Press sets the last point before it calls Drag, so no movement means a press. A drag
    // reporting the same point again takes this path too.
    bool press = x == lx && y == ly;
    pc->SetWorkPage();
    // The clip is stamped at the press and not smeared along the drag.
    if (brush == 0) {
      if (press) PaintStampBrush(b, x, y);
    } else if (press) {
      Recolour(b, colour);
      PaintStampBrush(b, x, y);
    } else if (brush == 4) {
      PaintStampBrush(b, x, y);
    } else if (page_valid(b)) {
      BrushLine(x, y, lx, ly, b);
    }
    int w = b->wid, h = b->hit;
    // The stroke reaches half a brush beyond its points. Using w - w / 2 on the right covers odd
    // sizes: width 5 at x = 100 marks 98 up to, but not including, 103.
    pc->MarkDirty(std::min(x, lx) - w / 2, std::min(y, ly) - h / 2, std::max(x, lx) + w - w / 2,
                  std::max(y, ly) + h - h / 2);
    lx = x, ly = y;
  }
  void Move(int x, int y) override { pc->Redraw(); }
  void HoverPreview(int x, int y) override {
    // Only the clip has a preview. It goes onto the page the caller has set, and the area is
    // marked dirty so that a later Refresh covers it.
    if (Kit().current_brush != 0 || !page_valid(&Kit().clip)) return;
    Canvas* b = &Kit().clip;
    PaintStampBrush(b, x, y);
    pc->MarkDirty(x - b->wid / 2, y - b->hit / 2, x + b->wid - b->wid / 2, y + b->hit - b->hit / 2);
  }

 private:
  void Press(int x, int y, gxColor c) {
    lx = x, ly = y;
    colour = c;
    pc->Commit();
    Drag(x, y);
  }
  gxColor colour = 0;
  int lx = 0, ly = 0;
};

// Tools that drag out a shape with a rubber band of inverted pixels.
class ShapeTool : public PaintTool {
 public:
  using PaintTool::PaintTool;
  // Both buttons start the same way; the one released picks the colour through mode 1 or 2.
  void LDown(int x, int y) override { Start(x, y); }
  void RDown(int x, int y) override { Start(x, y); }
  void Drag(int x, int y) override {
    if (x == x1 && y == y1) return;
    pc->SetWorkPage();
    // Inverting the same pixels twice restores them, so drawing the band at its old end erases it.
    // Nothing else may paint there in between.
    DrawShape(x0, y0, x1, y1, 0);
    // The old and new areas are both marked; a shrinking band would otherwise leave traces outside
    // the new one.
    MarkDirty();
    x1 = x, y1 = y;
    DrawShape(x0, y0, x1, y1, 0);
    MarkDirty();
  }
  void LUp(int x, int y) override { Finish(x, y, 1); }
  void RUp(int x, int y) override { Finish(x, y, 2); }

 protected:
  // Mode 0 draws the band, 1 the final shape for the left button and 2 for the right.
  virtual void DrawShape(int ax, int ay, int bx, int by, int mode) = 0;
  virtual void MarkDirty() {
    pc->MarkDirty(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
  }
  static gxColor ModeColour(int mode) { return mode == 1 ? Kit().primary : Kit().secondary; }
  // The outline band of a rectangle; a degenerate one draws none.
  static void RectBand(int ax, int ay, int bx, int by) {
    if (ax == bx || ay == by) return;
    // The band stays inside the area that would be filled: corners 10, 10 and 20, 30 give lines at
    // 10 and 19 across and at 10 and 29 down.
    int l = std::min(ax, bx), t = std::min(ay, by), r = std::max(ax, bx) - 1, b = std::max(ay, by) - 1;
    gxXorLine(l, t, r, t);
    gxXorLine(r, t, r, b);
    gxXorLine(r, b, l, b);
    gxXorLine(l, b, l, t);
  }
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

 private:
  void Start(int x, int y) {
    // The band is drawn into the work canvas itself, so Commit has to come before it.
    pc->Commit();
    x0 = x1 = x;
    y0 = y1 = y;
  }
  void Finish(int x, int y, int mode) {
    pc->SetWorkPage();
    // The band is removed before the final shape is drawn; a selection would otherwise copy
    // inverted pixels.
    DrawShape(x0, y0, x1, y1, 0);
    MarkDirty();
    x1 = x, y1 = y;
    DrawShape(x0, y0, x1, y1, mode);
    MarkDirty();
  }
};

class BrushLineTool : public ShapeTool {
 public:
  explicit BrushLineTool(PaintCanvas* c) : ShapeTool(c) {}

 protected:
  void DrawShape(int ax, int ay, int bx, int by, int mode) override {
    if (mode == 0) {
      gxXorLine(ax, ay, bx, by);
      return;
    }
    Canvas* b = PaintCurrentBrush();
    if (Kit().current_brush > 0) Recolour(b, ModeColour(mode));
    pc->SetWorkPage();
    if (page_valid(b)) BrushLine(ax, ay, bx, by, b);
  }
  // Widened by the brush, because the final stroke is thicker than the thin band.
  void MarkDirty() override {
    Canvas* b = PaintCurrentBrush();
    int w = b->wid, h = b->hit;
    pc->MarkDirty(std::min(x0, x1) - w / 2, std::min(y0, y1) - h / 2, std::max(x0, x1) + w - w / 2,
                  std::max(y0, y1) + h - h / 2);
  }
};

class RectTool : public ShapeTool {
 public:
  explicit RectTool(PaintCanvas* c) : ShapeTool(c) {}

 protected:
  void DrawShape(int ax, int ay, int bx, int by, int mode) override {
    if (mode == 0) {
      RectBand(ax, ay, bx, by);
      return;
    }
    int l = std::min(ax, bx), t = std::min(ay, by), r = std::max(ax, bx), b = std::max(ay, by);
    if (l < r && t < b) gxFillRect(l, t, r, b, ModeColour(mode));
  }
};

class TriangleTool : public ShapeTool {
 public:
  explicit TriangleTool(PaintCanvas* c) : ShapeTool(c) {}

 protected:
  void DrawShape(int ax, int ay, int bx, int by, int mode) override {
    if (mode == 0) {
      gxXorLine(ax, ay, bx, ay);
      gxXorLine(bx, ay, ax, by);
      gxXorLine(ax, by, ax, ay);
      return;
    }
    // The right angle is at the pressed point: from 10, 10 to 30, 50 the corners are 10, 10, then
    // 30, 10, then 10, 50.
    gxFillTriangle(ax, ay, bx, ay, ax, by, ModeColour(mode));
  }
};

class SelectTool : public ShapeTool {
 public:
  explicit SelectTool(PaintCanvas* c) : ShapeTool(c) {}

 protected:
  void DrawShape(int ax, int ay, int bx, int by, int mode) override {
    if (mode == 0) {
      RectBand(ax, ay, bx, by);
      return;
    }
    // The drag may leave the texture, so it is cut to it: -5, 10 to 20, 300 becomes 0, 10 to 20,
    // 256, a clip of 20 x 246. An empty result leaves clip and tool unchanged.
    int left = std::max(std::min(ax, bx), 0), top = std::max(std::min(ay, by), 0);
    int right = std::min(std::max(ax, bx), TEX_SIZE), bottom = std::min(std::max(ay, by), TEX_SIZE);
    int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;
    PaintKit& k = Kit();
    PaintClipResize(w, h);
    gxCanvasGrab(&k.clip, left, top);
    for (int y = 0; y < h; y++) {
      uint32_t* row = (uint32_t*)gx_pixel_address(&k.clip, 0, y);
      // Sets the alpha byte to full, so that the copy is stamped opaque.
      for (int x = 0; x < w; x++) row[x] |= 0xFF000000u;
    }
    k.current_brush = 0;
    k.paint_mode = PM_BRUSH;
  }
};

class EyedropperTool : public PaintTool {
 public:
  explicit EyedropperTool(PaintCanvas* c) : PaintTool(c, "c_drop.stp") {}
  void LDown(int x, int y) override { Kit().primary = Pick(x, y); }
  void RDown(int x, int y) override { Kit().secondary = Pick(x, y); }
  void LUp(int x, int y) override { Back(); }
  void RUp(int x, int y) override { Back(); }

 private:
  gxColor Pick(int x, int y) {
    // The colour is read from the work canvas, not from the composite the car wears.
    pc->SetWorkPage();
    return gxGetPixel(x, y);
  }
  // A single pick returns to the tool used before; while Ctrl is held the
  // poll keeps the eyedropper.
  void Back() {
    if (Kit().paint_mode == PM_EYEDROP) Kit().paint_mode = Kit().previous_mode;
  }
};

class ZoomTool : public PaintTool {
 public:
  explicit ZoomTool(PaintCanvas* c) : PaintTool(c, "c_zoom.stp") {}
  void LDown(int x, int y) override { pc->Zoom(std::min(Level() + 1, MAX_ZOOM), x, y); }
  void RDown(int x, int y) override { pc->Zoom(std::max(Level() - 1, 1), x, y); }

 private:
  int Level() const { return pc->zoom < 1 ? 1 : pc->zoom; }
};

}  // namespace

std::unique_ptr<PaintTool> PaintMakeTool(int mode, PaintCanvas* c) {
  switch (mode) {
    case PM_PENCIL:
      return std::make_unique<PencilTool>(c);
    case PM_BRUSH:
      return std::make_unique<StampBrushTool>(c);
    case PM_LINE:
      return std::make_unique<BrushLineTool>(c);
    case PM_RECT:
      return std::make_unique<RectTool>(c);
    case PM_TRIANGLE:
      return std::make_unique<TriangleTool>(c);
    case PM_EYEDROP:
      return std::make_unique<EyedropperTool>(c);
    case PM_SELECT:
      return std::make_unique<SelectTool>(c);
    case PM_ZOOM:
      return std::make_unique<ZoomTool>(c);
    // PM_PICK ends here like an unknown number, so the eyedropper has to be asked for as
    // PM_EYEDROP.
    default:
      return nullptr;
  }
}
