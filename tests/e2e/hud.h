// The texts over a race as the widget dump lists them (page pixels), and
// the frames' pixels in their boxes.
#pragma once

#include <cctype>
#include <functional>
#include <string>

#include "crawler.h"
#include "harness.h"

namespace e2e {

inline const DrawnText* HudFind(const UiDump& d, const std::function<bool(const DrawnText&)>& match) {
  for (const DrawnText& t : d.hud)
    if (match(t)) return &t;
  return nullptr;
}
inline const DrawnText* HudText(const UiDump& d, const std::string& text) {
  return HudFind(d, [&](const DrawnText& t) { return t.text == text; });
}

// The text printed right of a label on its row (the nearest one).
inline const DrawnText* HudAfter(const UiDump& d, const std::string& label) {
  const DrawnText* l = HudText(d, label);
  if (!l) return nullptr;
  const DrawnText* best = nullptr;
  for (const DrawnText& t : d.hud)
    if (&t != l && t.x1 >= l->x2 - 1 && t.y1 < l->y2 && t.y2 > l->y1 && (!best || t.x1 < best->x1)) best = &t;
  return best;
}
inline std::string HudValue(const UiDump& d, const std::string& label) {
  const DrawnText* t = HudAfter(d, label);
  return t ? t->text : "";
}

inline bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isdigit((unsigned char)c)) return false;
  return true;
}

// The speed field of the band (digits ending left of its unit at x 560 of
// the 640-wide band, row 45), or -1.
inline int HudSpeed(const UiDump& d) {
  int k = d.screen_w;
  const DrawnText* t = HudFind(d, [&](const DrawnText& t) {
    return AllDigits(t.text) && t.x2 <= 558 * k / 640 && t.x1 >= 480 * k / 640 && t.y1 < 45 * k / 640 &&
           t.y2 > 45 * k / 640;
  });
  return t ? std::stoi(t->text) : -1;
}

// The countdown's text in the middle of the screen, or "".
inline std::string HudCountdown(const UiDump& d) {
  const DrawnText* t = HudFind(d, [&](const DrawnText& t) {
    return t.x1 < d.screen_w / 2 && t.x2 > d.screen_w / 2 - 1 && t.y1 < d.screen_h / 2 + 2 &&
           t.y2 > d.screen_h / 2 - 40 && t.y1 > 64;
  });
  return t ? t->text : "";
}

// The pixels of a box of a frame of the page's size.
inline std::vector<uint32_t> BoxPixels(const Frame& f, const DrawnText& t) {
  std::vector<uint32_t> out;
  for (int y = std::max(0, t.y1); y < std::min(f.height, t.y2); y++)
    for (int x = std::max(0, t.x1); x < std::min(f.width, t.x2); x++) out.push_back(f.at(x, y));
  return out;
}

inline bool IsGreen(int r, int g, int b) { return g > 150 && r < 110 && b < 110; }

}  // namespace e2e
