/*
 * Starts and stops the kernel around each service test and collects log lines for LogCapture. The
 * captured text is shared by all captures and guarded by a mutex.
 */
#include "svc_fixture.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace svc {

namespace {
std::mutex g_lock;
std::string g_text;
int Hook(const char* text) {
  std::lock_guard<std::mutex> g(g_lock);
  g_text += text;
  g_text += '\n';
  return 0;
}
}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_text.clear();
  }
  LogInstallHook(Hook);
}
LogCapture::~LogCapture() { LogUninstallHook(Hook); }
std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> g(g_lock);
  return g_text;
}
int LogCapture::Count(const std::string& needle) const {
  std::string t = Text();
  int n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
  for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) n++;
  return n;
}

void Services::SetUp() {
  ztest::KernelOptions o;
  o.mem = true;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) cwd_ = cwd;
  k_ = std::make_unique<ztest::KernelScope>(o);
}

void Services::TearDown() {
  // The kernel goes down first, then the working directory saved in SetUp is restored.
  k_.reset();
  if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
}

}  // namespace svc
