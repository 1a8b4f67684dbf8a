// The image widgets (stamp buttons, stamp radio buttons, stamp views) and
// the filled box.
#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/log.h"

namespace {

// The rectangle of a stamp's frame with its hot spot at (x, y).
void PlaceAtHotspot(Widget* w, Stamp* s, int x, int y) {
  int hx, hy;
  gxStampHotspot(s, &hx, &hy);
  // UIDrawStampAt adds the hot spot back, so the stamp is drawn at exactly (x, y).
  w->x1 = x - hx;
  w->y1 = y - hy;
  w->x2 = w->x1 + gxStampWidth(s);
  w->y2 = w->y1 + gxStampHeight(s);
}

}  // namespace

void UIDrawStampAt(Widget* w, Stamp* s, int frame) {
  // A negative frame draws nothing, so a StampView can be blanked through its frame variable.
  if (!s || frame < 0) return;
  int hx, hy;
  gxStampHotspot(s, &hx, &hy);
  gxStampDraw(s, w->x1 + hx, w->y1 + hy, frame, nullptr);
}

// ---- StampButton ----------------------------------------------------------------

StampButton::StampButton(int aid, int x, int y, const char* name, UICallback cb, bool kb, bool rep)
    : Hovered(x, y, x, y), act(aid, cb, kb, rep), stamp(gxStampGet(name)) {
  // The base starts with an empty rectangle because the size is known only once the stamp is
  // loaded.
  PlaceAtHotspot(this, stamp, x, y);
}

StampButton::~StampButton() { gxStampRelease(stamp); }

void StampButton::Draw(Canvas* page) {
  int frames = gxStampFrames(stamp);
  // Frame 1 is pressed, and focus adds 2 if the stamp has more than two frames, so pressed with
  // focus is 3. Frame 4, where present, replaces them all while disabled.
  int frame = (act.held && hover ? 1 : 0) + (focus && frames > 2 ? 2 : 0);
  if (frames > 4 && !enabled) frame = 4;
  UIDrawStampAt(this, stamp, frame);
}

// The rectangle is tested first, then the stamp itself, in coordinates relative to its corner.
bool StampButton::HitTest(int x, int y) { return Widget::HitTest(x, y) && gxStampContains(stamp, x - x1, y - y1); }

// ---- StampRadio -----------------------------------------------------------------

StampRadio::StampRadio(int x, int y, const char* name, int value, int* pv)
    : Widget(x, y, x, y), pvalue(pv), own(value), stamp(gxStampGet(name)) {
  ASSERT(pvalue);
  PlaceAtHotspot(this, stamp, x, y);
  // Radios of one group share this variable, so watching it lets the one losing the selection
  // change too.
  AddNotify(0, pvalue, sizeof(int));
}

StampRadio::~StampRadio() { gxStampRelease(stamp); }

void StampRadio::Draw(Canvas* page) { UIDrawStampAt(this, stamp, *pvalue == own ? 1 : 0); }

void StampRadio::LDown(int x, int y) {
  // Pressing the radio already chosen makes no click.
  if (*pvalue != own) UIClick();
  *pvalue = own;
}

// ---- StampView ------------------------------------------------------------------

StampView::StampView(int x, int y, const char* name, int* fr) : Widget(x, y, x, y), stamp(gxStampGet(name)), frame(fr) {
  // Here (x, y) is the top left corner, not the hot spot as for the buttons.
  SetSize(gxStampWidth(stamp), gxStampHeight(stamp));
  if (frame) AddNotify(0, frame, sizeof(int));
}

StampView::~StampView() { gxStampRelease(stamp); }

void StampView::Draw(Canvas* page) { UIDrawStampAt(this, stamp, frame ? *frame : 0); }

// ---- Box ----------------------------------------------------------------------

Box::Box(int x, int y, int w, int h, gxColor c) : Widget(x, y, x + (w > 1 ? w : 1), y + (h > 1 ? h : 1)), colour(c) {}

void Box::Draw(Canvas* page) { gxFillRect(x1, y1, x2, y2, colour); }
