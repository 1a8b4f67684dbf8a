/*
 * Opens a terminal device for exclusive use, sets it raw and moves bytes without blocking.
 * PlatSerialOpen returns a plain descriptor that the other calls take; the caller owns it until
 * PlatSerialClose. Read and write turn "not now" into 0 and keep -1 for real errors, so callers
 * poll or use PlatWaitReadable between tries.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool PlatSerialRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  // Raw: no echo, no CR/LF mapping, no XON/XOFF, so 0x0D, 0x11 and 0x13 pass.
  cfmakeraw(&t);
  cfsetspeed(&t, B19200);
  // With CLOCAL off the driver heeds the modem lines, so a lost carrier hangs up the line.
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CLOCAL);
  t.c_cflag |= CS8 | CREAD | CRTSCTS;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

int PlatSerialOpen(const char* path, int* err, bool* in_use) {
  *in_use = false;
  // O_NONBLOCK also keeps open from waiting for carrier; O_NOCTTY keeps the port from becoming the
  // controlling terminal.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    *in_use = errno == EBUSY || errno == EACCES;
    return -1;
  }
  // TIOCEXCL turns away later opens by ordinary users; flock stops programs that take the same
  // lock.
  if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *err = errno;
    *in_use = errno == EBUSY || errno == EWOULDBLOCK;
    close(fd);
    return -1;
  }
  if (!PlatSerialRaw(fd)) {
    *err = errno;
    close(fd);
    return -1;
  }
  int dtr = TIOCM_DTR;
  ioctl(fd, TIOCMBIS, &dtr);  // a pty has no modem lines: ignored
  return fd;
}

void PlatSerialClose(int fd) {
  if (fd >= 0) close(fd);
}

long PlatSerialRead(int fd, void* buf, size_t n, int* err) {
  ssize_t r = read(fd, buf, n);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    *err = errno;
    return -1;
  }
  return r;
}

// May accept fewer than n bytes; the caller must send the rest, starting at buf plus the result.
long PlatSerialWrite(int fd, const void* buf, size_t n, int* err) {
  ssize_t r = write(fd, buf, n);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    *err = errno;
    return -1;
  }
  return r;
}

int PlatSerialAvail(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

int PlatSerialPending(int fd) {
  int n = 0;
  return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

bool PlatSerialCarrier(int fd) {
  if (fd < 0) return false;
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

int PlatSerialProbe(const char* path, int* err) {
  bool in_use = false;
  int fd = PlatSerialOpen(path, err, &in_use);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  if (in_use) return 1;
  if (*err == ENOENT || *err == ENXIO || *err == ENODEV) return 2;
  return 3;
}

int PlatPtyOpen(char* slave_path, size_t size) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return -1;
  if (grantpt(m) != 0 || unlockpt(m) != 0) {
    close(m);
    return -1;
  }
  const char* name = ptsname(m);
  if (!name) {
    close(m);
    return -1;
  }
  snprintf(slave_path, size, "%s", name);
  PlatSerialRaw(m);
  return m;
}

// A hang-up without data, a poll error or a signal also gives false, perhaps before ms has passed.
bool PlatWaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}
