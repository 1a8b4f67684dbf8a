// What the game's screens look like in the 1024x768 window, and the player's
// ways through them, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// The lobby states a player passes on the way to a network race, in order,
// as the log names them. A game may pass one between two frames without its
// line (the second approval takes a dedicated server to car choice at once),
// so a later one stands for it.
inline const char* const kLobbyStates[] = {"Multi: lobby at PGS_PROCEEDING", "Multi: lobby at PGS_CAR_CHOICE",
                                           "Multi: lobby at PGS_CAR_WAITING", "Multi: the race starts"};

// The log names `state` of kLobbyStates or one after it (false for a line
// not in the list).
inline bool LobbyAtOrPast(const std::string& log, const std::string& state) {
  bool from = false;
  for (const char* s : kLobbyStates) {
    from = from || state == s;
    if (from && log.find(s) != std::string::npos) return true;
  }
  return false;
}

// A game whose frame capture writes `count` consecutive presented frames
// (<root>/<prefix>NN.png) each time <root>/capture-now is made.
inline GameOptions CapturingOptions(const Game& game, const std::string& prefix, int count) {
  GameOptions o;
  o.env = {"ZORVO_CAPTURE=" + game.root() + "/" + prefix + "%02d.png",
           "ZORVO_CAPTURE_START=" + game.root() + "/capture-now", "ZORVO_CAPTURE_COUNT=" + std::to_string(count)};
  return o;
}

// Starts a run of the capture and reads its frames back (each file is
// written whole or not at all); `first` is the number of frames the runs
// before it wrote. `nudge`, when given, is called between looks (a screen
// standing still presents no frames).
inline void TakeFrames(Game& game, const std::string& prefix, int count, std::vector<Frame>* frames, int first = 0,
                       const std::function<void()>& nudge = nullptr) {
  { std::ofstream(game.root() + "/capture-now") << "now\n"; }
  auto name = [&](int i) {
    char n[32];
    snprintf(n, sizeof n, "%02d.png", first + i);
    return game.root() + "/" + prefix + n;
  };
  Frame f;
  bool done = game.WaitFrame(
      "capturing",
      [&](const Frame&) {
        if (std::filesystem::exists(name(count - 1))) return true;
        if (nudge) nudge();
        return false;
      },
      &f);
  ASSERT_TRUE(done) << "the game did not capture " << count << " frames\n" << game.LogTail();
  for (int i = 0; i < count; i++) {
    Frame fr;
    ASSERT_TRUE(ReadFrame(name(i), &fr)) << "frame " << i << " unreadable";
    frames->push_back(fr);
    // Kept with the other frames looked at.
    std::error_code ec;
    std::filesystem::copy_file(name(i),
                               FramesDir() + "/" + game.name() + "-" + prefix + std::to_string(first + i) + ".png",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

// Screen places of the 1024x768 window.
constexpr int SINGLE_RACE_X = 898, SINGLE_RACE_Y = 257;  // main menu
constexpr int OPTIONS_X = 898, OPTIONS_Y = 571;          // main menu
constexpr int RACE_X = 883, RACE_Y = 704;                // single race and pre-race
constexpr int BACK_X = 75, BACK_Y = 695;                 // every menu's Back / Exit

inline bool IsButton(int r, int g, int b) {
  int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
  return hi - lo < 40 && hi > 40 && hi < 140;
}
inline bool IsGrass(int r, int g, int b) { return g > r + 15 && g > b + 15; }
inline bool IsYellow(int r, int g, int b) { return r > 170 && g > 150 && b < 90; }
inline bool IsNightSky(int r, int g, int b) { return b > r + 20 && b > g; }
inline bool IsBlack(int r, int g, int b) { return r < 30 && g < 30 && b < 30; }
inline bool IsWhite(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

// Left edge of the yellow speed digits in the race's status band
// (right-aligned: the more digits, the further left).
inline int SpeedLeftEdge(const Frame& f) {
  for (int x = 820; x < 905; x++)
    if (f.Share(x, 58, x + 1, 82, IsYellow) > 0) return x;
  return 905;
}

// The button column on the right of the night sky.
inline bool MainMenuShown(const Frame& f) {
  return f.Share(0, 150, 700, 300, IsNightSky) > 0.9 && f.Share(800, 235, 1000, 600, IsButton) > 0.6;
}
// The track picture of the single race screen is grass round a circuit.
inline bool SingleRaceShown(const Frame& f) { return f.Share(380, 170, 640, 340, IsGrass) > 0.4; }
// The pre-race screen's chosen tab.
inline bool PreRaceShown(const Frame& f) { return f.Share(60, 150, 270, 180, IsWhite) > 0.5; }
// The race's 3D view: sky in its top part.
inline bool RaceShown(const Frame& f) { return f.Share(0, 130, 1024, 250, IsSky) > 0.4; }
// The escape menu's three buttons, the first one chosen (yellow text), over
// whatever the camera sees, in a window showing a page_w x page_h race: the
// buttons keep their page size, 60 page pixels apart round the middle.
inline bool EscapeMenuShownAt(const Frame& f, int page_w, int page_h) {
  auto x = [&](int v) { return v * f.width / page_w; };
  auto y = [&](int v) { return v * f.height / page_h; };
  int x1 = x(page_w / 2 - 101), x2 = x(page_w / 2 + 105);
  for (int i = 0; i < 3; i++) {
    int y1 = y(page_h / 2 - 68 + 60 * i), y2 = y(page_h / 2 - 45 + 60 * i);
    if (f.Share(x1, y1, x2, y2, IsButton) <= 0.8) return false;
    if (i == 0 && f.Share(x1, y1, x2, y2, IsYellow) <= 0.01) return false;
  }
  return true;
}
// At the default mode (640x480).
inline bool EscapeMenuShown(const Frame& f) { return EscapeMenuShownAt(f, 640, 480); }
// The results' driver table on black.
inline bool ResultsShown(const Frame& f) { return f.Share(40, 380, 530, 600, IsBlack) > 0.6; }

// From the main menu through the single race screen to the pre-race screen
// of the default track (dundas).
inline void MenuToPreRace(Game& game) {
  Frame f;
  ASSERT_TRUE(game.Click(SINGLE_RACE_X, SINGLE_RACE_Y));
  ASSERT_TRUE(game.WaitFrame("single", SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(RACE_X, RACE_Y));
  ASSERT_TRUE(game.WaitFrame("prerace", PreRaceShown, &f)) << game.LogTail();
}

// From the main menu through the single race and pre-race screens to a
// running race on the default track (dundas).
inline void MenuToRace(Game& game) {
  Frame f;
  ASSERT_NO_FATAL_FAILURE(MenuToPreRace(game));
  ASSERT_TRUE(game.Click(RACE_X, RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on dundas with ")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("start", RaceShown, &f)) << game.LogTail();
}

// From a running race: the escape menu opened and its choice `down` rows
// below the first (1 Restart, 2 End Race) taken.
inline void EscapeMenuChoice(Game& game, int down) {
  Frame f;
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("escape", EscapeMenuShown, &f)) << game.LogTail();
  for (int i = 0; i < down; i++) ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
}

// Several consecutive presented frames must all pass (the game
// triple-buffers: one good page proves nothing).
inline void ExpectFramesInARow(Game& game, const std::string& label, const std::function<bool(const Frame&)>& ok,
                               const char* why, int frames = 4) {
  Frame f;
  ASSERT_TRUE(game.WaitFrame(label, ok, &f)) << why << "\n" << game.LogTail();
  for (int i = 0; i < frames; ++i) {
    ASSERT_TRUE(game.Capture(label + "-" + std::to_string(i), &f));
    EXPECT_TRUE(ok(f)) << why << " (frame " << i << " after the first good one)";
  }
}

// From a running race: the escape menu's End Race, the results, back
// through the pre-race, single race and main menus, and the exit.
inline void EndRaceAndExit(Game& game) {
  Frame f;
  ASSERT_NO_FATAL_FAILURE(EscapeMenuChoice(game, 2));
  ASSERT_TRUE(game.WaitFrame("results", ResultsShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  ASSERT_TRUE(game.WaitLog("Race ended")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("prerace-again", PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  EXPECT_TRUE(game.WaitLog("Game ended")) << game.LogTail();
}

// Screen places of the career's buttons.
constexpr int CAREER_CREATE_X = 883, CAREER_CREATE_Y = 704;  // chooser Create / Load, calendar Enter
constexpr int NEW_CREATE_X = 345, NEW_CREATE_Y = 486;        // the new-career dialog's Create
constexpr int EVENTS_X = 898, EVENTS_Y = 257;                // career menu

// The career chooser: eight cards down the left, a button bottom right.
inline bool ChooserShown(const Frame& f) {
  return !MainMenuShown(f) && f.Share(790, 680, 980, 725, IsButton) > 0.4 &&
         f.Share(55, 195, 350, 360, IsNightSky) < 0.5;
}

// From the main menu: a new career in slot 0, its first event's calendar
// and pre-race screen, and its qualifying session running.
inline void NewCareerToQualifying(Game& game) {
  Frame f;
  ASSERT_TRUE(game.Key("c"));
  ASSERT_TRUE(game.WaitFrame("chooser", ChooserShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(CAREER_CREATE_X, CAREER_CREATE_Y));
  ASSERT_TRUE(game.WaitFrame(
      "new", [](const Frame& fr) { return fr.Share(280, 300, 520, 330, IsBlack) > 0.5; }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(NEW_CREATE_X, NEW_CREATE_Y));
  ASSERT_TRUE(game.WaitLog("New career in slot 0")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Career of slot 0 loaded: class 0, season 1, week 1")) << game.LogTail();
  ASSERT_TRUE(game.Click(EVENTS_X, EVENTS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "calendar", [](const Frame& fr) { return fr.Share(130, 380, 900, 540, IsBlack) > 0.6; }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(CAREER_CREATE_X, CAREER_CREATE_Y));
  ASSERT_TRUE(game.WaitFrame("prerace", PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(RACE_X, RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
}

// Starts the game and waits for its main menu.
inline void StartToMenu(Game& game, const GameOptions& opts) {
  ASSERT_TRUE(game.Start(opts));
  ASSERT_TRUE(game.WaitLog("Game begun")) << game.LogTail();
  Frame f;
  ASSERT_TRUE(game.WaitFrame("menu", MainMenuShown, &f)) << game.LogTail();
}

// A private X server for each test; the test is skipped without the tools.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTools();
    if (!missing.empty()) GTEST_SKIP() << "end-to-end tests skipped: " << missing;
    ASSERT_TRUE(x_.Start(1024, 768)) << x_.why();
  }
  XServer x_;
};

}  // namespace e2e
