// The post-race screen: standings and the lap breakdown of one car.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/board.h"
#include "frontend/frontend_services.h"
#include "frontend/raceflow.h"
#include "frontend/raceflow_local.h"
#include "frontend/racesetup_panel.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/imports.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {

// Runs the post-race dialog: a standings table of the cars beside a page of laps or runs for one
// chosen car. Both controls read their results through the functions in g_post, which
// PostRaceSetSource must install before the screen runs; PostRaceRecordsSource offers a set that
// answers from the race records. The number of laps is found by probing the source. Races and test
// events share the same rows, and the event type picks headings, formats and columns. The buttons
// of the lap control reach it through g_laps, so they act on one instance at a time.
constexpr int kLapsPerPage = 10;

struct PostRaceState {
  PostRaceSource source{};
  bool installed = false;
};
PostRaceState g_post;

// Tested on each use, so a screen run without its source stops with a message and not at a null
// function pointer.
const PostRaceSource& Source() {
  if (!g_post.installed) LogPanic("Post-race screen used without its records (PostRaceSetSource)");
  return g_post.source;
}

// Keeps a ghost car out of the table and out of the car buttons. Only the last slot is looked at,
// so the ghost has to be the last car: four cars with a ghost in slot 3 give 3.
int ShownCars(const WorldData* w) {
  int n = w->num_cars();
  if (n > 0 && w->car(n - 1).type == GHOST_CAR) --n;
  return n;
}

}  // namespace

// The columns start where the table's layout puts them, or further right
// when the widest text of the column before (a heading, a 12-character
// name, a time, a speed) would reach them.
void PostRaceStandingsColumns(int style, int col[4]) {
  static XlatString driver("High_Scores:Driver"), time("High_Scores:RaceTime"), lap("High_Scores:BestLap"),
      speed("High_Scores:MaxSpeed"), dnf("High_Scores:DNF");
  static const int kLayout[4] = {11, 96, 172, 248};
  constexpr int kGap = 4;  // besides the half letter the extent keeps on the right
  auto width = [style](const char* text) {
    int l, t, r, b;
    UITextExtent(style, text, 0, 0, &l, &t, &r, &b);
    return r - l;
  };
  char widest_time[16];
  snprintf(widest_time, sizeof widest_time, "%s", PhysicsFormatTime(3600.0f, true));
  // The twelve Ms stand for the widest name, matching the cut to 12 characters in Standings::Draw.
  // A time column must also hold its heading and, for the race time, the DNF text.
  int wid[4] = {std::max(width(driver.Text()), width("MMMMMMMMMMMM")),
                std::max({width(time.Text()), width(widest_time), width(dnf.Text())}),
                std::max(width(lap.Text()), width(widest_time)), std::max(width(speed.Text()), width("999.9"))};
  col[0] = kLayout[0];
  // Each column builds on the final place of the one before, so a shift carries on to the right.
  // With names 90 wide, column 1 moves from 96 to 11 + 90 + 4 = 105, and column 2 stays at 172
  // until the times are wider than 63.
  for (int k = 1; k < 4; ++k) col[k] = std::max(kLayout[k], col[k - 1] + wid[k - 1] + kGap);
}

// Keeps the wide spacing while the rows fit, else moves the heading up and shrinks the step. At a
// height of 310, ten rows end at 150 + 160 = 310 and still fit; eleven would get 210 / 11 = 19,
// held to 16; sixteen get 13.
PostRaceStandingsRows PostRaceStandingsLayout(int rows, int h) {
  constexpr int kHeading = 120, kFirst = 150, kStep = 16;
  if (kFirst + kStep * rows <= h) return {kHeading, kFirst, kStep};
  // Under the track's title (at 60) and its line.
  constexpr int kCloseHeading = 80, kCloseFirst = 98, kMinStep = 12;
  // A height below 150 gets here even with no rows, hence the guard against dividing by zero.
  int step = rows > 0 ? (h - kCloseFirst - 2) / rows : kStep;
  if (step > kStep) step = kStep;
  // The minimum wins over the height: 18 rows at 310 would get 11 and are given 12.
  if (step < kMinStep) step = kMinStep;
  return {kCloseHeading, kCloseFirst, step};
}

// For EV_TOZERO the value is a distance, converted to the current units or shown in m when
// units_info is null; for other events it is a time. LangFixDecimal works on the finished text, so
// it comes after the formatting.
void PostRaceRunText(int event_type, float value, char* out, int size) {
  if (event_type == EV_TOZERO) {
    float k = units_info ? units_info->distance.factor : 1.0f;
    snprintf(out, (size_t)size, "%1.1f %s", value * k, units_info ? units_info->distance.name : "m");
    LangFixDecimal(out);
    return;
  }
  snprintf(out, (size_t)size, "%s", PhysicsFormatTime(value, true));
}

namespace {

// The runs of a car at the test track: how many, the best (smallest) and
// the highest speed among them.
struct Runs {
  int count = 0;
  float best = 0, top_speed = 0;
  int best_flags = 0, speed_flags = 0;
};
// Folds a car's runs into one table row. A best of 0 means none so far, so the first run is taken
// as it is: 5.2, 4.9 and 5.0 give 4.9. Laps count from 1, and a missing row ends the loop while
// count stays as probed.
Runs CarRuns(const PostRaceSource& s, int car) {
  Runs r;
  r.count = PostRaceCountLaps(car);
  for (int lap = 1; lap <= r.count; ++lap) {
    PostRaceLap l{};
    if (!s.LapRow(car, lap, &l)) break;
    if (r.best <= 0 || l.time < r.best) r.best = l.time;
    if (l.top_speed > r.top_speed) r.top_speed = l.top_speed;
    // Collected over the runs read, so a mark on one of them is enough to highlight the cell.
    r.best_flags |= l.flags & 2;
    r.speed_flags |= l.flags & 4;
  }
  return r;
}

// Holds no results: each Draw asks the source and the finishing order again. The world is borrowed
// and must outlive the control, and the two styles are ids that PostRaceScreen registers and
// frees.
class Standings : public Control {
 public:
  Standings(const WorldData* w, int plain, int bright) : w_(w), plain_(plain), bright_(bright) {}
  void Draw(Canvas* page) override {
    static XlatString product("ProductName:ZorvoRacing"), driver("High_Scores:Driver"), time("High_Scores:RaceTime"),
        lap("High_Scores:BestLap"), speed("High_Scores:MaxSpeed"), dnf("High_Scores:DNF");
    const PostRaceSource& s = Source();
    int cx = x + w / 2;
    UIDrawText(plain_, cx, y + 20, product.Text(), UI_MODE_PLAIN);
    PostRaceRow first{};
    char text[64];
    // The date is taken from car 0's row; without that row, or when the date cannot be formatted,
    // the line is left out.
    if (s.RaceRow(0, &first) && LangFormatDate(text, sizeof text, first.day, first.month, first.year))
      UIDrawText(plain_, cx, y + 36, text, UI_MODE_PLAIN);
    int track = FindTrackNumber(w_->trackname);
    UIDrawText(plain_, cx, y + 60, track >= 0 ? GetTrackTitle(track) : "", UI_MODE_PLAIN);
    static XlatString runs("PostRace:Runs"), best_run("PostRace:BestRun");
    int col[4];
    PostRaceStandingsColumns(plain_, col);
    Deity* d = DeityCurrent();
    int cars[MAX_CARS], rows = 0;
    for (int i = 0; i < ShownCars(w_) && rows < MAX_CARS; ++i) {
      // With a Deity, row i is the car at position i, else the cars stand in index order. Cars out
      // of range or without a row are skipped, so the table can be shorter than ShownCars.
      int car = d ? d->GetCarAtPosition(i) : i;
      PostRaceRow r{};
      if (car >= 0 && car < w_->num_cars() && s.RaceRow(car, &r)) cars[rows++] = car;
    }
    // The cars are collected first because heading and step depend on how many rows there will be.
    PostRaceStandingsRows at = PostRaceStandingsLayout(rows, h);
    int event = w_->game_opts.event_type;
    bool test = event != EV_RACE;
    UIDrawText(plain_, x + col[0], y + at.heading_y, driver.Text(), UI_MODE_PLAIN);
    UIDrawText(plain_, x + col[1], y + at.heading_y, test ? runs.Text() : time.Text(), UI_MODE_PLAIN);
    UIDrawText(plain_, x + col[2], y + at.heading_y, test ? best_run.Text() : lap.Text(), UI_MODE_PLAIN);
    if (event != EV_TOZERO) UIDrawText(plain_, x + col[3], y + at.heading_y, speed.Text(), UI_MODE_PLAIN);
    for (int row = 0; row < rows; ++row) {
      int car = cars[row];
      PostRaceRow r{};
      s.RaceRow(car, &r);
      int ry = y + at.first_y + at.step * row;
      if (!r.driver[0]) snprintf(r.driver, sizeof r.driver, "%.12s", w_->car(car).driver_name);
      // Cuts the name to the width PostRaceStandingsColumns allows for; the driver array needs at
      // least 13 characters for this.
      r.driver[12] = 0;
      UIDrawText(w_->car(car).type == PLAYER_CAR ? bright_ : plain_, x + col[0], ry, r.driver, UI_MODE_PLAIN);
      if (test) {
        // A test event has runs, not a race: their count, the best and
        // the highest speed of an acceleration run.
        Runs runs_done = CarRuns(s, car);
        snprintf(text, sizeof text, "%d", runs_done.count);
        UIDrawText(plain_, x + col[1], ry, text, UI_MODE_PLAIN);
        if (runs_done.best > 0.0f) {
          PostRaceRunText(event, runs_done.best, text, sizeof text);
          UIDrawText(plain_, x + col[2], ry, text, runs_done.best_flags ? UI_MODE_ON : UI_MODE_PLAIN);
        }
        if (event != EV_TOZERO && runs_done.top_speed > 0.0f) {
          snprintf(text, sizeof text, "%5.1f", runs_done.top_speed * units_info->speed.factor);
          LangFixDecimal(text);
          UIDrawText(plain_, x + col[3], ry, text, runs_done.speed_flags ? UI_MODE_ON : UI_MODE_PLAIN);
        }
        continue;
      }
      // A race time of 0 counts as not finished and shows DNF, while a best lap or top speed of 0
      // leaves its cell empty. Flag bits 8, 2 and 4 highlight race time, best lap and top speed.
      UIDrawText(plain_, x + col[1], ry, r.race_time > 0.0f ? PhysicsFormatTime(r.race_time, true) : dnf.Text(),
                 (r.flags & 8) ? UI_MODE_ON : UI_MODE_PLAIN);
      if (r.best_lap > 0.0f)
        UIDrawText(plain_, x + col[2], ry, PhysicsFormatTime(r.best_lap, true),
                   (r.flags & 2) ? UI_MODE_ON : UI_MODE_PLAIN);
      if (r.top_speed > 0.0f) {
        snprintf(text, sizeof text, "%5.1f", r.top_speed * units_info->speed.factor);
        LangFixDecimal(text);
        UIDrawText(plain_, x + col[3], ry, text, (r.flags & 4) ? UI_MODE_ON : UI_MODE_PLAIN);
      }
    }
  }

 private:
  const WorldData* w_;
  int plain_, bright_;
};

class LapBreakdown;
// The control that the static button callbacks act on. The constructor sets it, and the destructor
// clears it only if it still points to that object.
LapBreakdown* g_laps = nullptr;

// A text in a font of the control's own, kept for the widget dump too.
void Print(Font* f, DualPalette* pal, int flags, int x, int y, const char* text) {
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  gxFontPrintf(f, pal, flags, x, y, "%s", text);
  UINoteFontText(f, flags, x, y, text);
}

// Shows the laps of car_, ten to a page. Choose and Page keep car, lap count, page and page count
// in step, and Draw only reads them. The object outlives a single run of the dialog, so it can be
// opened more than once.
class LapBreakdown : public Control {
 public:
  LapBreakdown(const WorldData* w) : w_(w), cars_(ShownCars(w)) {
    // Starts on the first player car, or on car 0 if there is none.
    for (int i = 0; i < w->num_cars(); ++i)
      if (w->car(i).type == PLAYER_CAR) {
        car_ = i;
        break;
      }
    // Without this font Draw shows nothing; without the bigger one only the driver's name is left
    // out.
    font_ = gxFontLoad("ruby9.fnt");
    big_ = gxFontLoad("euro12.fnt");
    // White for plain text, yellow for headings, green for marked times and speeds.
    for (int i = 0; i < 3; ++i) pal_[i] = gxPaletteAlloc();
    gxPaletteGradient(pal_[0], GX_WHITE, GX_BLACK);
    gxPaletteGradient(pal_[1], GX_YELLOW, GX_BLACK);
    gxPaletteGradient(pal_[2], GX_LIGHTGREEN, GX_BLACK);
    g_laps = this;
  }
  ~LapBreakdown() override {
    if (font_) gxFontFree(font_);
    if (big_) gxFontFree(big_);
    for (DualPalette* p : pal_) gxPaletteFree(p);
    if (g_laps == this) g_laps = nullptr;
  }
  void Attach() override {
    // The two page buttons stand between a pair of group items that share group_, so they can be
    // hidden together when the laps fit on one page.
    UIItem items[] = {
        UIItem(ITEM_STAMP_BUTTON, 10, x + 10, y, 0, 0, "lscroll.stp", 0, UIData(PrevCar)),
        UIItem(ITEM_STAMP_BUTTON, 11, x + 35, y, 0, 0, "rscroll.stp", 0, UIData(NextCar)),
        UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&group_)),
        UIItem(ITEM_STAMP_BUTTON, 12, x + 10, y + h - 20, 0, 0, "lscroll.stp", 0, UIData(PrevPage)),
        UIItem(ITEM_STAMP_BUTTON, 13, x + 150, y + h - 20, 0, 0, "rscroll.stp", 0, UIData(NextPage)),
        UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&group_)),
        UIItem(),
    };
    AddItems(items);
  }
  // The first opening chooses the player's car; after the replay the same
  // car and page come back.
  void Open() override {
    if (!chosen_) Choose(car_);
    chosen_ = true;
    // A later opening does not go through Choose, so the page buttons have to be hidden again for
    // the new window.
    if (laps_ <= kLapsPerPage) UIWindowHideGroup(Window(), (uint32_t)group_);
  }
  void Choose(int car) {
    if (cars_ <= 0) return;
    // Wraps both ways. % keeps the sign in C++, so with 4 cars -1 becomes -1 + 4 = 3, and the left
    // button leads from car 0 to the last one.
    car_ = (car % cars_ + cars_) % cars_;
    laps_ = PostRaceCountLaps(car_);
    // The new car may have fewer laps than the page shown would need, so paging starts over.
    page_ = 0;
    // Page takes a remainder by this count, so it must be at least 1.
    pages_ = PostRacePages(laps_);
    if (laps_ <= kLapsPerPage)
      UIWindowHideGroup(Window(), (uint32_t)(group_));
    else
      UIWindowShowGroup(Window(), (uint32_t)(group_));
    Redraw();
  }
  void Page(int step) {
    // Wraps like Choose: with 3 pages, a step forward from page 2 gives 0.
    page_ = ((page_ + step) % pages_ + pages_) % pages_;
    Redraw();
  }
  void Draw(Canvas* page) override {
    if (!font_ || cars_ <= 0) return;
    static XlatString lap_time("PostRace:LapTime"), run_time("PostRace:RunTime"), distance("PostRace:Distance");
    int event = w_->game_opts.event_type;
    if (big_)
      gxFontPrintN(big_, pal_[0], 8 | 1, x + 65, y - 7 + 7, w_->car(car_).driver_name,
                   (int)strnlen(w_->car(car_).driver_name, 12));
    const char* heading = event == EV_RACE ? lap_time.Text() : (event == EV_TOZERO ? distance.Text() : run_time.Text());
    Print(font_, pal_[1], 8 | 1, x + 30, y + 21, heading);
    // A braking run's speed is the one it was measured from: not shown.
    bool speeds = event != EV_TOZERO;
    if (speeds) Print(font_, pal_[1], 8 | 1, x + 165, y + 21, "Speed");
    const PostRaceSource& s = Source();
    // Laps count from 1, pages from 0. With 23 laps, page 2 spans 21 to 30, and the loop's second
    // test ends it at 23.
    int first = page_ * kLapsPerPage + 1, last = page_ * kLapsPerPage + (laps_ < kLapsPerPage ? laps_ : kLapsPerPage);
    // The rows start a gap below the headings' line.
    int top = y + 21 + gxFontHeight(font_) + 4;
    char text[48];
    for (int lap = first, row = 0; lap <= last && lap <= laps_; ++lap, ++row) {
      PostRaceLap l{};
      if (!s.LapRow(car_, lap, &l)) break;
      int ry = top + 20 * row;
      snprintf(text, sizeof text, "%d", lap);
      Print(font_, pal_[0], 8 | 2, x + 23, ry, text);
      if (event == EV_RACE)
        snprintf(text, sizeof text, "%s", PhysicsFormatTime(l.time, true));
      else
        PostRaceRunText(event, l.time, text, sizeof text);
      Print(font_, (l.flags & 2) ? pal_[2] : pal_[0], 8 | 1, x + 40, ry, text);
      if (speeds) {
        // Adding 0.5 before the cut rounds to whole units, so 123.6 shows as 124; the standings
        // keep one decimal.
        snprintf(text, sizeof text, "%d", (int)(l.top_speed * units_info->speed.factor + 0.5f));
        Print(font_, (l.flags & 4) ? pal_[2] : pal_[0], 8 | 1, x + 150, ry, text);
      }
    }
  }
  int Car() const { return car_; }
  int PageIndex() const { return page_; }

 private:
  // The comma expression calls Choose and then yields false, so the result is false with or
  // without a control. An index of -1 is fine, as Choose wraps it.
  static bool PrevCar(int) { return g_laps && (g_laps->Choose(g_laps->car_ - 1), false); }
  static bool NextCar(int) { return g_laps && (g_laps->Choose(g_laps->car_ + 1), false); }
  static bool PrevPage(int) { return g_laps && (g_laps->Page(-1), false); }
  static bool NextPage(int) { return g_laps && (g_laps->Page(1), false); }

  const WorldData* w_;
  int car_ = 0, cars_, laps_ = 0, page_ = 0, pages_ = 1, group_ = 0;
  bool chosen_ = false;
  Font* font_ = nullptr;
  Font* big_ = nullptr;
  DualPalette* pal_[3] = {};
};

}  // namespace

// Checks the three entries, then keeps a copy of the struct. PostRaceCountLaps needs this call
// first too, since it goes through Source.
void PostRaceSetSource(const PostRaceSource& s) {
  ImportCheck("PostRaceSource", {IMPORT_ENTRY(s, RaceRow), IMPORT_ENTRY(s, LapRow), IMPORT_ENTRY(s, HasStage1)});
  g_post.source = s;
  g_post.installed = true;
}

namespace {

// Returns false and leaves out untouched when the car has no race record.
bool RecordsRaceRow(int car, PostRaceRow* out) {
  const RaceRecord* r = RecordGetRace(car);
  if (!r) return false;
  *out = PostRaceRow{};
  // Copies as many bytes as the destination holds, so the record's name array must be at least
  // that long. The last byte is then set to 0, as the name may fill the array.
  memcpy(out->driver, r->driver_name, sizeof out->driver);
  out->driver[sizeof out->driver - 1] = 0;
  out->race_time = RecordGetRaceTime(car);
  // The record's own time is the best lap; the total comes from RecordGetRaceTime.
  out->best_lap = r->time;
  out->top_speed = r->speed;
  // Other flag bits are masked off, so the screen sees the marks alone.
  out->flags = r->flags & REC_MARKS;
  out->day = r->day;
  out->month = r->month;
  out->year = r->year;
  return true;
}

bool RecordsLapRow(int car, int lap, PostRaceLap* out) {
  const RaceRecord* r = RecordGetLap(car, lap);
  if (!r) return false;
  *out = PostRaceLap{r->time, r->speed, r->flags & REC_MARKS};
  return true;
}

bool RecordsHasStage1(int car, int lap) { return RecordGetStage(car, lap, 1) != nullptr; }

}  // namespace

// The static object keeps the returned pointer valid after the call.
const PostRaceSource* PostRaceRecordsSource() {
  static const PostRaceSource records{RecordsRaceRow, RecordsLapRow, RecordsHasStage1};
  return &records;
}

// Probes laps 1, 2, 3 and so on until one has no stage 1, up to MAX_RACE_LAPS. Laps after a gap
// are not counted: records for 1, 2 and 4 give 2.
int PostRaceCountLaps(int car) {
  int n = 0;
  while (n < MAX_RACE_LAPS && Source().HasStage1(car, n + 1)) ++n;
  return n;
}

// Builds the styles and controls once, runs the dialog until it is left, then releases them. The
// world is used throughout, also by the replay and the board menu, so it must stay valid for the
// whole call.
void PostRaceScreen(WorldData* w) {
  ASSERT(w);
  // Stays loaded across replays; the matching unload comes after the last run of the dialog.
  ResourceSetLoad("postrace.res");
  UIStyleDef plain{"cour14.fnt",
                   UI_STYLE_TOP | UI_STYLE_CENTRE,
                   GX_WHITE,
                   GX_YELLOW,
                   GX_BLACK,
                   0,
                   0,
                   GX_LIGHTGREEN,
                   GX_LIGHTGREEN,
                   GX_BLACK,
                   0,
                   0,
                   nullptr};
  // Both styles end up with the same flags, so bright differs from plain in text0 alone.
  UIStyleDef bright = plain;
  bright.text0 = GX_YELLOW;
  bright.flags = UI_STYLE_TOP;
  plain.flags = UI_STYLE_TOP;
  int s_plain = UIStyle(plain), s_bright = UIStyle(bright);
  Standings standings(w, s_plain, s_bright);
  LapBreakdown* laps = new LapBreakdown(w);
  int track = FindTrackNumber(w->trackname);
  // Values out of range fall back to 0, so the name lookups get a valid index.
  int rt = w->game_opts.race_type >= 0 && w->game_opts.race_type < RT_COUNT ? w->game_opts.race_type : 0;
  int re = w->game_opts.realism >= 0 && w->game_opts.realism < RE_COUNT ? w->game_opts.realism : 0;
  char title[200], kind[64];
  // A test event is titled by its own label, a race by its race type. An event number outside the
  // known range is titled like a race.
  if (w->game_opts.event_type != EV_RACE && w->game_opts.event_type > 0 && w->game_opts.event_type < EV_COUNT)
    RaceSetupEventLabel(w->game_opts.event_type, kind, sizeof kind);
  else
    snprintf(kind, sizeof kind, "%s", GetRaceTypeName(rt));
  snprintf(title, sizeof title, "%s : %s: %s", kind, track >= 0 ? GetTrackTitle(track) : "", GetRealismName(re));
  BoardTitle* bt = new BoardTitle(title);
  static XlatString heading("Titles:RaceResults"), back("UI:Back"), replay("PostRace:ReplayButton");
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 240, 22, 380, 18, {}, 0, UIData((void*)bt)),  // the font's whole height
      UIItem(ITEM_CONTROL, 0, 19, 84, 322, 310, {}, 0, UIData((void*)&standings)),
      UIItem(ITEM_CONTROL, 0, 390, 126, 204, 264, {}, 0, UIData((void*)laps)),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(ITEM_BUTTON, 0, 485, 421, 0, 0, replay.Text(), 0, {}, 2),
      UIItem(),
  };
  UIDialog d{heading.Text(), "postrace.stp", UI_RESULT_BACK, items, nullptr, "results"};
  // The same dialog and controls serve each round, which is how the lap control keeps its car and
  // page. Result 0, the replay button's id, and result 1 come back here; other results leave the
  // screen.
  for (;;) {
    int r = UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
    if (r == 0) {
      FrontGetServices().ReplayPlayer(w);
      continue;
    }
    if (r == 1) {
      BoardMenu(w->trackname, w->game_opts.realism, w->game_opts.race_type, w->game_opts.is_reversed != 0,
                w->game_opts.event_type);
      continue;
    }
    break;
  }
  RaceSetupGetServices().SplashLoading();
  ResourceSetUnload("postrace.res");
  // Released only after the loop, since items holds bare pointers to these controls. standings is
  // a local object and is not deleted.
  delete bt;
  delete laps;
  UIFreeStyle(s_plain);
  UIFreeStyle(s_bright);
}
