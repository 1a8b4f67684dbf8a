// Processes for the network tests on loopback: the game's console dedicated
// server (or this test program again) as a child with its output in a file
// and, on request, its standard input on a pipe.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "multi/raceproto.h"
#include "multi/session.h"
#include "testutil.h"

extern char** environ;

namespace netproc {

struct Proc {
  pid_t pid = -1;
  int in = -1;  // its standard input, or -1
  std::string out;
  bool done = false;
  int code = -1;

  bool Start(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
             const std::string& out_file, bool with_input) {
    out = out_file;
    int fds[2] = {-1, -1};
    if (with_input && pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (with_input) {
        dup2(fds[0], 0);
        close(fds[1]);
      } else {
        int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
      }
      if (chdir(cwd.c_str()) != 0) _exit(127);
      for (const auto& e : env) putenv(strdup(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(strdup(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (with_input) {
      close(fds[0]);
      in = fds[1];
    }
    return true;
  }
  // Bytes as they stand on its standard input.
  void Write(const std::string& bytes) {
    if (in < 0) return;
    ssize_t n = write(in, bytes.data(), bytes.size());
    (void)n;
  }
  void Say(const std::string& line) { Write(line + "\n"); }
  bool Poll() {
    if (done || pid < 0) return done;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      done = true;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return done;
  }
  std::string Text() const { return ztest::ReadFile(out); }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  // Takes over another's running process.
  void Adopt(Proc& p) {
    std::swap(pid, p.pid);
    std::swap(in, p.in);
    out = p.out;
  }
  ~Proc() {
    if (in >= 0) close(in);
    if (pid > 0 && !Poll()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

inline std::string SelfExe() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = 0;
  return exe;
}

// The base environment of a child: the parent's, without the test switches.
inline std::vector<std::string> BaseEnv(const char* fanout) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ZORVO_NET_", 10) != 0 && strncmp(*e, "GTEST_", 6) != 0 && strncmp(*e, "ZORVO_TEST_", 11) != 0)
      env.push_back(*e);
  env.push_back(std::string("ZORVO_NET_FANOUT=") + fanout);
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

// The race service as the peer finds it by broadcast, asked again every half
// second for up to 30 s.
inline bool FindRaceService(SessionMgr* m, RemoteService* out) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    m->ServiceRequestBroadcast(RACE_SERVICE_TYPE);
    for (int i = 0; i < 50; i++) {
      m->Update();
      int n = 0;
      const RemoteService* r = m->RemoteServices(&n);
      if (n > 0) {
        *out = r[0];
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return false;
}

// Until ready() or the deadline, while none of the processes has ended
// early (alive() false); ready()'s last answer.
template <typename F>
bool Await(F ready, int seconds, const std::vector<Proc*>& alive) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    for (Proc* p : alive)
      if (p->Poll()) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// The game in a root of its own (its instance lock and log stay apart from
// any other run of the game); the Data folder.
inline std::string InstallGame(const ztest::TempDir& root) {
  namespace fs = std::filesystem;
  std::string data = root.file("Data");
  fs::create_directories(data);
  for (const auto& e : fs::directory_iterator(ZORVO_DATA_DIR)) {
    std::string to = data + "/" + e.path().filename().string();
    if (e.path().filename() == "zorvo")
      fs::copy_file(e.path(), to);
    else
      fs::create_symlink(e.path(), to);
  }
  return data;
}

// The dedicated server on ip, answering its prompts with the game's name,
// no password and chat configuration allowed; the port it runs on, 0 when
// it did not start (its output then says why).
inline uint16_t StartDedicated(Proc* server, const ztest::TempDir& root, const std::string& data, const char* ip,
                               const char* fanout, const char* game) {
  for (int attempt = 0; attempt < 5; attempt++) {
    uint16_t port = (uint16_t)(21000 + (getpid() * 7 + 331 * attempt) % 9000);
    std::vector<std::string> env = BaseEnv(fanout);
    env.push_back(std::string("ZORVO_NET_BIND=") + ip);
    Proc p;
    std::string out = root.file("server" + std::to_string(attempt) + ".txt");
    if (!p.Start({data + "/zorvo", "-dedicated:" + std::to_string(port)}, data, env, out, true)) return 0;
    p.Say(game);
    p.Say("");
    p.Say("y");
    bool up = Await([&] { return p.Has("created, running..."); }, 60, {&p});
    if (up) {
      server->Adopt(p);
      return port;
    }
    if (!p.Has("Can't create UDP socket")) {
      server->Adopt(p);
      return 0;
    }
  }
  return 0;
}

}  // namespace netproc
