/*
 * Runs a program under an X server of its own, feeds it keys and mouse events, and judges it by
 * its window's pixels, its log and its exit status. XServer::Start must succeed first, since
 * Game::Start hands the display name to the child it forks. Input then goes through Shell to
 * xdotool, while window lookup and grabs use a direct Xlib connection opened on first use. The
 * waits poll, and call Running() as they go, which also reaps the child and keeps the status
 * WaitExit decodes. Limits are either wall-clock time (After) or the work the game has done (Try).
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/capture.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The deadline is fixed when After is called, not when the returned test first runs, so build it
// right before the wait.
std::function<bool()> After(int timeout_s) {
  auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
  return [deadline] { return Clock::now() >= deadline; };
}

// X errors (a window that went away between lookup and grab) fail the call
// that met them, never the test program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The newest viewable window of the process below `w` (X gives each new
// window of a client a higher id).
void FindPidWindows(Display* d, Window w, Atom pid_atom, unsigned long pid, Window* best) {
  Atom type;
  int format;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) == Success &&
      data) {
    XWindowAttributes a;
    // Xlib hands back format 32 items as unsigned long, even where that is 64 bits wide, hence the
    // cast. Of several matches the highest id wins, through *best, which the caller starts at 0.
    if (n == 1 && format == 32 && *(unsigned long*)data == pid && XGetWindowAttributes(d, w, &a) &&
        a.map_state == IsViewable && w > *best)
      *best = w;
    XFree(data);
  }
  Window root, parent, *kids = nullptr;
  unsigned int count = 0;
  // A window that vanished meanwhile gives no children and ends only this branch of the search.
  if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return;
  for (unsigned int i = 0; i < count; i++) FindPidWindows(d, kids[i], pid_atom, pid, best);
  if (kids) XFree(kids);
}

// Bits of a pixel under an image's colour mask, scaled to 0-255.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // Without this return the loop below would never end, as a zero mask has no low bit to find.
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) mask >>= 1, shift++;
  // The mask is shifted down by now, so it is also the largest value of the channel. With mask
  // 0xF800 it becomes 31: a field of 31 gives 255, and one of 16 gives 16 * 255 / 31 = 131.
  return uint32_t(((pixel >> shift) & mask) * 255 / mask);
}

bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Waits for a child without blocking for longer than timeout_ms; true once it ended.
bool Reap(pid_t pid, int* status, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The child is looked at before the clock, so a timeout of 0 still makes one check.
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    if (Clock::now() >= deadline) return false;
    Nap(20);
  }
}

void Stop(pid_t pid) {
  // kill() takes 0 and negative numbers as process groups, and -1 as every process it may signal,
  // so a child that was never started must stop here.
  if (pid <= 0) return;
  int status;
  if (Reap(pid, &status, 0)) return;
  // SIGTERM leaves the child up to 5 seconds to end in its own way. SIGKILL cannot be caught, so
  // the last waitpid may block without a limit.
  kill(pid, SIGTERM);
  if (Reap(pid, &status, 5000)) return;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

}  // namespace

std::string FramesDir() {
  std::string dir = std::string(ZORVO_BUILD_DIR) + "/e2e_frames";
  fs::create_directories(dir);
  return dir;
}

bool ReadFrame(const std::string& png, Frame* out) {
  std::string bytes = ztest::ReadFile(png);
  return CaptureDecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &out->width, &out->height, &out->rgb);
}

std::string MissingTools() {
  // timeout is needed as much as the other two, because Shell puts it before every command.
  for (const char* t : {"Xvfb", "xdotool", "timeout"})
    if (!OnPath(t)) return std::string(t) + " is not installed (scripts/setup.sh installs it)";
  return "";
}

int Shell(const std::string& cmd, std::string* out, int timeout_s) {
  // The command stands in single quotes, so it must not hold one itself. The redirection is
  // outside them and merges standard error into the text read back. At the limit timeout sends
  // SIGTERM, then SIGKILL 5 seconds later; a command that ends on the first gives exit code 124.
  std::string line = "timeout -k 5 " + std::to_string(timeout_s) + " sh -c '" + cmd + "' 2>&1";
  FILE* p = popen(line.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The output is read to its end before this, as a command blocked on a full pipe would never
  // finish.
  int status = pclose(p);
  if (out) *out = text;
  int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (rc != 0 && getenv("ZORVO_E2E_VERBOSE")) fprintf(stderr, "[%d] %s\n%s", rc, cmd.c_str(), text.c_str());
  return rc;
}

namespace {
// The first display and how many there are, shared by every XServer of the process: 100 and 800
// cover :100 to :899.
int g_first_display = 100, g_displays = 800;
}  // namespace

// Takes effect for later Start calls only. last must not be below first, since Start divides by
// the size of the range.
void XServer::UseDisplays(int first, int last) {
  g_first_display = first;
  g_displays = last - first + 1;
}

XServer::~XServer() { Stop(pid_); }

bool XServer::Start(int width, int height) {
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Tries go round the range from a place of this process's own, in steps
  // prime to its size: no display is tried twice.
  int tries = std::min(30, g_displays), step = g_displays % 37 ? 37 : 1;
  // With the default 800 displays the step is 37, as 800 % 37 is 23. Process 12345 begins at 100 +
  // 345 = :445 and goes on to :482 and :519. A range that is a multiple of 37 is walked in steps
  // of 1.
  for (int attempt = 0; attempt < tries; attempt++) {
    int n = g_first_display + int((getpid() + attempt * step) % g_displays);
    // An X server keeps this lock file while it holds the display, so a taken number is passed
    // over without starting a process.
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    int fds[2];
    if (pipe(fds) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      // A test stopped by its time limit takes its server with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      int nul = open("/dev/null", O_RDWR);
      dup2(nul, 0);
      dup2(nul, 1);
      dup2(nul, 2);
      // The pipe's write end stays open across exec, and the server is told its descriptor number
      // as text.
      std::string disp = ":" + std::to_string(n), fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", disp.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset", "-displayfd",
             fd.c_str(), (char*)nullptr);
      // Reached only when exec failed. _exit skips the exit handlers and buffered output copied
      // from the parent.
      _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would not see end of file
    // when the server dies and would wait out the whole limit.
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      break;
    }
    // The server writes its display number once it accepts clients; it ends
    // at once when the display is taken.
    std::string got;
    auto deadline = Clock::now() + std::chrono::seconds(kWaitS);
    while (Clock::now() < deadline) {
      pollfd pfd{fds[0], POLLIN, 0};
      // Polling in slices of 200 ms lets the loop look at its deadline while the server is silent.
      if (poll(&pfd, 1, 200) > 0) {
        char c;
        ssize_t r = read(fds[0], &c, 1);
        if (r <= 0) break;
        if (c == '\n') break;
        got += c;
      }
    }
    close(fds[0]);
    // Only a server that reported the very number asked for is accepted; any other outcome is
    // stopped and the next display tried.
    if (!got.empty() && atoi(got.c_str()) == n) {
      pid_ = pid;
      display_ = ":" + got;
      return true;
    }
    Stop(pid);
  }
  why_ = "no X server could be started on a free display";
  return false;
}

double Frame::Share(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& test) const {
  // The rectangle is cut to the picture first, and the share is taken of what is left. One wholly
  // outside gives 0 and no division by zero.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
  if (x1 <= x0 || y1 <= y0) return 0.0;
  long hit = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      uint32_t c = at(x, y);
      hit += test(int(c >> 16), int(c >> 8 & 255), int(c & 255));
    }
  return double(hit) / (double(x1 - x0) * double(y1 - y0));
}

// Takes the commonest colour of the rectangle as the ground, then has Share count the pixels far
// from it. The rectangle must lie inside the picture, because the counting loop reads through
// at(), which checks nothing.
double InkShare(const Frame& f, int x1, int y1, int x2, int y2) {
  std::map<uint32_t, int> count;
  for (int y = y1; y < y2; y++)
    for (int x = x1; x < x2; x++) count[f.at(x, y)]++;
  uint32_t ground = 0;
  int most = -1;
  for (const auto& [c, n] : count)
    if (n > most) ground = c, most = n;
  int gr = ground >> 16 & 255, gg = ground >> 8 & 255, gb = ground & 255;
  return f.Share(x1, y1, x2, y2, [&](int r, int g, int b) {
    // One channel more than 60 away is enough. On a ground of 32, 32, 32 a pixel with a red of 93
    // counts and one of 92, 92, 92 does not.
    return std::abs(r - gr) > 60 || std::abs(g - gg) > 60 || std::abs(b - gb) > 60;
  });
}

double LoudShare(const std::string& raw, int level) {
  std::string d = ztest::ReadFile(raw);
  size_t n = d.size() / 2, loud = 0;
  for (size_t i = 0; i < n; i++) {
    // Going through uint8_t keeps a byte above 127 from spreading its sign over the other half.
    // Bytes 00 80 make 0x8000, which is -32768, and its size of 32768 fits the int. An odd last
    // byte is left out by the halved size.
    int v = int16_t(uint16_t(uint8_t(d[2 * i])) | uint16_t(uint8_t(d[2 * i + 1])) << 8);
    loud += std::abs(v) >= level;
  }
  return n ? double(loud) / double(n) : 0.0;
}

// 100, 150, 200 passes; the pale grey 180, 190, 195 fails, as its blue is not more than 20 above
// its red.
bool IsSky(int r, int g, int b) { return b > 150 && b > r + 20 && b >= g; }

// Grey asphalt: dark to middle grey, nearly without colour.
bool IsRoad(int r, int g, int b) {
  int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
  return hi - lo < 30 && hi > 40 && hi < 170;
}

// Only a reference to the server is kept, so the XServer must outlive the Game. The name marks the
// notes on standard error and the picture files.
Game::Game(const XServer& x, const std::string& name) : x_(x), name_(name) {}

Game::~Game() {
  // Once Running() has reaped the child its number may belong to another process, so -1 makes Stop
  // do nothing.
  Stop(ended_ ? -1 : pid_);
  if (xd_) XCloseDisplay(xd_);
}

// Fills Data, settles the environment and forks. True means only that the fork worked: a failed
// chdir or exec shows later as exit code 127. Call it once per Game, as copying or linking onto an
// existing name throws.
bool Game::Start(const GameOptions& opts) {
  std::string data = root_.file("Data");
  fs::create_directories(data);
  for (const auto& e : fs::directory_iterator(ZORVO_DATA_DIR)) {
    std::string to = data + "/" + e.path().filename().string();
    if (e.path().filename() == "zorvo")
      fs::copy_file(e.path(), to);
    else
      fs::create_symlink(e.path(), to);
  }
  std::vector<std::string> env = {"DISPLAY=" + x_.display(), "SDL_VIDEODRIVER=x11"};
#if defined(__SANITIZE_ADDRESS__)
  // The GL driver is loaded and unloaded at run time, so the leak checker
  // cannot name what it leaves behind at exit; the sanitizer build's game
  // presents its frames through the software renderer instead.
  env.push_back("SDL_RENDER_DRIVER=software");
#endif
  if (opts.sound_to_file) {
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILE=" + root_.file("sound.raw"));
  } else {
    env.push_back("SDL_AUDIODRIVER=dummy");
  }
  // The caller's settings come last, and putenv lets a later value replace an earlier one, so a
  // test can override the defaults above.
  env.insert(env.end(), opts.env.begin(), opts.env.end());
  std::string out = root_.file("out.txt");
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    if (chdir(data.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, so each string needs a copy that stays; exec then
    // discards them all.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<std::string> argv = {data + "/zorvo"};
    argv.insert(argv.end(), opts.args.begin(), opts.args.end());
    std::vector<char*> args;
    // The pointers lead into argv's strings, so argv must not change from here on. The null ends
    // the list for execv.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return true;
}

std::string Game::Log() const { return ztest::ReadFile(root_.file("log.log")); }

std::string Game::LogTail(int lines) const {
  std::string log = Log();
  if (log.empty()) return log;  // the game wrote nothing before it ended
  size_t at = log.size();
  // Makes lines + 1 searches, since the first finds the newline that ends the log. For "a\nb\nc\n"
  // and 2 lines it stops at 5, 3 and then 1, leaving "b\nc\n". Too short a log runs out of
  // newlines and is returned whole.
  for (int n = 0; n <= lines && at != std::string::npos && at > 0; n++) at = log.rfind('\n', at - 1);
  return at == std::string::npos ? log : "...\n" + log.substr(at + 1);
}

bool Game::Running() {
  if (ended_) return false;
  // waitpid reports an ended child just once, so ended_ remembers it and status_ holds the result
  // for WaitExit.
  if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

namespace {

// The notes of a wait on standard error: what it still waits for after each
// kTellS seconds, and what it gave up on. Silent for one try of a retry.
class Teller {
 public:
  Teller(const std::string& who, const std::string& what, bool on)
      : who_(who), what_(what), on_(on), t0_(Clock::now()), next_(t0_ + std::chrono::seconds(kTellS)) {}
  void Tick() {
    if (!on_ || Clock::now() < next_) return;
    // Counts on from the time the note was due, not from now, so slow polling does not make the
    // notes drift.
    next_ += std::chrono::seconds(kTellS);
    fprintf(stderr, "[e2e] %s: still waiting for %s (%d s)\n", who_.c_str(), what_.c_str(), Seconds());
  }
  void GaveUp(const std::string& why) {
    if (!on_) return;
    fprintf(stderr, "[e2e] %s: gave up waiting for %s after %d s: %s\n", who_.c_str(), what_.c_str(), Seconds(),
            why.c_str());
  }

 private:
  int Seconds() const { return int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0_).count()); }
  std::string who_;
  std::string what_;
  bool on_;
  // t0_ must be declared before next_: members are initialised in this order, and next_ is worked
  // out from t0_.
  Clock::time_point t0_, next_;
};

}  // namespace

bool Game::WaitUntil(const std::string& what, const std::function<bool()>& ready, const std::function<bool()>& spent,
                     int timeout_s) {
  Teller tell(name_, what, timeout_s > 0);
  while (!spent()) {
    if (ready()) return true;
    if (!Running()) {
      // The game may have met the condition between the first look and its end, for instance with
      // a last log line, so look once more.
      if (ready()) return true;
      tell.GaveUp("the game ended");
      return false;
    }
    tell.Tick();
    Nap(100);
  }
  // The condition may also have come true during the last nap, before the limit was noticed.
  if (ready()) return true;
  tell.GaveUp("time is up");
  return false;
}

bool Game::WaitFor(const std::string& what, const std::function<bool()>& ready, int timeout_s) {
  return WaitUntil(what, ready, After(timeout_s), timeout_s);
}

bool Game::WaitFor(const std::string& what, const std::function<bool()>& ready, const Try& t) {
  return WaitUntil(
      what, ready, [&t] { return t.Spent(); }, 0);
}

// Has no pause of its own: took() must do the waiting, or inputs would be sent in a tight loop.
// The limit is checked between tries, so the last one may run past it.
bool Game::Retry(const std::string& what, const std::function<bool()>& send, const std::function<bool()>& took,
                 int timeout_s) {
  Teller tell(name_, what, true);
  auto spent = After(timeout_s);
  while (!spent()) {
    if (!send()) {
      tell.GaveUp(Running() ? "the input could not be sent" : "the game ended");
      return false;
    }
    if (took()) return true;
    if (!Running()) {
      tell.GaveUp("the game ended");
      return false;
    }
    tell.Tick();
  }
  tell.GaveUp("time is up");
  return false;
}

namespace {

std::function<bool()> LogHas(const Game& g, const std::string& text, int count) {
  return [&g, text, count] { return g.LogCount(text) >= count; };
}

std::string LogLine(const std::string& text, int count) {
  return "the log line \"" + text + "\"" + (count > 1 ? " " + std::to_string(count) + " times" : "");
}

}  // namespace

int Game::LogCount(const std::string& text) const {
  std::string log = Log();
  int n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" stands twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

bool Game::WaitLog(const std::string& text, int timeout_s, int count) {
  return WaitFor(LogLine(text, count), LogHas(*this, text, count), timeout_s);
}

bool Game::WaitLog(const std::string& text, const Try& t, int count) {
  return WaitFor(LogLine(text, count), LogHas(*this, text, count), t);
}

bool Game::FindWindow(int timeout_s) {
  // The loading splash and the game have windows of their own: the newest
  // viewable one is the game's.
  auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
  Teller tell(name_, "its window", true);
  while (Clock::now() < deadline) {
    if (!Running()) {
      tell.GaveUp("the game ended");
      return false;
    }
    if (Display* d = Connection()) {
      Window best = 0;
      // Searches the whole tree from the root, so it also finds a window that lies inside another
      // client's frame.
      FindPidWindows(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_PID", False), (unsigned long)pid_, &best);
      if (best != 0) {
        window_ = std::to_string(best);
        return true;
      }
    }
    tell.Tick();
    Nap(200);
  }
  tell.GaveUp("time is up");
  return false;
}

Display* Game::Connection() {
  if (!xd_) {
    // Xlib's default handler ends the program on an error. The handler is process-wide and must be
    // in place before the first request.
    XSetErrorHandler(IgnoreXError);
    xd_ = XOpenDisplay(x_.display().c_str());
  }
  return xd_;
}

bool Game::Xdo(const std::string& args) {
  // "%W" is the game's window, looked up again before each try: a window
  // that went away (the loading splash) fails the tool, not the test.
  for (int attempt = 0; attempt < 4; attempt++) {
    if (attempt > 0) Nap(250);
    // A kept window saves the lookup on the first attempt only; after a failure it may be stale
    // and is always looked up anew.
    if ((!keep_window_ || attempt > 0 || window_.empty()) && !FindWindow()) return false;
    std::string line = args;
    for (size_t at = line.find("%W"); at != std::string::npos; at = line.find("%W", at)) line.replace(at, 2, window_);
    // A failure runs the whole line again, including steps that had already gone through, so a
    // line of several commands can send some of them twice.
    if (Shell("DISPLAY=" + x_.display() + " xdotool " + line, nullptr, 120) == 0) return true;
  }
  return false;
}

bool Game::Key(const std::string& keys) { return Xdo("key --window %W " + keys); }
bool Game::KeyDown(const std::string& key) { return Xdo("keydown --window %W " + key); }
bool Game::KeyUp(const std::string& key) { return Xdo("keyup --window %W " + key); }

bool Game::MouseMoveTo(int x, int y) {
  return Xdo("mousemove --window %W " + std::to_string(x) + " " + std::to_string(y));
}

bool Game::Click(int x, int y) { return MouseMoveTo(x, y) && Xdo("click --window %W 1"); }

bool Game::MouseDown(int x, int y) { return MouseMoveTo(x, y) && Xdo("mousedown --window %W 1"); }
// Sends the whole drag as one xdotool line, with a pause of 20 ms after each move while the button
// is down. A path of one point is a plain press and release.
bool Game::Drag(const std::vector<std::pair<int, int>>& path) {
  if (path.empty()) return false;
  auto move = [&](const std::pair<int, int>& p) {
    return " mousemove --window %W " + std::to_string(p.first) + " " + std::to_string(p.second);
  };
  std::string cmd = move(path[0]) + " mousedown --window %W 1";
  for (size_t i = 1; i < path.size(); i++) cmd += move(path[i]) + " sleep 0.02";
  return Xdo(cmd + " mouseup --window %W 1");
}

bool Game::MouseUp() { return Xdo("mouseup --window %W 1"); }

bool Game::AskToClose() {
  if (!FindWindow()) return false;
  Display* d = Connection();
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(window_);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  // With no event mask the server delivers the message to the client that created the window. True
  // means it was sent, not that the game will close; WaitExit tells that.
  bool sent = XSendEvent(d, e.xclient.window, False, NoEventMask, &e) != 0;
  // Xlib buffers requests, so without the flush the message could wait here until some later call.
  XFlush(d);
  return sent;
}

bool Game::Grab(Frame* out) {
  if (!FindWindow()) return false;
  Display* d = Connection();
  Window w = std::stoul(window_);
  XWindowAttributes a;
  if (!d || !XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  // The window can vanish after its size was read; the ignored X error then shows as a null image,
  // and *out is still untouched.
  if (!img) return false;
  out->width = a.width;
  out->height = a.height;
  out->rgb.resize(size_t(a.width) * size_t(a.height));
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      unsigned long p = XGetPixel(img, x, y);
      out->rgb[size_t(y) * size_t(a.width) + size_t(x)] =
          Channel(p, img->red_mask) << 16 | Channel(p, img->green_mask) << 8 | Channel(p, img->blue_mask);
    }
  XDestroyImage(img);
  return true;
}

// A later picture with the same test name and label replaces the earlier one. One that cannot be
// encoded is skipped, and Capture still returns true, as the caller has the frame in memory.
void Game::Keep(const std::string& label, const Frame& f) {
  // Written aside, then put in place whole: two runs of one test never read
  // each other's half-written picture.
  std::string path = FramesDir() + "/" + name_ + "-" + label + ".png";
  std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
  std::vector<uint8_t> png;
  if (!CaptureEncodeRgbPng(f.rgb, f.width, f.height, &png)) return;
  ztest::WriteFile(tmp, std::string(png.begin(), png.end()));
  rename(tmp.c_str(), path.c_str());
}

bool Game::Capture(const std::string& label, Frame* out) {
  if (!Grab(out)) return false;
  Keep(label, *out);
  return true;
}

bool Game::WaitFrameUntil(const std::string& label, const std::function<bool(const Frame&)>& ready, Frame* out,
                          const std::function<bool()>& spent, int timeout_s) {
  // Only the last grab is kept as a file: the one that passed, or the one
  // that shows why the wait failed.
  bool grabbed = false;
  Teller tell(name_, "the frame \"" + label + "\"", timeout_s > 0);
  while (!spent()) {
    if (!Running()) {
      tell.GaveUp("the game ended");
      break;
    }
    // A failed grab is not the end of the wait, since the window may be changing; the next round
    // looks it up again. *out keeps the last grab even when the wait fails.
    if (Grab(out)) {
      grabbed = true;
      if (ready(*out)) {
        Keep(label, *out);
        return true;
      }
    }
    tell.Tick();
    Nap(250);
  }
  if (spent()) tell.GaveUp("time is up");
  if (grabbed) Keep(label, *out);
  return false;
}

bool Game::WaitFrame(const std::string& label, const std::function<bool(const Frame&)>& ready, Frame* out,
                     int timeout_s) {
  return WaitFrameUntil(label, ready, out, After(timeout_s), timeout_s);
}

bool Game::WaitFrame(const std::string& label, const std::function<bool(const Frame&)>& ready, Frame* out,
                     const Try& t) {
  return WaitFrameUntil(
      label, ready, out, [&t] { return t.Spent(); }, 0);
}

double Game::CpuSeconds() const {
  if (ended_ || pid_ <= 0) return 0;
  // utime and stime, the 14th and 15th fields; the name in parentheses
  // before them may hold spaces.
  std::string stat = ztest::ReadFile("/proc/" + std::to_string(pid_) + "/stat");
  // The last parenthesis is the one to find, because the name may hold some itself.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  // The first field after the name is the 3rd of the line, so counting starts at 3 and the sum
  // takes fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; n++)
    if (n >= 14) ticks += strtoull(field.c_str(), nullptr, 10);
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Both clocks start here, so make the Try when the input is sent, not ahead of time. It refers to
// the game, which must outlive it.
Try::Try(const Game& game, double work_s, double min_s, double max_s)
    : game_(game), work_s_(work_s), min_s_(min_s), max_s_(max_s), cpu0_(game.CpuSeconds()), t0_(Clock::now()) {}

bool Try::Spent() const {
  double waited = std::chrono::duration<double>(Clock::now() - t0_).count();
  if (waited >= max_s_) return true;
  // With the defaults, a game using half a processor is given 8 seconds, and one using two
  // processors still gets the minimum of 4. Once the game has ended CpuSeconds gives 0, so only
  // max_s_ can spend the try.
  return waited >= min_s_ && game_.CpuSeconds() - cpu0_ >= work_s_;
}

// Only waits and does not ask the game to end. After a -1 for lack of time the process still runs,
// and the destructor stops it.
int Game::WaitExit(int timeout_s) {
  auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
  Teller tell(name_, "its exit", true);
  while (Running()) {
    if (Clock::now() >= deadline) {
      tell.GaveUp("time is up");
      return -1;
    }
    tell.Tick();
    Nap(50);
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // The shell's way of showing a signal: SIGSEGV, number 11, gives 139.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

}  // namespace e2e
