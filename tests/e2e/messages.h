// A message box of the game met by the end-to-end tests: found in the widget
// dump by its text, and seen on the screen in consecutive presented frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawler.h"
#include "screens.h"

namespace e2e {

// Waits until the modal window is a "dialog" whose label holding `text` was
// drawn; `d` gets the dump and `label` that label.
inline bool WaitMessage(const std::string& dump, const std::string& text, UiDump* d, const DumpWidget** label) {
  return ztest::WaitFor(
      [&] {
        if (!ReadUiDump(dump, d) || d->window != "dialog") return false;
        for (const DumpWidget& w : d->widgets)
          if (w.kind == "Label" && w.visible && w.text.find(text) != std::string::npos && !w.drawn.empty()) {
            *label = &w;
            return true;
          }
        return false;
      },
      kWaitS);
}

// The message stands whole in `count` consecutive presented frames: its lines
// uncut, ink on its first and on its last line. The game must capture with
// `prefix` (CapturingOptions); `first` frames were taken before.
inline void ExpectMessageShown(Game& game, const UiDump& d, const DumpWidget& label, const std::string& prefix,
                               int count, int first = 0) {
  for (const DrawnText& t : label.drawn) EXPECT_TRUE(t.Whole()) << "cut off: " << t.text;
  std::vector<Frame> frames;
  int side = 0;
  ASSERT_NO_FATAL_FAILURE(
      TakeFrames(game, prefix, count, &frames, first, [&] { game.MouseMoveTo(600 + 40 * (side ^= 1), 700); }));
  const DrawnText& top = label.drawn.front();
  const DrawnText& bottom = label.drawn.back();
  for (int i = 0; i < count; i++) {
    const Frame& fr = frames[size_t(i)];
    auto x = [&](int v) { return (d.win_x + v) * fr.width / d.screen_w; };
    auto y = [&](int v) { return (d.win_y + v) * fr.height / d.screen_h; };
    EXPECT_GT(InkShare(fr, x(top.x1), y(top.y1), x(top.x2), y(top.y2)), 0.03) << "frame " << i;
    EXPECT_GT(InkShare(fr, x(bottom.x1), y(bottom.y1), x(bottom.x2), y(bottom.y2)), 0.03) << "frame " << i;
  }
}

}  // namespace e2e
