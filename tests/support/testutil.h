// Helpers shared by the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ztest {

// A fresh temporary folder, removed with everything in it on destruction;
// under `first` where that folder takes one (e.g. /dev/shm, in memory), else
// in the temporary folder.
class TempDir {
 public:
  explicit TempDir(const char* first = nullptr);
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;  // 128 + signal number when killed by a signal
  std::string output;  // stdout and stderr together
};

// Runs a program with arguments in a folder, with a time limit in seconds.
RunResult Run(const std::vector<std::string>& argv, const std::string& cwd, int timeout_s = 60,
              const std::vector<std::string>& env = {});

// Polls until ready() is true or timeout_s seconds have passed; ready()'s
// last answer. The limit only stops a test that would hang: it is meant to
// be far beyond what the wait takes on the busiest machine.
bool WaitFor(const std::function<bool()>& ready, int timeout_s = 60);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

}  // namespace ztest
