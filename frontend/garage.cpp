// The garage screen: its run, the shared state, the balance panel and the
// helpers of its pages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frontend_api.h"
#include "frontend/garage_local.h"
#include "graphics/graphics_api.h"
#include "useful/file_keep.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {

// Runs the garage for one car and track, from loading the files to writing them back, over a
// single shared state. GarageMenu resets that state, reads setup, setup set and car file, and
// hands over to RunGarage, which shows the pages and the balance panel in one dialog. Controls
// edit the working setup in place, and the panel derives the car data from it again at each draw.
// When the dialog ends, GarageMenu saves, whichever button closed it. The other functions are the
// arithmetic and item building that the pages share.
GarageState g_garage;

constexpr float kFixedRange = 1.1920929e-7f;

}  // namespace

GarageState& GarageGet() { return g_garage; }

bool GarageFixed(float v0, float v1) { return std::fabs(v1 - v0) <= kFixedRange; }

// Compares raw bytes, the whole name buffer included, so the two copies match only when one was
// copied whole from the other.
bool GarageSetupUnsaved() { return memcmp(&g_garage.setup, &g_garage.loaded, sizeof(CarSetup)) != 0; }

void GarageMarkName(CarSetup* s) {
  char old[sizeof s->name];
  // The name moves one place to the right within its own buffer, so it is read from a copy: "Wet"
  // becomes "*Wet".
  memcpy(old, s->name, sizeof old);
  old[sizeof old - 1] = 0;
  // The mark and the terminator must fit: a longer name loses its end.
  old[sizeof old - 2] = 0;
  s->name[0] = '*';
  memcpy(s->name + 1, old, strlen(old) + 1);
}

GarageBalance GarageComputeBalance(const CarSetup& s, const CarData& d) {
  GarageBalance b;
  float f = s.anti_roll[0] + s.spring[0] + s.rebound0 + s.bump0;
  float r = s.anti_roll[1] + s.spring[1] + s.rebound1 + s.bump1;
  // Front 3 and rear 1 give 0.5; equal sums give 0. The floor of 0.01 keeps an all-zero setup from
  // dividing by zero. Just the upper end is limited here, the panel limits the lower one.
  b.shocks = std::min((f - r) / std::max(f + r, 0.01f), 1.0f);
  f = s.toe_in[0] - s.camber[0];
  r = s.toe_in[1] - s.camber[1];
  // Rear minus front, the reverse of the shocks. Toe minus camber can make the sum zero or
  // negative; the divisor is then 0.01 and the result may fall far below -1, which also pulls the
  // total down.
  b.align = std::min((r - f) / std::max(f + r, 0.01f), 1.0f);
  float a = d.wing_lift[0], c = d.wing_lift[1];
  // The divisor expects negative lift values: -3 in front and -1 behind give -2 / 4 = -0.5.
  b.aero = std::clamp((a - c) / std::max(-a - c, 0.01f), -1.0f, 1.0f);
  b.total = std::min(0.333f * (b.aero + b.align + b.shocks), 1.0f);
  return b;
}

float GarageTopSpeed(const CarFile& f, const CarSetup& s, int gear) {
  // A nonzero first ratio in the car file means that the file sets the ratios for every gear and
  // the setup's own are ignored.
  bool fixed_ratios = f.gear_ratio[0] != 0.0f;
  float ratio = fixed_ratios ? f.gear_ratio[gear] : s.gear_ratio[gear];
  float fd = GaragePhysical(f.final_drive[0], f.final_drive[1], s.final_drive);
  // The negated tests also catch NaN. Both values are divisors below, and -1 tells the caller that
  // there is no speed to show.
  if (!(std::fabs(ratio) > kFixedRange) || !(std::fabs(fd) > kFixedRange)) return -1.0f;
  float radius = f.tire_rear[0] * f.tire_rear[1] * 0.00001f + f.tire_rear[2] * 0.0127f;
  // The long constant turns revolutions a minute into radians a second. With radius 0.3, final
  // drive 4, ratio 1 and 6000 rpm the result is 47.1 m/s before the unit factor.
  return radius / fd * units_info->speed.factor * 0.10471976f * f.limit_rpm / ratio;
}

bool GarageSpaceGears(CarSetup* s, int gear_count) {
  bool changed = false;
  // Goes from the top gear down so that a raised ratio carries on to the next lower gear: 1.00,
  // 1.00, 1.00 becomes 1.08, 1.04, 1.00. Fewer than two gears leave the setup alone.
  for (int g = std::min(gear_count, 7); g >= 2; g--) {
    float upper = s->gear_ratio[g - 1] + 0.04f;
    if (s->gear_ratio[g - 2] <= upper) {
      // A ratio already exactly on the limit is not a change, so a second run over a spaced setup
      // returns false.
      if (s->gear_ratio[g - 2] != upper) changed = true;
      s->gear_ratio[g - 2] = upper;
    }
  }
  return changed;
}

// ---- Page helpers ----------------------------------------------------------------

GarageStamps::GarageStamps(std::initializer_list<const char*> names) {
  // A stamp that was not found keeps its place as null, so Draw's index still matches the order of
  // the names.
  for (const char* n : names) stamps_.push_back(gxStampGet(n));
}

GarageStamps::~GarageStamps() {
  for (Stamp* s : stamps_)
    if (s) gxStampRelease(s);
}

void GarageStamps::Draw(int i, int x, int y, int frame) const {
  if (i < 0 || i >= (int)stamps_.size() || !stamps_[i]) return;
  Stamp* s = stamps_[i];
  int frames = gxStampFrames(s);
  gxStampDraw(s, x, y, frame < frames ? frame : 0, nullptr);
}

void GarageRows::Value(int x, int y, float* v, float scale, float offset, const char* fmt, bool fixed, int steps,
                       float lo, float hi, int left_x, int right_x) {
  // A setting that cannot change gets dashes and no arrows, so nothing on the page can write to
  // it.
  if (fixed) {
    items.push_back(UIItem(ITEM_LABEL, 0, x, y, 0, 0, "---", 0, {}, 22));
    return;
  }
  items.push_back(UIItem(ITEM_FLOAT, 0, x, y, 0, 0, fmt, 0, v, 21, scale, offset));
  // A negative position leaves the arrow out. Both arrows and the number work on the same float,
  // through its address.
  if (left_x >= 0) items.push_back(UIItem(ITEM_SLIDER_ARROW, 0, left_x, y, 0, 0, {}, steps, v, UIDIR_LEFT, lo, hi));
  if (right_x >= 0) items.push_back(UIItem(ITEM_SLIDER_ARROW, 0, right_x, y, 0, 0, {}, steps, v, UIDIR_RIGHT, lo, hi));
}

void GarageRows::Label(int x, int y, const char* text, int style) {
  items.push_back(UIItem(ITEM_LABEL, 0, x, y, 0, 0, text, 0, {}, style));
}

UIItem* GarageRows::Items() {
  // Adds the end mark, so call this once, after the last row. The returned pointer holds only
  // until the list grows again.
  items.push_back(UIItem());
  return items.data();
}

void GarageText(int style, int x, int y, const char* text) { UIDrawText(style, x, y, text, UI_MODE_PLAIN); }

void GarageAddCommon(GarageRows* rows) {
  rows->Label(217, 140, Xlat("Garage:Front"), 18);
  rows->Label(317, 140, Xlat("Garage:Rear"), 18);
  rows->Add(UIItem(ITEM_STAMP_VIEW, 0, 35, 236, 0, 0, "gpshocks.stp"));
}

// ---- Balance panel ---------------------------------------------------------------

GarageBalancePanel::GarageBalancePanel() : stamps_({"gbalance.stp", "gbalicon.stp"}) {}

void GarageBalancePanel::Open() { AddNotify(0, &g_garage.setup, CARSETUP_VALUES); }

void GarageBalancePanel::Close() { RemoveNotify(&g_garage.setup); }

void GarageBalancePanel::Draw(Canvas* page) {
  GarageState& g = g_garage;
  // The wing lift used below depends on the setup, which may have been edited since the last draw.
  CarFileMakeCarData(&g.data, &g.setup, &g.file);
  GarageBalance b = GarageComputeBalance(g.setup, g.data);
  stamps_.Draw(0, x, y);
  stamps_.Draw(1, x + 65, y + 7);
  GarageText(18, x + 10, y + 7, "Shocks");
  GarageText(18, x + 10, y + 17, "Align");
  GarageText(18, x + 10, y + 27, "Aero");
  GarageText(18, x + 10, y + 39, "Total");
  // Middle of the bar area. For a width of 191 this is x + 123, and a full bar is 58 long, so bars
  // stay between x + 65 and x + 181.
  int cx = x + (w + 55) / 2;
  const float values[4] = {b.shocks, b.align, b.aero, b.total};
  const int rows[4] = {11, 21, 31, 43};
  for (int i = 0; i < 4; i++) {
    float v = std::max(values[i], -1.0f);
    int len = (int)((float)(w - 75) * v / 2.0f);
    int top = y + rows[i], bottom = top + 6;
    // The length is zero or negative in the other branch, so the corners swap there to keep left
    // before right.
    if (v > 0.0f)
      gxFillRect(cx, top, cx + len, bottom, GX_BLUE);
    else
      gxFillRect(cx + len, top, cx, bottom, GX_LIGHTRED);
  }
  gxLine(cx, y + 7, cx, y + h - 5, GX_WHITE);
}

// ---- The screen --------------------------------------------------------------------

namespace {

int g_groups[4];
UserFileDamage g_set_damage;
bool g_set_told = false;

bool OpenFileWindow(int id) { return GarageFileWindow(id); }

// Once the garage is on the screen: a setup set that could not be read
// whole is said, once.
bool TellDamagedSet(int*) {
  if (!g_set_damage.damaged || g_set_told) return false;
  // Set before the message opens, so any further call of this hook returns at once.
  g_set_told = true;
  static XlatString title("Garage_Warning:SetupDamagedTitle"), kept("Garage_Warning:SetDamagedKept"),
      left("Garage_Warning:SetDamagedLeft");
  std::string text =
      g_set_damage.kept ? std::string(kept.Text()) + " " + FileKeepBadName(g_set_damage.bad) : std::string(left.Text());
  UIWrappedMessageDialog(title.Text(), text.c_str());
  return false;
}

int RunGarage() {
  GarageState& g = g_garage;
  // The panel and the pages live on this stack frame while the items point at them, which holds
  // because UIRunDialog returns before they go.
  GarageBalancePanel balance;
  GarageChassisPage chassis;
  GarageAlignPage align;
  GarageDrivetrainPage drive;
  GarageAeroPage aero;
  static XlatString drive_tab("Garage_Menu:DriveTrain"), aero_tab("Garage_Menu:Aero"), back("UI:Back"),
      test("Garage_Menu:Test"), file("Garage_Menu:File"), title("Titles:Garage");
  Control* pages[4] = {&chassis, &align, &drive, &aero};
  std::vector<UIItem> items;
  items.push_back(UIItem(ITEM_LABEL, 0, 400, 22, 0, 0, g.title, 0, {}, 16));
  items.push_back(UIItem(ITEM_CONTROL, 0, 410, 323, 191, 54, {}, 0, &balance));
  // All four pages share one place on the screen. Each is enclosed by a pair of items for its own
  // group, which the matching tab below refers to.
  for (int i = 0; i < 4; i++) {
    items.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &g_groups[i]));
    items.push_back(UIItem(ITEM_CONTROL, 0, 410, 129, 191, 189, {}, 0, pages[i]));
    items.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &g_groups[i]));
  }
  const char* tabs[4] = {"CHASSIS", "ALIGN", drive_tab.Text(), aero_tab.Text()};
  for (int i = 0; i < 4; i++)
    items.push_back(UIItem(ITEM_RADIO, 0, 33 + 140 * i, 88, -1, 0, tabs[i], &g_groups[i], &g.tab, 3));
  items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6));
  items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, test.Text(), 0, {}, 2));
  items.push_back(UIItem(ITEM_BUTTON, 0, 340, 421, 0, 0, file.Text(), 0, UIData(OpenFileWindow), 2));
  items.push_back(UIItem());
  // The first group made in a new window is bit 1: the chassis page.
  g.tab = 1;
  UIDialog d{title.Text(), "main_t.stp", -2, items.data(), TellDamagedSet, "garage"};
  return UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
}

}  // namespace

bool GarageMenu(const char* car, const char* track, void* upgrades, const char* title) {
  ASSERT(car && track);
  GarageState& g = g_garage;
  // Clears everything from the last run, before the names are copied. The arguments must therefore
  // not point into the garage's own state.
  g = GarageState{};
  snprintf(g.car, sizeof g.car, "%s", car);
  snprintf(g.track, sizeof g.track, "%s", track);
  snprintf(g.title, sizeof g.title, "%s", title ? title : "");
  char set_name[64];
  snprintf(set_name, sizeof set_name, "%s.car", g.car);
  // Remembered so that the set is unloaded at the end only if this call loaded it.
  bool set_loaded = ResourceSetTryLoad(set_name);
  UserFileDamage setup_damage;
  UserFileDamage& set_damage = g_set_damage;
  g_set_told = false;
  if (!CarFileLoadSetup(&g.setup, g.car, g.track, &setup_damage))
    LogReport("Couldn't load setup %.*s", LOG_CLIP, g.car);
  // Runs after a failed load too, and before the copy into loaded, so that clamping alone does not
  // make the setup count as unsaved.
  GarageClampSetup(&g.setup);
  if (g.setup.name[0] == '*') {
    // A leading '*' was put there by GarageMarkName on an earlier exit. The length of the marked
    // name equals the rest plus its terminator, so the move takes both.
    memmove(g.setup.name, g.setup.name + 1, strlen(g.setup.name));
    // Fills the comparison copy with bytes that do not match the setup, so it still counts as
    // unsaved in this run.
    memset(&g.loaded, 0xA3, sizeof g.loaded);
  } else {
    g.loaded = g.setup;
  }
  SetupSetRead(g.car, g.track, &g.set, &set_damage);
  g.slot_display = (float)g.set.current;
  char cf[64];
  snprintf(cf, sizeof cf, "%s.cf", g.car);
  // Without the car file there is nothing to edit, so the garage leaves here before any file is
  // written.
  if (!CarFileLoad(&g.file, cf, (const unsigned char*)upgrades, upgrades ? MAX_UPGRADES : 0)) {
    LogReport("Couldn't load carfile: %.*s", LOG_CLIP, cf);
    if (set_loaded) ResourceSetUnload(set_name);
    return false;
  }
  CarFileMakeCarData(&g.data, &g.setup, &g.file);
  g.gear_count = g.file.num_gears;
  g.running = true;
  int result = RunGarage();
  g.running = false;
  // A damaged file that could not be kept aside is left as it is.
  bool saved = true;
  if (!set_damage.damaged || set_damage.kept) saved = SetupSetWrite(g.track, &g.set);
  // The combined assignment still calls the writer when the set failed, so one failure does not
  // hold back the sheet. It also runs before the name is marked, so the sheet gets the plain name.
  saved &= SetupSheetWrite(g.track, g.setup, g.file);
  // Marked just before saving, so the next visit finds the '*' and goes on treating the setup as
  // unsaved.
  if (GarageSetupUnsaved()) GarageMarkName(&g.setup);
  if (setup_damage.damaged && !setup_damage.kept) {
    LogReport("Couldn't save car setup (%.*s)", LOG_CLIP, g.car);
  } else if (!CarFileSaveSetup(&g.setup, g.car, g.track)) {
    LogReport("Couldn't save car setup (%.*s)", LOG_CLIP, g.car);
    saved = false;
  }
  if (!saved) UIMessageDialog(Xlat("Garage_Warning:FileNotSavedTitle"), Xlat("Garage_Warning:SetupsNotSaved"));
  if (set_loaded) ResourceSetUnload(set_name);
  // Only the Test button gives this result. Leaving by Back has saved the same files.
  return result == UI_RESULT_OK;
}

void GarageNumber(char* out, size_t size, float v, float scale, float offset, int decimals) {
  // Reckoned in double and rounded by the print itself. A value of -0.04 with one decimal prints
  // as "-0.0", which is why the sign is put right afterwards, on the text.
  snprintf(out, size, "%.*f", decimals, (double)v * (double)scale + (double)offset);
  UIFixNegativeZero(out);
}
