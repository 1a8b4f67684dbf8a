// The real game under a private X server, driven with X key and mouse
// events, its frames taken from the window and its log read as it grows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"

struct _XDisplay;

namespace e2e {

// The ceiling of every wait on the game: generous, since a loaded machine may
// run the game many times slower than a quiet one. A wait ends as soon as
// what it waits for shows; only a game that never shows it waits this long.
// A wait still going after kTellS seconds says on standard error what it
// waits for (and again each kTellS seconds), and one that gives up says
// what it gave up on: a stuck step is named long before the test's limit.
constexpr int kWaitS = 300;
constexpr int kTellS = 60;

// Why the end-to-end tests cannot run here (a tool missing), or "".
std::string MissingTools();

// A private X server on a free display, ended on destruction.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  // Starts it at width x height x 24; false (with why()) when it cannot.
  bool Start(int width, int height);
  // The displays the servers of this process take, :first to :last (the
  // free ones among them); :100 to :899 unless set.
  static void UseDisplays(int first, int last);
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string display_, why_;
};

// A picture as 0xRRGGBB values.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
  // Fraction of the pixels in [x0,x1) x [y0,y1) that pass the test.
  double Share(int x0, int y0, int x1, int y1, const std::function<bool(int r, int g, int b)>& test) const;
};

// Share of the pixels in [x1,x2) x [y1,y2) of a frame that stand out from
// its commonest colour (the letters on a plain ground).
double InkShare(const Frame& f, int x1, int y1, int x2, int y2);

// Share of the 16-bit little-endian samples of a raw sound file at or above
// `level` in size (0 for a missing or empty file).
double LoudShare(const std::string& raw, int level);

// build/e2e_frames, where the frames the tests looked at are kept.
std::string FramesDir();
// A PNG the game's frame capture wrote; false when it is missing or unreadable.
bool ReadFrame(const std::string& png, Frame* out);

// Colour classes of the game's pictures.
bool IsSky(int r, int g, int b);
bool IsRoad(int r, int g, int b);

struct GameOptions {
  std::vector<std::string> args;
  bool sound_to_file = false;    // SDL's disk driver into <root>/sound.raw
  std::vector<std::string> env;  // more NAME=value settings of the game
};

class Try;

// One run of the game installed in a temporary root (Data holds links to the
// built data and a copy of the executable; Config starts empty).
class Game {
 public:
  Game(const XServer& x, const std::string& name);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  bool Start(const GameOptions& opts);
  const std::string& root() const { return root_.path(); }
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  std::string Log() const;
  // The log's last lines, for failure messages that must stay short.
  std::string LogTail(int lines = 25) const;
  // Times text stands in the log.
  int LogCount(const std::string& text) const;
  // Waits until text is in the log `count` times; false when the game ends
  // first or after timeout_s.
  bool WaitLog(const std::string& text, int timeout_s = kWaitS, int count = 1);
  // The same for one try of a retried input: false once the try is spent.
  bool WaitLog(const std::string& text, const Try& t, int count = 1);
  // Waits until ready() holds; `what` names it in the notes of a long or
  // failed wait.
  bool WaitFor(const std::string& what, const std::function<bool()>& ready, int timeout_s = kWaitS);
  bool WaitFor(const std::string& what, const std::function<bool()>& ready, const Try& t);
  // Sends an input the game may not take and waits one try for what it
  // does (took(), a wait on a Try), again until it does or timeout_s has
  // passed in all; false when send() fails, the game ends or the time is up.
  bool Retry(const std::string& what, const std::function<bool()>& send, const std::function<bool()>& took,
             int timeout_s = kWaitS);
  // Finds the game's window, waiting for it to be mapped.
  bool FindWindow(int timeout_s = kWaitS);
  // X input to the window. Keys are X key names ("Up", "Escape", "ctrl+s").
  bool Key(const std::string& keys);
  bool KeyDown(const std::string& key);
  bool KeyUp(const std::string& key);
  bool Click(int x, int y);
  bool MouseDown(int x, int y);
  bool MouseMoveTo(int x, int y);
  bool MouseUp();
  // What a window manager's close button sends (WM_DELETE_WINDOW).
  bool AskToClose();
  // Holds the left button along a path of window points.
  bool Drag(const std::vector<std::pair<int, int>>& path);
  // Grabs the window as it is now; also kept as <frames>/<name>-<label>.png.
  bool Capture(const std::string& label, Frame* out);
  // Grabs until ready(frame) holds or timeout_s has passed.
  bool WaitFrame(const std::string& label, const std::function<bool(const Frame&)>& ready, Frame* out,
                 int timeout_s = kWaitS);
  // The same for one try of a retried input: false once the try is spent.
  bool WaitFrame(const std::string& label, const std::function<bool(const Frame&)>& ready, Frame* out, const Try& t);
  // One xdotool command line; "%W" stands for the game's window.
  bool Xdotool(const std::string& args) { return Xdo(args); }
  // Input goes to the window last found, found again only when the tool
  // fails (one process a command instead of two); FindWindow refreshes it.
  void KeepWindow(bool keep) { keep_window_ = keep; }
  bool Running();
  // The window as it is now, kept nowhere.
  bool Grab(Frame* out);
  // Seconds of processor time the game has used so far (all its threads);
  // 0 once it has ended.
  double CpuSeconds() const;
  // Waits for the end of the process: its exit code, 128+signal, or -1.
  int WaitExit(int timeout_s = kWaitS);

 private:
  // A wait with a time limit (timeout_s > 0) tells of itself; one try
  // (timeout_s 0) is silent, its retries tell.
  bool WaitUntil(const std::string& what, const std::function<bool()>& ready, const std::function<bool()>& spent,
                 int timeout_s);
  bool WaitFrameUntil(const std::string& label, const std::function<bool(const Frame&)>& ready, Frame* out,
                      const std::function<bool()>& spent, int timeout_s);
  bool Xdo(const std::string& args);
  // The harness's own connection to the X server (window lookup, grabs).
  _XDisplay* Connection();
  void Keep(const std::string& label, const Frame& f);
  const XServer& x_;
  std::string name_;
  ztest::TempDir root_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  std::string window_;
  bool keep_window_ = false;
  _XDisplay* xd_ = nullptr;
};

// One try of an input the game may not take (a key or click that came
// before its screen was ready), after which the input is sent again. The
// try is spent once the game has used `work_s` seconds of processor time
// since it began and at least `min_s` seconds have passed, or after `max_s`
// seconds: a loaded machine stretches it as much as it slows the game, so an
// answer that is only slow is never taken for a lost input.
class Try {
 public:
  explicit Try(const Game& game, double work_s = 4, double min_s = 4, double max_s = 60);
  bool Spent() const;

 private:
  const Game& game_;
  double work_s_, min_s_, max_s_;
  double cpu0_;
  std::chrono::steady_clock::time_point t0_;
};

// Runs a shell command line with a time limit; its exit code (-1 when it
// cannot run) and its standard output. ZORVO_E2E_VERBOSE=1 prints the
// commands that fail (a missing window, an X tool's error).
int Shell(const std::string& cmd, std::string* out = nullptr, int timeout_s = 60);

}  // namespace e2e
