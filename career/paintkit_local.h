// The paint kit's shared state, the painting canvas and its tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/graphics_api.h"
#include "ui/ui_api.h"

constexpr int TEX_SIZE = 256;
constexpr int MAX_BRUSHES = 5;
constexpr int MAX_ZOOM = 5;

enum PaintMode : int {
  PM_PENCIL = 0,
  PM_BRUSH = 1,
  PM_LINE = 2,
  PM_RECT = 3,
  PM_TRIANGLE = 4,
  PM_EYEDROP = 5,
  PM_PICK = 6,  // the eyedropper while Ctrl is held
  PM_SELECT = 7,
  PM_ZOOM = 8,
  PM_COUNT = 9,
};

class PaintTool;
class PaintCanvas;

// Everything the paint kit keeps for the program's run.
struct PaintKit {
  char car[32] = "";
  bool is_default = false;
  TextureId live = TEXTURE_NULL;  // 0 is a texture like any other
  mrModel* model = nullptr;
  gxColor primary = GX_WHITE, secondary = GX_BLACK;
  gxColor bar_base = GX_LIGHTRED;
  int bar_marker = -1;
  int paint_mode = PM_BRUSH;
  int previous_mode = PM_BRUSH;
  int current_brush = 1;
  Canvas* brushes[MAX_BRUSHES] = {};
  int brush_holders = 0;  // painting canvases alive: the brushes go with the last
  Canvas clip;            // 256 x 256 pixels; wid/hit are its content's size
  uint32_t clip_bits[TEX_SIZE * TEX_SIZE] = {};
  UIScroll hview = {0, 0, 0}, vview = {0, 0, 0};
  int zoom_counter = 0;
  PaintCanvas* canvas = nullptr;  // while the screen runs
  // Templates.
  bool template_opened = false;
  int template_number = 0;
  gxColor template_background = 0;
  gxColor region_colours[3] = {};
  // Decals.
  int decal_set = 0;
};
PaintKit& Kit();

// The clip canvas with a new content size (0 x 0 empties it).
void PaintClipResize(int w, int h);

// The painting area of the screen: the work canvas, the composite the car
// wears, undo, and the dirty rectangle that the poll pushes into the live
// texture.
class PaintCanvas : public Control {
 public:
  explicit PaintCanvas(int slot);
  ~PaintCanvas() override;
  void Open() override;
  void Close() override;
  void Poll() override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override;
  void RDown(int x, int y) override;
  void RUp(int x, int y) override;
  void Move(int x, int y) override;
  void Enter() override;
  void Leave() override;
  Stamp* GetCursor() override;

  // For the tools.
  void SetWorkPage() { gxSetPage(&work); }
  void MarkDirty(int x1, int y1, int x2, int y2);
  void MarkAllDirty() { MarkDirty(0, 0, TEX_SIZE, TEX_SIZE); }
  void Commit();
  void Zoom(int z, int cx, int cy);
  // Brings the composite and the live texture up to date within the dirty
  // rectangle.
  void Refresh();
  void LoadDefault();
  void Undo();
  PaintTool* Tool();

  int slot;
  Canvas work, composite, undo, swap;
  Canvas* shade = nullptr;
  bool dirty = false;
  int dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
  bool pressed = false, hover = false;
  int last_x = 0, last_y = 0;
  int zoom = 1;
  bool changed = false;
  // The saved painting could not be read; kept: copied to `bad` first (not
  // kept, it is not written over); told: the player was told.
  bool damaged = false, kept = false, damage_told = false;
  std::string bad;
  std::unique_ptr<PaintTool> tools[PM_COUNT];
  Stamp* cross = nullptr;
  // Whether leaving would lose work: changed, and the painting differs from
  // what was last loaded (the saved one or the slot's default) or saved.
  bool Unsaved() const;
  // Takes the painting as it is now as the one last loaded or saved.
  void Keep();

 private:
  void KeepDamaged(const char* path);
  uint64_t WorkSum() const;
  uint64_t kept_sum_ = 0;
  bool grab_failed_ = false;
  void ToCanvas(int mx, int my, int* cx, int* cy);
};

// ---- Tools ------------------------------------------------------------------

class PaintTool {
 public:
  virtual ~PaintTool();
  virtual void LDown(int x, int y) {}
  virtual void LUp(int x, int y) {}
  virtual void RDown(int x, int y) {}
  virtual void RUp(int x, int y) {}
  virtual void Drag(int x, int y) {}
  virtual void Move(int x, int y) {}
  virtual void HoverPreview(int x, int y) {}
  virtual Stamp* GetCursor() { return cursor; }

 protected:
  explicit PaintTool(PaintCanvas* c, const char* cursor_stamp = nullptr);
  PaintCanvas* pc;
  Stamp* cursor = nullptr;
};

// Makes the tool of a mode (the eyedropper serves both of its modes).
std::unique_ptr<PaintTool> PaintMakeTool(int mode, PaintCanvas* c);
// The brush in use (fatal outside the table).
Canvas* PaintCurrentBrush();
// Stamps a brush centred on a point of the current page.
void PaintStampBrush(Canvas* b, int x, int y);

// ---- Colour bar and swatch (also used by the template dialog) ----------------

class ColorBar : public Control {
 public:
  ColorBar();
  ~ColorBar() override;
  void Open() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void RDown(int x, int y) override;
  Stamp* GetCursor() override { return cursor; }

 private:
  void Pick(int px, int py, gxColor* target);
  void Rebuild();
  Canvas* bar = nullptr;
  Canvas tinted;
  Stamp* cursor = nullptr;
};

class ColorSwatch : public Control {
 public:
  void Open() override;
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas* page) override;
};
