// The dashboard.
#include "race/dash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/dash_local.h"
#include "race/ghost.h"
#include "race/overlays.h"
#include "race/overlays_local.h"
#include "race/records.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/timer.h"

namespace {

// The band's areas as laid out; DashBegin widens each to what its field's
// texts cover in the fonts loaded.
const DashArea kLayoutAlways[3] = {{342, 26, 432, 36}, {50, 25, 200, 50}, {510, 35, 556, 47}};
// The index of an area here is its bit number in the change mask: area 2 belongs to D_LAP (1 << 2
// = 0x4), area 8 to D_LAST (1 << 8 = 0x100). CopyBand relies on this when it turns mask bits into
// copies, so reordering the rows means changing the D_ values too.
const DashArea kLayoutDirty[9] = {{16, 14, 51, 49},   {76, 30, 149, 49},  {292, 13, 330, 19},
                                  {410, 13, 436, 19}, {222, 44, 311, 51}, {564, 30, 599, 38},
                                  {560, 39, 590, 47}, {230, 26, 338, 36}, {342, 44, 431, 51}};
// The areas in use. ComputeAreas fills them from the layout tables; Restore erases by them and
// CopyBand copies by them, so a text that reaches past its area would leave pixels behind.
DashArea kAlways[3], kDirty[9];
// The best and last lap row, above the centre panel's lower border.
constexpr int kLapRowY = 45;
// The gap lines' driver names end at the right of their area.
int g_name_right = 200;
// Each value is 1 shifted by the field's index in kDirty.
enum { D_POS = 0x8, D_LAP = 0x4, D_BEST = 0x10, D_TIME = 0x80, D_LAST = 0x100 };
// What the time field shows. Going from one mode to another changes the label as well, so
// TimeField then restores the label's area and sets D_TIME.
enum { MODE_RACE_TIME = 0, MODE_LAP = 1, MODE_TEST = 2, MODE_FLASH = 3 };

// The length of the mask history, and the upper limit of what PageCount returns.
constexpr int kMaxPages = 4;
constexpr unsigned kFpsMs = 500;

// A text and the box its glyphs can cover (right and bottom exclusive),
// kept for the tests' widget dump; pen is where it was printed.
struct Note {
  // For band notes the pen is also the identity: AddNote drops an older note that has the same
  // pen.
  int pen_x, pen_y;
  int x1, y1, x2, y2;
  std::string text;
};

// Everything the dashboard keeps between frames. DashBegin resets it to these defaults and DashEnd
// releases what it owns.
struct DashState {
  Font *f6 = nullptr, *f9 = nullptr, *f19 = nullptr, *lcd = nullptr, *f7 = nullptr;
  Stamp *award = nullptr, *mph = nullptr, *rpm = nullptr, *status = nullptr, *arrow = nullptr, *summary = nullptr;
  DualPalette *lyellow = nullptr, *blue = nullptr, *white = nullptr, *yellow = nullptr, *res_white = nullptr,
              *res_yellow = nullptr;
  // clean holds the empty panel, drawn once in DashBegin; band is the working copy that the texts
  // go on; small is the reduced band, created when a page narrower than the band is first drawn.
  Canvas clean{}, band{}, small{};
  bool have_band = false;
  // The values drawn last, compared with the new status to find the fields that need drawing
  // again. last_lap holds the lap number in a race and the count of runs in the test events.
  int last_focus = -1, last_pos = -1, last_lap = -1, mode = -1;
  float last_best = -1, last_last = -1;
  // Asks the next DashPreDraw to rebuild the whole band; cleared once that happens.
  bool full = true;
  int mask = 0;  // the bits this pre-draw changed (0xFFFF: the whole band)
  // Every page of the flip chain must get a change: the masks of the last
  // frames, newest first, are copied together into the page drawn now.
  int recent[kMaxPages] = {};
  // The mask that the last CopyBand used, or 0xFFFF if it scaled the band.
  int copied = 0;
  // Frame rate.
  int frames = 0;
  unsigned fps_ms = 0;
  float fps = 0;
  bool fps_started = false;
  // After the player's finish.
  bool finish_seen = false, show_award = false, results = false, tv_done = false;
  // Physics time of the first pre-draw that saw the player finished; the award's seven seconds
  // count from it.
  float finish_time = 0;
  int predraws_after_finish = 0;
  // The widget dump's notes: the band's texts (band pixels), the page's of
  // this frame, and the band's scale on the page.
  bool dump = false;
  std::vector<Note> band_notes, page_notes;
  float band_scale = 1.0f;
};

DashState& S() {
  static DashState s;
  return s;
}

int WorldEvent() {
  const GameOptions* o = WorldGameOptions();
  return o ? o->event_type : EV_RACE;
}
// The default source of car, event and camera. Reading through g_world lets DashSetWorld put other
// functions in its place.
const DashWorld kWorld = {WorldGetFocusCar, WorldGetPlayerCar, WorldEvent, WorldGetCameraType};
const DashWorld* g_world = &kWorld;

// The car message is a plain byte array, so values are copied out with memcpy instead of being
// read through a cast pointer, which could break alignment and aliasing rules.
float F(const unsigned char* p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}
int32_t I(const unsigned char* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

// The palette is allocated here and belongs to the caller; those kept in DashState are freed in
// DashEnd.
DualPalette* Ramp(gxColor a, gxColor b) {
  DualPalette* p = gxPaletteAlloc();
  gxPaletteGradient(p, a, b);
  return p;
}

// Erases a field by copying the empty panel over it. The notes whose boxes touch the erased part
// go too, so the dump lists no text that is no longer on the band.
void Restore(const DashArea& a) {
  DashState& s = S();
  // Both sides are moved outwards to multiples of 4: 342 to 431 becomes 340 to 432. Up to three
  // columns on either side of the area are therefore erased as well.
  int x1 = a.x1 & ~3, x2 = (a.x2 + 3) & ~3;
  gx_copy(&s.clean, x1, a.y1, x2, a.y2, &s.band, x1, a.y1);
  if (!s.dump) return;
  auto& n = s.band_notes;
  // Going backwards keeps the indexes still to be visited valid after an erase.
  for (size_t i = n.size(); i-- > 0;)
    if (n[i].x1 < x2 && n[i].x2 > x1 && n[i].y1 < a.y2 && n[i].y2 > a.y1) n.erase(n.begin() + (long)i);
}

// The box of a text printed at (x, y) with the font printer's flags.
Note NoteFor(Font* f, int flags, int x, int y, const char* text) {
  Note n{x, y, 0, 0, 0, 0, text};
  UIFontTextBox(f, flags, x, y, text, &n.x1, &n.y1, &n.x2, &n.y2);
  return n;
}

// A text drawn on the band replaces one printed at the same place; one drawn
// elsewhere belongs to this frame's page.
void AddNote(const Note& note) {
  DashState& s = S();
  // The current page tells the two lists apart, so the band must be set with gxSetPage before its
  // texts are drawn, as DashPreDraw does.
  if (gx_page != &s.band) {
    s.page_notes.push_back(note);
    return;
  }
  auto& n = s.band_notes;
  for (size_t i = n.size(); i-- > 0;)
    if (n[i].pen_x == note.pen_x && n[i].pen_y == note.pen_y) n.erase(n.begin() + (long)i);
  n.push_back(note);
}

void Mark(int bit) { S().mask |= bit; }

const UnitsInfo* Units() { return units_info; }
// Without unit information the speed is taken as metres per second and shown in miles per hour: 10
// becomes about 22.4.
float SpeedShown(float ms) { return Units() ? ms * Units()->speed.factor : ms * 2.2369363f; }
const char* SpeedName() { return Units() ? Units()->speed.name : "mph"; }
float DistShown(float m) { return Units() ? m * Units()->distance.factor : m; }
const char* DistName() { return Units() ? Units()->distance.name : "m"; }

// Draws on the current page and, while dumping, records the text's box. A font that failed to load
// gives no text and no note.
void Text(Font* f, DualPalette* pal, int flags, int x, int y, const char* text) {
  if (!f) return;
  // The text is passed as an argument to "%s", so a percent sign in a name or translation is
  // printed and not read as a format.
  gxFontPrintf(f, pal, flags, x, y, "%s", text);
  if (S().dump) AddNote(NoteFor(f, flags, x, y, text));
}

// A text cut at column x2 of the current page.
void TextTo(Font* f, DualPalette* pal, int flags, int x, int y, int x2, const char* text) {
  Canvas* page = gx_page;
  if (!page) return;
  int cx1 = page->clip_x1, cy1 = page->clip_y1, cx2 = page->clip_x2, cy2 = page->clip_y2;
  // The clip is only ever narrowed: a limit to the right of the present clip edge changes nothing.
  // The old clip is put back afterwards, as the canvas keeps it for later drawing.
  gxSetClip(page, cx1, cy1, x2 < cx2 ? x2 : cx2, cy2);
  Text(f, pal, flags, x, y, text);
  gxSetClip(page, cx1, cy1, cx2, cy2);
  DashState& s = S();
  if (s.dump && f) {
    std::vector<Note>& n = page == &s.band ? s.band_notes : s.page_notes;
    // The last note is the one Text has just added, since it notes under the same conditions. Its
    // box is cut to agree with the clipped pixels.
    if (!n.empty() && n.back().x2 > x2) n.back().x2 = x2;
  }
}

// Where a font's glyphs put ink, from the pen (x, baseline): found by
// drawing each glyph once on a scratch canvas.
struct Ink {
  bool any = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x2, y2 exclusive
};
// The measured ink of one font. known separates a glyph not yet measured from one that was
// measured and has no ink, such as a space.
struct FontInk {
  Font* font = nullptr;
  Ink glyph[256];
  bool known[256] = {};
};
// One slot for each of the five fonts in DashState. DashBegin empties them, because the boxes hold
// only for the fonts loaded at the time.
FontInk g_ink[5];

// Measures a glyph the first time it is asked for and answers from the cache after that. The
// result is relative to the pen, so callers add the place of printing.
const Ink& GlyphInk(Font* f, unsigned char c) {
  FontInk* fi = nullptr;
  for (FontInk& k : g_ink)
    if (k.font == f) fi = &k;
  if (!fi)
    for (FontInk& k : g_ink)
      if (!k.font) {
        k = FontInk();
        k.font = f;
        fi = &k;
        break;
      }
  static const Ink none;
  // An empty box comes back for a missing font, for a character with a negative glyph index, and
  // when no slot is left.
  if (!fi || !f || f->glyph[c] < 0) return none;
  if (fi->known[c]) return fi->glyph[c];
  fi->known[c] = true;
  int w = gxStampWidth(f->stamp), h = gxStampHeight(f->stamp);
  // The pen stands in the middle, with the stamp's width plus 64 on either side and its height
  // plus 8 above and below. A 10 by 12 stamp gives a 148 by 40 canvas with the pen at (74, 20), so
  // a glyph offset to either side still fits.
  int cw = 2 * w + 2 * 64, ch = 2 * h + 16, px = w + 64, py = h + 8;
  Canvas scratch{};
  gxCanvasCreateScreen(&scratch, cw, ch);
  Canvas* old = gxSetPage(&scratch);
  gxClear(GX_BLACK);
  DualPalette* pal = gxPaletteAlloc();
  // Both ends of the ramp are the same colour, so faint edge pixels are not drawn in a darker
  // shade and lost in the test for black below.
  gxPaletteGradient(pal, 0xFFFF7FFF, 0xFFFF7FFF);
  gxStampDraw(f->stamp, px + f->x_offset[c], py, f->glyph[c], pal);
  gxPaletteFree(pal);
  gxSetPage(old);
  Ink& ink = fi->glyph[c];
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++) {
      const uint8_t* a = gx_pixel_address(&scratch, x, y);
      // The canvas was cleared to black, so a pixel whose first two bytes are both zero has no
      // ink.
      if (!a[0] && !a[1]) continue;
      if (!ink.any) ink = Ink{true, x, y, x + 1, y + 1};
      ink.x1 = x < ink.x1 ? x : ink.x1;
      ink.y1 = y < ink.y1 ? y : ink.y1;
      ink.x2 = x + 1 > ink.x2 ? x + 1 : ink.x2;
      ink.y2 = y + 1 > ink.y2 ? y + 1 : ink.y2;
    }
  gxCanvasFree(&scratch);
  // From canvas coordinates to offsets from the pen. A glyph without ink keeps its empty box.
  if (ink.any) ink = Ink{true, ink.x1 - px, ink.y1 - py, ink.x2 - px, ink.y2 - py};
  return ink;
}

// Makes the area the union of itself and the box; it can never shrink, so the order of the calls
// does not matter.
void Grow(DashArea* a, int x1, int y1, int x2, int y2) {
  a->x1 = x1 < a->x1 ? x1 : a->x1;
  a->y1 = y1 < a->y1 ? y1 : a->y1;
  a->x2 = x2 > a->x2 ? x2 : a->x2;
  a->y2 = y2 > a->y2 ? y2 : a->y2;
}

// Grows an area by everything a text of the pattern can cover when printed
// at (x, y) with flags: '#' stands for any digit, other characters for
// themselves. The pen's place before each character is a range (digits
// differ in width); the ink of every choice at both ends of it is taken.
void GrowByPattern(DashArea* a, Font* f, int flags, int x, int y, const char* pattern) {
  if (!f) return;
  const char* digits = "0123456789";
  auto choices = [&](char c) { return c == '#' ? std::string(digits) : std::string(1, c); };
  // The narrowest and widest the whole pattern can be, needed first because right-aligned and
  // centred texts start at a place that depends on their width.
  int wmin = 0, wmax = 0;
  for (const char* p = pattern; *p; ++p) {
    int lo = 1 << 20, hi = -(1 << 20);
    for (char c : choices(*p)) {
      int adv = f->advance[(unsigned char)c];
      lo = adv < lo ? adv : lo;
      hi = adv > hi ? adv : hi;
    }
    wmin += lo;
    wmax += hi;
  }
  // lo and hi are the leftmost and rightmost place the pen can start. Right-aligned at 83 with a
  // width between 24 and 30, it starts between 53 and 59.
  int lo = x, hi = x;
  if (flags & FONT_RIGHT)
    lo = x - wmax, hi = x - wmin;
  else if (flags & FONT_CENTER)
    lo = x - wmax / 2, hi = x - wmin / 2;
  int base = y, ascent = gxFontAscent(f), descent = gxFontDescent(f);
  // Turns y into the baseline that the ink boxes are measured from. Centred vertically with ascent
  // 8 and descent 2, the baseline lies 3 below y.
  if (flags & FONT_TOP)
    base += ascent;
  else if (flags & FONT_VCENTER)
    base += (ascent - descent) / 2;
  else if (flags & FONT_BOTTOM)
    base -= descent;
  for (const char* p = pattern; *p; ++p) {
    int amin = 1 << 20, amax = -(1 << 20);
    for (char c : choices(*p)) {
      const Ink& k = GlyphInk(f, (unsigned char)c);
      // The left edge is taken at the leftmost pen and the right edge at the rightmost, which
      // covers every place in between.
      if (k.any) Grow(a, lo + k.x1, base + k.y1, hi + k.x2, base + k.y2);
      int adv = f->advance[(unsigned char)c];
      amin = adv < amin ? adv : amin;
      amax = adv > amax ? adv : amax;
    }
    // Each '#' with digits of different widths widens the range, so later characters are allowed
    // more room.
    lo += amin;
    hi += amax;
  }
}

// Formats first, then has the decimal mark adjusted in the finished text; out must hold at least
// one byte for the terminator.
void Num(char* out, int n, const char* fmt, float v) {
  snprintf(out, (size_t)n, fmt, v);
  LangFixDecimal(out);
}

// The time field of the band.
void TimeField(const CarStatus& cs, int focus, bool full, Deity* d, int event) {
  DashState& s = S();
  char buf[64];
  int mode;
  // A finished car shows its race time; events other than a race use the test display. Otherwise
  // the last lap flashes while the new one is under five seconds old: with last_lap 62.5, a
  // lap_time of 3.2 gives MODE_FLASH and 5.0 gives MODE_LAP.
  if (event == EV_RACE && d && d->IsCarFinished(focus))
    mode = MODE_RACE_TIME;
  else if (event != EV_RACE)
    mode = MODE_TEST;
  else
    mode = (cs.last_lap > 1.0f && cs.lap_time < 5.0f) ? MODE_FLASH : MODE_LAP;
  bool changed = mode != s.mode;
  // The new label goes where the old one stood, so the old one must be erased first. A full redraw
  // has already put the clean panel back.
  if (changed && !full) Restore(kDirty[7]);
  if (changed) Mark(D_TIME);
  s.mode = mode;
  if (mode == MODE_RACE_TIME) {
    if (full || changed) Text(s.f9, s.blue, FONT_VCENTER, 230, 35, Xlat("Dashboard:RaceTime"));
    // Its area is restored every frame: the time is drawn every frame.
    Text(s.f9, s.white, FONT_VCENTER, 342, 35, PhysicsFormatTime(RecordGetRaceTime(focus), true));
    return;
  }
  if (mode == MODE_TEST) {
    // The runs done, and the one under way counted (the status's laps).
    int runs = cs.lap < 0 ? 0 : cs.lap;
    if (full || changed) Text(s.f6, s.lyellow, FONT_VCENTER, 266, 18, Xlat("Dashboard:TestTrack:Try"));
    if (full || changed || runs != s.last_lap) {
      if (!full) Restore(kDirty[2]);
      snprintf(buf, sizeof buf, "%d", runs);
      Text(s.f6, s.white, FONT_VCENTER, 306, 18, buf);
      s.last_lap = runs;
      Mark(D_LAP);
    }
    // In this event the status's lap_time is treated as a distance, so it goes through the
    // distance units and not the time format.
    if (event == EV_TOZERO) {
      Text(s.f9, s.white, FONT_VCENTER | FONT_RIGHT, 336, 35, Xlat("Dashboard:TestTrack:DistanceAbbreviated"));
      char v[32];
      Num(v, sizeof v, "%1.0f", DistShown(cs.lap_time));
      snprintf(buf, sizeof buf, "%s %s", v, DistName());
    } else {
      Text(s.f9, s.white, FONT_VCENTER | FONT_RIGHT, 336, 35, Xlat("Dashboard:TestTrack:Time"));
      snprintf(buf, sizeof buf, "%s", PhysicsFormatTime(cs.lap_time, false));
    }
    Text(s.f9, s.white, FONT_VCENTER, 342, 35, buf);
    return;
  }
  // The lap being driven (the status counts 1 on the first lap).
  int laps = d ? d->GetLapCount() : 0;
  // Kept between 1 and the lap count. In a race of 3 laps a status of 4 shows 3/3, and a status of
  // 0 shows 1/3; with a count of 0 there is no upper limit.
  int lap = cs.lap < 1 ? 1 : cs.lap;
  if (laps > 0 && lap > laps) lap = laps;
  if (full) Text(s.f6, s.lyellow, FONT_VCENTER, 266, 18, Xlat("Dashboard:Lap"));
  if (full || lap != s.last_lap) {
    if (!full) Restore(kDirty[2]);
    snprintf(buf, sizeof buf, "%d/%d", lap, laps);
    Text(s.f6, s.white, FONT_VCENTER, 298, 18, buf);
    s.last_lap = lap;
    Mark(D_LAP);
  }
  Text(s.f9, s.white, FONT_VCENTER | FONT_RIGHT, 336, 35, Xlat("Dashboard:LapTime"));
  if (mode == MODE_LAP) {
    Text(s.f9, s.white, FONT_VCENTER, 342, 35, PhysicsFormatTime(cs.lap_time, false));
  } else {
    // The colour changes eight times a second: a lap_time of 0.10 gives 0, white, and 0.15 gives
    // 1, blue.
    bool odd = ((int)(cs.lap_time * 8)) & 1;
    Text(s.f9, odd ? s.blue : s.white, FONT_VCENTER, 342, 35, PhysicsFormatTime(cs.last_lap, true));
  }
}

void Gaps(const CarStatus& cs, int cars) {
  DashState& s = S();
  if (cars <= 1) return;
  // Colour by size of the gap in either direction: 45 is blue, 2.5 light yellow, 0.6 white.
  // Exactly 30 and exactly 1 belong to the smaller class.
  auto pal = [&](float g) { return g > 30.0f ? s.blue : (g > 1.0f ? s.lyellow : s.white); };
  char buf[32];
  // The leader has no line for a car ahead. A gap below 0.05 would round to 0.0, so its line is
  // left out.
  if (cs.position > 1 && cs.gap_ahead >= 0.05f) {
    Num(buf, sizeof buf, "-%03.1f", cs.gap_ahead);
    Text(s.f6, pal(cs.gap_ahead), FONT_RIGHT | FONT_VCENTER, 83, 25, buf);
    // Without information on the other car the gap stands alone, with no name.
    if (const CarMgrInfo* o = CarMgrGetInfo(cs.car_ahead))
      TextTo(s.f6, s.white, FONT_VCENTER, 87, 25, g_name_right, o->driver_name);
  }
  // The same for the car behind; the last car has no such line.
  if (cs.position < cars && cs.gap_behind >= 0.05f) {
    Num(buf, sizeof buf, "+%03.1f", cs.gap_behind);
    Text(s.f6, pal(cs.gap_behind), FONT_RIGHT | FONT_VCENTER, 83, 37, buf);
    if (const CarMgrInfo* o = CarMgrGetInfo(cs.car_behind))
      TextTo(s.f6, s.white, FONT_VCENTER, 87, 37, g_name_right, o->driver_name);
  }
}

// Best or last value at (x, kLapRowY).
void LapValue(float v, float speed, int x, const char* label, int event) {
  DashState& s = S();
  // Zero and negative values mean nothing to show, so the field stays empty. The test is written
  // negated so that a NaN, which fails every comparison, also returns here.
  if (!(v > 0.1f)) return;
  char buf[128], n[32];
  // This event prints time and speed without the label, which is why ComputeAreas measures a
  // separate pattern for it.
  if (event == EV_QUARTERMILE) {
    Num(n, sizeof n, "%1.1f", v);
    char sp[32];
    Num(sp, sizeof sp, "%1.0f", SpeedShown(speed));
    snprintf(buf, sizeof buf, "%s @ %s %s", n, sp, SpeedName());
  } else if (event == EV_TOZERO) {
    Num(n, sizeof n, "%1.0f", DistShown(v));
    snprintf(buf, sizeof buf, "%s %s %s", Xlat(label), n, DistName());
  } else {
    snprintf(buf, sizeof buf, "%s %s", Xlat(label), PhysicsFormatTime(v, true));
  }
  Text(s.f6, s.lyellow, FONT_VCENTER, x, kLapRowY, buf);
}

// Every area as laid out, grown by what its field's texts can cover in the
// loaded fonts: the widest digits of each number, the translated labels and
// unit names, both decimal marks.
void ComputeAreas() {
  DashState& s = S();
  // Starting again from the layout keeps growth for an earlier set of fonts or another language
  // out of the result.
  memcpy(kAlways, kLayoutAlways, sizeof kAlways);
  memcpy(kDirty, kLayoutDirty, sizeof kDirty);
  const int vc = FONT_VCENTER;
  std::string dist = DistName(), speed = SpeedName();
  for (const char* sep : {".", ","}) {
    std::string t1 = std::string("##:##") + sep + "#", t2 = std::string("##:##") + sep + "##";
    // The shortened forms drop the first '#', so both "##:##.#" and "#:##.#" are covered. Right
    // edges need the long form; the short one moves the later characters to other places.
    for (const std::string& t : {t1, t2, t1.substr(1), t2.substr(1)}) {
      GrowByPattern(&kAlways[0], s.f9, vc, 342, 35, t.c_str());  // lap, run or race time
      GrowByPattern(&kDirty[4], s.f6, vc, 222, kLapRowY, (std::string(Xlat("Dashboard:Best")) + " " + t).c_str());
      GrowByPattern(&kDirty[8], s.f6, vc, 342, kLapRowY, (std::string(Xlat("Dashboard:Last")) + " " + t).c_str());
    }
    for (const char* g : {"#", "##", "###", "####"}) {
      std::string gap = std::string(g) + sep + "#";
      for (int y : {25, 37}) {
        GrowByPattern(&kAlways[1], s.f6, vc | FONT_RIGHT, 83, y, ("-" + gap).c_str());
        GrowByPattern(&kAlways[1], s.f6, vc | FONT_RIGHT, 83, y, ("+" + gap).c_str());
      }
    }
    // Must follow the format LapValue uses for EV_QUARTERMILE, including the spaces and the unit's
    // name.
    std::string quarter = std::string("##") + sep + "# @ ### " + speed;
    GrowByPattern(&kDirty[4], s.f6, vc, 222, kLapRowY, quarter.c_str());
    GrowByPattern(&kDirty[8], s.f6, vc, 342, kLapRowY, quarter.c_str());
  }
  for (const char* n : {"#", "##", "###", "####", "#####"}) {
    GrowByPattern(&kAlways[0], s.f9, vc, 342, 35, (std::string(n) + " " + dist).c_str());
    GrowByPattern(&kDirty[4], s.f6, vc, 222, kLapRowY,
                  (std::string(Xlat("Dashboard:Best")) + " " + n + " " + dist).c_str());
    GrowByPattern(&kDirty[8], s.f6, vc, 342, kLapRowY,
                  (std::string(Xlat("Dashboard:Last")) + " " + n + " " + dist).c_str());
  }
  // The gap lines' names, from their start to the end of the area.
  for (int y : {25, 37})
    GrowByPattern(&kAlways[1], s.f6, vc, 87, y, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Names have no greatest width, so the right edge goes back to the laid-out 200, and Gaps cuts
  // the names there with TextTo. Otherwise long names could run into the centre panel.
  kAlways[1].x2 = kLayoutAlways[1].x2;
  g_name_right = kAlways[1].x2;
  // A width of 8 is assumed when the font is not loaded, as in DashPreDraw.
  int zero = s.f9 ? gxFontTextWidth(s.f9, "0") : 8;
  // The start must be worked out just as DashPreDraw does it: with a zero 8 wide, three digits
  // start at 554 - 24 = 530.
  for (const char* n : {"#", "##", "###"}) GrowByPattern(&kAlways[2], s.f9, vc, 554 - zero * (int)strlen(n), 45, n);
  for (const char* n : {"#/#", "##/#", "##/##", "###/###"}) {
    GrowByPattern(&kDirty[2], s.f6, vc, 298, 18, n);  // lap
    GrowByPattern(&kDirty[3], s.f6, vc, 410, 18, n);  // position
  }
  for (const char* n : {"#", "##", "###", "####"}) GrowByPattern(&kDirty[2], s.f6, vc, 306, 18, n);  // runs
  GrowByPattern(&kDirty[7], s.f9, vc, 230, 35, Xlat("Dashboard:RaceTime"));
  for (const char* l : {"Dashboard:LapTime", "Dashboard:TestTrack:Time", "Dashboard:TestTrack:DistanceAbbreviated"})
    GrowByPattern(&kDirty[7], s.f9, vc | FONT_RIGHT, 336, 35, Xlat(l));
  // Nothing is restored past the band.
  int bw = s.band.wid, bh = s.band.hit;
  for (DashArea* a : {&kAlways[0], &kAlways[1], &kAlways[2], &kDirty[0], &kDirty[1], &kDirty[2], &kDirty[3], &kDirty[4],
                      &kDirty[5], &kDirty[6], &kDirty[7], &kDirty[8]}) {
    // The same areas are the source rectangles in CopyBand, so they must lie within the band as
    // well.
    a->x1 = a->x1 < 0 ? 0 : a->x1;
    a->y1 = a->y1 < 0 ? 0 : a->y1;
    a->x2 = a->x2 > bw ? bw : a->x2;
    a->y2 = a->y2 > bh ? bh : a->y2;
  }
}

}  // namespace

// Nine areas, in the order of the mask's bits. They are all zero until DashBegin has computed
// them.
const DashArea* DashDirtyAreas() { return kDirty; }
// The changes waiting to be copied; zero again once an overlay has taken them.
int DashDirtyMask() { return S().mask; }
int DashCopiedMask() { return S().copied; }

void DashNeedleTip(float rpm, int h, int* x, int* y) {
  float v = rpm < 500 ? 500 : rpm;
  // The angle grows in a straight line with the engine speed; 0 points straight down and larger
  // angles turn clockwise. At the lower limit of 500 it is about 0.052, which on a page 480 high
  // puts the tip at (77, 449).
  float a = v * 0.00066322513f - 0.27925268f;
  *x = (int)(80 - std::sin(a) * 50);
  *y = (int)((float)(h - 80) + std::cos(a) * 50);
}

// Drops the fraction, so 59.9 shows 59. The limit of 999 keeps the text to three digits, the
// widest speed that ComputeAreas makes room for.
void DashSpeedText(float shown, char* out, int n) {
  int v = (int)shown;
  if (v > 999) v = 999;
  if (v < 0) v = 0;
  snprintf(out, (size_t)n, "%d", v);
}

namespace {

// A pixel of a 16- or 32-bit canvas as 8-bit channels, and back.
void Unpack(const Canvas& c, int x, int y, int rgb[3]) {
  const uint8_t* p = gx_pixel_address(&c, x, y);
  if (c.format == GX_8888) {
    uint32_t v;
    memcpy(&v, p, 4);
    rgb[0] = (int)(v >> 16 & 255), rgb[1] = (int)(v >> 8 & 255), rgb[2] = (int)(v & 255);
    return;
  }
  uint16_t v;
  memcpy(&v, p, 2);
  // Fields of 5 or 6 bits are stretched to the full 0 to 255: a 5-bit 31 becomes 255 and 16
  // becomes 131.
  if (c.format == GX_565)
    rgb[0] = (v >> 11 & 31) * 255 / 31, rgb[1] = (v >> 5 & 63) * 255 / 63;
  else
    rgb[0] = (v >> 10 & 31) * 255 / 31, rgb[1] = (v >> 5 & 31) * 255 / 31;
  rgb[2] = (v & 31) * 255 / 31;
}
void Pack(const Canvas& c, int x, int y, const float rgb[3]) {
  uint8_t* p = gx_pixel_address(&c, x, y);
  // Adding a half rounds to the nearest step, so a colour survives Unpack and Pack: 131 comes to
  // 15.9 in 5 bits, which gives 16 again.
  auto ch = [&](int i, int max) { return (uint32_t)(rgb[i] * (float)max / 255.0f + 0.5f); };
  if (c.format == GX_8888) {
    uint32_t v = 0xFF000000u | ch(0, 255) << 16 | ch(1, 255) << 8 | ch(2, 255);
    memcpy(p, &v, 4);
    return;
  }
  uint16_t v = c.format == GX_565 ? (uint16_t)(ch(0, 31) << 11 | ch(1, 63) << 5 | ch(2, 31))
                                  : (uint16_t)(ch(0, 31) << 10 | ch(1, 31) << 5 | ch(2, 31));
  memcpy(p, &v, 2);
}

}  // namespace

// Returns false for a missing band, a scale not strictly between 0 and 1, an unknown pixel format
// or a result under one pixel; CopyBand then falls back on gxZoom. out belongs to the caller and
// must be either empty or a canvas from an earlier call.
bool DashShrink(const Canvas* band, float k, Canvas* out) {
  if (!band || !band->bits || !(k > 0.0f && k < 1.0f)) return false;
  if (band->format != GX_565 && band->format != GX_555 && band->format != GX_8888) return false;
  int w = (int)((float)band->wid * k + 0.5f), h = (int)((float)band->hit * k + 0.5f);
  if (w < 1 || h < 1) return false;
  // The canvas is used again from frame to frame and replaced only when its size or format no
  // longer fits.
  if (out->bits && (out->wid != w || out->hit != h || out->format != band->format)) {
    gxCanvasFree(out);
    *out = Canvas{};
  }
  if (!out->bits) gxCanvasCreate(out, w, h, band->format);
  // Each pixel is the mean of the band's pixels under it, each weighted by
  // the part of it that it covers.
  float step = 1.0f / k;
  for (int dy = 0; dy < h; dy++) {
    float y0 = (float)dy * step, y1 = y0 + step;
    for (int dx = 0; dx < w; dx++) {
      float x0 = (float)dx * step, x1 = x0 + step;
      float sum[3] = {0, 0, 0}, area = 0;
      for (int sy = (int)y0; sy < band->hit && (float)sy < y1; sy++) {
        // The overlap of the two pixels in y. At k = 0.8 a step is 1.25, so target row 1 spans
        // 1.25 to 2.5: it takes 0.75 of source row 1 and 0.5 of row 2.
        float wy = std::min(y1, (float)(sy + 1)) - std::max(y0, (float)sy);
        for (int sx = (int)x0; sx < band->wid && (float)sx < x1; sx++) {
          float wgt = wy * (std::min(x1, (float)(sx + 1)) - std::max(x0, (float)sx));
          if (wgt <= 0) continue;
          int rgb[3];
          Unpack(*band, sx, sy, rgb);
          for (int i = 0; i < 3; i++) sum[i] += wgt * (float)rgb[i];
          area += wgt;
        }
      }
      // Divides by the area really covered, not by step squared, so a pixel at the edge whose span
      // runs past the band is not darkened.
      if (area > 0)
        for (float& v : sum) v /= area;
      Pack(*out, dx, dy, sum);
    }
  }
  return true;
}

// The pointer is kept, so the structure must outlive its use here. Null brings the default back.
void DashSetWorld(const DashWorld* w) { g_world = w ? w : &kWorld; }

void DashBegin() {
  DashState& s = S();
  // Releases what an earlier DashBegin loaded. It must come before the reset, which would lose the
  // pointers.
  DashEnd();
  s = DashState();
  s.f6 = gxFontLoad("r_euro6.fnt");
  s.f9 = gxFontLoad("r_euro9.fnt");
  s.f19 = gxFontLoad("r_euro19.fnt");
  s.lcd = gxFontLoad("r_lcd.fnt");
  s.f7 = gxFontLoad("r_euro7.fnt");
  s.award = gxStampGet("award.stp");
  s.mph = gxStampGet("mph.stp");
  s.rpm = gxStampGet("rpm.stp");
  s.status = gxStampGet("status.stp");
  s.arrow = gxStampGet("arrow.stp");
  s.summary = gxStampGet("summary.stp");
  s.lyellow = Ramp(0xFFE67FE6, 0x18E30C63);
  s.blue = Ramp(0x001F001F, 0x18E30C63);
  s.white = Ramp(0xFFFF7FFF, 0x18E30C63);
  s.yellow = Ramp(0xFFE07FE0, 0x21041084);
  s.res_white = Ramp(0xFFFF7FFF, 0x4A492529);
  s.res_yellow = Ramp(0xFFE07FE0, 0x4A492529);
  // The band takes the size of the panel's stamp, or 640 by 64 without one; the texts are then
  // drawn on plain black.
  int w = s.status ? gxStampWidth(s.status) : 640, h = s.status ? gxStampHeight(s.status) : 64;
  gxCanvasCreateScreen(&s.clean, w, h);
  gxCanvasCreateScreen(&s.band, w, h);
  // The panel is drawn once here; after this clean is only read.
  Canvas* old = gxSetPage(&s.clean);
  gxClear(GX_BLACK);
  if (s.status) gxStampDraw(s.status, 0, 0, 0, nullptr);
  gxSetPage(old);
  s.have_band = true;
  s.full = true;
  s.fps_ms = TimerGetMs();
  s.dump = UIDumpEnabled();
  // The fonts have been loaded afresh, so the ink measured for the earlier ones no longer applies.
  for (FontInk& k : g_ink) k = FontInk();
  // Comes last, as it needs the fonts for the measuring and the band's size for the limits.
  ComputeAreas();
}

void DashEnd() {
  DashState& s = S();
  if (s.dump) UIDumpHud(nullptr);
  s.band_notes.clear();
  s.page_notes.clear();
  // Each pointer is cleared as it is released, so a second call finds nothing left to free.
  for (Font** f : {&s.f6, &s.f9, &s.f19, &s.lcd, &s.f7})
    if (*f) gxFontFree(*f), *f = nullptr;
  for (Stamp** st : {&s.award, &s.mph, &s.rpm, &s.status, &s.arrow, &s.summary})
    if (*st) gxStampRelease(*st), *st = nullptr;
  for (DualPalette** p : {&s.lyellow, &s.blue, &s.white, &s.yellow, &s.res_white, &s.res_yellow})
    if (*p) gxPaletteFree(*p), *p = nullptr;
  if (s.have_band) {
    gxCanvasFree(&s.clean);
    gxCanvasFree(&s.band);
    // With this false, DashPreDraw and DashOverlay return at once until the next DashBegin.
    s.have_band = false;
  }
  if (s.small.bits) gxCanvasFree(&s.small);
  s.small = Canvas{};
  s.dump = false;
}

void DashForceRedraw() { S().full = true; }

// Brings the band up to date with the focus car's status and works out what the finish shows.
// Nothing reaches the screen here: the changed bits gather in mask until DashOverlay copies them.
void DashPreDraw() {
  DashState& s = S();
  if (!s.have_band) return;
  int focus = g_world->FocusCar();
  const CarMgrInfo* info = focus >= 0 ? CarMgrGetInfo(focus) : nullptr;
  // Returns before the full flag is looked at, so a redraw that was asked for still happens once
  // the car has its data.
  if (!info || !info->car_msg) return;
  // Another focus car changes the name and every value, so the whole band is rebuilt, as it is
  // after the graphics surfaces were lost.
  bool full = gxWasLost() || s.full || focus != s.last_focus;
  if (full) {
    s.mask = 0xFFFF;
    s.full = false;
    s.last_focus = focus;
  }
  CarStatus cs;
  memcpy(&cs, info->car_status, sizeof cs);
  Deity* d = DeityCurrent();
  int event = g_world->EventType();
  Canvas* old = gxSetPage(&s.band);
  if (full) {
    gx_copy(&s.clean, 0, 0, s.clean.wid, s.clean.hit, &s.band, 0, 0);
    s.band_notes.clear();
  } else
    for (const DashArea& a : kAlways) Restore(a);
  int cars = CarMgrGetCount();
  // The ghost has no place in the order: with four racers and a ghost the position reads "/4".
  if (GhostExcludedFromRace() && cars > 1) cars--;
  int pos = cs.position < 1 ? 1 : cs.position;
  char buf[64];
  if (full) Text(s.f6, s.lyellow, FONT_VCENTER | FONT_RIGHT, 404, 18, Xlat("Dashboard:Position"));
  if (full || pos != s.last_pos) {
    if (!full) Restore(kDirty[3]);
    snprintf(buf, sizeof buf, "%d/%d", pos, cars);
    Text(s.f6, s.white, FONT_VCENTER, 410, 18, buf);
    s.last_pos = pos;
    Mark(D_POS);
  }
  TimeField(cs, focus, full, d, event);
  if (event == EV_RACE) Gaps(cs, cars);
  // The status value is copied, not recalculated, so an exact comparison is enough to see a new
  // best lap.
  if (full || cs.best_lap != s.last_best) {
    if (!full) Restore(kDirty[4]);
    LapValue(cs.best_lap, cs.top_speed, 222, "Dashboard:Best", event);
    s.last_best = cs.best_lap;
    Mark(D_BEST);
  }
  if (full || cs.last_lap != s.last_last) {
    if (!full) Restore(kDirty[8]);
    LapValue(cs.last_lap, cs.top_speed, 342, "Dashboard:Last", event);
    s.last_last = cs.last_lap;
    Mark(D_LAST);
  }
  DashSpeedText(SpeedShown(F(info->car_msg + 96)), buf, sizeof buf);
  int zero = s.f9 ? gxFontTextWidth(s.f9, "0") : 8;
  // The number ends near 554, with its start found from the width of a zero for each digit;
  // ComputeAreas relies on the same sum.
  Text(s.f9, s.lyellow, FONT_VCENTER, 554 - zero * (int)strlen(buf), 45, buf);
  if (full) {
    // These two stay the same while the focus car does, so they are drawn only with the whole
    // band. The gaps and times are drawn on every call.
    Text(s.f6, s.white, FONT_VCENTER, 560, 45, SpeedName());
    Text(s.f7, s.white, FONT_VCENTER, 513, 22, info->driver_name);
  }
  gxSetPage(old);
  // The finish: award or results for the player.
  int player = g_world->PlayerCar();
  if (d && player >= 0 && d->IsCarFinished(player)) {
    float now = PhysicsGetTime();
    // The first call after the finish just records the time; award and results are decided from
    // the next call on.
    if (!s.finish_seen) {
      s.finish_seen = true;
      s.finish_time = now;
      return;
    }
    bool first = cs.position == 1 && focus == player;
    // Only a winner who is also the focus car gets the award. With the finish at 100.0 it stays
    // until 107.0, when the results take its place; other places see the results directly. cs
    // describes the focus car, which is why focus must be the player here.
    s.show_award = now - s.finish_time < 7.0f && first && s.award != nullptr;
    s.results = focus == player && !s.show_award;
    // If the view is on another car when the player has finished, the camera goes to the TV view
    // once, so a camera chosen afterwards is left alone.
    if (focus != player && !s.tv_done) {
      PhysicsSetCamera(CAMERA_TV);
      s.tv_done = true;
    }
  }
}

namespace {

// An unknown count is taken as three pages, and more than kMaxPages as kMaxPages.
int PageCount() {
  int n = VidNumBuffers();
  return n < 1 ? 3 : (n > kMaxPages ? kMaxPages : n);
}

// The changes this page has not had yet: those of the frames since it was
// last drawn, then this frame's mask moves into the history.
int TakePageMask() {
  DashState& s = S();
  int n = PageCount(), m = s.mask;
  // With three pages, two earlier masks are added to the present one. A position change in frame
  // 10 (0x8) is thus copied in frames 10, 11 and 12, once to each page.
  for (int i = 0; i + 1 < n; i++) m |= s.recent[i];
  for (int i = kMaxPages - 1; i > 0; i--) s.recent[i] = s.recent[i - 1];
  s.recent[0] = s.mask;
  // Cleared because it now lives in the history; DashPreDraw collects the next changes from zero.
  s.mask = 0;
  return m;
}

void CopyBand(Canvas* page) {
  DashState& s = S();
  // Taken before the width is looked at, so the history moves on in every frame, even when the
  // whole band is scaled.
  int mask = TakePageMask();
  s.copied = mask;
  if (page->wid != s.band.wid) {
    // Other widths: the whole band every frame, scaled to the screen's
    // width; a smaller one is averaged so that no letter loses a stroke.
    float k = (float)page->wid / (float)s.band.wid;
    // A page 512 wide with a band of 640 gives 0.8 and is averaged; a page of 1280 gives 2 and is
    // zoomed.
    if (k < 1.0f && DashShrink(&s.band, k, &s.small))
      gx_copy(&s.small, 0, 0, s.small.wid, s.small.hit, page, 0, 0);
    else
      gxZoom(&s.band, 0, 0, k, k);
    s.copied = 0xFFFF;
    s.band_scale = k;
    return;
  }
  s.band_scale = 1.0f;
  if ((mask & 0xFFFF) == 0xFFFF) {
    gx_copy(&s.band, 0, 0, s.band.wid, s.band.hit, page, 0, 0);
    return;
  }
  // These areas are restored and drawn again on every pre-draw, so they are copied without asking
  // the mask.
  for (const DashArea& a : kAlways) gx_copy(&s.band, a.x1, a.y1, a.x2, a.y2, page, a.x1, a.y1);
  for (int i = 0; i < 9; i++)
    if (mask & (1 << i)) {
      const DashArea& a = kDirty[i];
      gx_copy(&s.band, a.x1, a.y1, a.x2, a.y2, page, a.x1, a.y1);
    }
}

// Draws gear and engine speed straight on the page, at places measured from its bottom edge.
void Gauges(Canvas* page, const CarMgrInfo* info) {
  DashState& s = S();
  int h = page->hit;
  int gear = I(info->car_msg + 72);
  char g[8];
  // At most four bytes of the translation are taken, which fits the buffer with its terminator.
  if (gear < 0)
    snprintf(g, sizeof g, "%.4s", Xlat("Dashboard:GearDisplay:ReverseGearCharacter"));
  else if (gear == 0)
    snprintf(g, sizeof g, "%.4s", Xlat("Dashboard:GearDisplay:NeutralGearCharacter"));
  else
    snprintf(g, sizeof g, "%d", gear > 7 ? 7 : gear);
  int cam = g_world->CameraType();
  // The cockpit view has just the gear in a small box. It is filled black first, since this part
  // does not lie on the band.
  if (cam == CAMERA_COCKPIT) {
    gxFillRect(20, h - 41, 40, h - 15, GX_BLACK);
    Text(s.lcd, s.lyellow, FONT_CENTER | FONT_TOP, 30, h - 40, g);
    return;
  }
  if (cam == CAMERA_TV_EDIT) return;
  if (s.rpm) gxStampDraw(s.rpm, 16, h - 144, 0, nullptr);
  Text(s.f9, s.lyellow, FONT_CENTER | FONT_VCENTER, 80, h - 58, g);
  float rpm = F(info->car_msg + 52);
  float v = rpm < 500 ? 500 : rpm;
  // The same angle as in DashNeedleTip; a change to the scale must be made in both, or the
  // needle's base will not match its tip.
  float a = v * 0.00066322513f - 0.27925268f;
  int tx, ty;
  DashNeedleTip(rpm, h, &tx, &ty);
  // An offset of 3 pixels at right angles to the needle, added and taken away to give the two
  // corners of its base.
  int bx = (int)(std::cos(a) * 3), by = (int)(std::sin(a) * 3);
  gxFillTriangle(tx, ty, 80 + bx, h - 80 + by, 80 - bx, h - 80 - by, 0xF8007C00);
  gxLine(tx, ty, 80 + bx, h - 80 + by, GX_BLACK);
  gxLine(tx, ty, 80 - bx, h - 80 - by, 0x7BEF3DEF);
}

void Results(Canvas* page) {
  DashState& s = S();
  int w = page->wid, h = page->hit;
  if (s.summary)
    gxStampDraw(s.summary, (w - gxStampWidth(s.summary)) / 2, (h - gxStampHeight(s.summary)) / 2, 0, nullptr);
  // The list is centred as a block 180 high. On a page of 480 the title is at 142 and the rows
  // follow at 159, 179 and so on.
  int top = (h - 180) / 2 - 8;
  Text(s.f9, s.res_white, FONT_CENTER | FONT_VCENTER, w / 2, top, "Race Results");
  Text(s.f9, s.res_white, FONT_CENTER | FONT_VCENTER, w / 2, (h - 180) / 2 + 191, "Press ESC");
  Deity* d = DeityCurrent();
  int cars = CarMgrGetCount(), player = g_world->PlayerCar(), line = 0;
  char buf[32];
  // Lists the cars in order of place by looking through all of them once for each place; the
  // numbers are small enough that no sorting is needed.
  for (int q = 1; q <= cars; q++)
    for (int c = 0; c < cars; c++) {
      const CarMgrInfo* info = CarMgrGetInfo(c);
      if (!info || info->type == GHOST_CAR) continue;
      CarStatus cs;
      memcpy(&cs, info->car_status, sizeof cs);
      if (cs.position != q) continue;
      // Rows are counted as they are drawn, so a place that no listed car holds leaves no gap.
      int y = top + 17 + 20 * line++;
      DualPalette* pal = c == player ? s.res_yellow : s.res_white;
      snprintf(buf, sizeof buf, "%d", q);
      Text(s.f9, pal, FONT_VCENTER, w / 2 - 145, y, buf);
      Text(s.f9, pal, FONT_VCENTER, w / 2 - 107, y, info->driver_name);
      // A car still driving is listed without a time.
      if (d && d->IsCarFinished(c))
        Text(s.f9, pal, FONT_VCENTER, w / 2 + 65, y, PhysicsFormatTime(RecordGetRaceTime(c), true));
    }
}

}  // namespace

// Draws the whole dashboard on the page about to be shown: first the band, then gauges, banners
// and results on top. It should follow DashPreDraw, which prepares the band and the finish flags
// it reads.
void DashOverlay(Canvas* page) {
  DashState& s = S();
  if (!page || !s.have_band) return;
  // Measured over 60 frames, or over half a second when frames come
  // slower, from the first frame drawn (loading is not counted).
  unsigned now = TimerGetMs();
  if (!s.fps_started) {
    s.fps_started = true;
    s.fps_ms = now;
    s.frames = 0;
  } else if (++s.frames >= 60 || now - s.fps_ms >= kFpsMs) {
    unsigned ms = now - s.fps_ms;
    s.fps = ms > 0 ? (float)s.frames / ((float)ms * 0.001f) : 0.0f;
    s.fps_ms = now;
    s.frames = 0;
  }
  Canvas* old = gxSetPage(page);
  CopyBand(page);
  char fps[32];
  snprintf(fps, sizeof fps, "%4.1f FPS", s.fps);
  int fps_y = WorldDashHeight(page->wid) + 6;
  // Nothing until the first measurement.
  if (s.fps > 0.0f) gxDebugText(10, fps_y > 70 ? fps_y : 70, fps, GX_WHITE);
  if (s.dump && s.fps > 0.0f) {
    int y = fps_y > 70 ? fps_y : 70;
    // The debug text does not go through Text, so its note is made by hand.
    s.page_notes.push_back(Note{10, y, 10, y, 10 + gxDebugTextWidth(fps), y + gxDebugTextHeight(), fps});
  }
  int focus = g_world->FocusCar();
  const CarMgrInfo* info = focus >= 0 ? CarMgrGetInfo(focus) : nullptr;
  if (info && info->car_msg) {
    CarStatus cs;
    memcpy(&cs, info->car_status, sizeof cs);
    int w = page->wid, h = page->hit;
    bool over = RaceIsOver();
    Gauges(page, info);
    if (!s.results && !over && PhysicsIsPaused() && !EscapeMenuIsOpen())
      Text(s.f9, s.lyellow, FONT_CENTER | FONT_VCENTER, w / 2, h / 2, Xlat("Dashboard:PausedBanner"));
    // The two banners share one place, and the cheat mark goes first. Both marks count as set
    // while they are negative.
    if (cs.cheat_mark < 0)
      Text(s.f19, s.lyellow, FONT_CENTER | FONT_VCENTER, w / 2, h / 2 - 40, Xlat("Dashboard:CheaterBanner"));
    else if (cs.wrong_way_mark < 0)
      Text(s.f19, s.lyellow, FONT_CENTER | FONT_VCENTER, w / 2, h / 2 - 40, Xlat("Dashboard:WrongWayBanner"));
    uint8_t flags = info->car_msg[105];
    // Bit 0x40 shows the banner and 0x80 chooses its wording; 0x80 alone shows nothing. It is kept
    // for the player's own car while the race is on.
    if (!s.results && !over && focus == g_world->PlayerCar() && (flags & 0x40))
      Text(s.f19, s.lyellow, FONT_CENTER | FONT_VCENTER, w / 2, h / 2 - 40,
           Xlat((flags & 0x80) ? "Dashboard:PleaseResetBanner" : "Dashboard:CarImpairedBanner"));
    if (s.show_award && s.award) gxStampDraw(s.award, (w - gxStampWidth(s.award)) / 2, h / 2 - 130, 0, nullptr);
    if (s.results) Results(page);
  }
  // Drawn last, so that it lies over the dashboard.
  if (RaceIsOver()) SplashLoadingDraw();
  gxSetPage(old);
}

void DashPerFrame() {}

// Lets other drawing code add its page texts to the dump; without a dump it does nothing.
void DashNoteText(Font* f, int flags, int x, int y, const char* text) {
  DashState& s = S();
  if (s.dump && f && text) s.page_notes.push_back(NoteFor(f, flags, x, y, text));
}

void DashWriteNotes() {
  DashState& s = S();
  if (!s.dump) return;
  std::string lines;
  char line[256];
  // Boxes are rounded outwards so that they still cover the scaled glyphs: at 0.8 a left edge of
  // 51 becomes 40 and a right edge of 101 becomes 81.
  auto add = [&](const Note& n, float k) {
    snprintf(line, sizeof line, "%d %d %d %d |%s\n", (int)((float)n.x1 * k), (int)((float)n.y1 * k),
             (int)((float)n.x2 * k + 0.999f), (int)((float)n.y2 * k + 0.999f), n.text.c_str());
    lines += line;
  };
  for (const Note& n : s.band_notes) add(n, s.band_scale);
  for (const Note& n : s.page_notes) add(n, 1.0f);
  // The page is drawn anew each frame, so its notes end here. The band's notes stay, because its
  // texts remain until they are restored or replaced.
  s.page_notes.clear();
  UIDumpHud(lines.c_str());
}
