#include "crawler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "screens.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Time limits, stretched for the sanitizer build (several times slower).
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlow = 3.0;
#else
constexpr double kSlow = 1.0;
#endif
// A view outside the toolkit (the replay's full screen) takes no input
// events: one that has drawn for this much of the game's processor time with
// a probe waiting is left with Escape. Counted in the game's work, not on
// the clock, so that a loaded machine's slow answer is waited for.
constexpr double kAnswerWorkS = 20.0;
constexpr double kReprobeS = 2.0;  // a second probe, for a window that missed the first
constexpr double kLoadS = 240.0;   // the ceiling of every wait (a screen or race loading, a loaded machine)
constexpr int kMaxRows = 6;        // list entries pressed per list
constexpr int kWindowW = 1024, kWindowH = 768;
constexpr int kKeyCode = 0x100, kKeyShift = 0x200, kKeyAlt = 0x400, kKeyCtrl = 0x800;
const char* const kRoot = "main_menu";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

bool IsPressable(const std::string& kind) {
  static const std::set<std::string> kinds = {"Button",    "StampButton", "CheckBox",    "RadioButton",  "StampRadio",
                                              "MultiText", "SliderArrow", "ScrollArrow", "Slider",       "ScrollBar",
                                              "ListView",  "DropList",    "TextEntry",   "ControlEntry", "KeyWidget"};
  return kinds.count(kind) || kind.rfind("Control:", 0) == 0;
}

// Back and OK buttons leave the screen: they go last, Back the very last.
int Order(const DumpWidget& w) {
  if (w.kind == "Button" || w.kind == "StampButton") {
    if (w.id == -1) return 3;
    if (w.id == -2) return 2;
  }
  return w.kind == "KeyWidget" ? 1 : 0;
}

// The screen's identity in the keys of the widgets pressed: the standard
// dialogs share one name, told apart by their texts.
std::string ScreenKey(const UiDump& d) {
  if (d.window != "dialog") return d.window;
  std::string key = d.window;
  for (const DumpWidget& w : d.widgets)
    if (w.kind == "Label") key += "/" + w.text;
  for (char& c : key)
    if (c == '|') c = '!';
  return key;
}

// A widget's key among the presses: screen|index|kind|id, and for a button
// its label too (|=text): a button that says something else since it was
// pressed (the pre-race's Qualify, then Race!) is pressed once more.
std::string WidgetKey(const UiDump& d, const DumpWidget& w) {
  std::string key = ScreenKey(d) + "|" + std::to_string(w.index) + "|" + w.kind + "|" + std::to_string(w.id);
  if (w.kind != "Button" || w.text.empty()) return key;
  std::string text = w.text;
  for (char& c : text)
    if (c == '|') c = '!';
  return key + "|=" + text;
}

// The lines of the log before its crash report's stack trace: why the game
// stopped ("" without a trace).
std::string FaultReport(const std::string& log) {
  size_t trace = log.find("\ntrace: ");
  if (trace == std::string::npos) return "";
  size_t from = trace;
  for (int n = 0; n < 20 && from > 0; n++)
    from = log.rfind('\n', from - 1) == std::string::npos ? 0 : log.rfind('\n', from - 1);
  return "the log before its stack trace:\n" + log.substr(from, trace - from) + "\n";
}

// The screen's widgets without their texts.
std::string Shape(const UiDump& d) {
  std::string s = d.window;
  for (const std::string& w : d.stack) s += " " + w;
  for (const DumpWidget& w : d.widgets) {
    char buf[96];
    snprintf(buf, sizeof buf, "\n%d %d %d %d %d %d %d %d ", w.index, w.id, w.x1, w.y1, w.x2, w.y2, int(w.visible),
             int(w.enabled));
    s += buf + w.kind + " " + w.extra;
  }
  return s;
}

// Share of the pixels in which two frames of one size differ.
double Unlike(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) n += a.rgb[i] != b.rgb[i];
  return a.rgb.empty() ? 0.0 : double(n) / double(a.rgb.size());
}

// Share of the pixels in the frame's commonest colour.
double Commonest(const Frame& f) {
  std::map<uint32_t, size_t> n;
  size_t most = 0;
  for (uint32_t c : f.rgb) most = std::max(most, ++n[c]);
  return f.rgb.empty() ? 1.0 : double(most) / double(f.rgb.size());
}

const char* const kCaptureStart = "/crawl-capture-now";

std::string CaptureFile(const std::string& root, int n) {
  char name[32];
  snprintf(name, sizeof name, "/crawl-frame%04d.png", n);
  return root + name;
}

}  // namespace

std::string XKeyName(int code) {
  std::string mods;
  if (code & kKeyCtrl) mods += "ctrl+";
  if (code & kKeyAlt) mods += "alt+";
  if (code & kKeyShift) mods += "shift+";
  int base = code & 0x1ff;
  if (base & kKeyCode) {
    int vk = base & 0xff;
    static const std::map<int, std::string> names = {{33, "Prior"},  {34, "Next"},  {35, "End"},   {36, "Home"},
                                                     {37, "Left"},   {38, "Up"},    {39, "Right"}, {40, "Down"},
                                                     {45, "Insert"}, {46, "Delete"}};
    if (vk >= 112 && vk <= 123) return mods + "F" + std::to_string(vk - 111);
    auto it = names.find(vk);
    return it == names.end() ? "" : mods + it->second;
  }
  switch (base) {
    case 8:
      return mods + "BackSpace";
    case 9:
      return mods + "Tab";
    case 13:
      return mods + "Return";
    case 27:
      return mods + "Escape";
    case 32:
      return mods + "space";
    default:
      break;
  }
  if (base >= 1 && base <= 26) return "ctrl+" + std::string(1, char('a' + base - 1));
  if ((base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z') || (base >= '0' && base <= '9'))
    return mods + std::string(1, char(base));
  static const std::map<int, std::string> signs = {{'-', "minus"},       {'=', "equal"},       {'+', "plus"},
                                                   {',', "comma"},       {'.', "period"},      {'/', "slash"},
                                                   {'[', "bracketleft"}, {']', "bracketright"}};
  auto it = signs.find(base);
  return it == signs.end() ? "" : mods + it->second;
}

std::map<std::string, std::string> ScreenNamesInSources(const std::string& source_dir, std::string* why) {
  // A window is named by the last field of its dialog description or by
  // UISetWindowName; every file that builds or runs a window names it.
  std::map<std::string, std::string> names;
  std::regex dialog(R"(UIDialog\s+\w+\s*=?\s*\{([^;]*)\};)");
  std::regex last_name(R"(,\s*\"([a-z0-9_]+)\"\s*$)");
  std::regex set_name(R"(UISetWindowName\(\s*\w+\s*,\s*\"([a-z0-9_]+)\"\s*\))");
  std::regex runs(R"(UIRunDialog\(|UINewWindow\()");
  for (const char* dir : {"app", "frontend", "career", "multi", "race", "ui", "graphics", "sound", "physics"}) {
    fs::path root = fs::path(source_dir) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().extension() != ".cpp") continue;
      std::string text = ztest::ReadFile(e.path().string());
      std::string rel = fs::relative(e.path(), source_dir).string();
      int named = 0, built = 0;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), dialog); it != std::sregex_iterator(); ++it) {
        built++;
        std::smatch m;
        std::string body = (*it)[1];
        if (std::regex_search(body, m, last_name)) {
          names[m[1]] = rel;
          named++;
        } else if (why) {
          *why += rel + ": a dialog without a window name: " + it->str().substr(0, 100) + "\n";
        }
      }
      for (auto it = std::sregex_iterator(text.begin(), text.end(), set_name); it != std::sregex_iterator(); ++it) {
        names[(*it)[1]] = rel;
        named++;
      }
      // UIRunDialog's own definition and the toolkit's UIMenu build windows
      // from names given to them.
      if (rel == "ui/items.cpp" || rel == "ui/window.cpp") continue;
      int new_windows = 0;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), runs); it != std::sregex_iterator(); ++it)
        new_windows += it->str() == "UINewWindow(";
      std::regex set_any(R"(UISetWindowName\()");
      int set = int(std::distance(std::sregex_iterator(text.begin(), text.end(), set_any), std::sregex_iterator()));
      if (rel != "ui/dialogs.cpp" && new_windows > set && why)
        *why += rel + ": a window made with UINewWindow has no UISetWindowName\n";
    }
  }
  return names;
}

Crawler::Crawler(Game& game, std::string dump) : game_(game), dump_(std::move(dump)) { game_.KeepWindow(true); }

void Crawler::Note(const std::string& step) {
  log_.push_back(step);
  // ZORVO_E2E_VERBOSE=1 follows the crawl as it goes.
  static const auto start = Clock::now();
  if (getenv("ZORVO_E2E_VERBOSE")) fprintf(stderr, "crawl %6.1f: %s\n", Since(start), step.c_str());
}

std::vector<std::string> Crawler::FrameEnv(const Game& game, int count) {
  return {"ZORVO_CAPTURE=" + game.root() + "/crawl-frame%04d.png", "ZORVO_CAPTURE_START=" + game.root() + kCaptureStart,
          "ZORVO_CAPTURE_COUNT=" + std::to_string(count)};
}

void Crawler::CheckFrames(const std::set<std::string>& screens, int count) {
  frame_screens_ = screens;
  frame_count_ = count;
}

// A run of consecutive presented frames of the screen shown now.
bool Crawler::LookAtFrames(const std::string& screen) {
  std::string start = game_.root() + kCaptureStart;
  { std::ofstream(start) << "now\n"; }
  // Each file is written whole. A still screen is presented again only on
  // input: the pointer stirs in its corner.
  int first = frame_runs_ * frame_count_;
  auto asked = Clock::now();
  for (int n = 0; !fs::exists(CaptureFile(game_.root(), first + frame_count_ - 1)); n++) {
    if (!game_.Running()) return Fail("the game ended while its frames were taken");
    if (!CheckFaults()) return false;
    if (Since(asked) > kLoadS * kSlow)
      return Fail(screen + ": no " + std::to_string(frame_count_) + " frames presented in " +
                  std::to_string(int(kLoadS * kSlow)) + " s");
    game_.MouseMoveTo(kWindowW - 2 - n % 2, kWindowH - 2);
    Nap(30);
  }
  std::vector<Frame> frames;
  for (int i = 0; i < frame_count_; i++) {
    std::string file = CaptureFile(game_.root(), first + i);
    Frame f;
    if (!ReadFrame(file, &f)) return Fail(screen + ": frame " + std::to_string(i) + " unreadable: " + file);
    // Kept for a look afterwards.
    std::error_code ec;
    fs::copy_file(file, FramesDir() + "/" + game_.name() + "-" + screen + "-" + std::to_string(i) + ".png",
                  fs::copy_options::overwrite_existing, ec);
    frames.push_back(std::move(f));
  }
  frame_runs_++;
  for (int i = 0; i < frame_count_; i++) {
    char why[160];
    if (double c = Commonest(frames[size_t(i)]); c > 0.97) {
      snprintf(why, sizeof why, ": frame %d of %d is one colour over %.0f%% of it", i, frame_count_, 100 * c);
      return Fail(screen + why);
    }
    if (double u = Unlike(frames[size_t(i)], frames[0]); u > 0.01) {
      snprintf(why, sizeof why, ": frame %d of %d differs from the first in %.1f%% of its pixels", i, frame_count_,
               100 * u);
      return Fail(screen + why);
    }
  }
  if (!last_frame_.rgb.empty() && Unlike(frames[0], last_frame_) < 0.02)
    return Fail(screen + ": its frames show the screen looked at before it");
  last_frame_ = frames[0];
  framed_.insert(screen);
  Note(screen + ": " + std::to_string(frame_count_) + " presented frames alike");
  return true;
}

void Crawler::Exclude(const std::string& screen, const std::string& label, const std::string& reason) {
  exclusions_.push_back({screen, label, reason});
}

bool Crawler::Fail(const std::string& why) {
  if (failure_.empty()) {
    std::string steps;
    size_t from = log_.size() > 12 ? log_.size() - 12 : 0;
    for (size_t i = from; i < log_.size(); i++) steps += "  " + log_[i] + "\n";
    failure_ = why + "\nlast steps:\n" + steps + FaultReport(game_.Log()) + "log:\n" + game_.LogTail(30);
  }
  return false;
}

std::string Crawler::Label(const DumpWidget& w) const {
  if (w.kind == "KeyWidget") return "key=" + std::to_string(w.Extra("key"));
  if (!w.text.empty()) return w.text;
  return w.kind + ":" + std::to_string(w.id);
}

bool Crawler::Excluded(const std::string& screen, const DumpWidget& w, std::string* why) const {
  std::string label = Label(w);
  for (const auto& e : exclusions_)
    if ((e.screen == "*" || e.screen == screen) && e.label == label) {
      if (why) *why = e.reason;
      return true;
    }
  return false;
}

bool Crawler::CheckFaults() {
  std::string log = game_.Log();
  for (const char* bad : {"Panic : ", "ASSERTION FAILURE", "Hang! "})
    if (log.find(bad) != std::string::npos) return Fail(std::string("the log holds \"") + bad + "\"");
  std::string out = ztest::ReadFile(game_.root() + "/out.txt");
  for (const char* bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
    if (out.find(bad) != std::string::npos) return Fail(std::string("sanitizer report: ") + out.substr(0, 4000));
  return true;
}

bool Crawler::Current(UiDump* d) {
  auto start = Clock::now();
  while (!ReadUiDump(dump_, d)) {
    if (!game_.Running()) return Fail("the game ended");
    if (Since(start) > kLoadS * kSlow) return Fail("no widget dump");
    Nap(100);
  }
  return true;
}

// In a race: the escape menu's End Race (the race has no widgets of the
// toolkit), then whatever screen follows.
bool Crawler::EndRace() {
  Note("race: end it from the escape menu");
  // Escape until the menu shows: it opens once the race has begun, and
  // some views (a qualifying lap) show no sky to wait for.
  auto start = Clock::now();
  Frame f;
  while (Since(start) < kLoadS * kSlow) {
    if (!game_.Running()) return Fail("the game ended in the race");
    if (!CheckFaults()) return false;
    game_.FindWindow(5);
    if (!game_.Key("Escape")) return Fail("no key");
    auto shown = [&](const Frame& fr) { return EscapeMenuShownAt(fr, race_w_, race_h_); };
    if (game_.WaitFrame("crawl-escape", shown, &f, Try(game_, 6 * kSlow, 6 * kSlow, kLoadS * kSlow / 4)))
      return game_.Key("Down") && game_.Key("Down") && game_.Key("Return") ? true : Fail("no key");
  }
  return Fail("the race's escape menu did not open");
}

// After an input: waits until the game has taken a probe event sent after
// it (the game answers) and its widgets stay still a moment.
bool Crawler::Settle(UiDump* d, bool after_key) {
  UiDump now;
  if (!Current(&now)) return false;
  auto start = Clock::now();
  // The probe goes to one of two corner places in turn: the game has taken
  // it (and every input before it) once its pointer is there. Events alone
  // would count the press's own moves and button taken one a frame, and a
  // view of its own (the replay's full screen) may be swallowing them.
  int probe_x = 0, probe_y = 0;
  auto probe = [&]() {
    probe_++;
    probe_x = kWindowW - 2 - probe_ % 2 * 16, probe_y = kWindowH - 2;
    return game_.MouseMoveTo(probe_x, probe_y);
  };
  auto taken = [&](const UiDump& u) {
    if (u.pointer_x < 0) return true;
    int x = probe_x * u.screen_w / kWindowW, y = probe_y * u.screen_h / kWindowH;
    return std::abs(u.pointer_x - x) <= 2 && std::abs(u.pointer_y - y) <= 2;
  };
  for (int round = 0; round < (after_key ? 2 : 1); round++) {
    long before = now.events;
    if (!probe()) return game_.Running() ? Fail("the pointer could not be moved") : Fail("the game ended");
    auto asked = Clock::now();
    auto answer = std::make_unique<Try>(game_, kAnswerWorkS * kSlow, kAnswerWorkS * kSlow, kLoadS * kSlow);
    bool reprobed = false, escaped = false, was_none = false;
    for (;;) {
      if (!game_.Running()) {
        Nap(300);
        CheckFaults();
        return Fail("the game ended (exit " + std::to_string(game_.WaitExit(1)) + ")");
      }
      if (!CheckFaults()) return false;
      if (!Current(&now)) return false;
      if (now.window == "none") {
        was_none = true;
        // Every race started is ended once, whenever it began.
        int r = Count(game_.Log(), "Race running");
        if (r > races_) {
          races_ = r;
          if (!EndRace()) return false;
          before = now.events;
          probe();
          asked = Clock::now();
          answer = std::make_unique<Try>(game_, kAnswerWorkS * kSlow, kAnswerWorkS * kSlow, kLoadS * kSlow);
          continue;
        }
        if (Since(asked) > kLoadS * kSlow)
          return Fail("no screen came for " + std::to_string(int(kLoadS * kSlow)) + " s");
        Nap(100);
        continue;
      }
      // A race or a loading screen may have brought a window of its own.
      if (was_none) {
        was_none = false;
        game_.FindWindow(5);
      }
      if (now.events > before && taken(now)) break;
      // A window that appeared after the probe was sent may have missed
      // it: one more soon.
      if (!reprobed && Since(asked) > kReprobeS * kSlow) {
        reprobed = true;
        game_.FindWindow(5);
        probe();
      }
      // After the Escape only a game that never answers fails.
      if (escaped ? Since(asked) > kLoadS * kSlow : answer->Spent()) {
        // A view of its own outside the toolkit (the replay's full screen)
        // takes no pointer moves: it leaves with Escape.
        if (!escaped && Since(asked) < kLoadS * kSlow) {
          escaped = true;
          Note(now.window + ": no answer, Escape");
          escapes_.insert(now.window + " after " + (log_.size() > 1 ? log_[log_.size() - 2] : std::string("?")));
          if (!game_.Key("Escape")) return Fail("no key");
          probe();
          asked = Clock::now();
          continue;
        }
        return Fail("the game did not answer for " + std::to_string(int(Since(asked))) + " s on " + now.window);
      }
      Nap(50);
    }
  }
  // Settled once the game has taken two more inputs in a row without a
  // change: the follow-ups of the press (a list filled, a window opened by an
  // idle callback) come before the game takes the next input. Texts that
  // change by themselves (a playing replay's clock) do not count. A view that
  // takes no input (the replay's full screen) has nothing to settle.
  std::string shape = Shape(now);
  for (int calm = 0; calm < 2 && Since(start) <= 30 * kSlow;) {
    long before = now.events;
    if (!game_.MouseMoveTo(kWindowW - 2 - ++probe_ % 2, kWindowH - 2)) return Fail("the pointer could not be moved");
    auto asked = Clock::now();
    do {
      Nap(20);
      if (!Current(&now)) return false;
    } while (now.events <= before && Since(asked) < 3 * kSlow);
    if (now.events <= before) break;
    if (std::string s = Shape(now); s != shape) {
      shape = s;
      calm = 0;
    } else {
      calm++;
    }
  }
  if (!CheckFaults()) return false;
  CheckTexts(now);
  CheckPlaces(now);
  *d = now;
  return true;
}

void Crawler::CheckTexts(const UiDump& d) {
  for (const DumpWidget& w : d.widgets) {
    if (!w.visible || allowed_cuts_.count(d.window + "|" + w.kind)) continue;
    for (const DrawnText& t : w.drawn) {
      if (t.text.find_first_not_of(' ') == std::string::npos) continue;
      int x1 = d.win_x + t.x1, y1 = d.win_y + t.y1, x2 = d.win_x + t.x2, y2 = d.win_y + t.y2;
      std::string why;
      if (!t.Whole())
        why = "cut by its clip";
      else if (x1 < 0 || y1 < 0 || x2 > d.screen_w || y2 > d.screen_h)
        why = "off the screen";
      else if (x1 < w.x1 || y1 < w.y1 || x2 > w.x2 || y2 > w.y2)
        why = "beyond its widget";
      // A button drawn after it hides it.
      for (const DumpWidget& b : d.widgets)
        if (why.empty() && b.index > w.index && b.visible && (b.kind == "Button" || b.kind == "StampButton") &&
            x1 < b.x2 && b.x1 < x2 && y1 < b.y2 && b.y1 < y2)
          why = "under " + b.kind + " \"" + Label(b) + "\"";
      if (why.empty()) continue;
      char where[160];
      snprintf(where, sizeof where, " (%d,%d)-(%d,%d) in %s %d (%d,%d)-(%d,%d)", x1, y1, x2, y2, w.kind.c_str(),
               w.index, w.x1, w.y1, w.x2, w.y2);
      std::string key = d.window + "|" + w.kind + "|" + t.text;
      if (!text_faults_.count(key)) text_faults_[key] = d.window + ": \"" + t.text + "\" " + why + where;
    }
    // A picture (a thumbnail) stays whole within its panel.
    for (const DrawnText& p : w.shapes) {
      shapes_seen_[p.text].insert(d.window);
      if (p.text != "picture") continue;
      int x1 = d.win_x + p.x1, y1 = d.win_y + p.y1, x2 = d.win_x + p.x2, y2 = d.win_y + p.y2;
      std::string why;
      if (!p.Whole())
        why = "cut by its clip";
      else if (x1 < w.x1 || y1 < w.y1 || x2 > w.x2 || y2 > w.y2)
        why = "past its panel";
      if (why.empty()) continue;
      char where[160];
      snprintf(where, sizeof where, " (%d,%d)-(%d,%d) in %s %d (%d,%d)-(%d,%d)", x1, y1, x2, y2, w.kind.c_str(),
               w.index, w.x1, w.y1, w.x2, w.y2);
      std::string key = d.window + "|" + w.kind + "|picture|" + std::to_string(w.index);
      if (!text_faults_.count(key)) text_faults_[key] = d.window + ": a picture " + why + where;
    }
  }
  CheckCollisions(d);
}

// Texts that lie on one another, or partly on another widget's box (a box
// that holds the whole text is its background).
void Crawler::CheckCollisions(const UiDump& d) {
  struct Placed {
    const DumpWidget* w;
    const DrawnText* t;
    int x1, y1, x2, y2;
  };
  // An open drop list is drawn over the others.
  const DumpWidget* open_list = nullptr;
  for (const DumpWidget& w : d.widgets)
    if (w.visible && w.kind == "DropList" && w.Extra("open") == 1) open_list = &w;
  std::vector<Placed> texts;
  for (const DumpWidget& w : d.widgets) {
    if (!w.visible || allowed_cuts_.count(d.window + "|" + w.kind) || &w == open_list) continue;
    for (const DrawnText& t : w.drawn) {
      if (t.text.find_first_not_of(' ') == std::string::npos || t.x2 <= t.x1 || t.y2 <= t.y1) continue;
      // What the clip let through.
      Placed p{&w,
               &t,
               d.win_x + std::max(t.x1, t.clip_x1),
               d.win_y + std::max(t.y1, t.clip_y1),
               d.win_x + std::min(t.x2, t.clip_x2),
               d.win_y + std::min(t.y2, t.clip_y2)};
      if (p.x2 <= p.x1 || p.y2 <= p.y1) continue;
      if (open_list && p.x1 < open_list->x2 && open_list->x1 < p.x2 && p.y1 < open_list->y2 && open_list->y1 < p.y2)
        continue;
      texts.push_back(p);
    }
  }
  auto fault = [&](const std::string& key, const std::string& text) {
    if (!text_faults_.count(d.window + "|" + key)) text_faults_[d.window + "|" + key] = d.window + ": " + text;
  };
  // A text's box is its line's full height: lines stacked closer than that
  // (lists, radio groups) share a few rows of it without their letters
  // meeting, so boxes meet only when they share more than a quarter of the
  // text's height.
  auto meet = [](int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
    int slack = std::min(ay2 - ay1, by2 - by1) / 4;
    return ax1 < bx2 && bx1 < ax2 && std::min(ay2, by2) - std::max(ay1, by1) > slack;
  };
  char where[200];
  for (size_t i = 0; i < texts.size(); i++) {
    const Placed& a = texts[i];
    for (size_t j = i + 1; j < texts.size(); j++) {
      const Placed& b = texts[j];
      if (!meet(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2)) continue;
      // The same text drawn twice in one place (a redraw).
      if (a.t->text == b.t->text && a.x1 == b.x1 && a.y1 == b.y1) continue;
      snprintf(where, sizeof where, " (%d,%d)-(%d,%d) and (%d,%d)-(%d,%d)", a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2,
               b.y2);
      fault("overlap|" + a.t->text + "|" + b.t->text,
            "\"" + a.t->text + "\" of " + a.w->kind + " " + std::to_string(a.w->index) + " overlaps \"" + b.t->text +
                "\" of " + b.w->kind + " " + std::to_string(b.w->index) + where);
    }
    for (const DumpWidget& b : d.widgets) {
      if (&b == a.w || !b.visible || b.kind == "KeyWidget" || b.x2 <= b.x1 || b.y2 <= b.y1 || &b == open_list) continue;
      bool meets = meet(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2);
      bool inside = a.x1 >= b.x1 && a.y1 >= b.y1 && a.x2 <= b.x2 && a.y2 <= b.y2;
      // A widget wholly under the text's own widget is a part of it.
      bool part = b.x1 >= a.w->x1 && b.y1 >= a.w->y1 && b.x2 <= a.w->x2 && b.y2 <= a.w->y2 &&
                  (b.x2 - b.x1) * (b.y2 - b.y1) < (a.w->x2 - a.w->x1) * (a.w->y2 - a.w->y1);
      if (!meets || inside || part) continue;
      snprintf(where, sizeof where, " (%d,%d)-(%d,%d) over %s %d (%d,%d)-(%d,%d)", a.x1, a.y1, a.x2, a.y2,
               b.kind.c_str(), b.index, b.x1, b.y1, b.x2, b.y2);
      fault("over|" + a.t->text + "|" + b.kind + "|" + Label(b), "\"" + a.t->text + "\" of " + a.w->kind + " " +
                                                                     std::to_string(a.w->index) + " lies on " + b.kind +
                                                                     " \"" + Label(b) + "\"" + where);
    }
    // A graph's axis with its ticks, anyone's; a picture of another widget.
    for (const DumpWidget& b : d.widgets) {
      if (!b.visible || &b == open_list) continue;
      for (const DrawnText& sh : b.shapes) {
        if (sh.text == "picture" && &b == a.w) continue;
        int x1 = d.win_x + std::max(sh.x1, sh.clip_x1), y1 = d.win_y + std::max(sh.y1, sh.clip_y1);
        int x2 = d.win_x + std::min(sh.x2, sh.clip_x2), y2 = d.win_y + std::min(sh.y2, sh.clip_y2);
        if (x2 <= x1 || y2 <= y1 || !(a.x1 < x2 && x1 < a.x2 && a.y1 < y2 && y1 < a.y2)) continue;
        snprintf(where, sizeof where, " (%d,%d)-(%d,%d) over %s %d (%d,%d)-(%d,%d)", a.x1, a.y1, a.x2, a.y2,
                 sh.text.c_str(), b.index, x1, y1, x2, y2);
        fault(sh.text + "|" + a.t->text + "|" + Label(b), "\"" + a.t->text + "\" of " + a.w->kind + " " +
                                                              std::to_string(a.w->index) + " lies on the " + sh.text +
                                                              " of " + b.kind + " \"" + Label(b) + "\"" + where);
      }
    }
  }
}

void Crawler::CheckPlaces(const UiDump& d) {
  auto off = [&](int x1, int y1, int x2, int y2) { return x1 < 0 || y1 < 0 || x2 > d.screen_w || y2 > d.screen_h; };
  char where[160];
  if (d.win_w > 0 && off(d.win_x, d.win_y, d.win_x + d.win_w, d.win_y + d.win_h)) {
    snprintf(where, sizeof where, ": the window (%d,%d)-(%d,%d) is off the %dx%d screen", d.win_x, d.win_y,
             d.win_x + d.win_w, d.win_y + d.win_h, d.screen_w, d.screen_h);
    place_faults_.emplace(d.window, d.window + where);
  }
  for (const DumpWidget& w : d.widgets) {
    if (!w.visible || w.x2 <= w.x1 || w.y2 <= w.y1 || !off(w.x1, w.y1, w.x2, w.y2)) continue;
    snprintf(where, sizeof where, " %d (%d,%d)-(%d,%d) is off the %dx%d screen", w.index, w.x1, w.y1, w.x2, w.y2,
             d.screen_w, d.screen_h);
    place_faults_.emplace(d.window + "|" + w.kind + "|" + Label(w),
                          d.window + ": " + w.kind + " \"" + Label(w) + "\"" + where);
  }
}

bool Crawler::ClickAt(int sx, int sy, const UiDump& d) {
  int x = int((sx + 0.5) * kWindowW / d.screen_w), y = int((sy + 0.5) * kWindowH / d.screen_h);
  // From aside: a widget under a pointer at rest takes no click until the
  // pointer moves onto it.
  std::string at = std::to_string(x) + " " + std::to_string(y);
  std::string aside = std::to_string(std::max(0, x - 3)) + " " + std::to_string(std::max(0, y - 3));
  return game_.Xdotool("mousemove --window %W " + aside + " mousemove --window %W " + at + " click --window %W 1");
}

bool Crawler::Press(const UiDump& d, const Target& t) {
  const DumpWidget& w = d.widgets[size_t(t.widget)];
  if (!t.key_name.empty()) return game_.Key(t.key_name);
  int cx = (w.x1 + w.x2) / 2, cy = (w.y1 + w.y2) / 2;
  if (w.kind == "ListView" && t.row >= 0) {
    int top = w.Extra("top"), rh = std::max(1, w.Extra("row_h", 10));
    return ClickAt(cx, w.y1 + 2 + (t.row - top) * rh + rh / 2, d);
  }
  if (w.kind == "DropList" && t.row >= 0) {
    // Down on the field opens the list; the release on an entry takes it.
    int rh = std::max(1, w.Extra("row_h", 10));
    int ly = w.y1 + w.Extra("list_top", 13) + t.row * rh + rh / 2 - 2;
    int x = int((cx + 0.5) * kWindowW / d.screen_w);
    int y0 = int((w.y1 + 4.5) * kWindowH / d.screen_h), y1 = int((ly + 0.5) * kWindowH / d.screen_h);
    return game_.MouseMoveTo(x - 3, y0 - 3) && game_.Drag({{x, y0}, {x, (y0 + y1) / 2}, {x, y1}});
  }
  if (!ClickAt(cx, cy, d)) return false;
  // An empty field gets a word, as a player would type (a new game needs
  // its name).
  // A name is as long as its field takes (a player's 12 characters, a
  // game's 31); a longer field (a chat line) gets a word.
  if (w.kind == "TextEntry" && w.text.empty()) {
    auto it = typed_.find(d.window);
    std::string text = it != typed_.end() ? it->second : "Crawl";
    if (int cap = w.Extra("cap", 12); it == typed_.end() && cap <= 32)
      for (text.clear(); int(text.size()) < cap;) text += "Crawler"[text.size() % 7];
    std::string keys;
    for (char c : text) keys += std::string(keys.empty() ? "" : " ") + (c == '.' ? "period" : std::string(1, c));
    return game_.Key(keys);
  }
  return true;
}

// The next widget of the screen not pressed yet, in the order of Order().
bool Crawler::NextTarget(const UiDump& d, Target* out) {
  for (int pass = 0; pass <= 3; pass++) {
    for (const DumpWidget& w : d.widgets) {
      if (!w.visible || !w.enabled || !IsPressable(w.kind) || Order(w) != pass) continue;
      if (w.x2 <= w.x1 || w.y2 <= w.y1) {
        if (w.kind != "KeyWidget") continue;
      }
      std::string base = WidgetKey(d, w);
      std::string why;
      if (Excluded(d.window, w, &why)) {
        if (skipped_.insert(d.window + ": " + Label(w) + " (" + why + ")").second)
          Note("skip " + d.window + ": " + Label(w));
        continue;
      }
      Target t;
      t.widget = w.index;
      if (w.kind == "KeyWidget") {
        int code = w.Extra("key");
        // Enter and Escape stand for the OK and Back buttons, pressed as such.
        if (code == 13 || code == 27) continue;
        t.key_name = XKeyName(code);
        if (t.key_name.empty()) continue;
      }
      if (w.kind == "ListView" || w.kind == "DropList") {
        int rows = w.Extra("rows"), top = w.kind == "ListView" ? w.Extra("top") : 0;
        int shown = w.kind == "ListView" ? w.Extra("shown", rows) : rows;
        int last = std::min({rows, top + shown, top + kMaxRows});
        for (int r = top; r < last; r++) {
          t.row = r;
          t.key = base + "|" + std::to_string(r);
          if (!pressed_.count(t.key)) {
            *out = t;
            return true;
          }
        }
        if (rows > 0) continue;
        t.row = -1;
      }
      t.key = base;
      if (pressed_.count(t.key)) continue;
      *out = t;
      return true;
    }
  }
  return false;
}

bool Crawler::FindTarget(const UiDump& d, const std::string& key, Target* t) {
  // screen|index|kind|id[|row or |=label]; a button is found whatever it
  // says now.
  std::vector<std::string> f;
  std::stringstream ss(key);
  std::string part;
  while (std::getline(ss, part, '|')) f.push_back(part);
  if (f.size() < 4 || f[0] != ScreenKey(d)) return false;
  int index = atoi(f[1].c_str());
  for (const DumpWidget& w : d.widgets)
    if (w.index == index && w.kind == f[2] && std::to_string(w.id) == f[3]) {
      t->key = key;
      t->widget = index;
      t->row = f.size() > 4 && f[4].rfind("=", 0) != 0 ? atoi(f[4].c_str()) : -1;
      t->key_name = w.kind == "KeyWidget" ? XKeyName(w.Extra("key")) : "";
      return true;
    }
  return false;
}

bool Crawler::WaitMainMenu() {
  auto start = Clock::now();
  UiDump d;
  while (Since(start) < kLoadS * kSlow) {
    if (!game_.Running()) return Fail("the game ended before its main menu");
    if (ReadUiDump(dump_, &d) && d.window == kRoot) {
      if (!game_.FindWindow()) return Fail("no window");
      if (!Settle(&d)) return false;
      visited_[kRoot]++;
      entry_[kRoot] = {};
      return true;
    }
    Nap(200);
  }
  return Fail("no main menu");
}

bool Crawler::CrawlFromMainMenu(const std::vector<std::string>& path) {
  UiDump d;
  if (!Current(&d)) return false;
  if (d.window != kRoot) return Fail("not at the main menu but at " + d.window);
  // The screens on the way are not crawled: only their widget of the path
  // is pressed.
  std::vector<Step> steps;
  size_t explored = exploring_.size();
  for (const std::string& label : path) {
    Target t;
    bool found = false;
    for (const DumpWidget& w : d.widgets)
      if (w.visible && Label(w) == label) {
        std::string key = WidgetKey(d, w);
        found = FindTarget(d, key, &t);
        break;
      }
    if (!found) return Fail(d.window + " has no \"" + label + "\"");
    pressed_.insert(t.key);
    presses_++;
    visited_[d.window]++;
    exploring_.push_back(d.window);
    steps.push_back({d.window, d.depth(), t});
    Note(d.window + ": press " + label);
    if (!Press(d, t)) return Fail("the press did not reach the game");
    if (!Settle(&d, !t.key_name.empty())) return false;
    if (!entry_.count(d.window)) entry_[d.window] = steps;
  }
  bool ok = std::find(exploring_.begin(), exploring_.end(), d.window) != exploring_.end() || Explore(d);
  exploring_.resize(explored);
  return ok && ReturnTo(kRoot, 1);
}

bool Crawler::Explore(const UiDump& at) {
  std::string name = at.window;
  int depth = at.depth();
  if (name == "?") return Fail("a window without a name (UISetWindowName or the dialog's name)");
  visited_[name]++;
  std::string size = std::to_string(at.screen_w) + "x" + std::to_string(at.screen_h);
  sizes_[name].insert(size);
  exploring_.push_back(name);
  Note("screen " + name + " (depth " + std::to_string(depth) + ", " + size + ")");
  if (frame_screens_.count(name) && !framed_.count(name) && !LookAtFrames(name)) return false;
  Target picked;
  for (;;) {
    UiDump d;
    if (!Current(&d)) return false;
    if (d.window != name || d.depth() != depth) {
      if (!ReturnTo(name, depth)) return false;
      continue;
    }
    Target t;
    if (!NextTarget(d, &t)) break;
    pressed_.insert(t.key);
    presses_++;
    const DumpWidget& w = d.widgets[size_t(t.widget)];
    Note(name + ": press " + Label(w) + " [" + w.kind + (t.row >= 0 ? " row " + std::to_string(t.row) : "") + "]");
    if (!Press(d, t)) return game_.Running() ? Fail("the press did not reach the game") : Fail("the game ended");
    UiDump after;
    if (!Settle(&after, !t.key_name.empty())) return false;
    if (t.row >= 0) picked = t;
    if (after.window == name && after.depth() == depth) continue;
    // Nothing left here but Back (the press was the screen's last, its OK
    // or an Exit that leaves more than this screen): no way back is needed.
    // A standard dialog is done once a press takes it away: the next one
    // of that name may be another question.
    Target rest;
    bool done = name == "dialog" || !NextTarget(d, &rest) || Order(d.widgets[size_t(rest.widget)]) == 3;
    if (!entry_.count(after.window)) {
      std::vector<Step> path = entry_[name];
      // The entry last chosen in a list of the screen goes before the press
      // (a file dialog's OK needs its file).
      if (picked.row >= 0 && picked.key != t.key) path.push_back({name, depth, picked});
      path.push_back({name, depth, t});
      entry_[after.window] = path;
    }
    if (std::find(exploring_.begin(), exploring_.end(), after.window) == exploring_.end() && !Explore(after))
      return false;
    if (done) break;
  }
  exploring_.pop_back();
  return true;
}

// One step back from the screen: No in a question (leaving without saving),
// then Escape, then its Back, Cancel or OK button.
bool Crawler::BackOut(const UiDump& d, int attempt) {
  auto button = [&](int id) -> const DumpWidget* {
    for (const DumpWidget& w : d.widgets)
      if ((w.kind == "Button" || w.kind == "StampButton") && w.id == id && w.visible && w.enabled) return &w;
    return nullptr;
  };
  std::vector<int> order = d.window == "dialog" ? std::vector<int>{-3, 0, -1, -2} : std::vector<int>{0, -1, -2, -3};
  // Then the buttons that end the screen with results of its own (the
  // replay analysis' way back to the player).
  for (const DumpWidget& w : d.widgets)
    if (w.kind == "Button" && w.visible && w.enabled && w.id > 0) order.push_back(w.id);
  int choice = order[size_t(attempt) % order.size()];
  if (choice == 0) {
    Note(d.window + ": back with Escape");
    return game_.Key("Escape");
  }
  const DumpWidget* w = button(choice);
  if (!w) return game_.Key("Escape");
  Note(d.window + ": back with " + Label(*w));
  return ClickAt((w->x1 + w->x2) / 2, (w->y1 + w->y2) / 2, d);
}

bool Crawler::ReturnTo(const std::string& name, int depth) {
  std::map<std::string, int> attempts;
  for (int step = 0; step < 24; step++) {
    UiDump d;
    if (!Current(&d)) return false;
    if (d.window == name && d.depth() == depth) return true;
    // A screen first met on the way back (the career's standings after a
    // race's results) is crawled before it is left; a question is answered.
    if (!visited_.count(d.window) && d.window != "none" && d.window != "dialog") {
      if (!Explore(d)) return false;
      continue;
    }
    bool on_path = false;
    for (const Step& s : entry_[name]) on_path |= s.screen == d.window && s.depth == d.depth();
    if (on_path || (d.window == kRoot && d.depth() == 1)) {
      if (!Navigate(name, d)) return false;
      continue;
    }
    if (!BackOut(d, attempts[d.window + "/" + std::to_string(d.depth())]++)) return Fail("no input");
    UiDump after;
    if (!Settle(&after, true)) return false;
  }
  return Fail("could not come back to " + name);
}

// Replays the presses that first led to `name`, from the screen on its way
// the game shows now.
bool Crawler::Navigate(const std::string& name, const UiDump& from) {
  const std::vector<Step>& path = entry_[name];
  size_t at = path.size();
  for (size_t i = 0; i < path.size(); i++)
    if (path[i].screen == from.window && path[i].depth == from.depth()) at = i;
  if (at == path.size()) return Fail("no way from " + from.window + " to " + name);
  // From the first of the screen's presses (a list entry before its OK).
  while (at > 0 && path[at - 1].screen == from.window && path[at - 1].depth == from.depth()) at--;
  Note("to " + name + " from " + from.window);
  UiDump d = from;
  for (size_t i = at; i < path.size(); i++) {
    if (d.window != path[i].screen)
      return Fail("on the way to " + name + ": " + d.window + " instead of " + path[i].screen);
    Target t;
    if (!FindTarget(d, path[i].target.key, &t)) return Fail("on the way to " + name + ": no " + path[i].target.key);
    if (!Press(d, t)) return Fail("no input");
    if (!Settle(&d, !t.key_name.empty())) return false;
    // A shorter way than the first (a career saved since is loaded
    // straight from the chooser).
    if (d.window == name) return true;
  }
  return true;
}

bool Crawler::Exit() {
  if (!ReturnTo(kRoot, 1)) return false;
  UiDump d;
  if (!Current(&d)) return false;
  for (const DumpWidget& w : d.widgets)
    if (w.kind == "Button" && w.id == -1) {
      Note("main_menu: Exit");
      presses_++;
      if (!ClickAt((w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2, d)) return Fail("no input");
      int rc = game_.WaitExit(int(60 * kSlow));
      CheckFaults();
      if (rc != 0) return Fail("the game ended with " + std::to_string(rc));
      return failure_.empty();
    }
  return Fail("the main menu has no Exit");
}

std::string Crawler::Report() const {
  std::string out = "screens:";
  for (const auto& [name, n] : visited_) {
    out += " " + name;
    if (auto it = sizes_.find(name); it != sizes_.end() && (it->second.size() > 1 || !it->second.count("640x480")))
      for (const std::string& size : it->second) out += "@" + size;
  }
  out += "\npresses: " + std::to_string(presses_) + ", races: " + std::to_string(races_) + "\n";
  for (const std::string& s : skipped_) out += "skipped " + s + "\n";
  for (const auto& [where, why] : allowed_cuts_) out += "texts may be cut: " + where + " (" + why + ")\n";
  for (const std::string& s : escapes_) out += "no answer until Escape: " + s + "\n";
  for (const auto& [kind, screens] : shapes_seen_) {
    out += "checked with their " + (kind == "axis" ? std::string("graph axes") : kind + "s") + ":";
    for (const std::string& s : screens) out += " " + s;
    out += "\n";
  }
  return out;
}

}  // namespace e2e
