/*
 * Decides which process is the first copy by a non-blocking flock on a file in the installation
 * folder, and lets later copies signal it through an abstract Unix datagram socket. The winner
 * keeps the lock and the socket in two file-level descriptors until release; a loser sends one
 * datagram and keeps nothing open. The first copy has to poll for requests, as nothing here runs
 * by itself.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* LOCK_NAME = "zorvo.lock";
constexpr const char RESTORE[] = "restore";

int lock_fd = -1;
int sock_fd = -1;

// The socket lives in the abstract namespace under a name made from the
// installation folder's key, so the path length never matters.
socklen_t SocketAddress(uint64_t key, sockaddr_un* a) {
  memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  int n = snprintf(a->sun_path + 1, sizeof a->sun_path - 1, "zorvo-instance-%016llx", (unsigned long long)key);
  // The length covers the family field, the leading zero byte that marks an abstract name, and the
  // n characters. Abstract names are compared over their full length, so counting the unused tail
  // would give a different address.
  return (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + n);
}

void AskRestore(uint64_t key) {
  sockaddr_un a;
  socklen_t len = SocketAddress(key, &a);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sendto(fd, RESTORE, sizeof RESTORE - 1, MSG_DONTWAIT | MSG_NOSIGNAL, (sockaddr*)&a, len);
  close(fd);
}

}  // namespace

std::string PlatInstanceRealPath(const char* install_dir) {
  char real[PATH_MAX];
  return realpath(install_dir, real) ? std::string(real) : std::string(install_dir);
}

PlatInstanceResult PlatInstanceAcquire(const char* install_dir, uint64_t key) {
  if (lock_fd >= 0) return INSTANCE_FIRST;
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s/%s", install_dir, LOCK_NAME) >= (int)sizeof path) return INSTANCE_ERROR;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return INSTANCE_ERROR;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may change errno; EWOULDBLOCK alone means that someone else holds
    // the lock.
    int err = errno;
    close(fd);
    if (err != EWOULDBLOCK) return INSTANCE_ERROR;
    AskRestore(key);
    return INSTANCE_OTHER_RUNS;
  }
  lock_fd = fd;
  sockaddr_un a;
  socklen_t len = SocketAddress(key, &a);
  sock_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // A failed bind still leaves this copy the first one: the lock decides that, and without the
  // socket PlatInstanceRestoreRequested just returns false.
  if (sock_fd >= 0 && bind(sock_fd, (sockaddr*)&a, len) != 0) {
    close(sock_fd);
    sock_fd = -1;
  }
  return INSTANCE_FIRST;
}

void PlatInstanceRelease() {
  if (sock_fd >= 0) close(sock_fd);
  sock_fd = -1;
  if (lock_fd >= 0) close(lock_fd);  // closing drops the lock
  lock_fd = -1;
}

bool PlatInstanceRestoreRequested() {
  if (sock_fd < 0) return false;
  bool asked = false;
  char buf[16];
  ssize_t n;
  // Empties the queue, so several requests waiting together give a single true. An empty datagram
  // returns 0 and does not end the loop; an empty queue returns -1 and does.
  while ((n = recv(sock_fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
    if (n == (ssize_t)(sizeof RESTORE - 1) && memcmp(buf, RESTORE, n) == 0) asked = true;
  return asked;
}
