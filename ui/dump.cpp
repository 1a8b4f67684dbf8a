// The widget dump for the end-to-end tests: with ZORVO_UI_DUMP=<file> in the
// environment, the modal window's name and its widgets (kind, id, screen
// rectangle, state and text) go to that file whenever they change and
// whenever an input event was taken, so a test can find what to press and
// see that the game still answers. Off (and free) without the setting.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>

#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/file.h"

namespace {

struct DumpState {
  bool checked = false;
  std::string path;  // empty: off
  std::string last;  // the body last written
  long serial = 0;
  long events = 0;
  long written_events = -1;
  std::string hud;  // the race's texts while no window is open
};
DumpState g_dump;

// The texts each widget drew when it was drawn last, one line each.
// (Never freed: widgets may still go away while the program ends.)
std::map<const Widget*, std::string>& g_drawn = *new std::map<const Widget*, std::string>;
const Widget* g_drawing = nullptr;

// The class name of an object, without namespaces of the toolkit's own.
template <class T>
std::string KindOf(T* object) {
  const char* raw = typeid(*object).name();
  int status = 0;
  char* name = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string kind = status == 0 && name ? name : raw;
  free(name);
  size_t colon = kind.rfind("::");
  if (colon != std::string::npos) kind = kind.substr(colon + 2);
  return kind;
}

// A text on one line of the dump.
std::string OneLine(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (s.size() > 120) s.resize(120);
  return s;
}

const char* NameOf(const WidgetWindow* ww) { return ww->name && ww->name[0] ? ww->name : "?"; }

// What a widget holds beyond its rectangle: the key of a hot key, the rows of
// a list, the state of a box or radio button.
std::string Extra(Widget* wp) {
  char buf[96] = "-";
  if (auto* k = dynamic_cast<KeyWidget*>(wp)) {
    snprintf(buf, sizeof buf, "key=%d", (int)k->code);
  } else if (auto* d = dynamic_cast<DropList*>(wp)) {
    snprintf(buf, sizeof buf, "rows=%d,sel=%d,open=%d,list_top=%d,row_h=%d", d->list->count, *d->psel, (int)d->open,
             d->closed_h + 3, d->row_height);
  } else if (auto* l = dynamic_cast<ListView*>(wp)) {
    snprintf(buf, sizeof buf, "rows=%d,sel=%d,top=%d,shown=%d,row_h=%d", l->list->count, *l->psel, l->Top(),
             l->visible_rows, l->row_height);
  } else if (auto* e = dynamic_cast<TextEntry*>(wp)) {
    snprintf(buf, sizeof buf, "cap=%d", e->Capacity() - 1);
  } else if (auto* c = dynamic_cast<CheckBox*>(wp)) {
    snprintf(buf, sizeof buf, "on=%d", c->pbool ? (int)*c->pbool : 0);
  } else if (auto* r = dynamic_cast<RadioButton*>(wp)) {
    snprintf(buf, sizeof buf, "on=%d", r->GetMode() & UI_MODE_ON ? 1 : 0);
  }
  return buf;
}

// The id a press of the widget ends its window with, or the widget's own.
int IdOf(Widget* wp) {
  if (auto* b = dynamic_cast<Button*>(wp)) return b->act.id;
  if (auto* b = dynamic_cast<StampButton*>(wp)) return b->act.id;
  if (auto* k = dynamic_cast<KeyWidget*>(wp)) return k->id;
  return wp->GetId();
}

std::string Text(Widget* wp) {
  if (auto* t = dynamic_cast<TextWidget*>(wp)) return OneLine(t->GetText());
  return "";
}

std::string Body() {
  std::string out;
  char line[512];
  snprintf(line, sizeof line, "screen %d %d\n", gx_screen_wid, gx_screen_hit);
  out += line;
  out += "stack";
  for (const WidgetWindow* ww : ui_state.run_stack)
    if (ww) out += std::string(" ") + NameOf(ww);
  out += "\n";
  WidgetWindow* cur = ui_state.current;
  if (!cur) {
    out += "window none\n";
    for (size_t at = 0; at < g_dump.hud.size();) {
      size_t nl = g_dump.hud.find('\n', at);
      if (nl == std::string::npos) nl = g_dump.hud.size();
      if (nl > at) out += "hud " + g_dump.hud.substr(at, nl - at) + "\n";
      at = nl + 1;
    }
    return out;
  }
  snprintf(line, sizeof line, "window %s %d %d %d %d\n", NameOf(cur), cur->x, cur->y, cur->w, cur->h);
  out += line;
  for (int i = 0; i < cur->num_widgets; ++i) {
    Widget* wp = cur->widgets[i];
    std::string kind = KindOf(wp);
    if (auto* cw = dynamic_cast<ControlWidget*>(wp)) kind = "Control:" + KindOf(cw->pcontrol);
    snprintf(line, sizeof line, "widget %d %s %d %d %d %d %d %d %d %d %s |%s\n", i, kind.c_str(), IdOf(wp),
             cur->x + wp->x1, cur->y + wp->y1, cur->x + wp->x2, cur->y + wp->y2, (int)wp->visible, (int)wp->enabled,
             (int)wp->focus, Extra(wp).c_str(), Text(wp).c_str());
    out += line;
  }
  for (int i = 0; i < cur->num_widgets; ++i) {
    auto it = g_drawn.find(cur->widgets[i]);
    if (it == g_drawn.end() || !cur->widgets[i]->visible) continue;
    for (size_t at = 0; at < it->second.size();) {
      size_t nl = it->second.find('\n', at);
      // Texts start with their box, shapes with their kind.
      bool shape = it->second[at] >= 'a' && it->second[at] <= 'z';
      snprintf(line, sizeof line, "%s %d ", shape ? "shape" : "drawn", i);
      out += line + it->second.substr(at, nl - at + 1);
      at = nl + 1;
    }
  }
  return out;
}

// A box the widget being drawn covered, with the clip it was drawn in:
// "<kind> x1 y1 x2 y2 clip |text" ("" for a text, a word for a shape).
void NoteBox(const char* kind, int l, int t, int r, int b, const char* text) {
  if (!g_drawing || !gx_page) return;
  const Canvas& c = *gx_page;
  char head[128];
  snprintf(head, sizeof head, "%s%s%d %d %d %d %d %d %d %d |", kind, kind[0] ? " " : "", l, t, r, b, c.clip_x1,
           c.clip_y1, c.clip_x2, c.clip_y2);
  g_drawn[g_drawing] += head + OneLine(text) + "\n";
}

// The axes of a graph and their tick labels (texts as any other).
void GraphWatch(int x1, int y1, int x2, int y2, const char* text) { NoteBox(text ? "" : "axis", x1, y1, x2, y2, text); }

bool DumpOn() {
  if (!g_dump.checked) {
    g_dump.checked = true;
    if (const char* p = getenv("ZORVO_UI_DUMP"); p && p[0]) {
      g_dump.path = p;
      GraphSetWatch(GraphWatch);
    }
  }
  return !g_dump.path.empty();
}

}  // namespace

void UIDumpBegin() {
  if (!g_dump.path.empty()) GraphSetWatch(nullptr);
  g_drawn.clear();
  g_drawing = nullptr;
  g_dump = DumpState{};
}

void UIDumpDrawBegin(const Widget* w) {
  if (!DumpOn()) return;
  g_drawing = w;
  g_drawn[w].clear();
}

void UIDumpDrawEnd() { g_drawing = nullptr; }

void UIDumpForget(const Widget* w) {
  if (g_dump.path.empty()) return;
  g_drawn.erase(w);
  if (g_drawing == w) g_drawing = nullptr;
}

void UIDumpText(int style, int x, int y, const char* text) {
  if (!g_drawing || !gx_page) return;
  int l, t, r, b;
  UITextBox(style, text, x, y, &l, &t, &r, &b);
  // Window-page places: the text's box, then the clip it was drawn in.
  NoteBox("", l, t, r, b, text);
}

void UINotePicture(int x1, int y1, int x2, int y2) {
  if (DumpOn()) NoteBox("picture", x1, y1, x2, y2, nullptr);
}

void UIFontTextBox(Font* f, int flags, int x, int y, const char* text, int* x1, int* y1, int* x2, int* y2) {
  // As the font printer aligns it.
  int w = gxFontTextWidth(f, text);
  if (flags & FONT_RIGHT)
    x -= w;
  else if (flags & FONT_CENTER)
    x -= w / 2;
  int ascent = gxFontAscent(f), descent = gxFontDescent(f);
  if (flags & FONT_TOP)
    y += ascent;
  else if (flags & FONT_VCENTER)
    y += (ascent - descent) / 2;
  else if (flags & FONT_BOTTOM)
    y -= descent;
  *x1 = x;
  *x2 = x + w;
  *y1 = y - ascent;
  *y2 = y + descent;
}

void UINoteFontText(Font* f, int flags, int x, int y, const char* text) {
  if (!DumpOn() || !text) return;
  int x1, y1, x2, y2;
  UIFontTextBox(f, flags, x, y, text, &x1, &y1, &x2, &y2);
  NoteBox("", x1, y1, x2, y2, text);
}

void UINoteStamp(Stamp* s, int x, int y) {
  if (!s || !DumpOn()) return;
  int hx, hy;
  gxStampHotspot(s, &hx, &hy);
  NoteBox("picture", x - hx, y - hy, x - hx + gxStampWidth(s), y - hy + gxStampHeight(s), nullptr);
}

bool UIDumpEnabled() { return DumpOn(); }

void UIDumpHud(const char* lines) {
  if (!DumpOn()) return;
  g_dump.hud = lines ? lines : "";
  UIDumpUpdate();
}

void UIDumpInput() {
  if (DumpOn()) ++g_dump.events;
}

void UIDumpUpdate() {
  if (!DumpOn()) return;
  std::string body = Body();
  if (body == g_dump.last && g_dump.events == g_dump.written_events) return;
  if (body != g_dump.last) ++g_dump.serial;
  // The pointer as the last event taken left it: a test that moved it
  // somewhere of its own knows when the game has taken that move.
  char head[96];
  snprintf(head, sizeof head, "serial %ld\nevents %ld\npointer %d %d\n", g_dump.serial, g_dump.events, ui_state.mouse_x,
           ui_state.mouse_y);
  std::string text = head + body + "end\n";
  // Written beside and renamed into place: a reader never sees half a dump.
  if (FileSaveAtomic(g_dump.path.c_str(), text.data(), text.size(), false)) {
    g_dump.last = body;
    g_dump.written_events = g_dump.events;
  }
}
