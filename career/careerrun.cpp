// The career's event run and testing drives.
#include "career/careerrun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/ai_api.h"
#include "career/career.h"
#include "career/careerscreens.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/timer.h"

namespace {

// Runs a career event from the pre-race screen through qualifying and the race to the booked
// result, and also runs free testing drives. Screens and sessions are reached through a
// replaceable table of services. Qualifying fills the grid in the career record, the race is run
// in that order, and booking uses the same grid to turn car slots back into drivers before
// clearing it. The season data is released before the drives and reloaded afterwards, so code in
// between works from a copied event.
constexpr int kPaintSlot = 8;  // the paint-kit slot of the career car

// Holds a copy of the default table made on first use, so CareerSetRaceServices changes this copy
// and leaves the defaults as they were.
CareerRaceServices& Services() {
  static CareerRaceServices s = CareerRaceServicesDefault();
  return s;
}

void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "career", text);
}

// The first player car among entries 1.. copied over entry 0, alone.
WorldData PlayerOnly(const WorldData& w) {
  // Works on a copy, so the caller's full field keeps its cars. If no later entry is a player car,
  // entry 0 stays as it is.
  WorldData copy = w;
  for (int i = 1; i < copy.num_cars(); ++i)
    if (copy.car(i).type == PLAYER_CAR) {
      copy.car(0) = copy.car(i);
      break;
    }
  copy.carlist.num_cars = 1;
  return copy;
}

void SetPlayerEntry(CarEntry* e) {
  CarEntrySetNames(e, CareerGetInfo().name, CareerDefaultCar());
  e->paint = CarEntryCustomPaint(kPaintSlot);
}

// The event's 8 cars: the player in slot 7, the career drivers in 0..6.
void FillEventCars(WorldData* w) {
  SetupSingleRaceCars(w, CareerDefaultCar(), CAREER_DRIVERS - 1);
  // Driver numbers double as car indices from here on, so the player's car must sit at
  // CAREER_PLAYER before names are given out.
  for (int i = 0; i < w->num_cars(); ++i)
    if (w->car(i).type == PLAYER_CAR && i != CAREER_PLAYER) std::swap(w->car(i), w->car(CAREER_PLAYER));
  for (int i = 0; i < w->num_cars(); ++i) {
    if (i == CAREER_PLAYER) {
      SetPlayerEntry(&w->car(i));
    } else {
      // The car name is taken out first because CarEntrySetNames rewrites the entry it comes from.
      char car[CARENTRY_CAR_SIZE];
      snprintf(car, sizeof car, "%s", w->car(i).car_name);
      CarEntrySetNames(&w->car(i), CareerDriverName(i), car);
    }
  }
}

// Race type and AI strength both rise with the career level: level 2 gives RT_AMATEUR + 2 and
// strength 5. Laps and direction come from the event, realism and damage from the career.
GameOptions EventOptions(const SeasonEvent& e) {
  const CareerInfo& c = CareerGetInfo();
  GameOptions o;
  o.realism = c.realism;
  o.time_of_day = GT_NOON;
  o.weather = WEATHER_SUNNY;
  o.field = FI_THEPACK;
  o.race_type = RT_AMATEUR + c.level;
  o.laps = e.laps;
  o.event_type = EV_RACE;
  o.gc_type = GC_NONE;
  o.ai_strength = c.level + 3;
  o.damage_on = c.damage_on;
  o.is_reversed = e.is_reversed;
  return o;
}

void SetTrack(WorldData* w, const char* track) {
  memset(w->trackname, 0, sizeof w->trackname);
  snprintf(w->trackname, sizeof w->trackname, "%s", track);
}

// The driver's qualifying offset on AI track t (0 or less: no time).
float QualifyOffset(int driver, int t) {
  const AIDriverRecord* r = CareerGetDriver(driver);
  if (!r || t < 0 || t >= AI_TRACK_ENTRIES) return 0.0f;
  float o;
  // Reads the float from the record's raw bytes, one 24-byte row per track: t = 9 reads at byte
  // 368. memcpy avoids any alignment demand on that address.
  memcpy(&o, (const unsigned char*)r + 152 + 24 * t, sizeof o);
  return o;
}

}  // namespace

uint32_t DefaultNow() { return TimerGetMs(); }

const CareerRaceServices& CareerRaceServicesDefault() {
  static const CareerRaceServices s{PreRaceScreen, RaceSession,   RaceSetupBegin,
                                    RaceSetupEnd,  CareerResults, DefaultNow};
  return s;
}

void CareerSetRaceServices(const CareerRaceServices& s) { Services() = s; }

uint32_t CareerNowMs() { return Services().NowMs(); }

// Expects the cars in driver order and leaves them in grid order, so it must run once on a fresh
// copy. With grid[0] = 3, driver 3's car moves to slot 0. All entries are saved first because the
// slots are overwritten in place.
void CareerOrderGrid(WorldData* w) {
  const CareerQualifyInfo& q = CareerGetInfo().qualify_info;
  Check(q.qualified, __LINE__, "career_info.qualify_info.qualified");
  CarEntry old[CAREER_DRIVERS];
  for (int g = 0; g < CAREER_DRIVERS; ++g) old[g] = w->car(g);
  for (int g = 0; g < CAREER_DRIVERS; ++g) w->car(g) = old[q.grid[g]];
}

void CareerPlayerPrize(const SeasonEvent& event, const RaceResults& results, const int32_t* grid) {
  int player_car = -1;
  for (int g = 0; g < CAREER_DRIVERS; ++g)
    if (grid[g] == CAREER_PLAYER) player_car = g;
  Check(player_car >= 0, __LINE__, "player_car >= 0");
  int p = results.car[player_car].position;
  if (p >= 1 && p <= 8) CareerGetInfo().funds += event.prize[p - 1];
}

// Gives each driver a time, then sorts both the grid and the times into starting order. A negative
// player_time means no lap was set. On an unknown track the rivals have no offset and all get the
// 300-second fallback.
void CareerQualify(const char* track, bool reversed, float player_time) {
  CareerInfo& c = CareerGetInfo();
  CareerQualifyInfo& q = c.qualify_info;
  int t = FindTrackNumber(track);
  // A track the table does not know, or a row past the circuits, has no AI entry.
  if (t < 0 || t > 7)
    t = -1;
  else if (reversed)
    t += 8;
  float reference = t >= 0 ? AIGetFirstLapAdd(t) : 0.0f;
  for (int i = 0; i < CAREER_DRIVERS; ++i) {
    // Spreads the AI times slightly: a draw of 150 gives a factor of 1.005.
    float factor = 1.0f + (float)(RandomInt(201) - 100) * 0.0001f;
    float time;
    if (i == CAREER_PLAYER) {
      time = player_time;
    } else {
      float o = QualifyOffset(i, t);
      time = o > 0.0f ? (reference + o) * factor : -1.0f;
    }
    // A missing time becomes 300 seconds, which sorts it behind any faster lap.
    if (time < 0.0f) time = 300.0f;
    q.times[i] = time;
    q.grid[i] = i;
  }
  // Fastest first; equal times keep driver order.
  int order[CAREER_DRIVERS];
  float times[CAREER_DRIVERS];
  // The times are copied because q.times is overwritten in grid order below. If driver 0 has 62.0
  // and driver 1 has 61.5, the latter comes first with grid[0] = 1 and times[0] = 61.5.
  for (int i = 0; i < CAREER_DRIVERS; ++i) order[i] = i, times[i] = q.times[i];
  std::stable_sort(order, order + CAREER_DRIVERS, [&](int a, int b) { return times[a] < times[b]; });
  for (int g = 0; g < CAREER_DRIVERS; ++g) q.grid[g] = order[g], q.times[g] = times[order[g]];
  q.qualified = 1;
}

void CareerBookRace(const SeasonEvent& event, int index, const RaceResults& results) {
  CareerInfo& c = CareerGetInfo();
  // The prize needs the grid that was raced, so it is paid before the grid is reset below.
  CareerPlayerPrize(event, results, c.qualify_info.grid);
  for (int g = 0; g < CAREER_DRIVERS; ++g) {
    // Slot g belongs to driver grid[g]: with grid[2] = 5, a first place for car 2 gives driver 5
    // points[0].
    int d = c.qualify_info.grid[g];
    int p = results.car[g].position;
    // Positions outside 1..8 are stored as 0 and score no points.
    if (p < 1 || p > 8) p = 0;
    if (p) c.standings[d].points += event.points[p - 1];
    if (index >= 0 && index < MAX_SEASON_EVENTS) c.standings[d].results[index] = p;
  }
  CareerRankStandings();
  LogReport("Career event %d booked: the player finished %d", index + 1,
            c.standings[CAREER_PLAYER].results[index & 31]);
  c.event += 1;
  c.week += 1;
  // Clearing the flag makes the next event start with qualifying again.
  c.qualify_info.qualified = 0;
  for (int g = 0; g < CAREER_DRIVERS; ++g) c.qualify_info.grid[g] = g, c.qualify_info.times[g] = 0.0f;
}

void CareerSeasonEnd() {
  CareerInfo& c = CareerGetInfo();
  const SeasonInfo* s = CareerGetSeason();
  Check(s != nullptr, __LINE__, "season");
  // Places count from zero, so 0 is the champion. The place is read before a promotion renumbers
  // the standings.
  int p = c.standings[CAREER_PLAYER].place;
  CareerAddAward(p == 0 ? AWARD_FIRST : p == 1 ? AWARD_SECOND : p == 2 ? AWARD_THIRD : AWARD_FINISHED);
  c.funds += s->season_prize[p];
  Services().Results(p);
  // Only a champion below CLASS_GT moves up; the prize above is taken from the finished season
  // before the next one is loaded.
  if (p == 0 && c.level < CLASS_GT) {
    CareerLoadSeason(c.level + 1);
    for (int i = 0; i < CAREER_DRIVERS; ++i) c.standings[i].place = i;
    CareerAddAward(AWARD_PROMOTED);
    CareerSetPromoted(true);
  }
  c.season += 1;
  c.event = 0;
  c.week = 0;
  for (int i = 0; i < CAREER_DRIVERS; ++i) c.standings[i].points = 0;
}

// Returns true when no race was run, either because the player went back or because setup failed,
// and false once a result has been booked. A qualifying lap survives going back, as it is kept in
// the career record.
bool CareerRunEvent(int index) {
  CareerInfo& c = CareerGetInfo();
  const SeasonInfo* season = CareerGetSeason();
  Check(season && index >= 0 && index < season->num_events, __LINE__, "index < num_events");
  // Copied by value, since the season is released below while the event is still needed.
  const SeasonEvent event = season->events[index];
  CareerRaceServices& sv = Services();
  WorldData base;
  SetTrack(&base, event.track);
  base.game_opts = EventOptions(event);
  CareerReleaseSeason();
  CareerQualifyInfo& q = c.qualify_info;
  if (!q.qualified)
    for (int g = 0; g < CAREER_DRIVERS; ++g) q.grid[g] = g, q.times[g] = 0.0f;
  AIResetDriverMap();
  FillEventCars(&base);
  bool raced = false;
  RaceResults results{};
  if (!sv.RaceSetupBegin(&base)) {
    LogReport("The career event on %.*s can't start", LOG_CLIP, event.track);
    CareerReloadSeason();
    return true;
  }
  bool tested = false;
  for (bool done = false; !done;) {
    // Each pass starts from the unsorted base, because CareerOrderGrid rearranges the cars and
    // must not be applied twice.
    WorldData w = base;
    AIResetDriverMap();
    if (q.qualified) {
      CareerOrderGrid(&w);
      AISetDriverMap(q.grid, CAREER_DRIVERS);
    }
    PrizeTable pairs;
    for (int k = 0; k < 8; ++k) pairs.points[k] = event.points[k], pairs.purse[k] = event.prize[k];
    int r = sv.PreRaceScreen(&w, tested, c.upgrades, !q.qualified, q.qualified ? q.times : nullptr, &pairs);
    if (r == PRERACE_BACK) {
      done = true;
    } else if (r == PRERACE_RACE && q.qualified) {
      tested = false;
      uint32_t t0 = sv.NowMs();
      results = RaceResults{};
      sv.RaceSession(&w, &results, nullptr);
      // Unsigned subtraction stays right across one timer wrap. Part seconds are dropped, so
      // 125900 ms adds 125.
      c.seconds_played += (int32_t)((sv.NowMs() - t0) / 1000);
      raced = done = true;
    } else if (r == PRERACE_RACE) {
      // Choosing to race before qualifying runs a solo one-lap session instead. CareerQualify then
      // sets the flag, so the next pass shows the sorted grid and a race choice starts the real
      // race.
      WorldData qrun = PlayerOnly(w);
      qrun.game_opts.laps = 1;
      RaceResults qr{};
      sv.RaceSession(&qrun, &qr, RaceNoEndStep);
      // No best lap is passed on as -1, which CareerQualify turns into its fallback time.
      float best = qr.car[0].best_lap > 0.0f ? qr.car[0].best_lap : -1.0f;
      CareerQualify(qrun.trackname, event.is_reversed != 0, best);
      tested = false;
    } else if (r == PRERACE_TEST) {
      WorldData drive = PlayerOnly(w);
      sv.RaceSession(&drive, nullptr, RaceNoEndStep);
      tested = true;
    } else {
      LogPanic("Unknown PRERACE option");
    }
    AIResetDriverMap();
  }
  sv.RaceSetupEnd(&base);
  if (raced) CareerBookRace(event, index, results);
  // The season must be back before its event count is read below and before CareerSeasonEnd uses
  // its prizes.
  CareerReloadSeason();
  if (!raced) return true;
  // CareerBookRace has already advanced c.event, so after the last of 10 events it is 10 and the
  // season ends.
  if (c.event < CareerGetSeason()->num_events) {
    sv.Results(-1);
    return false;
  }
  CareerSeasonEnd();
  return false;
}

// Drives the player's car alone, with no qualifying or prize table. The sessions get no results
// object, so nothing is booked. The season is reloaded even if setup fails.
void CareerTestSession(const char* track, bool reversed) {
  CareerInfo& c = CareerGetInfo();
  CareerRaceServices& sv = Services();
  WorldData w;
  SetTrack(&w, track);
  GameOptions& o = w.game_opts;
  o = GameOptions{};
  o.realism = c.realism;
  o.damage_on = c.damage_on;
  o.race_type = RT_AMATEUR + c.level;
  o.ai_strength = c.level + 3;
  o.laps = 20;
  o.is_reversed = reversed ? 1 : 0;
  CareerReleaseSeason();
  AIResetDriverMap();
  SetupSingleRaceCars(&w, CareerDefaultCar(), 0);
  SetPlayerEntry(&w.car(0));
  if (sv.RaceSetupBegin(&w)) {
    bool tested = false;
    for (;;) {
      int r = sv.PreRaceScreen(&w, tested, c.upgrades, false, nullptr, nullptr);
      // Race and test run the same session here; they differ only in the tested flag handed to the
      // next pre-race screen. Any other choice leaves the loop.
      if (r == PRERACE_RACE) {
        sv.RaceSession(&w, nullptr, nullptr);
        tested = false;
      } else if (r == PRERACE_TEST) {
        sv.RaceSession(&w, nullptr, nullptr);
        tested = true;
      } else {
        break;
      }
    }
    sv.RaceSetupEnd(&w);
  }
  CareerReloadSeason();
}
