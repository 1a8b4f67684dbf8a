#include "drive.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "tests/e2e/crawler.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/hud.h"
#include "tests/e2e/screens.h"
#include "tests/netrace/netproc.h"
#include "useful/hash.h"
#include "userfiles.h"

namespace fs = std::filesystem;

namespace combo {

namespace {

using Clock = std::chrono::steady_clock;
using e2e::DumpWidget;
using e2e::Frame;
using e2e::UiDump;

// Bounds, stretched for the sanitizer build (several times slower). Every
// wait ends as soon as what it waits for shows.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlow = 3.0;
#else
constexpr double kSlow = 1.0;
#endif
constexpr double kLoadS = 240 * kSlow;  // a screen or a race loading on a loaded machine
constexpr double kHangS = 150 * kSlow;  // no log line, no new frame, no answer to the pointer
constexpr double kRunS = 1500 * kSlow;  // a whole run (one that drives a race to its end: twice that)
constexpr int kWindowW = 1024, kWindowH = 768;

// Screen places of the 1024x768 window at the default mode (the network menus).
constexpr int MULTI_X = 898, MULTI_Y = 414;    // main menu
constexpr int CREATE_X = 139, CREATE_Y = 413;  // connection screen
constexpr int FIRST_GAME_X = 493, FIRST_GAME_Y = 256;
constexpr int CONNECT_X = 139, CONNECT_Y = 477;
constexpr int NEW_OK_X = 395, NEW_OK_Y = 486;  // new-game dialog
constexpr int ACTION_X = 883, ACTION_Y = 704;  // lobby: Approve, Close Entry, Race

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::string Tail(const std::string& text, int lines) {
  size_t at = text.size();
  for (int n = 0; n <= lines && at != std::string::npos && at > 0; n++) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

std::string OptionsText(const Plan& p) {
  const char* yes[] = {"no", "yes"};
  int net_track = p.track < 0 ? 0 : std::min(p.track, 7);
  char buf[1400];
  snprintf(buf, sizeof buf,
           "version 1\n[GAME]\nrealism %d\ntime_of_day %d\nweather %d\nrace_type %d\nevent_type %d\ngc_type %d\n"
           "opponent_strength %d\ndamage_on %s\nis_reversed %s\nai_car_count %d\n"
           "[GLOBAL]\nplayer_paintjob %d\ntrack_no %d\nsgc_type %d\n"
           "[GX]\nvideo_mode %d\n"
           "[MULTI]\ntrack %d\nrealism %d\ndamage_on %s\ntime_of_day %d\nweather %d\nrace_type %d\n"
           "opponent_strength %d\nreversed %s\nopponent_count %d\ngc_type %d\n",
           p.realism, p.time_of_day, p.weather, p.race_type, p.event, p.ghost, p.strength, yes[p.damage],
           yes[p.reversed], p.ai, p.paint, p.track, p.ghost, p.video, net_track, p.realism, yes[p.damage],
           p.time_of_day, p.weather, p.race_type, p.strength, yes[p.reversed], p.ai, p.ghost);
  return buf;
}

// What the run shares among its games: the plan, the dice of its
// actions, its steps and its first fault.
struct Ctx {
  const Plan& plan;
  std::mt19937_64 rng;
  std::vector<std::string> steps;
  std::string kind, why, excerpt;
  bool verbose = false;
  std::string net_prefix;  // 127.A, or "" for one of the process's own
  Clock::time_point start = Clock::now();

  explicit Ctx(const Plan& p) : plan(p), rng(p.seed ^ 0xA5A5F00Dull) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  void Note(const std::string& s) {
    char t[32];
    snprintf(t, sizeof t, "%7.1f ", Since(start));
    steps.push_back(t + s);
    if (verbose) fprintf(stderr, "combo %s%s\n", t, s.c_str());
  }
  bool Fail(const std::string& k, const std::string& w) {
    if (kind.empty()) {
      kind = k;
      why = w;
      Note("FAULT " + k + ": " + w);
    }
    return false;
  }
  bool failed() const { return !kind.empty(); }
};

// One game of the run, watched for faults and hangs.
class Driven {
 public:
  Driven(Ctx& c, const e2e::XServer& x, const std::string& name) : c_(c), g(x, name) {}
  Ctx& c_;
  e2e::Game g;
  std::string dump;
  bool expect_exit = false;
  int races_handled = 0;
  int exit_code = -1;

  std::string Name() const { return g.name(); }
  std::string root() const { return g.root(); }
  bool headless = false;
  // The installation outside Config/ as the game found it.
  std::map<std::string, std::string> listing;

  bool Start(std::vector<std::string> args, std::vector<std::string> env) {
    dump = g.root() + "/widgets.txt";
    env.push_back("ZORVO_UI_DUMP=" + dump);
    if (c_.plan.threads) env.push_back("ZORVO_VIDEO=threads=" + std::to_string(c_.plan.threads));
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + ZORVO_SOURCE_DIR + "/scripts/lsan.supp");
    e2e::GameOptions o;
    o.args = std::move(args);
    o.env = std::move(env);
    last_change_ = Clock::now();
    if (!g.Start(o)) return c_.Fail("exit", Name() + ": could not be started");
    listing = Listing(g.root());
    return true;
  }

  // Faults the game reported (log, crash log, sanitizer output).
  bool Scan() {
    if (c_.failed()) return false;
    std::string log = g.Log();
    struct Mark {
      const char* text;
      const char* kind;
    } const marks[] = {
        {"EXCEPTION: ", "crash"}, {"Panic : ", "panic"}, {"ASSERTION FAILURE", "assertion"}, {"Hang! ", "hang"}};
    for (const Mark& m : marks) {
      size_t at = log.find(m.text);
      if (at != std::string::npos) {
        size_t eol = log.find('\n', at);
        return Fail(m.kind, Name() + ": " + log.substr(at, eol == std::string::npos ? std::string::npos : eol - at));
      }
    }
    std::string out = ztest::ReadFile(g.root() + "/out.txt");
    for (const char* bad :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"}) {
      size_t at = out.find(bad);
      if (at != std::string::npos) return Fail("sanitizer", Name() + ": " + out.substr(at, 300));
    }
    if (!ztest::ReadFile(g.root() + "/except.log").empty())
      return Fail("crash", Name() + ": a crash report in except.log");
    return true;
  }

  bool Fail(const std::string& kind, const std::string& why) {
    if (c_.excerpt.empty()) {
      std::string log = g.Log();
      size_t ex = log.find("EXCEPTION: ");
      c_.excerpt = "--- " + Name() + " log:\n" +
                   (ex != std::string::npos ? Tail(log.substr(0, ex), 15) + log.substr(ex) : Tail(log, 40));
      std::string out = ztest::ReadFile(g.root() + "/out.txt");
      if (!out.empty()) c_.excerpt += "\n--- " + Name() + " output:\n" + out.substr(0, 6000);
    }
    return c_.Fail(kind, why);
  }

  // Faults, an end that was not asked for, or nothing new for too long.
  bool Watch() {
    if (!Scan()) return false;
    if (!g.Running()) {
      Nap(300);
      if (!Scan()) return false;
      exit_code = g.WaitExit(5);
      if (expect_exit) return true;
      return Fail(exit_code > 128 ? "crash" : "exit",
                  Name() + ": the game ended (exit " + std::to_string(exit_code) + ")");
    }
    if (Since(last_look_) < 2.0) return true;
    last_look_ = Clock::now();
    // The pointer stirs in a corner: a toolkit window writes its dump anew;
    // a race or a replay draws new frames by itself.
    std::string sign = std::to_string(g.Log().size()) + "|" + ztest::ReadFile(dump).substr(0, 200);
    UiDump d;
    bool in_toolkit = e2e::ReadUiDump(dump, &d) && d.window != "none";
    if (in_toolkit && !hold_pointer) g.MouseMoveTo(kWindowW - 2 - (nudge_++ % 2) * 16, kWindowH - 2);
    Frame f;
    if (!in_toolkit && !headless && g.Grab(&f)) {
      uint64_t h = kFnv64Basis;
      for (size_t i = 0; i < f.rgb.size(); i += 7) h = Fnv1a64(&f.rgb[i], sizeof f.rgb[i], h);
      sign += "|" + std::to_string(h);
    }
    if (sign != last_sign_) {
      last_sign_ = sign;
      last_change_ = Clock::now();
    } else if (Since(last_change_) > kHangS) {
      return Fail("hang", Name() + ": no log line, no new frame and no answer for " + std::to_string(int(kHangS)) +
                              " s (window " + (in_toolkit ? d.window : std::string("none")) + ")");
    }
    return true;
  }

  // Waits for ready() while watching; false on a fault (c_.failed()) or
  // after `seconds`.
  bool Until(const std::function<bool()>& ready, double seconds) {
    auto t0 = Clock::now();
    for (;;) {
      if (ready()) return true;
      if (!Watch() || !g.Running()) return false;
      if (Since(t0) > seconds) return false;
      Nap(100);
    }
  }
  bool Sleep(double seconds) {
    Until([] { return false; }, seconds);
    return !c_.failed();
  }
  // No dump yet (a start mode racing before any screen) reads as a race.
  bool Dump(UiDump* d) {
    if (e2e::ReadUiDump(dump, d)) return true;
    std::error_code ec;
    if (fs::exists(dump, ec)) return false;
    *d = UiDump{};
    return true;
  }
  std::string Window() {
    UiDump d;
    return Dump(&d) ? d.window : "?";
  }
  bool Key(const std::string& k) {
    c_.Note(Name() + ": key " + k);
    return g.Key(k) || !g.Running() || Fail("stuck", Name() + ": the key " + k + " could not be sent");
  }
  bool ClickAt(int sx, int sy, const UiDump& d) {
    int x = int((sx + 0.5) * kWindowW / d.screen_w), y = int((sy + 0.5) * kWindowH / d.screen_h);
    std::string at = std::to_string(x) + " " + std::to_string(y);
    std::string aside = std::to_string(std::max(0, x - 3)) + " " + std::to_string(std::max(0, y - 3));
    return g.Xdotool("mousemove --window %W " + aside + " mousemove --window %W " + at + " click --window %W 1") ||
           !g.Running();
  }
  // A widget pressed as a player would: a key widget by its key, a list
  // entry by a click on its row, anything else by a click on its middle.
  bool Press(const UiDump& d, const DumpWidget& w) {
    std::string label = w.text.empty() ? w.kind + ":" + std::to_string(w.id) : w.text;
    if (w.kind == "KeyWidget") {
      std::string k = e2e::XKeyName(w.Extra("key"));
      if (k.empty()) return true;
      return Key(k);
    }
    c_.Note(Name() + ": " + d.window + ": press " + label);
    if (w.kind == "ListView") {
      int rows = std::max(1, w.Extra("rows", 1)), rh = std::max(1, w.Extra("row_h", 10));
      int row = c_.Int(0, rows - 1);
      return ClickAt((w.x1 + w.x2) / 2, w.y1 + 2 + row * rh + rh / 2, d);
    }
    if (w.kind == "Control:JogWheel") {
      int cx = int(((w.x1 + w.x2) / 2 + 0.5) * kWindowW / d.screen_w),
          cy = int(((w.y1 + w.y2) / 2 + 0.5) * kWindowH / d.screen_h);
      int r = 25;
      return g.Drag({{cx + r, cy},
                     {cx + r * 7 / 10, cy + r * 7 / 10},
                     {cx, cy + r},
                     {cx - r * 7 / 10, cy + r * 7 / 10}}) ||
             !g.Running();
    }
    if (w.kind == "TextEntry") {
      if (!ClickAt((w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2, d)) return false;
      return Key(c_.Chance(0.5) ? "BackSpace BackSpace c o m b o" : "x");
    }
    return ClickAt((w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2, d);
  }
  // Does `act` and waits for the game to take it: its dump written anew, or
  // a try of the game's work spent (the loop then looks again).
  bool Then(const std::function<bool()>& act) {
    UiDump before;
    bool had = Dump(&before);
    if (!act()) return false;
    e2e::Try t(g, 2 * kSlow, 1 * kSlow, 10 * kSlow);
    Until(
        [&] {
          UiDump now;
          if (t.Spent()) return true;
          if (!Dump(&now)) return false;
          return !had || now.serial != before.serial || now.window != before.window;
        },
        60 * kSlow);
    // A moment for the screen's own follow-ups.
    Nap(150);
    return !c_.failed();
  }

  bool hold_pointer = false;

 private:
  Clock::time_point last_look_{}, last_change_ = Clock::now();
  std::string last_sign_;
  int nudge_ = 0;
};

bool IsPressable(const DumpWidget& w) {
  static const std::set<std::string> kinds = {"Button",     "StampButton", "CheckBox",    "RadioButton",
                                              "StampRadio", "MultiText",   "SliderArrow", "ScrollArrow",
                                              "ListView",   "DropList",    "KeyWidget",   "Control:JogWheel"};
  return w.visible && w.enabled && kinds.count(w.kind);
}

// A button that leaves its window (Back, Cancel, Exit; OK, Yes) or the key
// that stands for it.
bool Leaves(const DumpWidget& w) {
  if (w.kind == "KeyWidget") {
    int k = w.Extra("key");
    return k == 27 || k == 13 || w.id == -1 || w.id == -2;
  }
  return (w.kind == "Button" || w.kind == "StampButton") && (w.id == -1 || w.id == -2);
}

const DumpWidget* FindButton(const UiDump& d, int id, const std::string& text = "") {
  for (const DumpWidget& w : d.widgets)
    if ((w.kind == "Button" || w.kind == "StampButton") && w.visible && w.enabled && w.id == id &&
        (text.empty() || w.text == text))
      return &w;
  return nullptr;
}

// The escape menu's three buttons at any of the video modes' page sizes.
bool AnyEscapeMenu(const Frame& f) {
  static const int sizes[4][2] = {{512, 384}, {640, 480}, {800, 600}, {1024, 768}};
  for (const auto& s : sizes)
    if (e2e::EscapeMenuShownAt(f, s[0], s[1])) return true;
  return false;
}

// ------------------------------------------------------------------ the race

class RaceDriver {
 public:
  RaceDriver(Ctx& c, Driven& d) : c_(c), d_(d) {}

  // Opens the escape menu; false (without a fault) when it does not open:
  // the race is over, or not begun.
  bool OpenMenu() {
    d_.hold_pointer = true;
    for (int attempt = 0; attempt < 4; attempt++) {
      if (!InRace()) return false;
      if (!d_.Key("Escape")) return false;
      e2e::Try t(d_.g, 6 * kSlow, 3 * kSlow, 60 * kSlow);
      Frame f;
      bool shown =
          d_.Until([&] { return t.Spent() || !InRace() || (d_.g.Grab(&f) && AnyEscapeMenu(f)); }, 90 * kSlow) &&
          InRace() && AnyEscapeMenu(f);
      if (c_.failed()) return false;
      if (shown) return true;
      if (!InRace()) return false;
    }
    return false;
  }
  bool InRace() {
    UiDump u;
    return !d_.Dump(&u) || u.window == "none";
  }

  bool Do(const RaceAction& a) {
    c_.Note(d_.Name() + ": race: " + std::string(ActName(a.act)) + (a.key.empty() ? "" : " " + a.key));
    switch (a.act) {
      case Act::Restart:
        if (OpenMenu()) {
          if (!d_.Key("Down") || !d_.Key("Return")) return false;
        }
        break;
      case Act::Resume:
        if (OpenMenu() && !d_.Key("Return")) return false;
        break;
      case Act::Pause:
        if (!d_.Key("p") || !d_.Sleep(a.hold_ms / 1000.0) || !d_.Key("p")) return false;
        break;
      case Act::Camera:
      case Act::Focus:
        if (!d_.Key(a.key)) return false;
        break;
      case Act::Airlift:
        if (!d_.Key("q")) return false;
        break;
      case Act::Help:
        if (!d_.Key("h")) return false;
        break;
      case Act::Horn:
        if (!d_.Key("n")) return false;
        break;
      case Act::Look:
      case Act::Drive: {
        std::vector<std::string> keys;
        if (a.act == Act::Drive) keys.push_back("Up");
        if (!a.key.empty()) keys.push_back(a.key);
        for (const std::string& k : keys) d_.g.KeyDown(k);
        d_.Sleep(a.hold_ms / 1000.0);
        for (const std::string& k : keys) d_.g.KeyUp(k);
        break;
      }
    }
    d_.hold_pointer = false;
    return !c_.failed();
  }

  // The escape menu's End Race (or Escape alone where the race is over or
  // has no player), until a screen of the toolkit shows.
  bool End() {
    auto t0 = Clock::now();
    while (InRace()) {
      if (Since(t0) > kLoadS) return d_.Fail("stuck", d_.Name() + ": the race could not be ended");
      if (OpenMenu()) {
        if (!d_.Key("Down") || !d_.Key("Down") || !d_.Key("Return")) return false;
      }
      if (c_.failed()) return false;
      d_.Until([&] { return !InRace(); }, 20 * kSlow);
      if (c_.failed()) return false;
    }
    d_.hold_pointer = false;
    return true;
  }

  bool Run(bool with_actions, bool finish) {
    d_.g.FindWindow(30);
    c_.Note(d_.Name() + ": race running");
    if (with_actions)
      for (const RaceAction& a : c_.plan.actions) {
        if (!d_.Sleep(a.delay_ms / 1000.0 * kSlow)) return false;
        if (!InRace()) break;
        if (!Do(a)) return false;
      }
    if (finish && InRace()) {
      // From the start again: the actions may have left the car anywhere.
      if (with_actions && !c_.plan.actions.empty()) {
        int before = Count(d_.g.Log(), "Race restarted");
        if (!Do(RaceAction{Act::Restart, 0, "", 0})) return false;
        d_.Until([&] { return !InRace() || Count(d_.g.Log(), "Race restarted") > before; }, 30 * kSlow);
        if (!d_.Sleep(1)) return false;
      }
      std::string log = d_.g.Log();
      size_t at = log.rfind("Race started on ");
      bool test_track = at != std::string::npos && log.compare(at + 16, 5, "hell ") == 0;
      if (!(test_track ? Runs() : Laps())) return false;
    }
    return End();
  }

 private:
  // The texts over the race, false when no race shows.
  bool Hud(UiDump* u) { return d_.Dump(u) && u->window == "none"; }
  int Speed() {
    UiDump u;
    return Hud(&u) ? e2e::HudSpeed(u) : -1;
  }
  std::string HudSays() {
    UiDump u;
    std::string all;
    if (Hud(&u))
      for (const auto& t : u.hud) all += (all.empty() ? "" : " ") + t.text;
    return all;
  }
  void Tap(const std::string& key, int ms = 120) {
    d_.g.KeyDown(key);
    Nap(ms);
    d_.g.KeyUp(key);
  }
  // Waits while watching; false on a fault or when the race is gone.
  bool Wait(const std::function<bool()>& ready, double seconds) {
    return d_.Until([&] { return !InRace() || ready(); }, seconds * kSlow) && InRace();
  }

  // The laps to the finish as a player who cannot steer would: the throttle
  // held and the airlift tapped again and again. The referee puts a car
  // that left the track back on it, facing the way round, and refuses while
  // it is on the track.
  bool Laps() {
    UiDump u;
    int laps = 1;
    if (Hud(&u)) {
      std::string l = e2e::HudValue(u, "LAP");
      size_t slash = l.find('/');
      if (slash != std::string::npos) laps = std::max(1, atoi(l.c_str() + slash + 1));
    }
    c_.Note(d_.Name() + ": race: driven to the finish (" + std::to_string(laps) + " laps)");
    const double limit = 600.0 * laps * kSlow;
    auto t0 = Clock::now();
    d_.g.KeyDown("Up");
    bool done = false;
    while (!done) {
      if (!d_.Sleep(0.2)) break;
      if (!InRace()) break;
      Tap("q", 100);
      done = Hud(&u) && (e2e::HudText(u, "Race Results") || e2e::HudText(u, "RACE TIME"));
      if (!done && Since(t0) > limit) {
        d_.g.KeyUp("Up");
        return d_.Fail("stuck", d_.Name() + ": the race was not finished in " + std::to_string(int(limit)) + " s (" +
                                    HudSays() + ")");
      }
    }
    d_.g.KeyUp("Up");
    c_.Note(d_.Name() + ": race: finished after " + std::to_string(int(Since(t0))) + " s");
    return !c_.failed();
  }

  // Runs of the test track's event, then the car stopped.
  bool Runs() {
    UiDump u;
    if (!Wait([&] { return Hud(&u) && e2e::HudText(u, "TRY"); }, 60)) return !c_.failed();
    bool brake = e2e::HudText(u, "DIST") != nullptr;
    int runs = brake ? 1 : std::max(1, c_.plan.runs);  // a braking run leaves no room on the strip for another
    for (int run = 1; run <= runs; run++) {
      c_.Note(d_.Name() + ": race: run " + std::to_string(run) + (brake ? " (braking)" : " (from the gates)"));
      if (!(brake ? BrakeRun() : GateRun())) return false;
      if (!InRace()) return !c_.failed();
      // The car stands; the try is counted.
      if (!Wait([&] { return Hud(&u) && e2e::HudValue(u, "TRY") == std::to_string(run); }, 20))
        return c_.failed() || !InRace() ? !c_.failed()
                                        : d_.Fail("stuck", d_.Name() + ": run " + std::to_string(run) +
                                                               " was not counted (" + HudSays() + ")");
      // The drag referee puts the car back at the start.
      if (!brake && run < runs) {
        Tap("q");
        if (!Wait([&] { return Hud(&u) && e2e::HudSpeed(u) == 0 && e2e::HudCountdown(u).empty(); }, 20))
          return !c_.failed();
      }
    }
    return !c_.failed();
  }

  bool Stop() {
    d_.g.KeyDown("Down");
    bool ok = Wait([&] { return Speed() == 0; }, 60);
    d_.g.KeyUp("Down");
    return ok || c_.failed() || !InRace() ? !c_.failed()
                                          : d_.Fail("stuck", d_.Name() + ": the car did not stop (" + HudSays() + ")");
  }

  // Up to speed, then the brakes to a standstill.
  bool BrakeRun() {
    d_.g.KeyDown("Up");
    bool fast = Wait([&] { return Speed() > 110; }, 90);
    d_.g.KeyUp("Up");
    if (!fast)
      return c_.failed() || !InRace() ? !c_.failed() : d_.Fail("stuck", d_.Name() + ": no speed (" + HudSays() + ")");
    return Stop();
  }

  // Creeps up to the staging gate with taps of the throttle until the "1"
  // shows, stops before the start gate (a car that rolled through it is put
  // back for another go), waits for GO and launches; the run ends at its
  // finish, where its time stops.
  bool GateRun() {
    UiDump u;
    bool staged = false;
    for (int attempt = 0; attempt < 4 && !staged; attempt++) {
      bool seen = Wait(
          [&] {
            if (!Hud(&u)) return false;
            if (e2e::HudCountdown(u) == "1") {
              d_.g.KeyDown("Down");
              return true;
            }
            int v = e2e::HudSpeed(u);
            if (v >= 0 && v < 4) Tap("Up", 80);
            return false;
          },
          90);
      if (!seen) {
        d_.g.KeyUp("Down");
        return c_.failed() || !InRace() ? !c_.failed()
                                        : d_.Fail("stuck", d_.Name() + ": no \"1\" at the gates (" + HudSays() + ")");
      }
      Wait([&] { return Speed() == 0; }, 20);
      d_.g.KeyUp("Down");
      if (c_.failed() || !InRace()) return !c_.failed();
      std::string count = Hud(&u) ? e2e::HudCountdown(u) : "";
      staged = count == "1" || count == "GO!";
      if (!staged) {
        c_.Note(d_.Name() + ": race: past the start gate, put back");
        Tap("q");
        Wait([&] { return Hud(&u) && e2e::HudSpeed(u) == 0 && e2e::HudCountdown(u).empty(); }, 20);
      }
    }
    if (!staged) return d_.Fail("stuck", d_.Name() + ": the car was not staged at the gates (" + HudSays() + ")");
    if (!Wait([&] { return Hud(&u) && e2e::HudCountdown(u) == "GO!"; }, 20))
      return c_.failed() || !InRace() ? !c_.failed() : d_.Fail("stuck", d_.Name() + ": no GO (" + HudSays() + ")");
    d_.g.KeyDown("Up");
    // Under way, then the run's time held at its finish.
    std::string last;
    int same = 0;
    bool ended = Wait(
        [&] {
          if (!Hud(&u)) return false;
          std::string t = e2e::HudValue(u, "TIME");
          same = t == last && e2e::HudSpeed(u) > 30 ? same + 1 : 0;
          last = t;
          Nap(150);
          return same >= 6;
        },
        120);
    d_.g.KeyUp("Up");
    if (!ended)
      return c_.failed() || !InRace() ? !c_.failed()
                                      : d_.Fail("stuck", d_.Name() + ": the run did not end (" + HudSays() + ")");
    return Stop();
  }

  Ctx& c_;
  Driven& d_;
};

// --------------------------------------------------------- the menus, at random

enum class Phase { Forward, Back };

class MenuDriver {
 public:
  MenuDriver(Ctx& c, Driven& d, Phase phase) : c_(c), d_(d), phase_(phase) {
    replay_left_ = c.plan.replay_presses;
    detours_left_ = c.plan.detour_presses;
  }

  // Drives the game until it has ended with the main menu's Exit.
  bool Run() {
    auto t0 = Clock::now();
    std::string last;
    int same = 0;
    for (;;) {
      if (!d_.Watch()) return false;
      if (!d_.g.Running()) return Ended();
      const double limit = c_.plan.finish ? 2 * kRunS : kRunS;
      if (Since(t0) > limit)
        return d_.Fail("stuck", d_.Name() + ": the run did not end in " + std::to_string(int(limit)) + " s");
      UiDump u;
      if (!d_.Dump(&u)) {
        Nap(100);
        continue;
      }
      if (u.window == "none") {
        int r = Count(d_.g.Log(), "Race running");
        if (r > d_.races_handled) {
          bool first = d_.races_handled == 0;
          d_.races_handled = r;
          RaceDriver race(c_, d_);
          if (!race.Run(first && phase_ == Phase::Forward, c_.plan.finish && phase_ == Phase::Forward)) return false;
          d_.races_handled = std::max(d_.races_handled, Count(d_.g.Log(), "Race running"));
          continue;
        }
        Nap(100);
        continue;
      }
      std::string here = u.window + "/" + std::to_string(u.depth());
      same = here == last ? same + 1 : 0;
      last = here;
      if (same > 40) return d_.Fail("stuck", d_.Name() + ": the runner could not leave " + here);
      if (++steps_ > 400) return d_.Fail("stuck", d_.Name() + ": 400 steps without the end of the run, at " + here);
      // A screen gone forward from again and again (a race refused, a
      // message in the way): the way back from here.
      if (phase_ == Phase::Forward && ++visits_[u.window] > 30) phase_ = Phase::Back;
      if (!Step(u, same)) return false;
    }
  }

 private:
  bool Ended() {
    if (!d_.expect_exit) return d_.Watch();
    if (c_.failed()) return false;
    if (d_.exit_code < 0) d_.exit_code = d_.g.WaitExit(int(60 * kSlow));
    if (d_.exit_code != 0)
      return d_.Fail(d_.exit_code > 128 ? "crash" : "exit", d_.Name() + ": exit " + std::to_string(d_.exit_code));
    if (!d_.Until([&] { return d_.g.Log().find("Game ended") != std::string::npos; }, 5) &&
        d_.g.Log().find("Game ended") == std::string::npos)
      return d_.Fail("exit", d_.Name() + ": the log has no \"Game ended\"");
    c_.Note(d_.Name() + ": ended cleanly");
    return true;
  }

  // A random widget of the window that keeps it (none that leaves).
  const DumpWidget* Random(const UiDump& u, const std::function<bool(const DumpWidget&)>& also = nullptr) {
    std::vector<const DumpWidget*> pick;
    for (const DumpWidget& w : u.widgets)
      if (IsPressable(w) && !Leaves(w) && (!also || also(w))) pick.push_back(&w);
    if (pick.empty()) return nullptr;
    return pick[size_t(c_.Int(0, int(pick.size()) - 1))];
  }
  bool PressRandom(const UiDump& u, const std::function<bool(const DumpWidget&)>& also = nullptr) {
    const DumpWidget* w = Random(u, also);
    if (!w) return true;
    return d_.Then([&] { return d_.Press(u, *w); });
  }
  bool Key(const std::string& k) {
    return d_.Then([&] { return d_.Key(k); });
  }
  // Leaves a window: Escape, then its Back or Cancel, then its OK.
  bool Leave(const UiDump& u, int tries) {
    if (tries % 3 == 0 || tries > 30) return Key("Escape");
    if (const DumpWidget* w = FindButton(u, tries % 3 == 1 ? -1 : -2)) return d_.Then([&] { return d_.Press(u, *w); });
    // A window without Back or OK (the replay's analysis page): the button
    // that says it leaves, or the one that opened it.
    for (const char* text : {"Exit", "Back", "Cancel", "Close", "Done", "OK", "Analysis"})
      for (const DumpWidget& w : u.widgets)
        if (w.kind == "Button" && w.visible && w.enabled && w.text == text)
          return d_.Then([&] { return d_.Press(u, w); });
    return Key(tries % 3 == 1 ? "Escape" : "Return");
  }

  bool Step(const UiDump& u, int same) {
    const std::string& w = u.window;
    const Plan& p = c_.plan;
    int& presses = presses_[w + "/" + std::to_string(u.depth())];
    if (w != "main_menu" && goal_presses_ > 0) goal_reached_ = true;
    if (w == "main_menu") {
      if (phase_ == Phase::Forward && detours_left_ > 0 && c_.Chance(0.5)) {
        detours_left_--;
        return Key("o");
      }
      // The goal is pressed again until another screen shows (a press
      // before the menu was ready is lost).
      if (phase_ == Phase::Forward && !goal_reached_ && goal_presses_ < 6) {
        goal_presses_++;
        if (p.mode == Mode::Career) return Key("c");
        if (p.mode == Mode::ReplayMenu) {
          if (const DumpWidget* b = FindButton(u, 4)) return d_.Then([&] { return d_.Press(u, *b); });
        }
        return Key("Return");
      }
      // The way back ends here: Exit.
      d_.expect_exit = true;
      c_.Note(d_.Name() + ": main menu: Exit");
      return Key("Escape");
    }
    if (phase_ == Phase::Back) {
      // Questions on the way out are answered at random.
      if (w == "dialog" && c_.Chance(0.5))
        return PressRandom(u, [](const DumpWidget& x) { return x.kind == "Button"; });
      return Leave(u, same);
    }
    if (w == "single_race") {
      if (p.menus && presses < p.menu_presses) {
        presses++;
        // The setup panel's choices, the car and track arrows; now and then
        // the paint kit or the scores.
        bool detour = c_.Chance(0.1);
        return PressRandom(u, [&](const DumpWidget& x) {
          if (x.kind == "Button") return detour && x.id == 3;
          return x.kind != "KeyWidget";
        });
      }
      return Key("Return");
    }
    if (w == "prerace") {
      if (presses < 2 && c_.Chance(0.5)) {
        presses++;
        bool garage = detours_left_ > 0 && c_.Chance(0.3);
        if (garage) detours_left_--;
        return PressRandom(u, [&](const DumpWidget& x) {
          return x.kind == "RadioButton" || (garage && x.kind == "Button" && x.id == 666);
        });
      }
      presses = 100;
      return Key("Return");
    }
    if (w == "results") {
      if (presses < p.result_presses) {
        presses++;
        return PressRandom(u, [](const DumpWidget& x) { return x.kind == "StampButton"; });
      }
      if (p.replay && !replay_opened_) {
        replay_opened_ = true;
        if (const DumpWidget* b = FindButton(u, 0, "Replay")) return d_.Then([&] { return d_.Press(u, *b); });
      }
      phase_ = Phase::Back;
      return Leave(u, same);
    }
    if (w == "replay_player") return ReplayStep(u, same);
    if (w == "career_chooser" || w == "career_new" || w == "career_menu" || w == "career_calendar")
      return same > 2 ? Leave(u, same) : Key("Return");
    if (w == "file_dialog") {
      // A file is chosen before OK (none is at first).
      for (const DumpWidget& x : u.widgets)
        if (x.kind == "ListView" && x.visible && x.Extra("sel", -1) < 0 && x.Extra("rows", 0) > 0 && presses < 4) {
          presses++;
          return d_.Then([&] { return d_.Press(u, x); });
        }
      if (presses < 2 && c_.Chance(0.6)) {
        presses++;
        return PressRandom(u, [](const DumpWidget& x) { return x.kind == "ListView" || x.kind == "ScrollArrow"; });
      }
      return c_.Chance(0.8) && same < 3 ? Key("Return") : Leave(u, same);
    }
    // Any other window (options, paint kit, garage, scores, the replay's
    // analysis, a message): a few presses, then back.
    if (!limits_.count(w)) limits_[w] = c_.Int(0, 4);
    if (presses < limits_[w] && same < 10) {
      presses++;
      return PressRandom(u, [](const DumpWidget& x) { return x.kind != "TextEntry"; });
    }
    return Leave(u, same);
  }

  bool ReplayStep(const UiDump& u, int same) {
    if (replay_left_ <= 0 || same > 30) return Leave(u, same);
    replay_left_--;
    static const std::vector<std::string> keys = {"shift+Left", "shift+Right", "Left", "Right", "Down",
                                                  "p",          "F1",          "F6",   "F11",   "F12"};
    int r = c_.Int(0, 9);
    if (r < 3) return Key(keys[size_t(c_.Int(0, int(keys.size()) - 1))]);
    const DumpWidget* w = Random(u);
    if (!w) return true;
    if (w->text == "Full Screen") {
      // A view of its own: it plays a moment, Escape brings the window back.
      if (!d_.Press(u, *w) || !d_.Sleep(c_.Int(500, 4000) / 1000.0 * kSlow)) return false;
      return Key("Escape");
    }
    return d_.Then([&] { return d_.Press(u, *w); });
  }

  Ctx& c_;
  Driven& d_;
  Phase phase_;
  bool goal_reached_ = false, replay_opened_ = false;
  int goal_presses_ = 0;
  int replay_left_ = 0, detours_left_ = 0;
  std::map<std::string, int> presses_, limits_, visits_;
  int steps_ = 0;
};

// ----------------------------------------------------------------- networks

// Clicks until the log holds the line, or a lobby state past it (a click
// before the screen is ready is lost harmlessly).
bool ClickUntil(Driven& g, int x, int y, const std::string& line, int count = 1, int tries = 40) {
  auto there = [&] {
    std::string log = g.g.Log();
    return Count(log, line) >= count || e2e::LobbyAtOrPast(log, line);
  };
  for (int i = 0; i < tries; i++) {
    if (there()) return true;
    if (!g.g.MouseMoveTo(x - 40, y - 40) || !g.g.Click(x, y)) {
      if (!g.g.Running()) return g.Watch();
    }
    if (g.Until(there, 4 * kSlow)) return true;
    if (g.c_.failed()) return false;
  }
  return g.Fail("stuck", g.Name() + ": no \"" + line + "\" after " + std::to_string(tries) + " clicks");
}

bool WaitLog(Driven& g, const std::string& line, int count = 1) {
  if (g.Until([&] { return Count(g.g.Log(), line) >= count; }, kLoadS)) return true;
  return g.c_.failed() ? false : g.Fail("stuck", g.Name() + ": no \"" + line + "\"");
}

bool WaitMainMenu(Driven& g) {
  if (g.Until([&] { return g.Window() == "main_menu"; }, kLoadS) && g.g.FindWindow(30)) return true;
  return g.c_.failed() ? false : g.Fail("stuck", g.Name() + ": no main menu");
}

// The main menu's Multiplayer, pressed again while the menu stays (a click
// before it was ready is lost).
bool OpenMultiplayer(Driven& g) {
  UiDump u;
  if (!g.Dump(&u) || u.window != "main_menu") return true;
  if (const DumpWidget* w = FindButton(u, 1)) return g.Press(u, *w);
  return g.g.Click(MULTI_X, MULTI_Y) || g.Watch();
}

bool JoinFirstGame(Driven& g) {
  for (int i = 0; i < 40; i++) {
    if (!OpenMultiplayer(g)) return false;
    g.g.Click(FIRST_GAME_X, FIRST_GAME_Y);
    g.g.Click(CONNECT_X, CONNECT_Y);
    if (g.Until([&] { return g.g.Log().find("Multi: lobby at PGS_RUNNING") != std::string::npos; }, 5 * kSlow))
      return true;
    if (g.c_.failed()) return false;
  }
  return g.Fail("stuck", g.Name() + ": could not join the game");
}

// The race of network games: the actions go to `actor` (the host, or the
// first guest of the dedicated server); `restart` restarts it for all.
bool NetRace(Ctx& c, std::vector<Driven*> games, Driven* actor, const std::function<bool()>& restart,
             const std::function<bool()>& end) {
  for (Driven* g : games) {
    if (!WaitLog(*g, "Race running")) return false;
    g->races_handled = 1;
    g->g.FindWindow(30);
    c.Note(g->Name() + ": race running");
  }
  RaceDriver race(c, *actor);
  for (const RaceAction& a : c.plan.actions) {
    for (Driven* g : games)
      if (!g->Sleep(a.delay_ms / 1000.0 * kSlow / double(games.size()))) return false;
    if (a.act == Act::Restart && restart) {
      c.Note("network race: restart");
      if (!restart()) return false;
      continue;
    }
    if (!race.Do(a)) return false;
  }
  // Both race on a while after the actions.
  for (Driven* g : games)
    if (!g->Sleep(2 * kSlow)) return false;
  return end();
}

// After the race: results, then every screen back to the main menu's Exit.
bool BackOut(Ctx& c, Driven& g) {
  g.hold_pointer = false;
  MenuDriver m(c, g, Phase::Back);
  return m.Run();
}

std::vector<std::string> NetEnv(const std::string& net, int n, int last) {
  return {"ZORVO_NET_BIND=" + net + std::to_string(n), "ZORVO_NET_FANOUT=" + net + "1-" + std::to_string(last)};
}

// The run's loopback addresses are <prefix>.N.1 to <prefix>.N.3: the prefix
// 127.A as set (or from the process id), N from the process id and the seed.
std::string NetPrefix(uint64_t seed, const std::string& set) {
  int p = (int)getpid();
  std::string first = set.empty() ? "127." + std::to_string(1 + (p >> 8) % 250) : set;
  return first + "." + std::to_string((p + int(seed % 7)) & 255) + ".";
}

bool RunLan(Ctx& c, std::vector<std::unique_ptr<Driven>>& games, std::vector<std::unique_ptr<e2e::XServer>>& xs,
            const std::function<void(Driven&)>& place) {
  std::string net = NetPrefix(c.plan.seed, c.net_prefix);
  for (int i = 0; i < 2; i++) {
    xs.push_back(std::make_unique<e2e::XServer>());
    if (!xs.back()->Start(kWindowW, kWindowH)) return c.Fail("stuck", "no X server: " + xs.back()->why());
    games.push_back(std::make_unique<Driven>(c, *xs.back(), i == 0 ? "host" : "guest"));
    place(*games.back());
    if (!games.back()->Start({}, NetEnv(net, i + 1, 2))) return false;
  }
  Driven& host = *games[0];
  Driven& guest = *games[1];
  if (!WaitMainMenu(host) || !WaitMainMenu(guest)) return false;
  c.Note("host: new game");
  bool dialog = false;
  for (int i = 0; i < 20 && !dialog; i++) {
    if (!OpenMultiplayer(host)) return false;
    host.g.Click(CREATE_X, CREATE_Y);
    dialog = host.Until([&] { return host.Window() == "net_new_game"; }, 5 * kSlow);
    if (c.failed()) return false;
  }
  if (!dialog) return host.Fail("stuck", "host: no new-game dialog");
  if (!host.Key("C o m b o") || !host.g.Click(NEW_OK_X, NEW_OK_Y)) return false;
  if (!WaitLog(host, "Multi: lobby at PGS_RUNNING")) return false;
  c.Note("guest: join");
  if (!JoinFirstGame(guest)) return false;
  if (!WaitLog(host, "User Connected: ", 2)) return false;
  if (!ClickUntil(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) return false;
  if (!ClickUntil(host, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_CHOICE")) return false;
  if (!WaitLog(guest, "Multi: lobby at PGS_CAR_CHOICE")) return false;
  if (!ClickUntil(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_WAITING")) return false;
  if (!ClickUntil(host, ACTION_X, ACTION_Y, "Multi: the race starts")) return false;
  auto restart = [&] {
    RaceDriver r(c, host);
    if (r.OpenMenu() && (!host.Key("Down") || !host.Key("Return"))) return false;
    host.hold_pointer = false;
    return !c.failed();
  };
  auto end = [&] {
    RaceDriver r(c, host);
    if (!r.End()) return false;
    return guest.Until([&] { return guest.Window() != "none"; }, kLoadS) ||
           (!c.failed() && guest.Fail("stuck", "guest: no results after the host ended the race"));
  };
  if (!NetRace(c, {&host, &guest}, &host, restart, end)) return false;
  // Both in step after the race: results, then the lobby.
  for (Driven* g : {&host, &guest})
    if (!ClickUntil(*g, e2e::BACK_X, e2e::BACK_Y, "Race ended")) return false;
  for (Driven* g : {&host, &guest})
    if (!WaitLog(*g, "Multi: lobby at PGS_RUNNING", 2)) return false;
  if (!BackOut(c, guest)) return false;
  return BackOut(c, host);
}

bool RunDedicated(Ctx& c, std::vector<std::unique_ptr<Driven>>& games, std::vector<std::unique_ptr<e2e::XServer>>& xs,
                  const std::function<void(Driven&)>& place, ztest::TempDir& server_root, netproc::Proc& server) {
  std::string net = NetPrefix(c.plan.seed, c.net_prefix);
  std::string data = netproc::InstallGame(server_root);
  std::vector<std::string> env = netproc::BaseEnv((net + "1-3").c_str());
  env.push_back("ZORVO_NET_BIND=" + net + "1");
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + ZORVO_SOURCE_DIR + "/scripts/lsan.supp");
  if (!server.Start({data + "/zorvo", "-dedicated"}, data, env, server_root.file("server.txt"), true))
    return c.Fail("exit", "the server could not be started");
  server.Say("Combo");
  server.Say("");
  server.Say("y");
  auto up = [&] { return server.Has("created, running..."); };
  if (!netproc::Await(up, int(kLoadS), {&server}))
    return c.Fail("exit", "the server did not start:\n" + Tail(server.Text(), 20));
  int track = c.plan.track < 0 ? 1 : std::min(c.plan.track, 7) + 1;
  const char* realism[] = {"arcade", "intermediate realism", "simulation"};
  const char* type[] = {"sprint", "short", "long", "insane"};
  const char* ai[] = {"easy ai", "intermediate ai", "hard ai"};
  std::string cfg = "server: track " + std::to_string(track) + " aicars " + std::to_string(c.plan.ai) + " " +
                    realism[c.plan.realism] + " " + type[c.plan.race_type] + " " + ai[c.plan.strength] + " " +
                    (c.plan.damage ? "damage on" : "damage off") + " " + (c.plan.reversed ? "reversed" : "forward");
  c.Note("server: " + cfg);
  server.Say(cfg);
  auto server_ok = [&]() -> bool {
    std::string t = server.Text();
    for (const char* bad :
         {"Panic : ", "EXCEPTION: ", "ASSERTION FAILURE", "ERROR: AddressSanitizer", "runtime error:"})
      if (t.find(bad) != std::string::npos) {
        c.excerpt = "--- server output:\n" + Tail(t, 40);
        return c.Fail(std::string(bad).find("Sanitizer") != std::string::npos || std::string(bad) == "runtime error:"
                          ? "sanitizer"
                          : "crash",
                      "server: " + t.substr(t.find(bad), 200));
      }
    if (server.Poll()) {
      c.excerpt = "--- server output:\n" + Tail(t, 40);
      return c.Fail("exit", "the server ended (exit " + std::to_string(server.code) + ")");
    }
    return true;
  };
  for (int i = 0; i < 2; i++) {
    xs.push_back(std::make_unique<e2e::XServer>());
    if (!xs.back()->Start(kWindowW, kWindowH)) return c.Fail("stuck", "no X server: " + xs.back()->why());
    games.push_back(std::make_unique<Driven>(c, *xs.back(), "player" + std::to_string(i + 1)));
    place(*games.back());
    if (!games.back()->Start({}, NetEnv(net, i + 2, 3))) return false;
  }
  Driven& a = *games[0];
  Driven& b = *games[1];
  if (!WaitMainMenu(a) || !WaitMainMenu(b)) return false;
  for (Driven* g : {&a, &b}) {
    c.Note(g->Name() + ": join");
    if (!JoinFirstGame(*g) || !server_ok()) return false;
  }
  for (Driven* g : {&a, &b})
    if (!ClickUntil(*g, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING") || !server_ok()) return false;
  for (Driven* g : {&a, &b})
    if (!g->Until([&] { return e2e::LobbyAtOrPast(g->g.Log(), e2e::kLobbyStates[1]); }, kLoadS))
      return c.failed() ? false : g->Fail("stuck", g->Name() + ": no car choice");
  for (Driven* g : {&a, &b})
    if (!ClickUntil(*g, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_WAITING") || !server_ok()) return false;
  auto restart = [&] {
    server.Say("restart");
    return server_ok();
  };
  auto end = [&] {
    server.Say("end race");
    for (Driven* g : {&a, &b})
      if (!g->Until([&] { return g->Window() != "none"; }, kLoadS))
        return c.failed() ? false : g->Fail("stuck", g->Name() + ": no results after the server ended the race");
    return server_ok();
  };
  if (!NetRace(c, {&a, &b}, &a, restart, end) || !server_ok()) return false;
  for (Driven* g : {&a, &b})
    if (!ClickUntil(*g, e2e::BACK_X, e2e::BACK_Y, "Race ended")) return false;
  for (Driven* g : {&a, &b})
    if (!WaitLog(*g, "Multi: lobby at PGS_RUNNING", 2)) return false;
  if (!server_ok()) return false;
  server.Say("quit");
  if (!netproc::Await([&] { return server.Poll(); }, int(60 * kSlow), {}))
    return c.Fail("hang", "the server did not quit");
  if (server.code != 0) return c.Fail("exit", "the server ended with " + std::to_string(server.code));
  for (Driven* g : {&a, &b})
    if (!BackOut(c, *g)) return false;
  return true;
}

void Keep(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(fs::path(to).parent_path(), ec);
  fs::copy(from, to, fs::copy_options::overwrite_existing, ec);
}

// A user folder as it stood: files and folders as they are, what is
// neither (a FIFO, a link) as a note <name>.is saying what it was.
void KeepTree(const std::map<std::string, Entry>& tree, const std::string& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const auto& [rel, e] : tree) {
    std::string at = to + "/" + rel;
    if (e.dir) {
      fs::create_directories(at, ec);
      continue;
    }
    fs::create_directories(fs::path(at).parent_path(), ec);
    ztest::WriteFile(e.file() ? at : at + ".is", e.file() ? e.bytes : e.other + "\n");
  }
}

}  // namespace

Outcome RunPlan(const Plan& p, const RunSettings& s) {
  Ctx c(p);
  c.verbose = s.verbose;
  c.net_prefix = s.net_prefix;
  c.Note(p.Describe());
  std::vector<std::unique_ptr<e2e::XServer>> xs;
  std::vector<std::unique_ptr<Driven>> games;
  std::string options = OptionsText(p);
  struct Before {
    std::map<std::string, Entry> config;
    std::set<std::string> damaged;
  };
  std::map<Driven*, Before> before;
  auto place = [&](Driven& g) {
    Before& b = before[&g];
    b.damaged = PlaceUserFiles(g.root(), p, options);
    if (p.mode == Mode::ReplayMenu && !fs::exists(g.root() + "/Config/replay/race.rpl")) {
      fs::create_directories(g.root() + "/Config/replay");
      fs::copy_file(std::string(ZORVO_DATA_DIR) + "/bench.rpl", g.root() + "/Config/replay/race.rpl");
    }
    b.config = ReadTree(g.root() + "/Config");
  };
  ztest::TempDir server_root;
  netproc::Proc server;
  bool ok = false;
  if (p.mode == Mode::Lan) {
    ok = RunLan(c, games, xs, place);
  } else if (p.mode == Mode::Dedicated) {
    ok = RunDedicated(c, games, xs, place, server_root, server);
  } else {
    xs.push_back(std::make_unique<e2e::XServer>());
    if (!p.Headless() && !xs.back()->Start(kWindowW, kWindowH)) {
      Outcome o;
      o.kind = "stuck";
      o.why = "no X server: " + xs.back()->why();
      return o;
    }
    games.push_back(std::make_unique<Driven>(c, *xs.back(), "game"));
    Driven& g = *games.back();
    place(g);
    std::vector<std::string> args, env;
    if (p.mode == Mode::Bench) args = {"-ub"};
    if (p.mode == Mode::BeginEnd) args = {"-ur"};
    if (p.mode == Mode::Location) args = {"-location", "(", TrackName(p.track % 9), ")"};
    if (p.Headless()) env = {"SDL_VIDEODRIVER=dummy", "DISPLAY="}, g.headless = true;
    // The start modes' races end the game when their screens are left.
    g.expect_exit = p.mode == Mode::Bench || p.mode == Mode::Location;
    if (g.Start(args, env)) {
      if (p.mode == Mode::BeginEnd) {
        g.expect_exit = true;
        g.Until([&] { return !g.g.Running(); }, kLoadS * 2);
        if (!c.failed() && g.g.Running())
          g.Fail("hang", "-ur did not end");
        else if (!c.failed() && (g.exit_code = g.g.WaitExit(10)) != 0)
          g.Fail("exit", "-ur ended with " + std::to_string(g.exit_code));
        ok = !c.failed();
      } else {
        MenuDriver m(c, g, Phase::Forward);
        ok = m.Run();
      }
    }
  }
  // The user files and the installation of every game that was started.
  for (auto& g : games) {
    g->expect_exit = true;
    if (g->g.Running()) {
      // A game the run left running is asked to end as a desktop would: it
      // ends (cleanly, or by the signal), its log and output without a fault.
      bool was_ok = ok;
      c.Note(g->Name() + ": still running at the end: SIGTERM");
      kill(g->g.pid(), SIGTERM);
      int code = g->g.WaitExit(int(60 * kSlow));
      if (was_ok && g->Scan()) {
        if (code < 0)
          ok = g->Fail("hang", g->Name() + ": left running, it did not end on SIGTERM");
        else if (code != 0 && code != 128 + SIGTERM)
          ok = g->Fail(code > 128 ? "crash" : "exit",
                       g->Name() + ": left running, it ended on SIGTERM with exit " + std::to_string(code));
      } else if (was_ok) {
        ok = false;
      }
    }
    const Before& b = before[g.get()];
    if (ok) {
      std::map<std::string, Entry> after = ReadTree(g->root() + "/Config");
      std::vector<std::string> faults = CheckUserFiles(b.config, after, b.damaged);
      std::vector<std::string> outside = CheckOutside(g->listing, Listing(g->root()));
      faults.insert(faults.end(), outside.begin(), outside.end());
      if (!faults.empty()) {
        std::string all;
        for (const std::string& f : faults) all += (all.empty() ? "" : "; ") + f;
        g->Fail("files", g->Name() + ": " + all);
        ok = false;
      } else if (!s.corpus.empty()) {
        Harvest(after, s.corpus);
      }
    }
  }
  Outcome o;
  o.kind = c.kind;
  o.why = c.why;
  o.excerpt = c.excerpt;
  o.steps = c.steps;
  o.seconds = Since(c.start);
  for (auto& g : games) {
    std::string log = g->g.Log();
    for (size_t at = log.find("Race started on "); at != std::string::npos; at = log.find("Race started on ", at + 1)) {
      size_t sp = log.find(' ', at + 16);
      o.tracks.push_back(log.substr(at + 16, sp == std::string::npos ? 0 : sp - at - 16));
    }
  }
  if ((!o.kind.empty() || s.keep) && !s.out.empty()) {
    for (auto& g : games) {
      std::string to = s.out + "/" + g->Name();
      for (const char* f : {"log.log", "out.txt", "except.log", "widgets.txt"}) Keep(g->root() + "/" + f, to + "/" + f);
      KeepTree(ReadTree(g->root() + "/Config"), to + "/Config-after");
      KeepTree(before[g.get()].config, to + "/Config-before");
    }
    if (p.mode == Mode::Dedicated) Keep(server_root.file("server.txt"), s.out + "/server.txt");
  }
  return o;
}

}  // namespace combo
