// Auto-repeat arrows, the stepped slider and the scroll bar.
#include <cmath>

#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/log.h"

namespace {

// In seconds. Poll shortens the interval right after the first step, so the wait before the second
// is already 0.1875.
constexpr float kFirstInterval = 0.3f;
// Bounds the catching up after a long frame, as each step shortens the next interval.
constexpr int kMaxStepsPerFrame = 11;
constexpr gxColor kSegmentOff = 0x294514A5;

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// top + delta kept within 0 .. total - visible.
int ClampTop(const UIScroll& s, int top) {
  // The lower limit must come last: when total is below visible the upper limit is negative, and
  // the view has to stay at 0.
  if (top > s.total - s.visible) top = s.total - s.visible;
  if (top < 0) top = 0;
  return top;
}

}  // namespace

// Intersects the rectangle with the saved clip, not the current one, so successive calls do not
// narrow each other. If nothing is left it returns false and leaves the clip alone, and the caller
// must skip its drawing.
bool UINarrowClip(const Canvas& saved, int x1, int y1, int x2, int y2) {
  if (x1 < saved.clip_x1) x1 = saved.clip_x1;
  if (y1 < saved.clip_y1) y1 = saved.clip_y1;
  if (x2 > saved.clip_x2) x2 = saved.clip_x2;
  if (y2 > saved.clip_y2) y2 = saved.clip_y2;
  if (x1 >= x2 || y1 >= y2) return false;
  gxSetClip(gx_page, x1, y1, x2, y2);
  return true;
}

// Fits one stamp to a length by drawing it twice, once from each end, each copy clipped to its own
// two thirds. For a width of 90 the first copy shows in 0 to 60 and the second, drawn over it, in
// 30 to 90. Both ends keep their shape; a stamp shorter than half the length leaves a gap in the
// middle. inset pulls the far copy inwards.
void UIStretchStamp(Stamp* s, int x1, int y1, int x2, int y2, bool vertical, int inset) {
  if (!s || !gx_page) return;
  Canvas saved = *gx_page;
  int hx, hy;
  gxStampHotspot(s, &hx, &hy);
  if (!vertical) {
    int w = x2 - x1;
    if (UINarrowClip(saved, x1, y1, x1 + 2 * w / 3, y2)) gxStampDraw(s, x1 + hx, y1 + hy, 0, nullptr);
    gxSetClip(gx_page, saved.clip_x1, saved.clip_y1, saved.clip_x2, saved.clip_y2);
    if (UINarrowClip(saved, x1 + w / 3, y1, x2, y2))
      gxStampDraw(s, x2 - inset - gxStampWidth(s) + hx, y1 + hy, 0, nullptr);
  } else {
    int h = y2 - y1;
    if (UINarrowClip(saved, x1, y1, x2, y1 + 2 * h / 3)) gxStampDraw(s, x1 + hx, y1 + hy, 0, nullptr);
    gxSetClip(gx_page, saved.clip_x1, saved.clip_y1, saved.clip_x2, saved.clip_y2);
    if (UINarrowClip(saved, x1, y1 + h / 3, x2, y2))
      gxStampDraw(s, x1 + hx, y2 - inset - gxStampHeight(s) + hy, 0, nullptr);
  }
  // Only the clip goes back, not the whole saved canvas, so the caller goes on drawing with the
  // clip it had.
  gx_page->clip_x1 = saved.clip_x1;
  gx_page->clip_y1 = saved.clip_y1;
  gx_page->clip_x2 = saved.clip_x2;
  gx_page->clip_y2 = saved.clip_y2;
}

// ---- RepeatButton -------------------------------------------------------------

RepeatButton::RepeatButton(int x, int y, Stamp* s)
    : Widget(x, y, x + gxStampWidth(s), y + gxStampHeight(s)), arrow(s) {}

void RepeatButton::Draw(Canvas* page) { UIDrawStampAt(this, arrow, held && hover ? 1 : 0); }

void RepeatButton::LDown(int x, int y) {
  // With the timer at zero the next Poll takes it below zero, so a press steps without waiting for
  // an interval.
  timer = 0.0f;
  held = 1;
  Redraw();
}

void RepeatButton::LUp(int x, int y) {
  held = 0;
  Redraw();
}

void RepeatButton::Enter() {
  timer = 0.0f;
  hover = 1;
  Redraw();
}

// held stays set, so coming back with the button still down resumes stepping, from the slow rate
// that Poll restores meanwhile.
void RepeatButton::Leave() {
  hover = 0;
  Redraw();
}

void RepeatButton::Poll() {
  if (!(held && hover)) {
    timer = 0.0f;
    interval = kFirstInterval;
    return;
  }
  timer -= UIGetFrameTime();
  if (timer >= 0.0f) return;
  // A long frame makes up its missed steps. From a timer of 0, a frame of 0.5 s gives -0.5, then
  // -0.2, -0.0125 and 0.124, which is three steps.
  for (int n = 0; n < kMaxStepsPerFrame && timer < 0.0f; ++n) {
    timer += interval;
    Step();
    // Adds two steps per second to the rate each time: 0.3 s is 3.33 per second, then 5.33 (0.1875
    // s), then 7.33 (0.136 s).
    interval = 1.0f / (1.0f / interval + 2.0f);
  }
  // Starts a full wait and drops any time still owed when the step limit was reached.
  timer = interval;
}

SliderArrow::SliderArrow(int x, int y, float* v, float mn, float mx, int n, int dir, Stamp* s)
    : RepeatButton(x, y, s), value(v), min(mn), max(mx), steps(n < 0 ? -n : n), direction(dir) {
  ASSERT(value);
  // Step divides by steps - 1, so one position would be a division by zero.
  ASSERT(steps >= 2);
}

void SliderArrow::Step() {
  float s = (max - min) / (float)(steps - 1);
  float v = *value + s * (float)direction;
  v = s * std::trunc(v / s + 0.5f);
  *value = Clamp(v, min, max);
}

ScrollArrow::ScrollArrow(int x, int y, UIScroll* a, int dir, Stamp* s)
    : RepeatButton(x, y, s), axis(a), direction(dir) {
  ASSERT(axis);
}

void ScrollArrow::Step() { axis->top = ClampTop(*axis, axis->top + direction); }

// ---- Slider -------------------------------------------------------------------

Slider::Slider(int x, int y, int w, int h, float* v, float mn, float mx, int n)
    : Hovered(x, y, x, y), value(v), min(mn), max(mx), trough(gxStampGet("slider.stp")) {
  ASSERT(value);
  UI_ASSERT(n != 0, "steps != 0");
  ASSERT(min < max - .0001f);
  // The sign of n only selects the centred look; its size is the number of positions the value can
  // take.
  steps = n < 0 ? -n : n;
  ASSERT(steps >= 2);
  centred = n < 0;
  int hx, hy;
  gxStampHotspot(trough, &hx, &hy);
  // The segments start at the stamp's hot spot, and w and h measure their area; the widget itself
  // also covers the trough around them.
  tx = x + hx;
  ty = y + hy;
  tw = w;
  th = h;
  int sh = gxStampHeight(trough);
  SetSize(2 * hx + w - 1, sh > h + hy ? sh : h + hy);
  AddNotify(0, value, sizeof(float));
}

Slider::~Slider() { gxStampRelease(trough); }

void Slider::Draw(Canvas* page) {
  UIStretchStamp(trough, x1, y1, x2, y2, false, 2);
  int count = steps - (centred ? 1 : 0);
  if (count < 1 || tw <= 0) return;
  for (int i = 0; i < count; ++i) {
    // Each threshold lies half a step from the neighbouring values, so rounding errors in the
    // value do not flip a segment. For 0 to 1 in 5 steps, 0.5 lights 3 of 5 segments; centred, the
    // thresholds are 0.125, 0.375, 0.625 and 0.875 and it lights 2 of 4.
    float at = min + ((float)i + (centred ? 0.5f : -0.5f)) * (max - min) / (float)(steps - 1);
    gxColor c = at > *value ? kSegmentOff : GX_LIGHTRED;
    // Edges come from the whole width each time, so the rounding does not add up along the bar.
    int a = tx + i * tw / count, b = tx + (i + 1) * tw / count - 1;
    if (b > a) gxFillRect(a, ty, b, ty + th, c);
  }
}

void Slider::LDown(int x, int y) {
  dragging = 1;
  Move(x, y);
}

void Slider::Move(int x, int y) {
  if (!dragging) return;
  // A drag more than 20 pixels outside the segments is ignored and the value keeps its last
  // setting.
  if (x < tx - 20 || x > tx + tw + 20 || y < ty - 20 || y > ty + th + 20) return;
  // Leaves out the width of one segment, so the last value is reached at the start of the last
  // segment. With tw 100 and 5 steps the span is 80; x at 45 gives 2.25, cut to 2, the middle
  // value.
  int span = tw - tw / steps;
  if (span <= 0) return;
  float ratio = (float)(x - tx) / (float)span;
  float v = min + (max - min) * std::trunc((float)(steps - 1) * ratio + 0.005f) / (float)(steps - 1);
  *value = Clamp(v, min, max);
}

// ---- ScrollBar ----------------------------------------------------------------

ScrollBar::ScrollBar(int x, int y, int w, int h, UIScroll* s, bool horiz)
    : Widget(x, y, x, y), scroll(s), horizontal(horiz), knob(gxStampGet(horiz ? "slider.stp" : "vslider.stp")) {
  ASSERT(scroll);
  int hx, hy;
  gxStampHotspot(knob, &hx, &hy);
  // The widget is the track inside the stamp's border; Draw adds the hot spot back on both sides
  // to place the stamp.
  x1 = x + hx;
  y1 = y + hy;
  if (horizontal)
    SetSize(w - 2 * hx, gxStampHeight(knob) - 2 * hy);
  else
    SetSize(gxStampWidth(knob) - 2 * hx, h - 2 * hy);
  AddNotify(0, scroll, sizeof(UIScroll));
}

ScrollBar::~ScrollBar() { gxStampRelease(knob); }

// Must match the start that Draw computes, or the knob would jump when a drag begins.
int ScrollBar::KnobStart() const { return scroll->total > 0 ? scroll->top * Length() / scroll->total + 1 : 0; }

void ScrollBar::Draw(Canvas* page) {
  int hx, hy;
  gxStampHotspot(knob, &hx, &hy);
  UIStretchStamp(knob, x1 - hx, y1 - hy, x2 + hx, y2 + hy, !horizontal, 0);
  const UIScroll& s = *scroll;
  // No knob when everything fits; this also keeps a zero total out of the divisions below.
  if (!(s.visible < s.total) || s.total <= 0) return;
  int len = Length();
  int a = s.top * len / s.total + 1;
  int b = (s.top + s.visible) * len / s.total - 1;
  if (b <= a) b = a + 1;
  // Knob rectangle: along the axis a..b, across inset by one pixel.
  int kx1, ky1, kx2, ky2;
  if (horizontal) {
    kx1 = x1 + a, kx2 = x1 + b, ky1 = y1 + 1, ky2 = y2 - 1;
  } else {
    kx1 = x1 + 1, kx2 = x2 - 1, ky1 = y1 + a, ky2 = y1 + b;
  }
  if (kx2 <= kx1 || ky2 <= ky1) return;
  gxFillRect(kx1, ky1, kx2, ky2, GX_LIGHTGRAY);
  gxLine(kx1, ky1, kx2, ky1, GX_WHITE);
  gxLine(kx1, ky1, kx1, ky2, GX_WHITE);
  gxLine(kx1, ky2 - 1, kx2, ky2 - 1, GX_DARKGRAY);
  gxLine(kx2 - 1, ky1, kx2 - 1, ky2, GX_DARKGRAY);
}

void ScrollBar::LDown(int x, int y) {
  dragging = 1;
  // Remembers where the knob was taken. With length 100, total 50 and top 20 the knob starts at
  // 41; a press at 45 stores -4, and moving to 55 gives 51 and top 25.
  grab = KnobStart() - (horizontal ? x - x1 : y - y1);
}

void ScrollBar::Move(int x, int y) {
  if (!dragging) return;
  int len = Length();
  if (len <= 0) return;
  int at = (horizontal ? x - x1 : y - y1) + grab;
  // The product is made in 64 bits so that a large total cannot overflow it.
  scroll->top = ClampTop(*scroll, (int)((long long)scroll->total * at / len));
}
