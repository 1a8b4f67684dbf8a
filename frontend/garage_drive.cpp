// The garage's drive-train page with its power panel, and the aero page.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/garage_local.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "useful/lang.h"

namespace {

// Builds and draws two garage pages, one for gearing and engine output, one for spoilers and aero
// kits, over the shared state that G() returns. Attach lists the widgets with pointers straight
// into the working setup, so there is no separate copy to write back. Open watches those same
// addresses, and a change comes back through Notify, which asks for a redraw. Draw then works out
// speeds, power or wing figures again from the setup and the car file. Close has to drop the
// watches that Open added.
GarageState& G() { return GarageGet(); }

const char* const kGearNames[6] = {"I", "II", "III", "IV", "V", "VI"};

// A zero first ratio means the car's gears are adjustable; otherwise Attach shows the file's
// ratios as plain numbers.
bool HasFixedRatios(const CarFile& f) { return f.gear_ratio[0] != 0.0f; }
bool LowDragKit(const CarFile& f) { return f.kit1[1] != 0.0f; }
bool DownforceKit(const CarFile& f) { return f.kit2[1] != 0.0f; }

// Passed to the plot callbacks through GraphPlot's void pointer; it lives on the stack for one
// Draw.
struct PowerPlot {
  TorqueCurve curve;
  float redline;
};

// Torque is cut to zero above the redline, so both plotted curves drop there; at exactly the
// redline the curve still counts.
float TorqueAt(const PowerPlot* p, float rpm) { return rpm > p->redline ? 0.0f : p->curve.At(rpm, 1.0f); }

// The graph's x is in thousands of rpm, so 3.5 means 3500. The factor turns N·m into lb-ft and is
// the inverse of the 1.35725 used in the panel's Draw.
float TorqueLbFt(float x, void* user) {
  const PowerPlot* p = (const PowerPlot*)user;
  return TorqueAt(p, x * 1000.0f) * 0.736784f;
}

// Horsepower is lb-ft times rpm over 5252, and 0.00019040366 is 1/5252: 300 lb-ft at 5252 rpm
// gives 300 hp.
float PowerHp(float x, void* user) {
  const PowerPlot* p = (const PowerPlot*)user;
  float rpm = x * 1000.0f;
  return rpm * TorqueAt(p, rpm) * 0.736784f * 0.00019040366f;
}

// Both values are always passed on; a format with one conversion ignores the second, which is why
// the aero page can pass 0.0f. Text beyond 63 characters is cut.
void Printf(int style, int x, int y, const char* fmt, float a, float b) {
  char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(text, sizeof text, fmt, a, b);
#pragma GCC diagnostic pop
  LangFixDecimal(text);
  GarageText(style, x, y, text);
}

}  // namespace

// ---- Drive train ------------------------------------------------------------------

GarageDrivetrainPage::GarageDrivetrainPage() : stamps_({"ggraph.stp", "ggears.stp"}) {}

void GarageDrivetrainPage::Attach() {
  CarSetup& s = G().setup;
  CarFile& f = G().file;
  bool fixed = HasFixedRatios(f);
  GarageRows r;
  for (int g = 0; g < 6; g++) {
    int y = 140 + 20 * g;
    // The sixth row sits between a group's start and end items, so that Open can hide it whole on
    // cars with fewer gears.
    if (g == 5) r.Add(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &sixth_group));
    r.Label(70, y, kGearNames[g], 12);
    if (fixed)
      r.Add(UIItem(ITEM_FLOAT, 0, 125, y, 0, 0, "%4.2f", 0, &f.gear_ratio[g], 22, 1.0f, 0.0f));
    else
      r.Value(125, y, &s.gear_ratio[g], 1.0f, 0.0f, "%4.2f", false, 196, 0.1f, 4.0f, 105, 172);
    if (g == 5) r.Add(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &sixth_group));
  }
  r.Label(210, 140, Xlat("Garage_Drivetrain:FinalDrive"), 12);
  // The setting is a 0..1 position between the file's two ends: with ends 3.0 and 5.0, a setting
  // of 0.25 shows 3.50.
  float f0 = f.final_drive[0], f1 = f.final_drive[1];
  if (GarageFixed(f0, f1))
    r.Add(UIItem(ITEM_FLOAT, 0, 345, 140, 0, 0, "%1.2f", 0, &s.final_drive, 22, f1 - f0, f0));
  else
    r.Value(345, 140, &s.final_drive, f1 - f0, f0, "%1.2f", false, 21, 0.0f, 1.0f, 325, 392);
  r.Add(UIItem(ITEM_STAMP_VIEW, 0, 35, 236, 0, 0, "gpshocks.stp"));
  r.Add(UIItem(ITEM_CONTROL, 0, 214, 169, 191, 75, {}, 0, &power_));
  AddItems(r.Items());
}

void GarageDrivetrainPage::Open() {
  CarSetup& s = G().setup;
  // The id becomes the frame of the gear picture: 0 to 5 for the gears, 6 for the final drive.
  AddNotify(6, &s.final_drive, 4);
  for (int g = 0; g < 6; g++) AddNotify(g, &s.gear_ratio[g], 4);
  // Needs the group id that belongs to the items added in Attach, and a window to act on.
  if (G().gear_count < 6 && Window()) UIWindowHideGroup(Window(), (uint32_t)sixth_group);
}

void GarageDrivetrainPage::Close() {
  CarSetup& s = G().setup;
  RemoveNotify(&s.final_drive);
  for (int g = 0; g < 6; g++) RemoveNotify(&s.gear_ratio[g]);
}

void GarageDrivetrainPage::Notify(int id, void*) {
  graph = id;
  Redraw();
}

void GarageDrivetrainPage::Draw(Canvas*) {
  GarageState& g = G();
  stamps_.Draw(0, x, y);
  stamps_.Draw(1, x + 15, y + 7, graph);
  // Takes the setup by pointer, so it has to run before the top speeds are worked out from the
  // same setup.
  GarageSpaceGears(&g.setup, g.gear_count);
  // Laid out like a shift gate: odd gears on top, even gears below, a column for each pair.
  static const int px[6] = {32, 32, 74, 74, 116, 116};
  static const int py[6] = {14, 140, 14, 140, 14, 140};
  // The second test keeps k inside the six-entry position tables.
  for (int k = 0; k < g.gear_count && k < 6; k++) {
    float v = GarageTopSpeed(g.file, g.setup, k);
    char text[32];
    // A negative speed stands for no figure and is shown as dashes.
    if (v < 0.0f)
      snprintf(text, sizeof text, "---");
    else
      snprintf(text, sizeof text, "%d", (int)lroundf(v));
    LangFixDecimal(text);
    GarageText(17, x + px[k], y + py[k], text);
  }
}

// ---- Power panel ----------------------------------------------------------------

GaragePowerPanel::GaragePowerPanel() : stamps_({"gtorque.stp"}) {}

void GaragePowerPanel::Draw(Canvas*) {
  GarageState& g = G();
  // Refreshes the shared g.data first, since the peaks below are read from it.
  CarFileMakeCarData(&g.data, &g.setup, &g.file);
  const CarData& d = g.data;
  stamps_.Draw(0, x, y);
  PowerPlot p;
  p.curve.Set(d.peak_power, d.peak_power_rpm, d.peak_torque, d.peak_torque_rpm, g.file.engine_friction * 1.35725f);
  p.redline = g.file.limit_rpm;
  Printf(20, x + 168, y + 10, "%1.0f hp @ %1.0f RPM", d.peak_power, d.peak_power_rpm);
  Printf(20, x + 168, y + 20, "%1.0f lb-ft @ %1.0f RPM", d.peak_torque, d.peak_torque_rpm);
  GraphInfo gi{x + 40, y + 10, x + w - 15, y + h - 17, 40, 0.0f, 7.0f, 0.0f, 1000.0f};
  GraphAxes(&gi, 7, 4, GX_LIGHTGRAY);
  GraphPlot(&gi, TorqueLbFt, &p, GX_LIGHTGREEN);
  GraphPlot(&gi, PowerHp, &p, GX_LIGHTRED);
}

// ---- Aero ---------------------------------------------------------------------------

GarageAeroPage::GarageAeroPage() : stamps_({"ggraph.stp", "gaericon.stp"}) {}

bool GarageAeroPage::HasKit() const { return LowDragKit(G().file) || DownforceKit(G().file); }

void GarageAeroPage::Attach() {
  CarSetup& s = G().setup;
  const CarFile& f = G().file;
  bool front_fixed = GarageFixed(f.spoiler0[0], f.spoiler1[0]);
  bool rear_fixed = GarageFixed(f.spoiler0[1], f.spoiler1[1]);
  GarageRows r;
  // Two groups hold the same spoiler row at the same place, one with arrows and one without; Draw
  // shows one and hides the other.
  r.Add(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &adjustable_group));
  r.Label(70, 155, Xlat("Garage_Aero:SpoilerSize"), 12);
  r.Value(210, 155, &s.spoiler[0], 100.0f, 0.0f, "%1.0f", front_fixed, 21, 0.0f, 1.0f, 190, 257);
  r.Value(310, 155, &s.spoiler[1], 100.0f, 0.0f, "%1.0f", rear_fixed, 21, 0.0f, 1.0f, 290, 357);
  r.Add(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &adjustable_group));
  r.Add(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &kit_group));
  if (HasKit()) {
    r.Label(70, 155, Xlat("Garage_Aero:SpoilerSize"), 12);
    // The same row, fixed while a kit is chosen.
    for (int k = 0; k < 2; k++) {
      bool fx = k ? rear_fixed : front_fixed;
      if (fx)
        r.Label(210 + 100 * k, 155, "---", 22);
      else
        r.Add(UIItem(ITEM_FLOAT, 0, 210 + 100 * k, 155, 0, 0, "%1.0f", 0, &s.spoiler[k], 22, 100.0f, 0.0f));
    }
  }
  r.Add(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &kit_group));
  // The kit choice stays in view whichever is chosen, so that a kit can be
  // fitted to a car that has none yet.
  if (HasKit()) {
    r.Label(70, 175, "Aero Kit", 12);
    r.Add(UIItem(ITEM_RADIO, 0, 190, 175, 0, 0, rear_fixed ? "None" : "Adjustable", 0, &s.aero_kit, 8));
    // A kit the car lacks gets a null target, so its button has no setting to write. The values 0,
    // 1 and 2 are what aero_kit stores.
    r.Add(UIItem(ITEM_RADIO, 0, 190, 190, 0, 0, "Low Drag", 1, LowDragKit(f) ? &s.aero_kit : nullptr, 8));
    r.Add(UIItem(ITEM_RADIO, 0, 190, 205, 0, 0, "High Downforce", 2, DownforceKit(f) ? &s.aero_kit : nullptr, 8));
  }
  GarageAddCommon(&r);
  AddItems(r.Items());
}

// Watches the setup's values as one block, so a new kit choice also leads to Draw, where the
// groups are swapped.
void GarageAeroPage::Open() { AddNotify(0, &G().setup, CARSETUP_VALUES); }

void GarageAeroPage::Close() { RemoveNotify(&G().setup); }

void GarageAeroPage::Draw(Canvas*) {
  GarageState& g = G();
  if (WidgetWindow* ww = Window()) {
    // A stored kit number counts only if the car file has a kit; otherwise the adjustable row
    // stays.
    bool kit = g.setup.aero_kit != 0 && HasKit();
    // Only while the page itself is shown: its groups lie inside the page's.
    if (kit) {
      UIWindowHideGroup(ww, (uint32_t)adjustable_group);
      UIWindowShowGroup(ww, (uint32_t)kit_group);
    } else {
      UIWindowHideGroup(ww, (uint32_t)kit_group);
      UIWindowShowGroup(ww, (uint32_t)adjustable_group);
    }
  }
  CarFileMakeCarData(&g.data, &g.setup, &g.file);
  stamps_.Draw(0, x, y);
  stamps_.Draw(1, x + 10, y + 10);
  // Lift is negated so that downforce reads as a positive number.
  float front = -g.data.wing_lift[0], rear = -g.data.wing_lift[1];
  float drag = g.data.wing_drag[0] + g.data.wing_drag[1] + g.file.drag_coef[0];
  // Black covers the part not reached: a drag of 0.5 gives 45 of 90 pixels, and a drag above 1
  // gives none rather than a negative width.
  int dw = std::max(0, (int)((1.0f - drag) * 90.0f));
  gxFillRect(x + 10, y + 96, x + 10 + dw, y + 110, GX_BLACK);
  // The same idea downwards from the top: a downforce of 0.5 gives 12.5, cut to 12 pixels of
  // black.
  gxFillRect(x + 54, y + 10, x + 69, y + 10 + std::max(0, (int)((1.0f - front) * 25.0f)), GX_BLACK);
  gxFillRect(x + 158, y + 10, x + 172, y + 10 + std::max(0, (int)((1.0f - rear) * 25.0f)), GX_BLACK);
  Printf(20, x + 50, y + 20, "%0.2f", front, 0.0f);
  Printf(20, x + 154, y + 20, "%0.2f", rear, 0.0f);
  Printf(20, x + 160, y + 100, "%0.2f", drag, 0.0f);
}
