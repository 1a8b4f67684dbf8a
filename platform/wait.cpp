/*
 * Wraps poll and read for descriptors and turns stop signals into something poll can wait on. The
 * handler notes the signal in g_stop and writes a byte to a pipe, whose read end
 * PlatStopSignalsBegin hands out for use with PlatWaitReadable. Nothing here drains that pipe.
 */
#include "platform/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

int PlatWaitReadable(const int* fds, int n, int timeout_ms, bool* ready) {
  constexpr int kMax = 8;
  pollfd p[kMax];
  if (n < 0 || n > kMax) return -1;
  for (int i = 0; i < n; i++) p[i] = pollfd{fds[i], POLLIN, 0};
  int r = poll(p, (nfds_t)n, timeout_ms < 0 ? -1 : timeout_ms);
  if (r < 0 && errno != EINTR) return -1;
  // After an interrupted poll r is -1, so every flag is cleared and the call reports 0, as on a
  // time limit.
  for (int i = 0; i < n; i++) ready[i] = r > 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return r < 0 ? 0 : r;
}

int PlatConsoleFd() { return STDIN_FILENO; }

long PlatConsoleRead(void* buf, size_t max) {
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, max);
    if (n >= 0 || errno != EINTR) return (long)n;
  }
}

namespace {
constexpr int kStopSignals[3] = {SIGTERM, SIGINT, SIGHUP};
struct StopSignals {
  int pipe[2] = {-1, -1};
  struct sigaction previous[3];
  std::atomic<int> caught{0};
};
StopSignals g_stop;

// Runs in signal context, so it keeps to an atomic, write and errno. The exchange succeeds only
// from 0, so a later signal can't replace the first; errno is restored for the code that was
// interrupted.
void OnStop(int sig) {
  int none = 0;
  g_stop.caught.compare_exchange_strong(none, sig);
  int saved = errno;
  char b = 1;
  ssize_t n = write(g_stop.pipe[1], &b, 1);  // a full pipe is readable already
  (void)n;
  errno = saved;
}
}  // namespace

int PlatStopSignalsBegin() {
  if (g_stop.pipe[0] >= 0) return g_stop.pipe[0];
  if (pipe(g_stop.pipe) != 0) return -1;
  for (int fd : g_stop.pipe) {
    // Non-blocking, so that a write to a full pipe fails at once instead of hanging the handler.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  g_stop.caught = 0;
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; i++) sigaction(kStopSignals[i], &sa, &g_stop.previous[i]);
  return g_stop.pipe[0];
}

int PlatStopSignal() { return g_stop.caught.load(); }

void PlatStopSignalsEnd() {
  if (g_stop.pipe[0] < 0) return;
  // The old handlers return before the pipe closes; otherwise a signal in between would write to a
  // closed descriptor.
  for (int i = 0; i < 3; i++) sigaction(kStopSignals[i], &g_stop.previous[i], nullptr);
  close(g_stop.pipe[0]);
  close(g_stop.pipe[1]);
  g_stop.pipe[0] = g_stop.pipe[1] = -1;
}
