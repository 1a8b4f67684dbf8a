// The high-score board.
#include "frontend/board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/raceflow_local.h"
#include "frontend/racesetup_panel.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {

// Shows a track's stored scores, either inside another screen through BoardControl or as a dialog
// of its own through BoardMenu. Both reduce the event to one the board knows, open the track's
// score file, select its block and table, and give it to a BoardTable, which reads the records
// afresh at each draw. This pointer holds the table built last, so that the clear button's
// callback can reach it. The file must stay open as long as a table may draw.
BoardTable* g_live_table = nullptr;

// The caller owns the palette and frees it with gxPaletteFree.
DualPalette* Ramp(gxColor from) {
  DualPalette* p = gxPaletteAlloc();
  gxPaletteGradient(p, from, GX_BLACK);
  return p;
}

// A race clock of a finite positive time; false otherwise.
bool ClockText(char* out, size_t n, float t) {
  // Written as a negated comparison so that NaN is refused along with zero and negative times.
  if (!(t > 0.0f) || !std::isfinite(t)) return false;
  snprintf(out, n, "%s", PhysicsFormatTime(t, true));
  return true;
}

// Prints a text and keeps it for the widget dump.
void Print(Font* f, DualPalette* pal, int flags, int x, int y, const char* text) {
  gxFontPrintN(f, pal, flags, x, y, text, (int)strlen(text));
  UINoteFontText(f, flags, x, y, text);
}

// The driver's name: at most 12 characters, clipped to its column.
void PrintDriver(Font* f, DualPalette* pal, int x, int ly, const char* driver_name) {
  Canvas* page = gx_page;
  int c1 = page->clip_x1, c2 = page->clip_y1, c3 = page->clip_x2, c4 = page->clip_y2;
  // The column, x + 130 to x + 216, is intersected with the clip already in force, so it can
  // narrow the drawing area but not widen it. The old clip is put back after printing.
  gxSetClip(page, std::max(c1, x + 130), std::max(c2, ly - 15), std::min(c3, x + 216), std::min(c4, ly + 15));
  char name[13];
  snprintf(name, sizeof name, "%.12s", driver_name);
  Print(f, pal, 8 | 1, x + 130, ly, name);
  gxSetClip(page, c1, c2, c3, c4);
}

// The callback receives only an int, so it finds the table through the live pointer and does
// nothing when there is none. The redraw makes the table show the cleared block.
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

// The text is anchored at the widget's right edge, x + w.
void BoardTitle::Draw(Canvas* page) {
  if (font_ && text_) Print(font_, pal_, 2 | 8, x + w, y, text_);
}

// ---- BoardTable -------------------------------------------------------------------

BoardTable::BoardTable(ScoreFile* file, int event_type)
    : font_(gxFontLoad("euro10.fnt")),
      heading_(Ramp(GX_YELLOW)),
      value_(Ramp(GX_WHITE)),
      highlight_(Ramp(GX_LIGHTGREEN)),
      file_(file),
      event_(event_type) {
  g_live_table = this;
}

BoardTable::~BoardTable() {
  if (font_) gxFontFree(font_);
  gxPaletteFree(heading_);
  gxPaletteFree(value_);
  gxPaletteFree(highlight_);
  // If a newer table has registered itself since, its pointer is left alone.
  if (g_live_table == this) g_live_table = nullptr;
}

// measure is the heading of the time or distance column. with_speed is false for braking runs,
// whose rows have no speed cell.
void BoardTable::Headings(int ty, const char* measure, bool with_speed) {
  static XlatString driver("High_Scores:Driver"), max("High_Scores:Max"), speed("High_Scores:Speed"),
      date("High_Scores:DateSet");
  Print(font_, heading_, 8 | 1, x + 130, ty, driver.Text());
  Print(font_, heading_, 8 | 1, x + 230, ty, measure);
  if (with_speed) {
    Print(font_, heading_, 8 | 4, x + 345, ty, max.Text());
    Print(font_, heading_, 8 | 4, x + 345, ty + 12, speed.Text());
  }
  Print(font_, heading_, 8 | 1, x + 435, ty, date.Text());
}

// Prints one record at height ly, which must be non-null and flagged live. with_race_time adds the
// race clock in the left column, or the DNF text when the record has no valid one. Other cells
// with invalid values stay blank, and a new best is highlighted only in its own cell.
void BoardTable::Line(int ly, const ScoreRecord* r, bool with_race_time) {
  if (!r) LogAssert(__LINE__, __FILE__, "rr");
  if (!(r->flags & SCORE_LIVE)) LogAssert(__LINE__, __FILE__, "rr->flags&RFLG_LIVE");
  static XlatString dnf("High_Scores:DNF");
  char text[64];
  if (with_race_time) {
    if (ClockText(text, sizeof text, r->race_time))
      Print(font_, (r->flags & SCORE_NEW_RACE) ? highlight_ : value_, 8 | 1, x + 30, ly, text);
    else
      Print(font_, value_, 8 | 1, x + 30, ly, dnf.Text());
  }
  PrintDriver(font_, value_, x, ly, r->driver_name);
  if (ClockText(text, sizeof text, r->time))
    Print(font_, (r->flags & SCORE_NEW_LAP) ? highlight_ : value_, 8 | 1, x + 230, ly, text);
  SpeedCell(ly, r, (r->flags & SCORE_NEW_SPEED) != 0);
  // The ranges are tested first, so LangFormatDate is not called for a record whose date was never
  // filled in or is damaged.
  if (r->day >= 1 && r->day <= 31 && r->month >= 1 && r->month <= 12 && r->year >= 1900 && r->year <= 9999 &&
      LangFormatDate(text, sizeof text, r->day, r->month, r->year))
    Print(font_, value_, 8 | 1, x + 435, ly, text);
}

void BoardTable::SpeedCell(int ly, const ScoreRecord* r, bool highlight) {
  // NaN fails the first comparison, so a bad speed leaves the cell blank. The limit of 1000
  // applies to the stored value, before conversion to the player's units.
  if (!(r->speed > 0.0f && std::isfinite(r->speed) && r->speed < 1000.0f)) return;
  char text[32];
  snprintf(text, sizeof text, "%5.2f", r->speed * units_info->speed.factor);
  LangFixDecimal(text);
  Print(font_, highlight ? highlight_ : value_, 8 | 1, x + 320, ly, text);
}

// A test event's best runs: driver, the run's time (or distance when
// braking), the speed a drag run reached, and the date.
void BoardTable::DrawRuns() {
  static XlatString time("PostRace:RunTime"), distance("PostRace:Distance"), runs("High_Scores:BestRuns");
  // Braking is measured by distance: it changes the column heading and drops the speed heading and
  // cells.
  bool braking = event_ == EV_TOZERO;
  Headings(y, braking ? distance.Text() : time.Text(), !braking);
  Print(font_, highlight_, 8 | 1, x + 5, y + 18, runs.Text());
  for (int n = 0; n < SCORE_SLOTS; ++n) {
    const ScoreRecord* r = ScoreFileRace(file_, n);
    // A skipped slot leaves a gap, because the row comes from the slot number: slot 3 is drawn at
    // y + 84 whether or not slots 0 to 2 are filled.
    if (!r || !(r->time > 0.0f) || !std::isfinite(r->time)) continue;
    int ly = y + 36 + 16 * n;
    // A run is kept in the record's time field, yet its highlight follows the new-race flag, not
    // the new-lap one.
    DualPalette* pal = (r->flags & SCORE_NEW_RACE) ? highlight_ : value_;
    PrintDriver(font_, value_, x, ly, r->driver_name);
    char text[64];
    PostRaceRunText(event_, r->time, text, sizeof text);
    Print(font_, pal, 8 | 1, x + 230, ly, text);
    if (!braking) SpeedCell(ly, r, false);
    if (r->day >= 1 && r->day <= 31 && r->month >= 1 && r->month <= 12 && r->year >= 1900 && r->year <= 9999 &&
        LangFormatDate(text, sizeof text, r->day, r->month, r->year))
      Print(font_, value_, 8 | 1, x + 435, ly, text);
  }
}

// Test events get the list of runs; a race gets three sections, for best lap, highest speed and
// best race times. file_ may be null for an unknown track and is passed on unchecked, so the score
// file lookups must accept null.
void BoardTable::Draw(Canvas* page) {
  if (!font_) return;
  if (event_ != EV_RACE) {
    DrawRuns();
    return;
  }
  static XlatString best_lap("High_Scores:BestLapTime"), highest("High_Scores:HighestSpeed"),
      races("High_Scores:BestRaceTimes");
  static XlatString lap("High_Scores:BestLap");
  Headings(y, lap.Text(), true);
  Print(font_, highlight_, 8 | 1, x + 5, y + 18, best_lap.Text());
  if (const ScoreRecord* r = ScoreFileBestLap(file_)) Line(y + 36, r, false);
  Print(font_, highlight_, 8 | 1, x + 5, y + 72, highest.Text());
  if (const ScoreRecord* r = ScoreFileMaxSpeed(file_)) Line(y + 90, r, false);
  Print(font_, highlight_, 8 | 1, x + 5, y + 126, races.Text());
  // Six rows 16 apart: the last starts at y + 224, within the 280 height both callers give the
  // widget.
  for (int n = 0; n < 6; ++n)
    if (const ScoreRecord* r = ScoreFileRace(file_, n)) Line(y + 144 + 16 * n, r, true);
}

// ---- BoardControl -----------------------------------------------------------------

BoardControl::BoardControl(int track, ScoreFile* file, int event_type)
    : table_(new BoardTable(file, event_type)), file_(file), track_(track) {}

// The control owns the table and the file. The table goes first, so none is left pointing at a
// closed file.
BoardControl::~BoardControl() {
  delete table_;
  ScoreFileClose(file_);
}

void BoardControl::Attach() {
  // AddItems gets no count; the empty UIItem ends the list.
  UIItem items[] = {UIItem(ITEM_CONTROL, 0, 40, 130, 560, 280, {}, 0, UIData((void*)table_)), UIItem()};
  AddItems(items);
}

namespace {

// An event the board shows runs of, else the race.
int BoardEvent(int event_type) {
  // Anything else falls back to the race, which also selects the race layout in Draw.
  return event_type == EV_ZEROTO60 || event_type == EV_QUARTERMILE || event_type == EV_TOZERO ? event_type : EV_RACE;
}

// The track's score file with the block and table of the race or event
// selected; null for an unknown track (an empty board).
ScoreFile* OpenBoardFile(const char* track, int realism, int race_type, bool reversed, int event, int* number) {
  // A null track name counts as unknown. The number goes back to the caller, which needs it for
  // the track title.
  int n = track ? FindTrackNumber(track) : INVALID_TRACK_NUMBER;
  ScoreFile* f = n == INVALID_TRACK_NUMBER ? nullptr : ScoreFileOpen(GetTrackName(n));
  ScoreFileSelect(f, realism, RecordTableOf(race_type, event), reversed);
  *number = n;
  return f;
}

}  // namespace

// The returned control takes over the file and closes it in its destructor, so the caller only
// deletes the control.
BoardControl* BoardCreatePanel(const char* track, int realism, int race_type, bool reversed, int event_type) {
  int event = BoardEvent(event_type), n;
  ScoreFile* f = OpenBoardFile(track, realism, race_type, reversed, event, &n);
  return new BoardControl(n, f, event);
}

void BoardMenu(const char* track, int realism, int race_type, bool reversed, int event_type) {
  int event = BoardEvent(event_type), n;
  ScoreFile* f = OpenBoardFile(track, realism, race_type, reversed, event, &n);
  // Out-of-range values are named as entry 0, so that the name lookups for the title stay in
  // range: race type 8 or -1 is titled as type 0.
  int rt = race_type >= 0 && race_type < 8 ? race_type : 0;
  int re = realism >= 0 && realism < 3 ? realism : 0;
  char kind[96];
  if (event != EV_RACE)
    RaceSetupEventLabel(event, kind, sizeof kind);
  else
    snprintf(kind, sizeof kind, "%s", GetRaceTypeName(rt));
  char title[160];
  snprintf(title, sizeof title, "%s: %s", kind, GetRealismName(re));
  BoardTitle* bt = new BoardTitle(title);
  // Building the table also makes it the live one, which the clear button in this dialog relies
  // on.
  BoardTable* table = new BoardTable(f, event);
  static XlatString clear("High_Scores:Clear");
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 250, 28, 360, 18, {}, 0, UIData((void*)bt)),  // the font's whole height
      UIItem(ITEM_CONTROL, 0, 40, 130, 560, 280, {}, 0, UIData((void*)table)),
      UIItem(ITEM_BUTTON, 0, 485, 421, 0, 0, clear.Text(), 0, UIData(ClearBoard), 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, "BACK", 0, {}, 6),
      UIItem(),
  };
  UIDialog d{
      n == INVALID_TRACK_NUMBER ? "" : GetTrackTitle(n), "main_t.stp", UI_RESULT_BACK, items, nullptr, "high_scores"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  // Closed only once the dialog has ended, since its table draws from the file. Deleting the table
  // afterwards is fine because its destructor does not touch the file.
  ScoreFileClose(f);
  delete bt;
  delete table;
}
