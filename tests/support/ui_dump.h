// The toolkit's widget dump (ZORVO_UI_DUMP) read back: the modal window,
// its widgets with their screen rectangles, and the texts each one drew.
#pragma once

#include <string>
#include <vector>

namespace ztest {

// A text a widget drew: the box its glyphs cover and the clip it was drawn
// in, both in its window's places.
struct DrawnText {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int clip_x1 = 0, clip_y1 = 0, clip_x2 = 0, clip_y2 = 0;
  std::string text;
  bool Whole() const { return x1 >= clip_x1 && y1 >= clip_y1 && x2 <= clip_x2 && y2 <= clip_y2; }
};

// One widget of the modal window; the rectangle in screen (page) pixels.
struct DumpWidget {
  int index = 0, id = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool visible = false, enabled = false, focus = false;
  std::string kind, extra, text;
  std::vector<DrawnText> drawn;  // what it drew last
  // Its graph axes (with their ticks) and pictures, the kind in `text`.
  std::vector<DrawnText> shapes;
  // A number of the extra field ("rows=5,sel=0"): fallback when absent.
  int Extra(const std::string& key, int fallback = 0) const;
};

struct UiDump {
  long serial = -1, events = -1;
  int pointer_x = -1, pointer_y = -1;  // screen pixels, as the last input event left it
  int screen_w = 640, screen_h = 480;
  std::vector<std::string> stack;                  // windows being run, outermost first
  std::string window = "none";                     // the modal one
  int win_x = 0, win_y = 0, win_w = 0, win_h = 0;  // its place on the screen
  std::vector<DumpWidget> widgets;
  // Over a race (no window): the texts on the page, boxes in page pixels.
  std::vector<DrawnText> hud;
  int depth() const { return int(stack.size()); }
};

// False while the file is missing or not whole.
bool ReadUiDump(const std::string& path, UiDump* out);

}  // namespace ztest
