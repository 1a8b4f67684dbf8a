// The pre-race screen: grid, track information and best times.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frontend/board.h"
#include "frontend/carview.h"
#include "frontend/frontend_services.h"
#include "frontend/raceflow.h"
#include "frontend/raceflow_local.h"
#include "frontend/racesetup_panel.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {

// Runs the dialog before a race, with its three pages, and tells the caller whether the player
// goes back, races or takes a test drive. PreRaceScreen finds the player's entry, records in
// g_prerace what the garage needs, builds the controls and runs the dialog. GridControl turns the
// entries picked by PreRaceGridEntries into car views laid out by PreRaceGridPlace, while
// PageSwitch follows the radio buttons' page number. g_prerace must be filled before OpenGarage
// runs, because that callback is handed only an int.
constexpr int kGridCars = MAX_CARS;
// Serves as the id of the garage button and key and as the dialog result that becomes
// PRERACE_TEST, so it must differ from UI_RESULT_OK and UI_RESULT_BACK.
constexpr int kGarageId = 666;

constexpr int kGridView = 105;      // a car view's side
constexpr int kSmallGridView = 76;  // in a field of more than 8
// The grid's item in PreRaceScreen repeats this size as plain numbers; change both together.
constexpr int kGridWidth = 480, kGridHeight = 230;

// One car of the grid: its model turning slowly, number, driver and time.
class PreRaceCarView : public Control {
 public:
  PreRaceCarView(const CarEntry& e, int index, float time) : index_(index), time_(time) {
    snprintf(driver_, sizeof driver_, "%.12s", e.driver_name);
    player_ = e.type == PLAYER_CAR;
    char model[48];
    snprintf(model, sizeof model, "%.31s3.mod", e.car_name);
    CarPaintSubst(subst_, e.car_name, e.paint);
    // A car without this model file keeps a null model_: Render3D then draws nothing, but Draw
    // still writes the number, name and time.
    if (ResourceExists(model)) model_ = mrModelLoadSubst(model, subst_, 2);
    font_ = gxFontLoad("euro9.fnt");
    big_ = gxFontLoad("euro12.fnt");
    text_ = gxPaletteAlloc();
    gxPaletteGradient(text_, player_ ? GX_YELLOW : GX_WHITE, GX_BLACK);
    plate_ = player_ ? gxStampGet("player.stp") : nullptr;
    MatrixIdentity(&camera_);
    camera_.origin = Point3D{0, 0, 0};
  }
  ~PreRaceCarView() override {
    if (model_) mrModelDestroy(model_);
    if (font_) gxFontFree(font_);
    if (big_) gxFontFree(big_);
    gxPaletteFree(text_);
    gxStampRelease(plate_);
  }
  void Render3D() override {
    if (!model_ || !self) return;
    // The model stays above the strip of the name and time.
    PreRaceGridText t = Places();
    // model_h is the viewport's bottom edge measured from the view's top, so its height is model_h
    // - model_y. A 105-pixel view with a 12-pixel line and a 14-pixel number gives 81 - 14 = 67.
    mrSetViewport(x, y + t.model_y, w, t.model_h - t.model_y, false);
    mrSetClip(0.2f, 1000.0f, 1.2217305f);
    mrSetCamera(&camera_);
    mrFeatureOn(MR_LIGHTING);
    spin_ += UIGetFrameTime() * 0.6f;
    Place p;
    // The entry index shifts the angle by 0.5 a car, so neighbours don't all face the same way.
    CarGridPlace(spin_ + 0.5f * (float)index_, &p);
    mrModelDraw(model_, &p);
  }
  void Draw(Canvas* page) override {
    int cx = x + w / 2;
    if (plate_) gxStampDraw(plate_, cx - gxStampWidth(plate_) / 2, y + h - 24, 0, nullptr);
    PreRaceGridText t = Places();
    char number[12];
    snprintf(number, sizeof number, "%d", index_ + 1);
    if (big_) {
      gxFontPrintf(big_, text_, FONT_TOP | FONT_CENTER, x + t.number_x, y + t.number_y, "%s", number);
      UINoteFontText(big_, FONT_TOP | FONT_CENTER, x + t.number_x, y + t.number_y, number);
    }
    if (font_) {
      gxFontPrintN(font_, text_, FONT_TOP | FONT_CENTER, x + t.name_x, y + t.name_y, driver_, (int)strlen(driver_));
      UINoteFontText(font_, FONT_TOP | FONT_CENTER, x + t.name_x, y + t.name_y, driver_);
      // Zero stands for no time, which is also what GridControl passes when it was given no times.
      if (time_ != 0.0f)
        gxFontPrintf(font_, text_, FONT_TOP | FONT_CENTER, x + t.name_x, y + t.time_y, "%s",
                     PhysicsFormatTime(time_, false));
    }
  }

 private:
  int Line() const { return font_ ? gxFontHeight(font_) + 1 : 12; }
  PreRaceGridText Places() const { return PreRaceGridTextPlaces(w, h, Line(), big_ ? gxFontHeight(big_) : 14); }
  int index_;
  float time_;
  char driver_[13];
  bool player_;
  mrModel* model_ = nullptr;
  mrTextureSubst subst_[2] = {};
  Font* font_ = nullptr;
  Font* big_ = nullptr;
  DualPalette* text_ = nullptr;
  Stamp* plate_ = nullptr;
  Place camera_{};
  float spin_ = 0.0f;
};

// The grid: one car view per entry, two staggered rows.
class GridControl : public Control {
 public:
  GridControl(const WorldData* w, const float* times) {
    int entries[kGridCars];
    count_ = PreRaceGridEntries(w, entries, kGridCars);
    for (int n = 0; n < count_; ++n) {
      // The entry number, not the view's position, picks the car and its time and is passed on as
      // the index. A player moved into the last view therefore still shows the real grid number.
      int e = entries[n];
      views_[n] = new PreRaceCarView(w->car(e), e, times ? times[e] : 0.0f);
    }
  }
  ~GridControl() override {
    // The grid owns its views; the items made in Attach only point at them.
    for (int n = 0; n < count_; ++n) delete views_[n];
  }
  void Attach() override {
    // One slot more than the views, for the empty item that ends the list.
    UIItem items[kGridCars + 1];
    int side = PreRaceGridSide(count_);
    for (int n = 0; n < count_; ++n) {
      int ix, iy;
      PreRaceGridPlace(n, &ix, &iy, count_);
      items[n] = UIItem(ITEM_CONTROL, 0, x + ix, y + iy, side, side, {}, 0, UIData((void*)views_[n]));
    }
    items[count_] = UIItem();
    AddItems(items);
  }
  void Draw(Canvas* page) override {}

 private:
  PreRaceCarView* views_[kGridCars] = {};
  int count_ = 0;
};

// The career's prizes: place, points, purse.
class PrizeControl : public Control {
 public:
  explicit PrizeControl(const PrizeTable* t) : table_(t) {}
  void Draw(Canvas* page) override {
    if (!table_) return;
    // The headings' tops a little inside the control (their baseline sits
    // the styles' 10-pixel margin below the anchor).
    int top = y + 4;
    UIDrawText(12, x + 10, top, "Place", UI_MODE_PLAIN);
    UIDrawText(13, x + 155, top, "Points", UI_MODE_PLAIN);
    UIDrawText(13, x + 245, top, "Purse", UI_MODE_PLAIN);
    gxFillRect(x + 10, top + 14, x + w - 10, top + 15, GX_WHITE);
    // The first zero in either column ends the table; a full one stops at eight, its last row at
    // top + 22 + 126 = top + 148.
    for (int i = 0; i < 8 && table_->points[i] && table_->purse[i]; ++i) {
      char text[LANG_CURRENCY_LEN];
      int ry = top + 22 + 18 * i;
      snprintf(text, sizeof text, "%d", i + 1);
      UIDrawText(12, x + 10, ry, text, UI_MODE_PLAIN);
      snprintf(text, sizeof text, "%d", table_->points[i]);
      UIDrawText(13, x + 155, ry, text, UI_MODE_PLAIN);
      LangFormatCurrency(text, table_->purse[i]);
      UIDrawText(13, x + 245, ry, text, UI_MODE_PLAIN);
    }
  }

 private:
  const PrizeTable* table_;
};

// Shows the page group the radio buttons chose and hides the others.
class PageSwitch : public Control {
 public:
  // Exactly three groups are needed: groups_ has three slots and Notify dereferences them all.
  // Addresses are kept because the ids are still zero at construction; Notify reads the values
  // current when it runs.
  PageSwitch(int* page, std::initializer_list<int*> groups) : page_(page) {
    int i = 0;
    for (int* g : groups) groups_[i++] = g;
  }
  void Open() override {
    AddNotify(0, page_, 4);
    // Called by hand because nothing has changed yet at opening, and the groups must match the
    // starting page.
    Notify(0, nullptr);
  }
  void Close() override { RemoveNotify(page_); }
  void Notify(int, void*) override {
    for (int i = 0; i < 3; ++i)
      if (i != *page_) UIWindowHideGroup(Window(), (uint32_t)(*groups_[i]));
    // A page number outside 0 to 2 leaves the three groups hidden.
    if (*page_ >= 0 && *page_ < 3) UIWindowShowGroup(Window(), (uint32_t)(*groups_[*page_]));
  }
  void Draw(Canvas*) override {}

 private:
  int* page_;
  int* groups_[3] = {};
};

// The arguments for OpenGarage. The strings are borrowed: car and track point into the caller's
// WorldData, which must outlive the use of the garage.
struct PreRaceState {
  const char* car;
  const char* track;
  const char* title;
  void* extra;
};
PreRaceState g_prerace;

bool OpenGarage(int) {
  return FrontGetServices().GarageMenu(g_prerace.car, g_prerace.track, g_prerace.extra, g_prerace.title);
}

}  // namespace

// The lower row starts below the upper row's views, so that no car turns
// over another's name or time.
void PreRaceGridPlace(int n, int* x, int* y, int cars) {
  // Up to 8 cars: even n goes to the upper row, odd n to the lower one, shifted 30 right. n = 5
  // gives x = 30 + 2 * 112 = 254 and y = 110; the last view, n = 7, ends at 366 + 105 = 471,
  // inside the 480 width.
  if (cars <= 8) {
    *x = (n % 2 ? 30 : 0) + (n / 2) * 112;
    *y = n % 2 ? kGridView + 5 : 0;
    return;
  }
  // Three rows, the places down each column in turn; 6 columns hold 18.
  constexpr int rows = 3, columns = 6;
  *x = (n / rows) * (kGridWidth / columns);
  *y = (n % rows) * ((kGridHeight - kSmallGridView) / (rows - 1));
}

// The limit of 8 must stay the same as in PreRaceGridPlace, or the views would overlap or leave
// gaps.
int PreRaceGridSide(int cars) { return cars <= 8 ? kGridView : kSmallGridView; }

// Each view's number sits in its top left corner above the model's
// viewport (the model is drawn over the texts); the name and time are two
// lines of the name font at its foot, under the viewport.
PreRaceGridText PreRaceGridTextPlaces(int w, int h, int line, int number_h) {
  // Counted up from the bottom edge: with h = 105 and line = 12 the name starts at 81 and the time
  // at 93. The model's area ends where the name begins.
  PreRaceGridText t{10, 0, w / 2, h - 2 * line, h - line, h - 2 * line};
  t.model_y = number_h;
  return t;
}

int PreRaceGridEntries(const WorldData* w, int* out, int max) {
  int n = w->num_cars() < max ? w->num_cars() : max, player = -1;
  for (int i = 0; i < n; ++i) out[i] = i;
  // Searches the whole field, not just the first n, to find a player who would be cut off. With 12
  // cars, max 8 and the player at entry 10, the views show 0 to 6 and then 10.
  for (int i = 0; i < w->num_cars() && player < 0; ++i)
    if (w->car(i).type == PLAYER_CAR) player = i;
  // A player starting further back takes the last view, with its own number.
  if (n > 0 && player >= n) out[n - 1] = player;
  return n;
}

void PreRaceInfoText(const WorldData* w, char* out, int size) {
  static XlatString race("GameOptions:RaceType"), lap("GameOptions:Lap"), laps("GameOptions:Laps"),
      realism("GameOptions:Realism"), damage("PreRace:Damage"), on("PreRace:DamageOn"), off("PreRace:DamageOff");
  const GameOptions& o = w->game_opts;
  // An unknown realism is shown as level 0 rather than passed on as an index.
  int re = o.realism >= 0 && o.realism < 3 ? o.realism : 0;
  if (o.event_type != EV_RACE && o.event_type > 0 && o.event_type < EV_COUNT) {
    // A test event has runs, not laps: its name stands first.
    char event[64];
    RaceSetupEventLabel(o.event_type, event, sizeof event);
    snprintf(out, (size_t)size, "%s\n%s: %s\n%s: %s", event, realism.Text(), GetRealismName(re), damage.Text(),
             o.damage_on ? on.Text() : off.Text());
    return;
  }
  // Any lap count below 2 takes the singular word, so 0 does too.
  snprintf(out, (size_t)size, "%s %d %s\n%s: %s\n%s: %s", race.Text(), o.laps, o.laps < 2 ? lap.Text() : laps.Text(),
           realism.Text(), GetRealismName(re), damage.Text(), o.damage_on ? on.Text() : off.Text());
}

int PreRaceScreen(WorldData* w, bool test_drive, void* extra, bool qualify, const float* times,
                  const PrizeTable* prizes) {
  ASSERT(w);
  int player = -1;
  for (int i = 0; i < w->num_cars() && player < 0; ++i)
    if (w->car(i).type == PLAYER_CAR) player = i;
  // The rest of the function indexes car(player), so the record must hold a player's entry.
  if (!(player >= 0)) LogAssert(__LINE__, __FILE__, "player_idx >= 0");
  int track = FindTrackNumber(w->trackname);
  const char* title = track >= 0 ? GetTrackTitle(track) : "";
  // Set before the garage can be opened, either directly below or from the dialog.
  g_prerace = {w->car(player).car_name, w->trackname, title, extra};
  // A test drive asked for from the garage: the garage comes first.
  if (test_drive && OpenGarage(kGarageId)) return PRERACE_TEST;

  ResourceSetLoad("postrace.res");
  char info[256];
  PreRaceInfoText(w, info, sizeof info);
  BoardControl* board = BoardCreatePanel(w->trackname, w->game_opts.realism, w->game_opts.race_type,
                                         w->game_opts.is_reversed != 0, w->game_opts.event_type);
  // The grid and the board are on the heap and are deleted by hand after the dialog; prize and
  // pages live on the stack and must not be deleted.
  GridControl* grid = new GridControl(w, times);
  PrizeControl prize(prizes);
  char desc[1024];
  UIWrapText(12, 230, desc, sizeof desc, track >= 0 ? GetTrackInfo(track) : "");
  // The track's own map, or the general one for a track without.
  char map[48];
  snprintf(map, sizeof map, "%.31smap.stp", w->trackname);
  if (!ResourceExists(map)) snprintf(map, sizeof map, "trackmap.stp");
  static XlatString grid_text("PreRace:StartingGrid"), info_text("PreRace:TrackInfo"), best("PreRace:BestTimes"),
      back("UI:Back"), race_b("PreRace:RaceButton"), qualify_b("PreRace:QualifyButton"), garage("PreRace:GarageButton");
  // The radio buttons store 0, 1 or 2 in page, and PageSwitch uses it as an index into its list,
  // so the order of the groups there must match the buttons' values.
  int page = 0, g_grid = 0, g_info = 0, g_best = 0;
  PageSwitch pages(&page, {&g_grid, &g_info, &g_best});
  UIItem items[] = {
      // Under the title's rule, right of the page buttons.
      UIItem(ITEM_LABEL, 0, 460, 48, 0, 0, info, 0, {}, 12),
      UIItem(ITEM_RADIO, 0, 33, 88, 0, 0, grid_text.Text(), 0, UIData(&page), 3),
      UIItem(ITEM_RADIO, 0, 173, 88, 0, 0, info_text.Text(), 1, UIData(&page), 3),
      UIItem(ITEM_RADIO, 0, 313, 88, 0, 0, best.Text(), 2, UIData(&page), 3),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&g_grid)),
      UIItem(ITEM_STAMP_VIEW, 0, 25, 140, 0, 0, "grid.stp"),
      UIItem(ITEM_CONTROL, 0, 120, 160, 480, 230, {}, 0, UIData((void*)grid)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&g_grid)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&g_info)),
      UIItem(ITEM_STAMP_VIEW, 0, 50, 140, 0, 0, map),
      UIItem(ITEM_LABEL, 0, 330, 140, 0, 0, desc, 0, {}, 12),
      // Below seven lines of the track's text, above the buttons.
      UIItem(ITEM_CONTROL, 0, 330, 248, 300, 166, {}, 0, UIData((void*)&prize)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&g_info)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&g_best)),
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)board)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&g_best)),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, qualify ? qualify_b.Text() : race_b.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, kGarageId, 340, 421, 0, 0, garage.Text(), 0, UIData(OpenGarage), 2),
      UIItem(ITEM_KEY, kGarageId, 'g', 0, 0, 0, {}, 0, UIData(OpenGarage)),
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&pages)),
      UIItem(),
  };
  UIDialog d{title, "main_t.stp", UI_RESULT_OK, items, nullptr, "prerace"};
  int r = UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  delete grid;
  // Read only after the dialog, so the entry takes the setup as stored once the player is done
  // with the garage. This happens whichever way the dialog ended.
  CarFileLoadSetupValues(w->car(player).setup, w->car(player).car_name, w->trackname);
  RaceSetupGetServices().SplashLoading();
  ResourceSetUnload("postrace.res");
  delete board;
  if (r == UI_RESULT_OK) return PRERACE_RACE;
  if (r == kGarageId) return PRERACE_TEST;
  // Any result other than OK or the garage counts as going back.
  return PRERACE_BACK;
}
