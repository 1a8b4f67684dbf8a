// Waiting on the toolkit's widget dump (ZORVO_UI_DUMP) and acting on the
// widgets it lists, for the end-to-end tests.
#pragma once

#include <functional>
#include <string>

#include "crawler.h"
#include "harness.h"
#include "testutil.h"

namespace e2e {

// Waits until the widget dump passes `ok`; the last dump read in `out`.
inline bool WaitDump(const std::string& path, const std::function<bool(const UiDump&)>& ok, UiDump* out,
                     int timeout_s = 60) {
  return ztest::WaitFor([&] { return ReadUiDump(path, out) && ok(*out); }, timeout_s);
}

// The first shown widget that matches, or null.
inline const DumpWidget* FindWidget(const UiDump& d, const std::function<bool(const DumpWidget&)>& match) {
  for (const DumpWidget& w : d.widgets)
    if (w.visible && match(w)) return &w;
  return nullptr;
}

// A click in the middle of a widget of the dump, in a window of
// window_w x window_h pixels.
inline bool ClickWidget(Game& game, const UiDump& d, const DumpWidget& w, int window_w = 1024, int window_h = 768) {
  int x = int(((w.x1 + w.x2) / 2 + 0.5) * window_w / d.screen_w);
  int y = int(((w.y1 + w.y2) / 2 + 0.5) * window_h / d.screen_h);
  // From aside: a widget under a pointer at rest takes no click until it moves.
  return game.MouseMoveTo(x - 3, y - 3) && game.Click(x, y);
}

}  // namespace e2e
