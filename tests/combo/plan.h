// A combination of what players choose and do, drawn from a seed: the same
// seed always draws the same combination.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace combo {

enum class Mode { Single, Career, ReplayMenu, Bench, BeginEnd, Location, Lan, Dedicated };
const char* ModeName(Mode m);

// Things done in a race, each after a pause of its own.
enum class Act { Restart, Resume, Pause, Camera, Focus, Airlift, Help, Drive, Look, Horn };
const char* ActName(Act a);

struct RaceAction {
  Act act;
  int delay_ms;     // real time before it
  std::string key;  // the key of a camera, focus or look action
  int hold_ms = 0;  // how long it is held (driving, pause)
};

// How a user file is damaged before the run: its bytes harmed, or a thing
// that is no file at its name (a folder, a FIFO, a symbolic link to itself).
enum class Harm { FlipHeader, FlipBody, Truncate, Empty, Folder, Fifo, Loop };
const char* HarmName(Harm h);
inline bool HarmsBytes(Harm h) { return h < Harm::Folder; }

struct FileDamage {
  std::string path;    // under Config/
  std::string source;  // where its bytes come from ("" for a folder)
  Harm harm;
  int bits = 0;        // bits flipped
  uint64_t where = 0;  // seed of the positions, or the length kept
};

struct Plan {
  uint64_t seed = 0;
  Mode mode = Mode::Single;
  bool menus = false;  // choices made on the race setup panel instead of options.cfg
  int menu_presses = 0;
  int track = 0;  // track_no of the options
  bool reversed = false;
  int event = 0;
  int ai = 0;
  int strength = 1;
  int realism = 0;
  bool damage = true;
  int ghost = 1;
  int video = 2;
  int threads = 0;  // 0: the game's own choice
  int race_type = 1;
  int paint = 0;
  int time_of_day = 1;
  int weather = 0;
  // The race driven to its end after the actions: a circuit's laps (a
  // sprint of one lap; in a career the qualifying lap and the race), or
  // `runs` runs of a test-track event.
  bool finish = false;
  int runs = 0;
  std::vector<RaceAction> actions;
  int result_presses = 0;  // results pages looked at
  bool replay = false;     // the results' replay opened
  int replay_presses = 0;  // controls of the replay player pressed
  int detour_presses = 0;  // widgets pressed on the screens on the way
  std::vector<FileDamage> files;
  // The game processes the run starts at most at once.
  int Games() const { return mode == Mode::Lan || mode == Mode::Dedicated ? (mode == Mode::Lan ? 2 : 3) : 1; }
  bool Headless() const { return mode == Mode::BeginEnd; }
  // One line: every choice and action.
  std::string Describe() const;
};

// The name of a track_no's track (9, the row that draws one, names the
// first).
const char* TrackName(int track_no);

// The user files a race of the plan opens, under Config/: options, paint,
// scores, setups, the career's first slot and the ghost of its track.
std::vector<std::string> UserFileNames(const Plan& p);

// User files a run may find damaged: relative path under Config/ and the
// file their bytes come from. `corpus` lists saves earlier runs left behind
// (relative path -> file), sorted.
struct Source {
  std::string rel, file;
};
Plan Draw(uint64_t seed, const std::vector<Source>& corpus);

// The kind of a user file: its folder and extension ("ghostcar|.gcf").
std::string Kind(const std::string& rel);

// Words of a plan for the summary's coverage table ("mode=single",
// "track=3", "act=restart", "harm=empty"...).
std::vector<std::string> CoverageWords(const Plan& p);

}  // namespace combo
