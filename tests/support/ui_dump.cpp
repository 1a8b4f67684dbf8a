/*
 * Parses the text dump of the user interface into a UiDump. Each line starts with a word that
 * selects its fields, and lines with other words are skipped. Order matters: a widget line must
 * precede the drawn and shape lines that name its index, and the screen line must precede the hud
 * lines.
 */
#include "ui_dump.h"

#include <cstdlib>
#include <sstream>

#include "testutil.h"

namespace ztest {

int DumpWidget::Extra(const std::string& key, int fallback) const {
  std::string k = key + "=";
  // A match counts only at the start or after a comma. For key "sel" in "presel=3,sel=2", the
  // match at 3 is passed over and the one at 9 gives 2.
  size_t at = 0;
  while ((at = extra.find(k, at)) != std::string::npos) {
    if (at == 0 || extra[at - 1] == ',') return atoi(extra.c_str() + at + k.size());
    at++;
  }
  return fallback;
}

bool ReadUiDump(const std::string& path, UiDump* out) {
  std::string text = ztest::ReadFile(path);
  // The closing "end" line shows that the dump was written to its end; without it *out is left
  // untouched.
  if (text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0) return false;
  UiDump d;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "serial") {
      ls >> d.serial;
    } else if (word == "events") {
      ls >> d.events;
    } else if (word == "pointer") {
      ls >> d.pointer_x >> d.pointer_y;
    } else if (word == "screen") {
      ls >> d.screen_w >> d.screen_h;
    } else if (word == "stack") {
      std::string name;
      while (ls >> name) d.stack.push_back(name);
    } else if (word == "window") {
      ls >> d.window >> d.win_x >> d.win_y >> d.win_w >> d.win_h;
    } else if (word == "widget") {
      DumpWidget w;
      int vis = 0, en = 0, foc = 0;
      ls >> w.index >> w.kind >> w.id >> w.x1 >> w.y1 >> w.x2 >> w.y2 >> vis >> en >> foc >> w.extra;
      w.visible = vis, w.enabled = en, w.focus = foc;
      // Text is cut from the raw line because it may hold spaces; only the first " |" separates
      // it.
      size_t bar = line.find(" |");
      if (bar != std::string::npos) w.text = line.substr(bar + 2);
      d.widgets.push_back(w);
    } else if (word == "hud") {
      DrawnText t;
      ls >> t.x1 >> t.y1 >> t.x2 >> t.y2;
      // These lines carry no clip, so the screen serves as one.
      t.clip_x2 = d.screen_w, t.clip_y2 = d.screen_h;
      size_t bar = line.find(" |");
      if (bar != std::string::npos) t.text = line.substr(bar + 2);
      d.hud.push_back(t);
    } else if (word == "drawn" || word == "shape") {
      size_t i = 0;
      DrawnText t;
      ls >> i;
      if (word == "shape") ls >> t.text;
      ls >> t.x1 >> t.y1 >> t.x2 >> t.y2 >> t.clip_x1 >> t.clip_y1 >> t.clip_x2 >> t.clip_y2;
      size_t bar = line.find(" |");
      if (word == "drawn" && bar != std::string::npos) t.text = line.substr(bar + 2);
      for (DumpWidget& w : d.widgets)
        if ((size_t)w.index == i) (word == "drawn" ? w.drawn : w.shapes).push_back(t);
    }
  }
  *out = d;
  return true;
}

}  // namespace ztest
