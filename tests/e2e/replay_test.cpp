// Replays through the real game: a race, its replay saved from the results,
// loaded again from the main menu and played the same; the transport
// buttons and keys, the jog wheel, the cameras, the full-screen view and the
// analysis page's traces; a damaged replay file refused with its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "screens.h"

namespace {

using e2e::Frame;
namespace fs = std::filesystem;

// The player's window (500 x 100, drawn 1.6 times larger) at its place on
// the 1024 x 768 screen.
constexpr int SAVE_X = 803, SAVE_Y = 60;  // Save in game, Load from the menu
constexpr int FULL_X = 803, FULL_Y = 96;
constexpr int ANALYSIS_X = 803, ANALYSIS_Y = 131;
constexpr int EXIT_X = 803, EXIT_Y = 166;
constexpr int PLAY_X = 176, PLAY_Y = 64;
constexpr int BACK_JOG_X = 256, FORWARD_JOG_X = 336, JOG_Y = 112;
constexpr int WHEEL_X = 518, WHEEL_Y = 91;               // the jog wheel's centre
constexpr int REPLAY_MENU_X = 898, REPLAY_MENU_Y = 492;  // main menu
constexpr int POSTRACE_REPLAY_X = e2e::RACE_X, POSTRACE_REPLAY_Y = e2e::RACE_Y;
// The file dialogs: the first row of the list and OK.
constexpr int ROW0_X = 420, ROW0_Y = 306, DIALOG_OK_X = 346, DIALOG_OK_Y = 526;
// The analysis page's radio buttons (lateral, longitudinal, speed) and graph.
constexpr int RADIO_X = 603, LAT_Y = 222, LONG_Y = 246, SPEED_Y = 270;
constexpr int ZOOM_UP_X = 876, ZOOM_UP_Y = 266;  // the zoom's right arrow
constexpr int GRAPH_X0 = 140, GRAPH_Y0 = 210, GRAPH_X1 = 552, GRAPH_Y1 = 337;
// The time label of the window.
constexpr int TIME_X0 = 570, TIME_Y0 = 100, TIME_X1 = 700, TIME_Y1 = 120;

// The dark blue of the window (the 3D view's dark greys have no such blue).
bool IsPanel(int r, int g, int b) { return r < 45 && g < 50 && b < 70 && b >= r + 10; }
bool IsGraphInk(int r, int g, int b) { return e2e::IsBlack(r, g, b) || e2e::IsWhite(r, g, b); }

bool PlayerShown(const Frame& f) {
  return f.Share(120, 40, 720, 185, IsPanel) > 0.4 && f.Share(740, 50, 870, 70, e2e::IsButton) > 0.4;
}
bool FullScreenShown(const Frame& f) { return f.Share(120, 40, 720, 185, IsPanel) < 0.1; }
bool AnalysisShown(const Frame& f) {
  return PlayerShown(f) && f.Share(600, 300, 900, 345, IsPanel) > 0.4 &&
         f.Share(GRAPH_X0, GRAPH_Y0, GRAPH_X1, GRAPH_Y1, IsGraphInk) > 0.97;
}
bool FileDialogShown(const Frame& f) { return f.Share(340, 290, 685, 495, e2e::IsBlack) > 0.8; }
// The player's window over a cleared screen: below the window one colour
// (the pointer aside), no window left from before. Places are those of the
// 1024 x 768 window; a captured frame has the page's own size.
bool PlayerAlone(const Frame& f) {
  auto x = [&](int v) { return v * f.width / 1024; };
  auto y = [&](int v) { return v * f.height / 768; };
  uint32_t ref = f.at(x(20), y(740));
  int rr = int(ref >> 16 & 255), rg = int(ref >> 8 & 255), rb = int(ref & 255);
  auto same = [&](int r, int g, int b) { return std::abs(r - rr) + std::abs(g - rg) + std::abs(b - rb) < 24; };
  return f.Share(x(120), y(40), x(720), y(185), IsPanel) > 0.4 && f.Share(x(0), y(200), f.width, f.height, same) > 0.98;
}
// Without a replay only Load, Full screen, Analysis and Exit: the window's
// left part, where the transport, car and camera buttons go, is bare.
bool OnlyTheEmptyPlayersButtons(const Frame& f) {
  auto x = [&](int v) { return v * f.width / 1024; };
  auto y = [&](int v) { return v * f.height / 768; };
  return f.Share(x(130), y(40), x(600), y(185), IsPanel) > 0.95 &&
         f.Share(x(740), y(50), x(870), y(180), e2e::IsButton) > 0.4;
}

// Share of the pixels of a region that differ between two frames.
double Differs(const Frame& a, const Frame& b, int x0, int y0, int x1, int y1) {
  long n = 0, d = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++, n++) {
      uint32_t p = a.at(x, y), q = b.at(x, y);
      int dr = std::abs(int(p >> 16) - int(q >> 16)), dg = std::abs(int(p >> 8 & 255) - int(q >> 8 & 255)),
          db = std::abs(int(p & 255) - int(q & 255));
      d += std::max(dr, std::max(dg, db)) > 40;
    }
  return n ? double(d) / double(n) : 0.0;
}
double ViewDiffers(const Frame& a, const Frame& b) { return Differs(a, b, 0, 200, 1024, 768); }
double TimeDiffers(const Frame& a, const Frame& b) { return Differs(a, b, TIME_X0, TIME_Y0, TIME_X1, TIME_Y1); }
double GraphInk(const Frame& f) { return f.Share(GRAPH_X0, GRAPH_Y0, GRAPH_X1, GRAPH_Y1, e2e::IsBlack); }

class ReplayScreens : public e2e::Screen {
 protected:
  // Waits for the player's window to stand still (three grabs in a row
  // alike): the picture of a paused replay.
  bool Steady(e2e::Game& game, const std::string& label, Frame* out) {
    Frame prev;
    int same = 0;
    return game.WaitFrame(
        label,
        [&](const Frame& f) {
          bool ok = PlayerShown(f) && prev.width == f.width && Differs(prev, f, 0, 0, f.width, f.height) < 0.002;
          same = ok ? same + 1 : 0;
          prev = f;
          return same >= 2;
        },
        out);
  }
  // Consecutive frames in which the time label changes (playback or a jog
  // moving the replay time).
  bool TimeMoves(e2e::Game& game, const std::string& label) {
    Frame prev;
    int moved = 0;
    Frame f;
    return game.WaitFrame(
        label,
        [&](const Frame& g) {
          if (prev.width && PlayerShown(g) && TimeDiffers(prev, g) > 0.02) moved++;
          prev = g;
          return moved >= 2;
        },
        &f);
  }
  // Holds a key, or the mouse button at (x, y), for a moment of real time
  // until the time label moves (a few tries: a slow frame can see the press
  // and the release at once). Held while frames are grabbed, the jog would
  // speed up to ten times and run to an end of the replay.
  bool Nudge(e2e::Game& game, const char* key, int x, int y, const Frame& before, Frame* moved) {
    std::string hold = key ? std::string("keydown --window %W ") + key + " sleep 0.3 keyup --window %W " + key
                           : "mousemove --window %W " + std::to_string(x) + " " + std::to_string(y) +
                                 " mousedown --window %W 1 sleep 0.3 mouseup --window %W 1";
    for (int attempt = 0; attempt < 5; attempt++) {
      if (!game.Xdotool(hold)) return false;
      if (game.WaitFrame(
              "jogged", [&](const Frame& g) { return TimeDiffers(before, g) > 0.02; }, moved, e2e::Try(game)))
        return true;
    }
    return false;
  }
  // The start and the end of the replay with the chase camera on the
  // player's car.
  void StartAndEnd(e2e::Game& game, const std::string& tag, Frame* start, Frame* end) {
    ASSERT_TRUE(game.Key("F6"));
    ASSERT_TRUE(game.Key("shift+Left"));
    ASSERT_TRUE(Steady(game, tag + "-start", start)) << game.LogTail();
    ASSERT_TRUE(game.Key("shift+Right"));
    ASSERT_TRUE(Steady(game, tag + "-end", end)) << game.LogTail();
  }
};

TEST_F(ReplayScreens, SaveAfterTheRaceLoadFromTheMenuAndPlay) {
  e2e::Game game(x_, "replay");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  // Drive until the speed has two digits, then turn until the view has
  // swung round, so that the player's car has speed and forces to show.
  Frame f, grid;
  ASSERT_TRUE(game.Capture("grid", &grid));
  int standing = e2e::SpeedLeftEdge(grid);
  ASSERT_TRUE(game.KeyDown("Up"));
  EXPECT_TRUE(game.WaitFrame(
      "driving", [&](const Frame& d) { return e2e::SpeedLeftEdge(d) < standing - 6; }, &f));
  Frame straight = f;
  ASSERT_TRUE(game.KeyDown("Left"));
  EXPECT_TRUE(game.WaitFrame(
      "turning", [&](const Frame& d) { return ViewDiffers(straight, d) > 0.4; }, &f));
  ASSERT_TRUE(game.KeyUp("Left"));
  ASSERT_TRUE(game.KeyUp("Up"));
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("escape", e2e::EscapeMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitFrame("results", e2e::ResultsShown, &f)) << game.LogTail();

  // The results' Replay: the race just run, saved under a name of its own.
  ASSERT_TRUE(game.Click(POSTRACE_REPLAY_X, POSTRACE_REPLAY_Y));
  ASSERT_TRUE(game.WaitFrame("player", PlayerShown, &f)) << game.LogTail();
  Frame race_start, race_end;
  ASSERT_NO_FATAL_FAILURE(StartAndEnd(game, "race", &race_start, &race_end));
  EXPECT_GT(ViewDiffers(race_start, race_end), 0.2) << "the player's car was where it started";
  ASSERT_TRUE(game.Click(SAVE_X, SAVE_Y));
  ASSERT_TRUE(game.WaitFrame("save", FileDialogShown, &f)) << game.LogTail();
  for (int i = 0; i < 8; i++) ASSERT_TRUE(game.Key("BackSpace"));
  ASSERT_TRUE(game.Key("l a p 1"));
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(Steady(game, "saved", &f)) << game.LogTail();
  std::string replays = game.root() + "/Config/replay/";
  ASSERT_TRUE(fs::exists(replays + "lap1.rpl")) << game.LogTail();
  ASSERT_TRUE(game.Click(EXIT_X, EXIT_Y));
  ASSERT_TRUE(game.WaitFrame("results-again", e2e::ResultsShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("prerace-again", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();

  // A damaged file, alone in the folder, chosen from the main menu: refused
  // with its message, and the player opens without a replay.
  fs::rename(replays + "lap1.rpl", game.root() + "/lap1.rpl");
  {
    std::string bytes = ztest::ReadFile(game.root() + "/lap1.rpl");
    ztest::WriteFile(replays + "broken.rpl", bytes.substr(0, bytes.size() / 2));
  }
  ASSERT_TRUE(game.Click(REPLAY_MENU_X, REPLAY_MENU_Y));
  ASSERT_TRUE(game.WaitFrame("load-broken", FileDialogShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(ROW0_X, ROW0_Y));
  ASSERT_TRUE(game.Click(DIALOG_OK_X, DIALOG_OK_Y));
  ASSERT_TRUE(game.WaitLog("broken.rpl refused")) << game.LogTail();
  Frame message;
  ASSERT_TRUE(game.Capture("broken-message", &message));
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("player-empty", PlayerShown, &f)) << game.LogTail();
  EXPECT_TRUE(game.Running());

  // Load: the saved race, alone in the folder again.
  fs::remove(replays + "broken.rpl");
  fs::rename(game.root() + "/lap1.rpl", replays + "lap1.rpl");
  ASSERT_TRUE(game.Click(SAVE_X, SAVE_Y));
  ASSERT_TRUE(game.WaitFrame("load", FileDialogShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(ROW0_X, ROW0_Y));
  ASSERT_TRUE(game.Click(DIALOG_OK_X, DIALOG_OK_Y));
  ASSERT_TRUE(game.WaitFrame("loaded", PlayerShown, &f)) << game.LogTail();
  Frame file_start, file_end;
  ASSERT_NO_FATAL_FAILURE(StartAndEnd(game, "file", &file_start, &file_end));
  // The same race: the same pictures at its start and at its end.
  EXPECT_LT(ViewDiffers(file_start, race_start), 0.05);
  EXPECT_LT(ViewDiffers(file_end, race_end), 0.05);
  EXPECT_LT(TimeDiffers(file_end, race_end), 0.01) << "the same time at the end";

  // Every speed: playing moves the replay time from frame to frame and a
  // stop holds it; the jog buttons and the arrow keys, held, move it from
  // where it stood.
  ASSERT_TRUE(game.Key("shift+Left"));
  ASSERT_TRUE(game.Click(PLAY_X, PLAY_Y));
  EXPECT_TRUE(TimeMoves(game, "playing")) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  EXPECT_TRUE(Steady(game, "stopped", &f));
  struct Jog {
    const char* what;
    const char* key;  // or the button at x
    int x;
    const char* from;
  } jogs[] = {
      {"jog-forward", nullptr, FORWARD_JOG_X, "shift+Left"},
      {"jog-back", nullptr, BACK_JOG_X, "shift+Right"},
      {"arrow-forward", "Right", 0, "shift+Left"},
      {"arrow-back", "Left", 0, "shift+Right"},
  };
  for (const Jog& j : jogs) {
    ASSERT_TRUE(game.Key(j.from));
    Frame before, moved;
    ASSERT_TRUE(Steady(game, std::string(j.what) + "-from", &before));
    EXPECT_TRUE(Nudge(game, j.key, j.x, JOG_Y, before, &moved)) << j.what << " did not move the replay time";
  }

  // The jog wheel: its detent is drawn, and dragging it round seeks.
  Frame before;
  ASSERT_TRUE(Steady(game, "wheel-before", &before));
  EXPECT_GT(before.Share(WHEEL_X - 36, WHEEL_Y - 36, WHEEL_X + 36, WHEEL_Y + 36, e2e::IsButton), 0.2) << "no jog wheel";
  ASSERT_TRUE(game.Drag({{WHEEL_X + 25, WHEEL_Y},
                         {WHEEL_X + 18, WHEEL_Y + 18},
                         {WHEEL_X, WHEEL_Y + 25},
                         {WHEEL_X - 18, WHEEL_Y + 18},
                         {WHEEL_X - 25, WHEEL_Y}}));
  Frame after;
  ASSERT_TRUE(Steady(game, "wheel-after", &after));
  EXPECT_GT(TimeDiffers(before, after), 0.02) << "the wheel did not seek";

  // Cameras: each function key gives a picture of its own.
  Frame cams[3];
  const char* keys[] = {"F1", "F6", "F11"};
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(game.Key(keys[i]));
    ASSERT_TRUE(Steady(game, std::string("camera-") + keys[i], &cams[i]));
  }
  EXPECT_GT(ViewDiffers(cams[0], cams[1]), 0.1);
  EXPECT_GT(ViewDiffers(cams[1], cams[2]), 0.1);

  // Full screen: the window goes, the replay plays (from its start: the
  // wheel may have left it at its end), Escape brings the window back.
  ASSERT_TRUE(game.Key("shift+Left"));
  ASSERT_TRUE(game.Click(FULL_X, FULL_Y));
  ASSERT_TRUE(game.WaitFrame("fullscreen", FullScreenShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  Frame fa, fb;
  ASSERT_TRUE(game.WaitFrame("fullscreen-a", FullScreenShown, &fa));
  ASSERT_TRUE(game.WaitFrame(
      "fullscreen-b", [&](const Frame& g) { return FullScreenShown(g) && ViewDiffers(fa, g) > 0.01; }, &fb))
      << "the full-screen replay did not play";
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("window-back", PlayerShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));

  // The analysis page: at the middle of the race the lap's lateral,
  // longitudinal and speed traces are drawn in its graph.
  // A moment before the end, while the car turned.
  ASSERT_TRUE(game.Key("shift+Right"));
  Frame end;
  ASSERT_TRUE(Steady(game, "to-end", &end));
  EXPECT_TRUE(Nudge(game, nullptr, BACK_JOG_X, JOG_Y, end, &f)) << "to the turn";
  ASSERT_TRUE(Steady(game, "to-turn", &f));
  ASSERT_TRUE(game.Click(ANALYSIS_X, ANALYSIS_Y));
  ASSERT_TRUE(game.WaitFrame("analysis", AnalysisShown, &f)) << game.LogTail();
  // Each trace is a graph of its own, in three frames in a row; the speed
  // grows from the bottom of the graph.
  const int radios[] = {LAT_Y, LONG_Y, SPEED_Y};
  const char* names[] = {"lateral", "longitudinal", "speed"};
  Frame traces[3];
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(game.Click(RADIO_X, radios[i]));
    // The drive is slow: the speed's bars are drawn at the largest zoom.
    if (i == 2) {
      for (int k = 0; k < 2; k++) ASSERT_TRUE(game.Click(ZOOM_UP_X, ZOOM_UP_Y));
    }
    int seen = 0;
    bool drawn = game.WaitFrame(
        std::string("trace-") + names[i],
        [&](const Frame& g) {
          bool own = true;
          for (int k = 0; k < i; k++) own &= Differs(g, traces[k], GRAPH_X0, GRAPH_Y0, GRAPH_X1, GRAPH_Y1) > 0.005;
          seen = AnalysisShown(g) && GraphInk(g) > 0.005 && own ? seen + 1 : 0;
          return seen >= 3;
        },
        &traces[i]);
    EXPECT_TRUE(drawn) << names[i] << " trace: ink " << GraphInk(traces[i]);
  }
  // How much of the lap the car was moving depends on the drive; some bars must stand on the bottom.
  EXPECT_GT(traces[2].Share(GRAPH_X0, GRAPH_Y1 - 3, GRAPH_X1, GRAPH_Y1, e2e::IsBlack), 0.05) << "speed bars";
  // Back to the window, and out to the main menu.
  ASSERT_TRUE(game.Click(ANALYSIS_X, ANALYSIS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "analysis-closed", [](const Frame& g) { return PlayerShown(g) && !AnalysisShown(g); }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(EXIT_X, EXIT_Y));
  ASSERT_TRUE(game.WaitFrame("menu-last", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

// The player from the main menu with files it refuses: a folder named like
// a replay is not offered, a short file is refused with its message, and
// after OK the consecutive frames show the empty player alone, with Load,
// Full screen, Analysis and Exit only; the same after a second refusal.
TEST_F(ReplayScreens, AnEmptyPlayerAfterARefusedFileShowsOnlyItself) {
  e2e::Game game(x_, "replay-refused");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, e2e::CapturingOptions(game, "refused", 4)));
  std::string replays = game.root() + "/Config/replay/";
  fs::create_directories(replays + "aaa.rpl");  // first in the list, were folders listed
  ztest::WriteFile(replays + "short.rpl", std::string(100, 'r'));
  Frame f;
  ASSERT_TRUE(game.Click(REPLAY_MENU_X, REPLAY_MENU_Y));
  ASSERT_TRUE(game.WaitFrame("load-short", FileDialogShown, &f)) << game.LogTail();
  std::vector<Frame> frames;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(game.Click(ROW0_X, ROW0_Y));
    ASSERT_TRUE(game.Click(DIALOG_OK_X, DIALOG_OK_Y));
    ASSERT_TRUE(game.WaitLog("short.rpl refused", e2e::kWaitS, round + 1)) << game.LogTail();
    Frame message;
    ASSERT_TRUE(game.WaitFrame(
        "message", [](const Frame& g) { return !PlayerAlone(g); }, &message));
    ASSERT_TRUE(game.Key("Return"));
    ASSERT_TRUE(game.WaitFrame("player-empty", PlayerAlone, &f)) << game.LogTail();
    size_t first = frames.size();
    ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "refused", 4, &frames, (int)first));
    for (size_t i = first; i < frames.size(); i++) {
      EXPECT_TRUE(PlayerAlone(frames[i])) << "frame " << i << ": a closed window is still on the screen";
      EXPECT_TRUE(OnlyTheEmptyPlayersButtons(frames[i])) << "frame " << i;
    }
    // Load again: the dialog, the same file.
    ASSERT_TRUE(game.Click(SAVE_X, SAVE_Y));
    ASSERT_TRUE(game.WaitFrame("load-again", FileDialogShown, &f)) << game.LogTail();
  }
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitLog("cancel open file box")) << game.LogTail();
  ASSERT_TRUE(game.Click(EXIT_X, EXIT_Y));
  ASSERT_TRUE(game.WaitFrame("menu-last", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

}  // namespace
