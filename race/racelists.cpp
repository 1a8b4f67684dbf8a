// Race option names, lap and difficulty tables, the car list and the track table.
#include "race/racelists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "physics/physics_api.h"
#include "race/racelists_local.h"
#include "race/worlddata.h"
#include "useful/file.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/strcase.h"
#include "useful/strtab.h"

namespace {

// Works only on true arrays; a pointer would give a wrong count.
#define ARRAY_N(a) ((int)(sizeof(a) / sizeof((a)[0])))

// The caller passes its own line number, so the report points at the failed test and not at this
// helper.
void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "racelists", text);
}

// The getters index these name tables directly with the option's value, so the entries must stay
// in the order of the matching constants.
XlatString realism_names[] = {XlatString("GameOptions:Realism:Arcade"), XlatString("GameOptions:Realism:Intermediate"),
                              XlatString("GameOptions:Realism:Simulation")};
XlatString race_type_names[] = {XlatString("GameOptions:RaceType:Sprint"),  XlatString("GameOptions:RaceType:Short"),
                                XlatString("GameOptions:RaceType:Long"),    XlatString("GameOptions:RaceType:Enduro"),
                                XlatString("GameOptions:RaceType:Amateur"), XlatString("GameOptions:RaceType:Club"),
                                XlatString("GameOptions:RaceType:Pro"),     XlatString("GameOptions:RaceType:GT")};
XlatString ghost_type_names[] = {XlatString("GameOptions:GhostType:None"), XlatString("GameOptions:GhostType:Normal"),
                                 XlatString("GameOptions:GhostType:BestEver"),
                                 XlatString("GameOptions:GhostType:BestInCar"),
                                 XlatString("GameOptions:GhostType:Custom")};
XlatString weather_names[] = {XlatString("GameOptions:Weather:Sunny"), XlatString("GameOptions:Weather:Rainy"),
                              XlatString("GameOptions:Weather:Snowy")};
XlatString game_time_names[] = {XlatString("GameOptions:GameTime:Morning"), XlatString("GameOptions:GameTime:Noon"),
                                XlatString("GameOptions:GameTime:Night")};
XlatString ai_strength_names[] = {XlatString("GameOptions:AIStrength:Easy"),
                                  XlatString("GameOptions:AIStrength:Medium"),
                                  XlatString("GameOptions:AIStrength:Hard")};
// These follow the three ordinary strengths in GetAIStrengthName, and are plain text that is not
// translated.
const char* const career_strength_names[] = {"Career1", "Career2", "Career3", "Career4", "Career5"};
XlatString opponent_names[] = {XlatString("GameOptions:OpponentType:TheClock"),
                               XlatString("GameOptions:OpponentType:ThePack"),
                               XlatString("GameOptions:OpponentType:IROC")};
XlatString camera_names[] = {
    XlatString("CameraNames:Cockpit"),  XlatString("CameraNames:Bumper"),    XlatString("CameraNames:Chassis"),
    XlatString("CameraNames:Rear"),     XlatString("CameraNames:NearChase"), XlatString("CameraNames:Chase"),
    XlatString("CameraNames:FarChase"), XlatString("CameraNames:RearChase"), XlatString("CameraNames:Overhead"),
    XlatString("CameraNames:Aerial"),   XlatString("CameraNames:TV"),        XlatString("CameraNames:Blimp")};
XlatString event_race("GameOptions:EventType:Race");
XlatString event_zero_to("GameOptions:EventType:ZeroTo");
XlatString event_quarter("GameOptions:EventType:QuarterMile");
XlatString event_quarter_drag("GameOptions:EventType:QuarterMileDrag");
XlatString event_to_zero("GameOptions:EventType:ToZero");
XlatString event_skidpad("GameOptions:EventType:SkidPad");
// One buffer for each event type, so names of different types can be held at the same time. Asking
// for the same type again rewrites its buffer.
char event_text[EV_COUNT][64];

// One lap count for each ordinary race type, in the order of the type constants.
struct LapRow {
  const char* track;
  int laps[RT_NORMAL_COUNT];
};
const LapRow lap_table[] = {
    {"dundas", {1, 3, 8, 20}},   {"kenyon", {1, 3, 8, 20}}, {"uptown", {1, 3, 8, 20}}, {"nfield", {1, 3, 8, 20}},
    {"hastings", {1, 3, 8, 20}}, {"heaven", {1, 3, 8, 20}}, {"limbo", {1, 3, 8, 20}},  {"bemidji", {1, 3, 8, 20}},
};
// Indexed by number, not by name, so its order must agree with the numbers callers pass. It has
// eight entries and does not grow with the track table.
const int difficulty_table[] = {2, 2, 1, 2, 1, 0, 1, 0};

struct CarName {
  char name[CARLIST_NAME_SIZE];
};

// Filled by RaceListsBegin and released by RaceListsEnd; pointers to car names hold only between
// the two.
struct Lists {
  CarName* cars = nullptr;
  int car_count = 0;
  StringTable* tracks = nullptr;
} lists;

constexpr int TRACK_TABLE_COLUMNS = 3;

// The two speeds of the event names in the language's speed unit.
void EventSpeeds(int* a, int* b) {
  // Without unit data the plain 60 and 100 are used. Otherwise the fixed speeds are scaled and
  // rounded: a factor of 3.6 gives 96 and 160.
  if (!units_info || !units_info->metric) {
    *a = 60;
    *b = 100;
    return;
  }
  *a = (int)lroundf(26.666666f * units_info->speed.factor);
  *b = (int)lroundf(44.444443f * units_info->speed.factor);
}

}  // namespace

const char* GetRealismName(int r) {
  Check(r >= 0 && r < RE_COUNT, __LINE__, "r >= 0 && r < RE_COUNT");
  return realism_names[r].Text();
}

const char* GetRaceTypeName(int r) {
  Check(r >= 0 && r < RT_COUNT, __LINE__, "r >= 0 && r < RT_COUNT");
  return race_type_names[r].Text();
}

const char* GetGhostTypeName(int t) {
  Check(t >= 0 && t < GC_COUNT, __LINE__, "t >= 0 && t < GC_COUNT");
  return ghost_type_names[t].Text();
}

const char* GetWeatherName(int w) {
  Check(w >= 0 && w < WEATHER_COUNT, __LINE__, "w >= 0 && w < WEATHER_COUNT");
  return weather_names[w].Text();
}

const char* GetGameTimeName(int w) {
  Check(w >= 0 && w < GT_COUNT, __LINE__, "w >= 0 && w < GT_COUNT");
  return game_time_names[w].Text();
}

const char* GetAIStrengthName(int w) {
  Check(w >= 0 && w < AI_STRENGTH_COUNT, __LINE__, "w >= 0 && w < AI_STRENGTH_COUNT");
  if (w < ARRAY_N(ai_strength_names)) return ai_strength_names[w].Text();
  // The career names start where the ordinary ones stop, so strength 3 gives "Career1".
  return career_strength_names[w - ARRAY_N(ai_strength_names)];
}

const char* GetOpponentTypeName(int t) {
  Check(t >= 0 && t < FI_COUNT, __LINE__, "t >= 0 && t < FI_COUNT");
  if (t < ARRAY_N(opponent_names)) return opponent_names[t].Text();
  // A valid opponent type beyond the named ones gets this placeholder instead of reading past the
  // table.
  return "XXX";
}

// Builds the name anew on each call, so it follows the units in force. A text that does not fit
// its 64-byte buffer is cut short but still terminated.
const char* GetEventTypeName(int t) {
  Check(t >= 0 && t < EV_COUNT, __LINE__, "t >= 0 && t < EV_COUNT");
  int a, b;
  EventSpeeds(&a, &b);
  char* out = event_text[t];
  size_t n = sizeof event_text[t];
  switch (t) {
    case EV_RACE:
      snprintf(out, n, "%s", event_race.Text());
      break;
    case EV_ZEROTO60:
      snprintf(out, n, "%s %d", event_zero_to.Text(), a);
      break;
    case EV_ZEROTO100:
      snprintf(out, n, "%s %d", event_zero_to.Text(), b);
      break;
    case EV_QUARTERMILE:
      snprintf(out, n, "%s", event_quarter.Text());
      break;
    case EV_QUARTERMILEDRAG:
      snprintf(out, n, "%s", event_quarter_drag.Text());
      break;
    // Braking runs are measured from the lower speed (the brake referee's).
    case EV_TOZERO:
      // Here the number comes before the words, unlike the acceleration events.
      snprintf(out, n, "%d %s", a, event_to_zero.Text());
      break;
    default:
      snprintf(out, n, "%s", event_skidpad.Text());
      break;
  }
  return out;
}

const char* GetCameraName(int n) {
  Check(n >= 0 && n < ARRAY_N(camera_names), __LINE__, "n>=0 && n < ARRAY_N(tab)");
  return camera_names[n].Text();
}

// Looks the track up without regard to case: "Uptown" with type 2 gives 8 laps. An unknown or null
// track ends in LogPanic, and no value is returned after it, so LogPanic must not return.
int GetLapCountFromType(int r, const char* track) {
  Check(r >= 0 && r < RT_NORMAL_COUNT, __LINE__, "r >= 0 && r < RT_NORMAL_COUNT");
  for (const LapRow& row : lap_table)
    if (track && StrCaseCmp(row.track, track) == 0) return row.laps[r];
  LogPanic("GetLapCountFromType: Can't match %.*s", LOG_CLIP, track ? track : "(null)");
}

int GetTrackDifficulty(int t) {
  Check(t >= 0 && t < ARRAY_N(difficulty_table), __LINE__, "t >= 0 && t < ARRAY_N(tab)");
  return difficulty_table[t];
}

// Takes the part between the last slash of either kind and the first dot after it:
// "cars/red.one.car" gives "red". It fails without touching out when there is no dot, the name is
// empty, or it is too long for the list or for out.
bool RaceListsCarBaseName(const char* file_name, char* out, size_t out_size) {
  const char* base = file_name;
  for (const char* p = file_name; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  // Searching from base, not from the start of the path, keeps dots in folder names from counting.
  const char* dot = strchr(base, '.');
  if (!dot) return false;
  size_t n = (size_t)(dot - base);
  if (n == 0 || n > (size_t)(CARLIST_NAME_SIZE - 1) || n + 1 > out_size) return false;
  memcpy(out, base, n);
  out[n] = 0;
  return true;
}

void RaceListsBegin() {
  lists.cars = new CarName[MAX_CARLIST]();
  lists.car_count = 0;
  char name[256];
  int search = FileFindFirst("*.car", name, sizeof name);
  // The step of the loop fetches the next file, so the continue lines below skip one file without
  // stopping the search.
  for (bool more = search >= 0; more; more = FileFindNext(search, name, sizeof name)) {
    char base[CARLIST_NAME_SIZE];
    if (!RaceListsCarBaseName(name, base, sizeof base)) {
      LogReport("Car file %.*s skipped: its name is not 1..%d characters before a '.'", LOG_CLIP, name,
                CARLIST_NAME_SIZE - 1);
      continue;
    }
    if (lists.car_count >= MAX_CARLIST) {
      LogReport("Car file %.*s skipped: the car list holds %d cars (MAX_CARLIST)", LOG_CLIP, name, MAX_CARLIST);
      continue;
    }
    memcpy(lists.cars[lists.car_count++].name, base, sizeof base);
  }
  if (search >= 0) FileFindClose(search);
  // Car numbers are places in this sorted list, so they do not depend on the order in which the
  // files were found. They do shift when a car file is added or removed.
  std::sort(lists.cars, lists.cars + lists.car_count,
            [](const CarName& a, const CarName& b) { return StrCaseCmp(a.name, b.name) < 0; });
  lists.tracks = StringTableLoad("tracks.tab");
  std::string why;
  // A bad track table stops the program at load time, before the getters can read a column or name
  // that is not there.
  if (!TrackTableCheck(lists.tracks, &why)) LogPanic("tracks.tab: %.*s", LOG_CLIP, why.c_str());
}

// Stops at the first fault and describes it in why, which is left alone on success. A table with
// enough columns but no rows passes.
bool TrackTableCheck(const StringTable* t, std::string* why) {
  char text[96];
  // Tested before the rows, because the loop reads column 0 and the title and description getters
  // read columns 1 and 2.
  if (StringTableNumColumns(t) < TRACK_TABLE_COLUMNS) {
    snprintf(text, sizeof text, "%d columns, not the %d of name, title and description", StringTableNumColumns(t),
             TRACK_TABLE_COLUMNS);
    *why = text;
    return false;
  }
  for (int i = 0; i < StringTableNumRows(t); i++)
    if (!RaceNameIsPlain(StringTableCell(t, i, 0), TRACKNAME_SIZE - 1)) {
      snprintf(text, sizeof text, "row %d does not name a track file (1..%d plain characters)", i, TRACKNAME_SIZE - 1);
      *why = text;
      return false;
    }
  return true;
}

// Resetting the pointers and the count makes a second call do nothing, and lets GetTrackCount and
// GetCarCount answer 0 afterwards.
void RaceListsEnd() {
  if (lists.tracks) StringTableFree(lists.tracks);
  lists.tracks = nullptr;
  delete[] lists.cars;
  lists.cars = nullptr;
  lists.car_count = 0;
}

int GetTrackCount() { return lists.tracks ? StringTableNumRows(lists.tracks) : 0; }

const char* GetTrackName(int n) {
  // Testing the table itself as well as the range catches a call made before RaceListsBegin or
  // after RaceListsEnd.
  Check(lists.tracks && n >= 0 && n < GetTrackCount(), __LINE__, "n >= 0 && n < GetTrackCount()");
  return StringTableCell(lists.tracks, n, 0);
}

const char* GetTrackTitle(int n) {
  Check(lists.tracks && n >= 0 && n < GetTrackCount(), __LINE__, "n >= 0 && n < GetTrackCount()");
  // The title and description cells go through Xlat, while GetTrackName returns its cell unchanged
  // because it names a file.
  return Xlat(StringTableCell(lists.tracks, n, 1));
}

const char* GetTrackInfo(int n) {
  Check(lists.tracks && n >= 0 && n < GetTrackCount(), __LINE__, "n >= 0 && n < GetTrackCount()");
  return Xlat(StringTableCell(lists.tracks, n, 2));
}

// Matches when name begins with a track's name, ignoring case, so "uptown.x" finds "uptown". The
// first matching row wins: a track called "up" listed earlier would take that name.
int FindTrackNumber(const char* name) {
  if (!name) return INVALID_TRACK_NUMBER;
  for (int i = 0; i < GetTrackCount(); i++) {
    const char* row = StringTableCell(lists.tracks, i, 0);
    size_t n = strlen(row);
    // An empty cell would match every name, since comparing zero characters always succeeds.
    if (n > 0 && StrNCaseCmp(row, name, n) == 0) return i;
  }
  return INVALID_TRACK_NUMBER;
}

int GetCarCount() { return lists.car_count; }

const char* GetCarName(int n) {
  Check(n >= 0 && n < lists.car_count, __LINE__, "n >= 0 && n < car.cnt");
  return lists.cars[n].name;
}

// Needs the whole name to match, apart from case, and answers -1 for a null or unknown name.
// GetCarIndex is for callers that cannot go on without the car, and panics instead.
int FindCarIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < lists.car_count; i++)
    if (StrCaseCmp(lists.cars[i].name, name) == 0) return i;
  return -1;
}

int GetCarIndex(const char* name) {
  int i = FindCarIndex(name);
  if (i < 0) LogPanic("Can't find car %.*s", LOG_CLIP, name ? name : "(null)");
  return i;
}
