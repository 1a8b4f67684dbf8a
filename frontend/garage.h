// The garage: one car's setup for one track, its pages, the balance panel,
// the setup sets of the track and the HTML setup sheet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/physics_api.h"

// ---- Setup sets --------------------------------------------------------------

constexpr int SETUP_SET_SLOTS = 8;
constexpr int SETUP_SET_VERSION = 1;
constexpr int SETUP_SET_SIZE = 1708;
constexpr int CARSETUP_SIZE = 212;

// The ".set" file of a track: eight stored setups and the slot last used.
struct SetupSet {
  int32_t version;
  int32_t size;
  int32_t current;
  CarSetup slot[SETUP_SET_SLOTS];
};
static_assert(sizeof(SetupSet) == SETUP_SET_SIZE);

// ---- The garage's state --------------------------------------------------------

struct GarageState {
  char car[32] = "";
  char track[32] = "";
  char title[128] = "";
  CarSetup setup{};   // the working setup, edited by every page
  CarSetup loaded{};  // as loaded or last saved; differs while unsaved
  CarFile file{};     // the car file with the run's upgrades
  CarData data{};     // made from the car file and the working setup
  int gear_count = 0;
  SetupSet set{};
  float slot_display = 0.0f;
  int tab = 0;
  bool running = false;
};

GarageState& GarageGet();

// Setting values outside what the garage can set are brought into range
// (wheel lock 0.2..1, gear ratios 0.1..4, the name terminated).
void GarageClampSetup(CarSetup* s);
// True while the working setup differs from the loaded copy.
bool GarageSetupUnsaved();
// Marks a setup left unsaved: '*' before its name (cut to fit).
void GarageMarkName(CarSetup* s);

// A car-file range: the physical value at a 0..1 setting, and whether the
// setting can change at all.
inline float GaragePhysical(float v0, float v1, float s) { return v0 + (v1 - v0) * s; }
bool GarageFixed(float v0, float v1);
// A value as every garage page and the setup sheet show it: v x scale +
// offset, reckoned and rounded to `decimals` places as the pages' number
// displays do, and never "-0".
void GarageNumber(char* out, size_t size, float v, float scale, float offset, int decimals);
// A 0..1 setting shown as its physical value in the car file's range v0..v1.
inline void GaragePhysicalNumber(char* out, size_t size, float v0, float v1, float s, int decimals) {
  GarageNumber(out, size, s, v1 - v0, v0, decimals);
}

// The balances of the panel, each at most 1 (and drawn as at least -1).
struct GarageBalance {
  float shocks, align, aero, total;
};
GarageBalance GarageComputeBalance(const CarSetup& s, const CarData& d);

// Top speed in a gear (the locale's speed unit), or a negative value when
// the ratio or the final drive is 0.
float GarageTopSpeed(const CarFile& f, const CarSetup& s, int gear);
// The spacing rule of the drive-train page: each lower gear at least 0.04
// above the next. True when it changed a ratio.
bool GarageSpaceGears(CarSetup* s, int gear_count);

// ---- Setup sets and the setup sheet ----------------------------------------

// Checks a set image; slots that are not version 1 / size 212 become
// `fallback` (counted in `replaced`). False (and the reason logged with
// `path`) when the image is not a set. The current slot is kept within 0..7,
// every slot clamped.
bool SetupSetParse(const unsigned char* data, size_t n, const char* path, const CarSetup& fallback, SetupSet* out,
                   int* replaced = nullptr);
void SetupSetDefaults(SetupSet* set, const char* car, const char* track);
// Reads the track's set (or the car's older one), defaults when neither is
// good. A set at the track's place that is not taken whole (defaults or a
// replaced slot) is damaged: it is kept as "<set>.bad" (said in `damage`).
void SetupSetRead(const char* car, const char* track, SetupSet* set, UserFileDamage* damage = nullptr);
bool SetupSetWrite(const char* track, const SetupSet* set);
// The user-folder paths of a track's set and sheet; false for a name that is
// not a plain name.
bool SetupSetPath(char* out, size_t n, const char* track);
bool SetupSheetPath(char* out, size_t n, const char* track);
// Writes the HTML sheet of a setup; false (logged) when it cannot be created.
bool SetupSheetWrite(const char* track, const CarSetup& s, const CarFile& f);
// A name typed for a setup: no path separators, no "..".
bool SetupNameIsAcceptable(const char* name);

// The File window and its actions (on the garage's state).
bool GarageFileWindow(int id);
bool GarageSaveSlotDialog();
bool GarageLoadSlotDialog();
void GarageLoadAction();
void GarageDefaultAction();
