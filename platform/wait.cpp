#include "platform/wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int PlatWaitReadable(const int* fds, int n, int timeout_ms, bool* ready) {
  constexpr int kMax = 8;
  pollfd p[kMax];
  if (n < 0 || n > kMax) return -1;
  for (int i = 0; i < n; i++) p[i] = pollfd{fds[i], POLLIN, 0};
  int r = poll(p, (nfds_t)n, timeout_ms < 0 ? -1 : timeout_ms);
  if (r < 0 && errno != EINTR) return -1;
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
