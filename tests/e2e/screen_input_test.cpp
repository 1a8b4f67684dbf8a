// What a player reads and does on the menus and the replay player, through
// the real game: clicks made before a screen opened, a track number the
// options file does not know, the replay's clock after a restart, Escape on
// its analysis page, prefilled names that typing replaces, and paths in the
// log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "dump_wait.h"
#include "screens.h"

namespace {

using e2e::DumpWidget;
using e2e::Frame;
using e2e::UiDump;

using e2e::ExpectFramesInARow;

// The dump keeps naming `window` for a while (several reads over seconds).
void ExpectWindowStays(const std::string& dump, const std::string& window, const char* why) {
  UiDump d;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(e2e::ReadUiDump(dump, &d) || ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d); }, 30));
    EXPECT_EQ(d.window, window) << why << " (look " << i << ")";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// A text any shown widget drew that passes `match`, or "".
std::string DrawnMatching(const UiDump& d, const std::function<bool(const std::string&)>& match) {
  for (const DumpWidget& w : d.widgets)
    if (w.visible)
      for (const e2e::DrawnText& t : w.drawn)
        if (match(t.text)) return t.text;
  return "";
}
// What a text entry shows.
std::string EntryText(const DumpWidget& w) { return w.drawn.empty() ? "" : w.drawn[0].text; }
bool IsClock(const std::string& t) { return std::regex_match(t, std::regex("[0-9]+:[0-9][0-9]\\.[0-9]+")); }
bool IsRpm(const std::string& t) { return t.size() > 4 && t.substr(t.size() - 4) == " RPM"; }

e2e::GameOptions Dumping(e2e::Game& game, const std::string& dump) {
  e2e::GameOptions o;
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  return o;
}

using ScreenInput = e2e::Screen;

// Back on the results and, at once, a click where the pre-race screen's
// Race! button will be: the click waits while the race is taken down, before
// the pre-race screen opens, and is not its own.
TEST_F(ScreenInput, AClickMadeBeforeAScreenOpensIsNotGivenToIt) {
  e2e::Game game(x_, "early-click");
  std::string dump = game.root() + "/widgets.txt";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, Dumping(game, dump)));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  Frame f;
  ASSERT_NO_FATAL_FAILURE(e2e::EscapeMenuChoice(game, 2));
  UiDump d;
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "results"; }, &d, e2e::kWaitS))
      << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("results", e2e::ResultsShown, &f)) << game.LogTail();
  // One command, on the screen's places (the window fills it) rather than
  // the window's: the second click waits in the queue behind the first,
  // which ends the results (a tool that failed would be run again).
  ASSERT_TRUE(game.Xdotool("mousemove " + std::to_string(e2e::BACK_X) + " " + std::to_string(e2e::BACK_Y) +
                           " click 1 mousemove " + std::to_string(e2e::RACE_X) + " " + std::to_string(e2e::RACE_Y) +
                           " click 1"));
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "prerace"; }, &d, e2e::kWaitS))
      << game.LogTail();
  ExpectWindowStays(dump, "prerace", "the click made before the screen opened pressed its Race! button");
  ExpectFramesInARow(game, "prerace", e2e::PreRaceShown, "the pre-race screen did not stay");
  std::string log = game.Log();
  size_t first = log.find("Race started");
  EXPECT_EQ(log.find("Race started", first + 1), std::string::npos) << "a second race started\n" << game.LogTail();
}

// track_no -1 in the options file: the track panel starts on the first
// track, with its laps, and Race! goes on to the pre-race screen.
TEST_F(ScreenInput, AnUnknownTrackNumberStartsOnTheFirstTrack) {
  e2e::Game game(x_, "track-minus-one");
  std::string dump = game.root() + "/widgets.txt";
  std::filesystem::create_directories(game.root() + "/Config");
  std::ofstream(game.root() + "/Config/options.cfg") << "version 1\n[GLOBAL]\ntrack_no -1\n";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, Dumping(game, dump)));
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  UiDump d;
  const DumpWidget* view = nullptr;
  ASSERT_TRUE(e2e::WaitDump(
      dump,
      [&](const UiDump& u) {
        view =
            e2e::FindWidget(u, [](const DumpWidget& w) { return w.kind == "Control:TrackView" && !w.drawn.empty(); });
        return u.window == "single_race" && view;
      },
      &d))
      << ztest::ReadFile(dump);
  EXPECT_EQ(view->drawn.back().text, "Dundas Park");
  std::string laps = DrawnMatching(d, [](const std::string& t) { return t.find(" laps") != std::string::npos; });
  const DumpWidget* label =
      e2e::FindWidget(d, [](const DumpWidget& w) { return w.text.find(" laps") != std::string::npos; });
  if (label) laps = label->text;
  EXPECT_EQ(laps.find(" 0 laps"), std::string::npos) << laps;
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  EXPECT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "prerace"; }, &d))
      << game.LogTail();
  Frame f;
  EXPECT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
}

// The replay player's window (500 x 100 at 1.6 times) on the 1024 x 768
// screen: Save and Analysis.
constexpr int SAVE_X = 803, SAVE_Y = 60, ANALYSIS_X = 803, ANALYSIS_Y = 131;

// A race restarted from the escape menu and ended: its replay's clock reads
// from the restart, a car standing still shows no negative revs, the save
// dialog's proposed name is replaced by the name typed, the log names the
// replay folder with this machine's separator, and Escape leaves the
// analysis page as Exit does.
TEST_F(ScreenInput, TheReplayOfARestartedRaceCountsFromTheRestart) {
  e2e::Game game(x_, "restart-replay");
  std::string dump = game.root() + "/widgets.txt";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, Dumping(game, dump)));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  // The abandoned run: long enough that its time cannot pass for the new one's.
  UiDump d;
  std::this_thread::sleep_for(std::chrono::seconds(8));
  Frame f;
  ASSERT_NO_FATAL_FAILURE(e2e::EscapeMenuChoice(game, 1));
  ASSERT_TRUE(game.WaitLog("Race restarted")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("restarted", e2e::RaceShown, &f)) << game.LogTail();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_NO_FATAL_FAILURE(e2e::EscapeMenuChoice(game, 2));
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "results"; }, &d, e2e::kWaitS))
      << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("results", e2e::ResultsShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.MouseMoveTo(e2e::RACE_X - 3, e2e::RACE_Y - 3));
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));  // Replay
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "replay_player" && !DrawnMatching(u, IsClock).empty(); }, &d,
      e2e::kWaitS))
      << game.LogTail();
  // Back to the start, paused there.
  ASSERT_TRUE(game.Key("shift+Left"));
  std::string clock, rpm;
  bool at_start = e2e::WaitDump(
      dump,
      [&](const UiDump& u) {
        clock = DrawnMatching(u, IsClock);
        rpm = DrawnMatching(u, IsRpm);
        return u.window == "replay_player" && clock.rfind("0:00.", 0) == 0;
      },
      &d, 30);
  EXPECT_TRUE(at_start) << "the replay's start reads " << clock << ", not the restart's 0:00";
  EXPECT_FALSE(rpm.empty()) << ztest::ReadFile(dump);
  EXPECT_NE(rpm.rfind("-", 0), 0u) << "a car standing still shows " << rpm;

  // Save: the proposed name gives way to the one typed.
  ASSERT_TRUE(game.MouseMoveTo(SAVE_X - 3, SAVE_Y - 3));
  ASSERT_TRUE(game.Click(SAVE_X, SAVE_Y));
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "file_dialog"; }, &d))
      << game.LogTail();
  ASSERT_TRUE(game.Key("m y r u n"));
  ASSERT_TRUE(game.Key("Return"));
  std::string folder = game.root() + "/Config/replay/";
  EXPECT_TRUE(ztest::WaitFor([&] { return std::filesystem::exists(folder + "myrun.rpl"); }, 60))
      << "no myrun.rpl in " << folder << "\n"
      << game.LogTail();
  EXPECT_FALSE(std::filesystem::exists(folder + "replaymyrun.rpl")) << "the name typed went after the proposal";
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "replay_player"; }, &d))
      << game.LogTail();
  // Paths in the log use this machine's separator.
  for (const char* line : {"Couldn't find any files matching"}) {
    std::string log = game.Log();
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << game.LogTail();
    std::string text = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
    EXPECT_NE(text.find("/Config/replay/"), std::string::npos) << text;
  }

  // The analysis page reads the same clock; Escape leaves the player.
  ASSERT_TRUE(game.MouseMoveTo(ANALYSIS_X - 3, ANALYSIS_Y - 3));
  ASSERT_TRUE(game.Click(ANALYSIS_X, ANALYSIS_Y));
  ASSERT_TRUE(e2e::WaitDump(
      dump,
      [&](const UiDump& u) {
        clock = DrawnMatching(u, IsClock);
        return u.window == "replay_analysis" && !clock.empty();
      },
      &d))
      << game.LogTail();
  EXPECT_EQ(clock.rfind("0:0", 0), 0u) << "the analysis page reads " << clock;
  ASSERT_TRUE(game.Key("Escape"));
  EXPECT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "results"; }, &d, 60))
      << "Escape did not leave the analysis page: still " << d.window;
  EXPECT_TRUE(game.WaitFrame("results-again", e2e::ResultsShown, &f)) << game.LogTail();
}

// The new career's proposed name is replaced by the name typed, and the
// licence card shows the whole of a long one.
TEST_F(ScreenInput, TheNewCareersNameIsTheOneTypedAndItsCardShowsItWhole) {
  e2e::Game game(x_, "career-name");
  std::string dump = game.root() + "/widgets.txt";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, Dumping(game, dump)));
  Frame f;
  ASSERT_TRUE(game.Key("c"));
  ASSERT_TRUE(game.WaitFrame("chooser", e2e::ChooserShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::CAREER_CREATE_X, e2e::CAREER_CREATE_Y));
  UiDump d;
  const DumpWidget* entry = nullptr;
  ASSERT_TRUE(e2e::WaitDump(
      dump,
      [&](const UiDump& u) {
        entry = e2e::FindWidget(u, [](const DumpWidget& w) { return w.kind == "TextEntry"; });
        return u.window == "career_new" && entry;
      },
      &d))
      << ztest::ReadFile(dump);
  EXPECT_EQ(EntryText(*entry), "Driver");
  ASSERT_TRUE(e2e::ClickWidget(game, d, *entry));
  ASSERT_TRUE(game.Key("W i l h e l m i n a J o"));
  ASSERT_TRUE(e2e::WaitDump(
      dump,
      [&](const UiDump& u) {
        entry = e2e::FindWidget(u, [](const DumpWidget& w) { return w.kind == "TextEntry"; });
        return entry && EntryText(*entry).size() >= 12;
      },
      &d, 30))
      << ztest::ReadFile(dump);
  EXPECT_EQ(EntryText(*entry), "WilhelminaJo");
  ASSERT_TRUE(game.Click(e2e::NEW_CREATE_X, e2e::NEW_CREATE_Y));
  ASSERT_TRUE(game.WaitLog("New career in slot 0")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Career of slot 0 loaded")) << game.LogTail();
  // Back to the chooser: the card of slot 0.
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "career_menu"; }, &d, e2e::kWaitS))
      << ztest::ReadFile(dump);
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(e2e::WaitDump(
      dump, [](const UiDump& u) { return u.window == "career_chooser" || u.window == "main_menu"; }, &d, e2e::kWaitS))
      << ztest::ReadFile(dump);
  if (d.window == "main_menu") {
    ASSERT_TRUE(game.Key("c"));
  }
  const DumpWidget* card = nullptr;
  ASSERT_TRUE(e2e::WaitDump(
      dump,
      [&](const UiDump& u) {
        // The first card is slot 0's.
        card = e2e::FindWidget(u, [](const DumpWidget& w) { return w.kind == "RadioButton"; });
        if (card && card->drawn.empty()) card = nullptr;
        return u.window == "career_chooser" && card;
      },
      &d, e2e::kWaitS))
      << ztest::ReadFile(dump);
  std::string shown;
  for (const auto& t : card->drawn) shown += t.text;
  EXPECT_EQ(shown, "WilhelminaJo") << "the card breaks the name";
  for (const auto& t : card->drawn) EXPECT_TRUE(t.Whole()) << "\"" << t.text << "\" is cut off on its card";
}

}  // namespace
