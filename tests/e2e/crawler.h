// A crawler through the real game's screens: it reads the toolkit's widget
// dump (ZORVO_UI_DUMP), presses every button, tab, arrow, list entry and hot
// key of every screen it reaches once, goes back with Back or Escape, and
// stops at the first fault: a panic, an assertion, a sanitizer report, an
// exit, or a game that no longer answers.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "ui_dump.h"

namespace e2e {

using ztest::DrawnText;
using ztest::DumpWidget;
using ztest::ReadUiDump;
using ztest::UiDump;

// The X key name (for xdotool) of a toolkit key code, "" when there is none.
std::string XKeyName(int code);

// Screen names the game's sources give their windows (the literals of the
// toolkit's window names), each with the file it is in.
std::map<std::string, std::string> ScreenNamesInSources(const std::string& source_dir, std::string* why);

class Crawler {
 public:
  // The game must have been started with ZORVO_UI_DUMP=<dump>.
  Crawler(Game& game, std::string dump);

  // A widget never pressed: on `screen` ("*" every screen), the widget whose
  // label (its text, else "Kind:id", or "key=<code>" for a hot key) is
  // `label`. The reason goes to the report.
  void Exclude(const std::string& screen, const std::string& label, const std::string& reason);

  // The screens whose first visit is looked at on `count` consecutive
  // presented frames: each must be drawn (not one colour), the same on every
  // frame, and not the picture of the screen looked at before it. The game
  // must have been started with the settings of FrameEnv.
  void CheckFrames(const std::set<std::string>& screens, int count);
  static std::vector<std::string> FrameEnv(const Game& game, int count);
  const std::set<std::string>& framed() const { return framed_; }

  // Texts of `kind` widgets on `screen` cut by their box are no fault
  // (rows of a list scrolled by pixels); the reason goes to the report.
  void AllowCut(const std::string& screen, const std::string& kind, const std::string& reason) {
    allowed_cuts_[screen + "|" + kind] = reason;
  }

  // The page size races are drawn at (the options' video mode): where the
  // escape menu that ends them is.
  void RaceMode(int w, int h) { race_w_ = w, race_h_ = h; }

  // What is typed into an empty text field of `screen` (letters, digits and
  // dots); elsewhere a name as long as the field takes.
  void Type(const std::string& screen, const std::string& text) { typed_[screen] = text; }

  // Waits for the main menu.
  bool WaitMainMenu();
  // From the main menu: presses the widgets of those labels one after the
  // other (one a screen) and crawls all the last one leads to, then comes
  // back to the main menu.
  bool CrawlFromMainMenu(const std::vector<std::string>& path);
  // Leaves with the main menu's Exit: the game must end with code 0.
  bool Exit();

  const std::string& failure() const { return failure_; }
  const std::map<std::string, int>& visited() const { return visited_; }
  // The page sizes ("800x600") each screen was crawled at.
  const std::map<std::string, std::set<std::string>>& sizes() const { return sizes_; }
  int presses() const { return presses_; }
  // What was pressed and skipped, one line each.
  std::string Report() const;
  // Texts drawn beyond their widget's box, cut by their clip, off the
  // screen, on one another, partly on another widget's box, on a graph's
  // axis or on another widget's picture, and pictures past their panel, one
  // line each ("screen: ..."), from every settled screen the crawl saw.
  const std::map<std::string, std::string>& text_faults() const { return text_faults_; }
  // Shown windows and widgets not wholly on the screen, one line each.
  const std::map<std::string, std::string>& place_faults() const { return place_faults_; }

 private:
  struct Target {
    std::string key;       // screen|index|kind|id[|row or |=label]
    int widget = -1;       // index in the dump
    int row = -1;          // list entry
    std::string key_name;  // a hot key to send instead of a click
  };
  struct Step {
    std::string screen;
    int depth;
    Target target;
  };

  bool Fail(const std::string& why);
  void Note(const std::string& step);
  bool Current(UiDump* d);
  bool Settle(UiDump* d, bool after_key = false);
  bool CheckFaults();
  bool EndRace();
  bool Press(const UiDump& d, const Target& t);
  bool NextTarget(const UiDump& d, Target* t);
  bool FindTarget(const UiDump& d, const std::string& key, Target* t);
  bool Explore(const UiDump& at);
  bool ReturnTo(const std::string& name, int depth);
  bool BackOut(const UiDump& d, int attempt);
  bool Navigate(const std::string& name, const UiDump& from);
  bool Excluded(const std::string& screen, const DumpWidget& w, std::string* why) const;
  std::string Label(const DumpWidget& w) const;
  bool ClickAt(int sx, int sy, const UiDump& d);
  bool LookAtFrames(const std::string& screen);
  void CheckTexts(const UiDump& d);
  void CheckCollisions(const UiDump& d);
  void CheckPlaces(const UiDump& d);

  Game& game_;
  std::string dump_;
  std::string failure_;
  std::map<std::string, int> visited_;
  std::map<std::string, std::set<std::string>> sizes_;
  std::set<std::string> pressed_;
  std::map<std::string, std::vector<Step>> entry_;  // how each screen was first reached
  std::vector<std::string> exploring_;
  struct Exclusion {
    std::string screen, label, reason;
  };
  std::vector<Exclusion> exclusions_;
  std::set<std::string> skipped_;
  std::set<std::string> escapes_;  // views outside the toolkit, left with Escape
  std::vector<std::string> log_;
  std::map<std::string, std::string> typed_;
  int presses_ = 0;
  int races_ = 0;  // races started (and ended by the crawl)
  int race_w_ = 640, race_h_ = 480;
  int probe_ = 0;
  std::set<std::string> frame_screens_, framed_;
  int frame_count_ = 0, frame_runs_ = 0;
  Frame last_frame_;                                          // of the screen looked at last
  std::map<std::string, std::string> text_faults_;            // by screen, widget and text
  std::map<std::string, std::string> place_faults_;           // by screen and widget
  std::map<std::string, std::string> allowed_cuts_;           // screen|kind -> why
  std::map<std::string, std::set<std::string>> shapes_seen_;  // axis or picture -> screens
};

}  // namespace e2e
