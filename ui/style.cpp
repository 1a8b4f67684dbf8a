// Text styles: the style table with the 24 standard styles, drawing in a
// style, text measures, caret and hit positions, and word wrapping.
#include <cstring>

#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "useful/log.h"

namespace {

// The flags handed on to the font when printing. UI_STYLE_BASELINE and UI_STYLE_WIDTH_RIGHT are
// not listed; the measuring functions below read them.
constexpr int kTextFlags = UI_STYLE_RIGHT | UI_STYLE_CENTRE | UI_STYLE_TOP | UI_STYLE_VCENTRE | UI_STYLE_BOTTOM;

// The standard styles, ids 0 to 23: font, flags, text colours of modes 0 and
// 2 with their blend colour and margins, the same for modes 1 and 3, frame.
const UIStyleDef kStandard[UI_STANDARD_STYLES] = {
    {"euro9.fnt", 0x14, UI_PALEGRAY, GX_WHITE, GX_DARKGRAY, 47, 11, GX_YELLOW, GX_YELLOW, GX_DARKGRAY, 47, 12,
     "dbutton.stp"},
    {"euro9.fnt", 0x14, UI_PALEGRAY, GX_WHITE, GX_DARKGRAY, 47, 13, GX_YELLOW, GX_YELLOW, GX_DARKGRAY, 47, 14,
     "abutton.stp"},
    {"euro9.fnt", 0x14, UI_PALEGRAY, GX_WHITE, GX_DARKGRAY, 67, 19, GX_YELLOW, GX_YELLOW, GX_DARKGRAY, 67, 20,
     "bbutton.stp"},
    {"euro9.fnt", 0x14, GX_BLACK, GX_BLACK, GX_LIGHTGRAY, 70, 16, GX_BLACK, GX_BLACK, UI_PALEGRAY, 70, 15,
     "btbutton.stp"},
    {"euro9.fnt", 0x14, UI_PALEGRAY, GX_WHITE, UI_NEARBLACK, 47, 12, GX_YELLOW, GX_YELLOW, UI_NEARBLACK, 47, 13,
     "breplay.stp"},
    {"euro12.fnt", 0x14, GX_WHITE, GX_YELLOW, GX_DARKGRAY, 0, 4, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 0, 4,
     "bigbtn.stp"},
    {"euro8.fnt", 0x14, UI_PALEGRAY, GX_WHITE, GX_DARKGRAY, 28, 25, GX_YELLOW, GX_YELLOW, GX_DARKGRAY, 28, 26,
     "backbtn.stp"},
    {"euro10.fnt", 0x21, UI_PALEGRAY, GX_WHITE, GX_BLACK, 20, 10, UI_PALEGRAY, GX_WHITE, GX_BLACK, 20, 10, "check.stp"},
    {"euro10.fnt", 0x21, UI_PALEGRAY, GX_WHITE, GX_BLACK, 20, 9, UI_PALEGRAY, GX_WHITE, GX_BLACK, 20, 9, "radio.stp"},
    {"euro9.fnt", 0x09, GX_WHITE, GX_WHITE, GX_BLACK, 4, 1, UI_PALEGRAY, UI_PALEGRAY, GX_BLACK, 4, 1, nullptr},
    {"euro9.fnt", 0x09, GX_WHITE, GX_WHITE, GX_BLACK, 4, 1, GX_BLACK, GX_BLACK, GX_LIGHTGRAY, 4, 1, nullptr},
    {"euro12.fnt", 0x21, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 10, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 10, nullptr},
    {"euro10.fnt", 0x21, GX_WHITE, GX_YELLOW, GX_BLACK, 0, 10, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 0, 10, nullptr},
    {"euro10.fnt", 0x22, GX_WHITE, GX_YELLOW, GX_BLACK, 0, 10, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 0, 10, nullptr},
    {"euro12.fnt", 0x24, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 0, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 0, nullptr},
    {"euro10.fnt", 0x21, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 0, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 0, nullptr},
    {"euro19.fnt", 0x09, GX_YELLOW, GX_YELLOW, UI_NEARBLACK, 0, 0, GX_LIGHTRED, GX_YELLOW, UI_NEARBLACK, 0, 0, nullptr},
    {"euro9.fnt", 0x14, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 0, 0, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 0, 0, nullptr},
    {"euro8.fnt", 0x09, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 0, 0, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 0, 0, nullptr},
    {"euro8.fnt", 0x0A, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 0, 0, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 0, 0, nullptr},
    {"euro6.fnt", 0x0A, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 0, 0, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 0, 0, nullptr},
    {"euro8.fnt", 0x14, GX_LIGHTGREEN, GX_YELLOW, GX_BLACK, 23, 8, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 23, 8,
     "numeric.stp"},
    {"euro8.fnt", 0x14, GX_LIGHTGRAY, GX_YELLOW, GX_BLACK, 23, 8, GX_LIGHTRED, GX_YELLOW, GX_DARKGRAY, 23, 8,
     "dnumeric.stp"},
    {"euro12.fnt", 0x24, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 10, GX_YELLOW, GX_YELLOW, GX_BLACK, 0, 10, nullptr},
};

// Returns the shared table entry itself, so a reference must not be used after UIFreeStyle has
// cleared the slot.
UIStyleEntry& Entry(int style) {
  ASSERT(style >= 0);
  ASSERT(style < MAX_STYLES);
  UI_ASSERT(ui_state.styles[style].in_use, "style_table[style].in_use");
  return ui_state.styles[style];
}

// A null or empty text counts as one line, and a newline at the end adds an empty one.
int Lines(const char* text) { return UICountChar(text, '\n') + 1; }

// The widest line of a text in a font.
int WidestLine(Font* f, const char* text) {
  int widest = 0;
  for (const char* p = text;;) {
    const char* e = strchr(p, '\n');
    int n = e ? (int)(e - p) : (int)strlen(p);
    // Lines are measured by length because they end in a newline, not a zero. The text must not be
    // null.
    int w = gxFontTextWidthN(f, p, n);
    if (w > widest) widest = w;
    if (!e) break;
    p = e + 1;
  }
  return widest;
}

int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }

}  // namespace

const UIStyleEntry& UIStyleGet(int style) { return Entry(style); }

void UIStyleDefine(int style, const UIStyleDef& d) {
  ASSERT(style >= 0);
  ASSERT(style < MAX_STYLES);
  // Defining over a used slot would lose its font, palettes and frame, so it must be freed first.
  UI_ASSERT(!ui_state.styles[style].in_use, "!style_table[style].in_use");
  UIStyleEntry& s = ui_state.styles[style];
  s.in_use = true;
  s.font = d.font ? gxFontLoad(d.font) : nullptr;
  for (DualPalette*& p : s.pal) p = gxPaletteAlloc();
  // The palette index is the drawing mode. Even modes share the first blend colour and margin set,
  // odd modes the second, which is why UIDrawText picks margins with mode & 1.
  gxPaletteGradient(s.pal[0], d.text0, d.blend02);
  gxPaletteGradient(s.pal[1], d.text1, d.blend13);
  gxPaletteGradient(s.pal[2], d.text2, d.blend02);
  gxPaletteGradient(s.pal[3], d.text3, d.blend13);
  s.flags = d.flags;
  s.xmargin[0] = d.xmargin02;
  s.ymargin[0] = d.ymargin02;
  s.xmargin[1] = d.xmargin13;
  s.ymargin[1] = d.ymargin13;
  s.frame = d.frame ? gxStampGet(d.frame) : nullptr;
  // UIDrawText takes the mode modulo the frame count, so a stamp without frames would divide by
  // zero. The style stays usable without its frame.
  if (s.frame && gxStampFrames(s.frame) <= 0) {
    LogReport("UIStyle %d: frame stamp \"%.*s\" has no frames", style, LOG_CLIP, d.frame);
    gxStampRelease(s.frame);
    s.frame = nullptr;
  }
}

// Takes the lowest free slot and returns its id, which the caller must give back with UIFreeStyle
// before UIStylesEnd. Call it only after UIStylesBegin, which wipes the whole table.
int UIStyle(const UIStyleDef& def) {
  UI_CHECK();
  for (int i = 0; i < MAX_STYLES; ++i)
    if (!ui_state.styles[i].in_use) {
      UIStyleDefine(i, def);
      return i;
    }
  LogPanic("UIStyle: too many styles");
}

void UIFreeStyle(int style) {
  UI_CHECK();
  ASSERT(style >= 0);
  ASSERT(style < MAX_STYLES);
  UIStyleEntry& s = ui_state.styles[style];
  gxFontFree(s.font);
  for (DualPalette* p : s.pal)
    if (p) gxPaletteFree(p);
  gxStampRelease(s.frame);
  // Clears in_use and the pointers together, so UIStyle can hand the slot out again.
  s = UIStyleEntry{};
}

void UIStylesBegin() {
  // The slots must be cleared first, as UIStyleDefine refuses one marked in use.
  for (UIStyleEntry& s : ui_state.styles) s = UIStyleEntry{};
  for (int i = 0; i < UI_STANDARD_STYLES; ++i) UIStyleDefine(i, kStandard[i]);
}

void UIStylesEnd() {
  for (int i = 0; i < UI_STANDARD_STYLES; ++i) UIFreeStyle(i);
  // Styles beyond the standard ones belong to their callers; one still defined at this point is
  // treated as a leak and stops the program.
  for (int i = UI_STANDARD_STYLES; i < MAX_STYLES; ++i)
    if (ui_state.styles[i].in_use) LogPanic("UIStyle %d still in use", i);
}

void UIDrawText(int style, int x, int y, const char* text, int mode) {
  UI_CHECK();
  ASSERT(mode >= 0);
  ASSERT(mode < MODE_MAX);
  UIStyleEntry& s = Entry(style);
  // The frame goes at (x, y) without margins and before the text, which lies on top. A stamp with
  // two frames serves modes 2 and 3 with frames 0 and 1 again.
  if (s.frame) gxStampDraw(s.frame, x, y, mode % gxStampFrames(s.frame), nullptr);
  // A null text still draws the frame.
  if (!text) return;
  UIDumpText(style, x, y, text);
  int n = UICountChar(text, '\n');
  int fh = gxFontHeight(s.font);
  // The font places a single line by its flags, so only the extra lines are made up for here.
  // Three lines of height 10 start 10 higher when centred and 20 higher when aligned to the
  // bottom.
  if (s.flags & UI_STYLE_VCENTRE)
    y += (-n * fh) / 2;
  else if (s.flags & UI_STYLE_BOTTOM)
    y -= n * fh;
  int m = mode & 1;
  for (const char* p = text;;) {
    const char* e = strchr(p, '\n');
    int len = e ? (int)(e - p) : (int)strlen(p);
    // Printing through a precision limits the output to this line and keeps percent signs in the
    // text from being read as formats.
    gxFontPrintf(s.font, s.pal[mode], s.flags & kTextFlags, x + s.xmargin[m], y + s.ymargin[m], "%.*s", len, p);
    if (!e) break;
    p = e + 1;
    y += fh;
  }
}

// Gives the box of the whole text block without the frame. The text must not be null; UITextExtent
// checks that before calling.
void UITextBox(int style, const char* text, int x, int y, int* left, int* top, int* right, int* bottom) {
  UIStyleEntry& s = Entry(style);
  int block = Lines(text) * gxFontHeight(s.font);
  int e = WidestLine(s.font, text);
  int hs = (s.flags & UI_STYLE_RIGHT) ? -e : (s.flags & UI_STYLE_CENTRE) ? -e / 2 : 0;
  int vs = (s.flags & UI_STYLE_BOTTOM)     ? -block
           : (s.flags & UI_STYLE_VCENTRE)  ? -block / 2
           : (s.flags & UI_STYLE_BASELINE) ? -gxFontAscent(s.font)
                                           : 0;
  // Both margin sets are included, so the box holds the text in every mode and does not change
  // when the mode does.
  int xmin = Min(s.xmargin[0], s.xmargin[1]), xmax = Max(s.xmargin[0], s.xmargin[1]);
  int ymin = Min(s.ymargin[0], s.ymargin[1]), ymax = Max(s.ymargin[0], s.ymargin[1]);
  *left = x + hs + xmin;
  *right = x + hs + xmax + e;
  *top = y + vs + ymin;
  *bottom = y + vs + ymax + block;
}

void UITextExtent(int style, const char* text, int x, int y, int* left, int* top, int* right, int* bottom) {
  UIStyleEntry& s = Entry(style);
  // Starts as the bare anchor point and only grows, so the result contains (x, y) even if the
  // frame and text lie to one side, and is empty when the style has no frame and the text is null.
  int l = x, r = x, t = y, b = y;
  if (s.frame) {
    int hx, hy;
    gxStampHotspot(s.frame, &hx, &hy);
    int fw = gxStampWidth(s.frame), fh = gxStampHeight(s.frame);
    l = Min(x, x - hx);
    r = Max(x, x - hx + fw);
    t = Min(y, y - hy);
    b = Max(y, y - hy + fh);
  }
  if (text) {
    int bl, bt, br, bb;
    UITextBox(style, text, x, y, &bl, &bt, &br, &bb);
    // Half an X more on the right: room for a slanted last letter.
    int xw = gxFontTextWidth(s.font, "X");
    l = Min(l, bl);
    r = Max(r, br + (xw + 1) / 2);
    t = Min(t, bt);
    b = Max(b, bb);
  }
  *left = l;
  *top = t;
  *right = r;
  *bottom = b;
}

// Adds the larger margin to the text width and returns at least the frame's width. A centred text
// 40 wide with margin 10 gives 50, or 60 in a frame of 60.
int UITextWidth(int style, const char* text) {
  UI_CHECK();
  UIStyleEntry& s = Entry(style);
  int frame = gxStampWidth(s.frame);
  if (!text) return frame;
  int w = gxFontTextWidth(s.font, text);
  // The part left of the anchor and the part right of it; a centred text has half on each side.
  int lp = (s.flags & UI_STYLE_RIGHT) ? w : (s.flags & UI_STYLE_CENTRE) ? w / 2 : 0;
  int rp = (s.flags & UI_STYLE_WIDTH_RIGHT) ? w : (s.flags & UI_STYLE_CENTRE) ? w / 2 : 0;
  return Max(Max(s.xmargin[0], s.xmargin[1]) + lp + rp, frame);
}

int UITextHeight(int style, const char* text) {
  UI_CHECK();
  UIStyleEntry& s = Entry(style);
  int frame = gxStampHeight(s.frame);
  if (!text) return frame;
  int fh = gxFontHeight(s.font);
  // How far one line reaches below the anchor. Newlines in the text are not counted, so the result
  // is the height of a single row, as ListView uses it.
  int below = (s.flags & UI_STYLE_TOP)        ? fh
              : (s.flags & UI_STYLE_VCENTRE)  ? fh / 2
              : (s.flags & UI_STYLE_BASELINE) ? gxFontDescent(s.font)
                                              : 0;
  return Max(below + Max(s.ymargin[0], s.ymargin[1]), frame);
}

// Walks the text up to index and adds up character widths, giving a position relative to the
// drawing point. It uses the margins of the even modes and ignores alignment flags, so it suits
// left-aligned text. An index past the end stops at the last position.
void UICaretPos(int style, const char* text, int index, int* x, int* y) {
  UIStyleEntry& s = Entry(style);
  int cx = s.xmargin[0], cy = s.ymargin[0];
  int fh = gxFontHeight(s.font);
  for (int i = 0; i < index && text && text[i]; ++i) {
    if (text[i] == '\n') {
      cy += fh;
      cx = s.xmargin[0];
    } else {
      cx += gxFontTextWidthN(s.font, text + i, 1);
    }
  }
  *x = cx;
  *y = cy;
}

// Tries every caret position, including the one after the last character, and returns the nearest,
// adding the horizontal and vertical distances. px and py are relative to the drawing point, as in
// UICaretPos.
int UICharAt(int style, const char* text, int px, int py) {
  Entry(style);
  int len = text ? (int)strlen(text) : 0;
  int best = 0, best_d = -1;
  for (int i = 0; i <= len; ++i) {
    int cx, cy;
    UICaretPos(style, text, i, &cx, &cy);
    int d = (cx > px ? cx - px : px - cx) + (cy > py ? cy - py : py - cy);
    // Strictly less, so a tie keeps the earlier index: with carets at 8 and 16, a px of 12 picks
    // the one at 8.
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// A null text counts as empty and gives 0.
int UICountChar(const char* text, char c) {
  int n = 0;
  for (const char* p = text; p && *p; ++p)
    if (*p == c) ++n;
  return n;
}

// Copies the text and then turns spaces into newlines in place, so wrapping never makes it longer.
// The return value says only whether the copy fitted, not whether each line fits the width.
bool UIWrapText(int style, int width, char* dest, size_t size, const char* src) {
  ASSERT(dest);
  ASSERT(size > 0);
  bool fit = UICopyText(dest, size, src ? src : "");
  char* p = dest;
  for (;;) {
    char* cand = nullptr;
    for (char* r = p;; ++r) {
      // Counts 8 pixels per character whatever the font. A width of 40 allows 5 characters and
      // looks at the sixth, so "hello big world" breaks after "hello" and again after "big".
      if ((r - p) * 8 > width) break;
      if (*r == ' ' || *r == 0) cand = r;
      // A newline already in the text ends the line early, even after an earlier space.
      if (*r == '\n') {
        cand = r;
        break;
      }
      if (*r == 0) break;
    }
    if (!cand) {  // a word wider than the line stays whole
      // Ends the loop for a negative width, where the scan stops before looking at any character.
      if (*p == 0) break;
      // Moving on one character at a time slides the window until the next space or the end comes
      // within reach.
      ++p;
      continue;
    }
    // The end is within reach, so the rest fits on this line.
    if (*cand == 0) break;
    if (*cand == ' ') *cand = '\n';
    p = cand + 1;
  }
  return fit;
}

// Always leaves dest terminated and returns false if the text was cut. With size 4, "abc" fits,
// while "abcd" becomes "abc" and gives false. A null src is copied as an empty text; the two
// buffers must not overlap.
bool UICopyText(char* dest, size_t size, const char* src) {
  ASSERT(dest);
  ASSERT(size > 0);
  if (!src) src = "";
  // Looks at no more than size characters, enough to tell whether the text fits.
  size_t n = strnlen(src, size);
  bool fit = n < size;
  if (!fit) n = size - 1;
  memcpy(dest, src, n);
  dest[n] = 0;
  return fit;
}
