/*
 * Gives tests temporary folders, child processes with captured output, polling and whole-file
 * reading and writing. Run ties these together: the child writes into a file in a TempDir, the
 * parent polls for its end, and ReadFile collects the text before the folder is removed. Failures
 * in Run are reported through the exit code, not by an exception, except that making the TempDir
 * can throw.
 */
#include "testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ztest {

TempDir::TempDir(const char* first) {
  if (first) {
    std::string tmpl = std::string(first) + "/zorvo-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer. On failure
    // the code falls through to the system's temporary folder.
    if (mkdtemp(tmpl.data())) {
      path_ = tmpl;
      return;
    }
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "zorvo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& cwd, int timeout_s,
              const std::vector<std::string>& env) {
  RunResult r;
  TempDir out;
  std::string outfile = out.file("out.txt");
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int fd = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both streams share one file offset, so their output lands in the order written.
    dup2(fd, 1);
    dup2(fd, 2);
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, hence the copy.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv doesn't search PATH, and a relative program name is resolved from cwd, entered above.
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // A timed-out child normally yields 128 + 9 = 137.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status))
    r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.exit_code = 128 + WTERMSIG(status);
  r.output = ReadFile(outfile);
  return r;
}

bool WaitFor(const std::function<bool()>& ready, int timeout_s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (!ready()) {
    // Asks once more, in case the condition came true since the last poll.
    if (std::chrono::steady_clock::now() > deadline) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

}  // namespace ztest
