// The high-score board.
#include "frontend/board.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {

BoardTable* g_live_table = nullptr;

DualPalette* Ramp(gxColor from) {
  DualPalette* p = gxPaletteAlloc();
  gxPaletteGradient(p, from, GX_BLACK);
  return p;
}

// A race clock of a finite positive time; false otherwise.
bool ClockText(char* out, size_t n, float t) {
  if (!(t > 0.0f) || !std::isfinite(t)) return false;
  snprintf(out, n, "%s", PhysicsFormatTime(t, true));
  return true;
}

bool ClearBoard(int) {
  if (BoardTable* t = BoardTableLive()) {
    ScoreFileClearBlock(t->File());
    t->Redraw();
  }
  return false;
}

}  // namespace

BoardTable* BoardTableLive() { return g_live_table; }

// ---- BoardTitle -------------------------------------------------------------------

BoardTitle::BoardTitle(const char* text) : text_(text), font_(gxFontLoad("euro12.fnt")) {
  pal_ = gxPaletteAlloc();
  gxPaletteGradient(pal_, GX_LIGHTGREEN, GX_BLACK);
}

BoardTitle::~BoardTitle() {
  if (font_) gxFontFree(font_);
  gxPaletteFree(pal_);
}

void BoardTitle::Draw(Canvas* page) {
  if (font_ && text_) gxFontPrintN(font_, pal_, 2 | 8, x + w, y, text_, (int)strlen(text_));
}

// ---- BoardTable -------------------------------------------------------------------

BoardTable::BoardTable(ScoreFile* file)
    : font_(gxFontLoad("euro10.fnt")), heading_(Ramp(GX_YELLOW)), value_(Ramp(GX_WHITE)),
      highlight_(Ramp(GX_LIGHTGREEN)), file_(file) {
  g_live_table = this;
}

BoardTable::~BoardTable() {
  if (font_) gxFontFree(font_);
  gxPaletteFree(heading_);
  gxPaletteFree(value_);
  gxPaletteFree(highlight_);
  if (g_live_table == this) g_live_table = nullptr;
}

void BoardTable::Headings(int ty) {
  static XlatString driver("High_Scores:Driver"), lap("High_Scores:BestLap"), max("High_Scores:Max"),
      speed("High_Scores:Speed"), date("High_Scores:DateSet");
  gxFontPrintf(font_, heading_, 8 | 1, x + 130, ty, "%s", driver.Text());
  gxFontPrintf(font_, heading_, 8 | 1, x + 230, ty, "%s", lap.Text());
  gxFontPrintf(font_, heading_, 8 | 4, x + 345, ty, "%s", max.Text());
  gxFontPrintf(font_, heading_, 8 | 4, x + 345, ty + 12, "%s", speed.Text());
  gxFontPrintf(font_, heading_, 8 | 1, x + 435, ty, "%s", date.Text());
}

void BoardTable::Line(int ly, const ScoreRecord* r, bool with_race_time) {
  if (!r) LogAssert(__LINE__, __FILE__, "rr");
  if (!(r->flags & SCORE_LIVE)) LogAssert(__LINE__, __FILE__, "rr->flags&RFLG_LIVE");
  static XlatString dnf("High_Scores:DNF");
  char text[64];
  if (with_race_time) {
    if (ClockText(text, sizeof text, r->race_time))
      gxFontPrintf(font_, (r->flags & SCORE_NEW_RACE) ? highlight_ : value_, 8 | 1, x + 30, ly, "%s", text);
    else
      gxFontPrintf(font_, value_, 8 | 1, x + 30, ly, "%s", dnf.Text());
  }
  // The driver's name: at most 12 characters, clipped to its column.
  Canvas* page = gx_page;
  int c1 = page->clip_x1, c2 = page->clip_y1, c3 = page->clip_x2, c4 = page->clip_y2;
  auto lo = [](int a, int b) { return a > b ? a : b; };
  auto hi = [](int a, int b) { return a < b ? a : b; };
  gxSetClip(page, lo(c1, x + 130), lo(c2, ly - 15), hi(c3, x + 216), hi(c4, ly + 15));
  gxFontPrintN(font_, value_, 8 | 1, x + 130, ly, r->driver_name, (int)strnlen(r->driver_name, 12));
  gxSetClip(page, c1, c2, c3, c4);
  if (ClockText(text, sizeof text, r->time))
    gxFontPrintf(font_, (r->flags & SCORE_NEW_LAP) ? highlight_ : value_, 8 | 1, x + 230, ly, "%s", text);
  if (r->speed > 0.0f && std::isfinite(r->speed) && r->speed < 1000.0f) {
    snprintf(text, sizeof text, "%5.2f", r->speed * units_info->speed.factor);
    LangFixDecimal(text);
    gxFontPrintf(font_, (r->flags & SCORE_NEW_SPEED) ? highlight_ : value_, 8 | 1, x + 320, ly, "%s", text);
  }
  if (r->day >= 1 && r->day <= 31 && r->month >= 1 && r->month <= 12 && r->year >= 1900 && r->year <= 9999 &&
      LangFormatDate(text, sizeof text, r->day, r->month, r->year))
    gxFontPrintf(font_, value_, 8 | 1, x + 435, ly, "%s", text);
}

void BoardTable::Draw(Canvas* page) {
  if (!font_) return;
  static XlatString best_lap("High_Scores:BestLapTime"), highest("High_Scores:HighestSpeed"),
      races("High_Scores:BestRaceTimes");
  Headings(y);
  gxFontPrintf(font_, highlight_, 8 | 1, x + 5, y + 18, "%s", best_lap.Text());
  if (const ScoreRecord* r = ScoreFileBestLap(file_)) Line(y + 36, r, false);
  gxFontPrintf(font_, highlight_, 8 | 1, x + 5, y + 72, "%s", highest.Text());
  if (const ScoreRecord* r = ScoreFileMaxSpeed(file_)) Line(y + 90, r, false);
  gxFontPrintf(font_, highlight_, 8 | 1, x + 5, y + 126, "%s", races.Text());
  for (int n = 0; n < 6; ++n)
    if (const ScoreRecord* r = ScoreFileRace(file_, n)) Line(y + 144 + 16 * n, r, true);
}

// ---- BoardControl -----------------------------------------------------------------

BoardControl::BoardControl(int track, ScoreFile* file) : table_(new BoardTable(file)), file_(file), track_(track) {}

BoardControl::~BoardControl() {
  delete table_;
  ScoreFileClose(file_);
}

void BoardControl::Attach() {
  UIItem items[] = {UIItem(ITEM_CONTROL, 0, 40, 130, 560, 280, {}, 0, UIData((void*)table_)), UIItem()};
  AddItems(items);
}

BoardControl* BoardCreatePanel(const char* track, int realism, int race_type, bool reversed) {
  int n = track ? FindTrackNumber(track) : INVALID_TRACK_NUMBER;
  // An unknown track shows an empty board.
  ScoreFile* f = n == INVALID_TRACK_NUMBER ? nullptr : ScoreFileOpen(GetTrackName(n));
  ScoreFileSelect(f, realism, race_type, reversed);
  return new BoardControl(n, f);
}

void BoardMenu(const char* track, int realism, int race_type, bool reversed) {
  int n = track ? FindTrackNumber(track) : INVALID_TRACK_NUMBER;
  ScoreFile* f = n == INVALID_TRACK_NUMBER ? nullptr : ScoreFileOpen(GetTrackName(n));
  ScoreFileSelect(f, realism, race_type, reversed);
  int rt = race_type >= 0 && race_type < 8 ? race_type : 0;
  int re = realism >= 0 && realism < 3 ? realism : 0;
  char title[160];
  snprintf(title, sizeof title, "%s: %s", GetRaceTypeName(rt), GetRealismName(re));
  BoardTitle* bt = new BoardTitle(title);
  BoardTable* table = new BoardTable(f);
  static XlatString clear("High_Scores:Clear");
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 250, 28, 360, 16, {}, 0, UIData((void*)bt)),
      UIItem(ITEM_CONTROL, 0, 40, 130, 560, 280, {}, 0, UIData((void*)table)),
      UIItem(ITEM_BUTTON, 0, 485, 421, 0, 0, clear.Text(), 0, UIData(ClearBoard), 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, "BACK", 0, {}, 6),
      UIItem(),
  };
  UIDialog d{n == INVALID_TRACK_NUMBER ? "" : GetTrackTitle(n), "main_t.stp", UI_RESULT_BACK, items, nullptr,
             "high_scores"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  ScoreFileClose(f);
  delete bt;
  delete table;
}
