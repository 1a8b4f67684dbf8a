/*
 * Draws a random test plan from a seed and renders it as text. Draw fills the Plan by spending
 * numbers from a Dice in a fixed order, with DrawMode, DrawAction and Pick all taking from the
 * same stream, so the order of the calls is part of what a seed means. A second Dice, seeded from
 * the same number, serves the finish and the damage to one file the race opens. Add keeps the
 * damages to one for a path. Describe and CoverageWords only read the finished plan, through the
 * name functions at the top.
 */
#include "plan.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "race/ghost_local.h"

namespace combo {

// The switch has no default, so a compiler that warns about unhandled enumerators points at a
// newly added mode. The names go into Describe's line and into the coverage words, so a changed
// name also changes those.
const char* ModeName(Mode m) {
  switch (m) {
    case Mode::Single:
      return "single";
    case Mode::Career:
      return "career";
    case Mode::ReplayMenu:
      return "replay-menu";
    case Mode::Bench:
      return "-ub";
    case Mode::BeginEnd:
      return "-ur";
    case Mode::Location:
      return "-location";
    case Mode::Lan:
      return "lan";
    case Mode::Dedicated:
      return "dedicated";
  }
  return "?";
}

const char* ActName(Act a) {
  switch (a) {
    case Act::Restart:
      return "restart";
    case Act::Resume:
      return "escape-resume";
    case Act::Pause:
      return "pause";
    case Act::Camera:
      return "camera";
    case Act::Focus:
      return "focus";
    case Act::Airlift:
      return "airlift";
    case Act::Help:
      return "help";
    case Act::Drive:
      return "drive";
    case Act::Look:
      return "look";
    case Act::Horn:
      return "horn";
  }
  return "?";
}

const char* HarmName(Harm h) {
  switch (h) {
    case Harm::FlipHeader:
      return "flip-header";
    case Harm::FlipBody:
      return "flip-body";
    case Harm::Truncate:
      return "truncate";
    case Harm::Empty:
      return "empty";
    case Harm::Folder:
      return "folder";
    case Harm::Fifo:
      return "fifo";
    case Harm::Loop:
      return "link-loop";
  }
  return "?";
}

const char* TrackName(int track_no) {
  static const char* const names[] = {"dundas", "kenyon", "uptown",  "nfield", "hastings",
                                      "heaven", "limbo",  "bemidji", "hell"};
  // A number outside 0..8 takes the first name, so row 9 gives "dundas" and no index leaves the
  // array.
  return names[track_no >= 0 && track_no < 9 ? track_no : 0];
}

std::vector<std::string> UserFileNames(const Plan& p) {
  std::string track = TrackName(p.track);
  std::string ghost = GhostFileName(track.c_str(), p.realism, p.reversed, "zorvo");
  // Kind and PlaceUserFiles split paths at '/', so a backslash in the ghost's name would hide its
  // folder from them.
  std::replace(ghost.begin(), ghost.end(), '\\', '/');
  // Draw picks from this list by index, so a changed order or length gives known seeds other
  // files.
  return {"options.cfg",
          "paint0.tex",
          track + ".sco",
          "paint/paint0.cvs",
          "setups/" + track + ".set",
          "setups/zorvo_" + track + ".csu",
          "career/career0.dat",
          ghost};
}

std::string Kind(const std::string& rel) {
  std::filesystem::path p(rel);
  // "setups/dundas.set" becomes "setups|.set" and "options.cfg" becomes "|.cfg". The bar keeps
  // folder and extension apart.
  return p.parent_path().string() + "|" + p.extension().string();
}

namespace {

constexpr int kTracks = 10;  // track_no 0..9: 8 the test track, 9 the row that draws one
constexpr int kTestTrack = 8;

struct Dice {
  std::mt19937_64 rng;
  // The product and sum wrap modulo 2^64. The multiplier is odd, so two different seeds never
  // start the engine from the same value.
  explicit Dice(uint64_t seed) : rng(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // Both ends are included, and lo must not be above hi.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  // Needs a list with at least one item, as an empty one would ask Int for 0..-1. The result
  // refers into the list, so a temporary list works only when the item is copied within the same
  // statement.
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[size_t(Int(0, int(v.size()) - 1))];
  }
  uint64_t Word() { return rng(); }
};

// A damage for a file no other damage of the plan harms.
void Add(Plan& p, const FileDamage& f) {
  // The first damage for a path stands. A later one is dropped after its numbers were drawn, so
  // dropping it does not shift the draws that follow.
  for (const FileDamage& g : p.files)
    if (g.path == f.path) return;
  p.files.push_back(f);
}

Mode DrawMode(Dice& d) {
  // Weighted: the single race and its screens most often.
  struct W {
    Mode m;
    int w;
  } const table[] = {{Mode::Single, 40},  {Mode::Career, 10},  {Mode::ReplayMenu, 8}, {Mode::Bench, 6},
                     {Mode::BeginEnd, 4}, {Mode::Location, 6}, {Mode::Lan, 14},       {Mode::Dedicated, 12}};
  int total = 0;
  for (const W& w : table) total += w.w;
  // The weights add up to 100. An r of 45 is not below 40, becomes 5, and is below Career's 10, so
  // it gives Career.
  int r = d.Int(0, total - 1);
  for (const W& w : table) {
    if (r < w.w) return w.m;
    r -= w.w;
  }
  // Not reached, since r starts below the total; it only gives the function a result on each path.
  return Mode::Single;
}

RaceAction DrawAction(Dice& d, bool net) {
  static const std::vector<std::string> cameras = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                   "F7", "F8", "F9", "F10", "F11", "F12"};
  static const std::vector<std::string> focus = {"Prior", "Next", "Home"};
  static const std::vector<std::string> looks = {"comma", "period", "b"};
  // Braces evaluate from left to right and the delay is drawn before the kind, so each action
  // begins with these two draws.
  RaceAction a{Act::Drive, d.Int(300, 6000), "", 0};
  // The bounds are running totals out of 100: restart takes 0..11, resume 12..19, pause 20..27,
  // camera 28..43 and so on. In a network race the pause share goes to the camera, which then has
  // 24 of 100.
  int r = d.Int(0, 99);
  if (r < 12)
    a.act = Act::Restart;
  else if (r < 20)
    a.act = Act::Resume;
  else if (r < 28)
    a.act = net ? Act::Camera : Act::Pause;
  else if (r < 44)
    a.act = Act::Camera;
  else if (r < 52)
    a.act = Act::Focus;
  else if (r < 58)
    a.act = Act::Airlift;
  else if (r < 64)
    a.act = Act::Help;
  else if (r < 88)
    a.act = Act::Drive;
  else if (r < 95)
    a.act = Act::Look;
  else
    a.act = Act::Horn;
  // The kinds take different numbers of draws from here on: a restart none, a camera one, a drive
  // or a look two. Moving a bound above therefore also shifts what a seed draws after this action.
  if (a.act == Act::Camera) a.key = d.Pick(cameras);
  if (a.act == Act::Focus) a.key = d.Pick(focus);
  if (a.act == Act::Look) a.key = d.Pick(looks);
  if (a.act == Act::Drive) a.hold_ms = d.Int(500, 8000), a.key = d.Pick(std::vector<std::string>{"", "Left", "Right"});
  if (a.act == Act::Pause) a.hold_ms = d.Int(200, 4000);
  if (a.act == Act::Look) a.hold_ms = d.Int(200, 2000);
  return a;
}

// Files a player keeps, with bytes the game itself wrote or shipped.
std::vector<Source> Builtin() {
  return {{"options.cfg", ""},  // written by the plan
          {"replay/bench.rpl", std::string(ZORVO_DATA_DIR) + "/bench.rpl"}};
}

}  // namespace

// Adding, removing or reordering a draw from d changes the plans of known seeds from that point
// on. The corpus counts too, because files are picked from it by index, so a plan repeats only
// with the same seed and the same corpus.
Plan Draw(uint64_t seed, const std::vector<Source>& corpus) {
  Dice d(seed);
  Plan p;
  p.seed = seed;
  p.mode = DrawMode(d);
  bool net = p.mode == Mode::Lan || p.mode == Mode::Dedicated;
  p.track = d.Int(0, kTracks - 1);
  p.reversed = d.Chance(0.3);
  p.event = 0;
  if (p.track == kTestTrack)
    p.event = d.Int(1, 6);
  else if (d.Chance(0.1))
    p.event = d.Int(1, 6);
  p.ai = d.Int(0, 15);
  // Network races draw again with a lower limit, 7 for Lan and 6 for Dedicated, and drop the first
  // number.
  if (net) p.ai = d.Int(0, p.mode == Mode::Lan ? 7 : 6);
  // Together with the zeros drawn above, a race that is not a network one has no opponents in
  // about 0.15 + 0.85/16, or 20 percent, of plans.
  if (d.Chance(0.15)) p.ai = 0;
  p.strength = d.Int(0, 2);
  p.realism = d.Int(0, 2);
  p.damage = d.Chance(0.7);
  p.ghost = d.Int(0, 4);
  p.video = d.Int(1, 4);
  // The value is overridden after its draw, so the stream moves on alike in each mode.
  if (net || p.mode == Mode::Career) p.video = 2;  // their menus are driven at the default mode's places
  p.threads = d.Chance(0.5) ? 0 : d.Int(1, 8);
  p.race_type = d.Int(0, 3);
  p.paint = d.Int(0, 3);
  p.time_of_day = d.Int(0, 2);
  p.weather = d.Int(0, 2);
  // The && skips the chance outside Single, so other modes spend one draw less here.
  p.menus = p.mode == Mode::Single && d.Chance(0.35);
  p.menu_presses = p.menus ? d.Int(1, 12) : 0;
  int n = d.Int(0, 6);
  for (int i = 0; i < n; i++) p.actions.push_back(DrawAction(d, net));
  p.result_presses = d.Int(0, 4);
  p.replay = !net && d.Chance(0.4);
  // The condition is the whole || expression: presses are drawn for a replay after the results and
  // for one opened from the menu.
  p.replay_presses = p.replay || p.mode == Mode::ReplayMenu ? d.Int(2, 14) : 0;
  p.detour_presses = d.Chance(0.3) ? d.Int(1, 3) : 0;
  // Damaged user files for a share of the runs.
  std::vector<Source> sources = Builtin();
  sources.insert(sources.end(), corpus.begin(), corpus.end());
  if (d.Chance(0.45)) {
    int k = d.Int(1, 3);
    for (int i = 0; i < k; i++) {
      const Source& s = d.Pick(sources);
      FileDamage f;
      f.path = s.rel;
      f.source = s.file;
      // 0..4 are the harms from FlipHeader to Empty, those HarmsBytes accepts. The cast relies on
      // the order of the enum.
      f.harm = Harm(d.Int(0, 4));
      f.bits = d.Int(1, 64);
      f.where = d.Word();
      Add(p, f);
    }
  }
  // A replay opened from the main menu is the damaged one when there is one.
  if (p.mode == Mode::ReplayMenu && d.Chance(0.6)) {
    bool has = false;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    for (const FileDamage& f : p.files) has |= f.path.rfind("replay/", 0) == 0;
    if (!has) {
      FileDamage f{"replay/bench.rpl", std::string(ZORVO_DATA_DIR) + "/bench.rpl", Harm(d.Int(0, 3)), d.Int(1, 256),
                   d.Word()};
      p.files.push_back(f);
    }
  }
  // Draws of their own, so that a seed keeps the choices above.
  Dice more(seed ^ 0x5EEDF1A15Eull);
  // Some races are driven to their end.
  if ((p.mode == Mode::Single && !p.menus) || p.mode == Mode::Career) p.finish = more.Chance(0.3);
  if (p.finish && p.mode == Mode::Single) {
    // Runs are drawn for the test track and for row 9; other tracks keep 0, which Describe leaves
    // out.
    if (p.track == kTestTrack || p.track == kTracks - 1) p.runs = more.Int(1, 2);
    if (p.track == kTestTrack)
      p.event = 1 + 2 * more.Int(0, 2);  // the events the setup panel offers
    else
      p.race_type = 0, p.event = 0;  // a sprint: one lap
  }
  // A user file of any kind the race opens damaged at its own name: with
  // the bytes of one of its kind from the corpus, or empty when there is
  // none yet.
  if (more.Chance(0.35)) {
    // The names depend on track, realism and reversed, so these must be settled by now.
    std::vector<std::string> names = UserFileNames(p);
    const std::string& name = more.Pick(names);
    std::vector<Source> kin;
    // For "setups/kenyon.set" a corpus file "setups/dundas.set" is kin, as both are "setups|.set".
    // Its bytes are then placed under the kenyon name.
    for (const Source& s : corpus)
      if (Kind(s.rel) == Kind(name)) kin.push_back(s);
    FileDamage f;
    f.path = name;
    f.harm = Harm::Empty;
    if (!kin.empty()) {
      f.source = more.Pick(kin).file;
      f.harm = Harm(more.Int(0, 3));
    } else if (name == "options.cfg") {
      // No source is set here, and PlaceUserFiles then starts from the plan's own options text.
      f.harm = Harm(more.Int(0, 3));
    }
    f.bits = more.Int(1, 64);
    f.where = more.Word();
    Add(p, f);
  }
  // Now and then a thing that is no file at a name the race opens.
  if (d.Chance(0.2)) {
    static const std::vector<Harm> things = {Harm::Folder, Harm::Fifo, Harm::Loop};
    FileDamage f;
    f.path = d.Pick(UserFileNames(p));
    f.harm = d.Pick(things);
    Add(p, f);
  }
  return p;
}

std::string Plan::Describe() const {
  std::ostringstream o;
  o << "seed=" << seed << " mode=" << ModeName(mode) << (menus ? " menus(" + std::to_string(menu_presses) + ")" : "")
    << " track=" << track << (reversed ? " reversed" : "") << " event=" << event << " ai=" << ai
    << " strength=" << strength << " realism=" << realism << " damage=" << (damage ? "on" : "off") << " ghost=" << ghost
    << " video=" << video << " threads=" << threads << " race_type=" << race_type << " paint=" << paint
    << " tod=" << time_of_day << " weather=" << weather;
  if (finish) o << " finish" << (runs ? "(" + std::to_string(runs) + " runs)" : "");
  o << " actions=[";
  for (size_t i = 0; i < actions.size(); i++) {
    const RaceAction& a = actions[i];
    // A drive with Left after 1500 ms, held for 4000, reads "drive:Left@1500/4000". The part after
    // the slash is left out when the hold is 0.
    o << (i ? "," : "") << ActName(a.act) << (a.key.empty() ? "" : ":" + a.key) << "@" << a.delay_ms;
    if (a.hold_ms) o << "/" << a.hold_ms;
  }
  o << "] results=" << result_presses << (replay ? " replay" : "") << " replay_presses=" << replay_presses
    << " detours=" << detour_presses << " files=[";
  for (size_t i = 0; i < files.size(); i++)
    o << (i ? "," : "") << files[i].path << ":" << HarmName(files[i].harm) << "/" << files[i].bits;
  o << "]";
  return o.str();
}

std::vector<std::string> CoverageWords(const Plan& p) {
  std::vector<std::string> w = {std::string("mode=") + ModeName(p.mode),
                                "track=" + std::to_string(p.track) + (p.reversed ? "r" : ""),
                                "event=" + std::to_string(p.event),
                                "ai=" + std::to_string(p.ai),
                                "strength=" + std::to_string(p.strength),
                                "realism=" + std::to_string(p.realism),
                                std::string("damage=") + (p.damage ? "on" : "off"),
                                "ghost=" + std::to_string(p.ghost),
                                "video=" + std::to_string(p.video),
                                "threads=" + std::to_string(p.threads),
                                "paint=" + std::to_string(p.paint),
                                std::string("menus=") + (p.menus ? "yes" : "no")};
  for (const RaceAction& a : p.actions) w.push_back(std::string("act=") + ActName(a.act));
  if (p.replay) w.push_back("replay=results");
  if (p.finish) w.push_back(std::string("finish=") + ModeName(p.mode) + (p.track == kTestTrack ? ":runs" : ":laps"));
  for (const FileDamage& f : p.files) {
    // The word names the extension, not the file: a truncated "setups/dundas.set" gives
    // "harm=truncate:.set". A path without a dot is used whole.
    std::string kind = f.path;
    size_t dot = kind.rfind('.');
    if (dot != std::string::npos) kind = kind.substr(dot);
    w.push_back("harm=" + std::string(HarmName(f.harm)) + ":" + kind);
  }
  // unique drops only equal neighbours, so the sort must come first. An action done three times
  // then counts once for the plan.
  std::sort(w.begin(), w.end());
  w.erase(std::unique(w.begin(), w.end()), w.end());
  return w;
}

}  // namespace combo
