/*
 * Carries records as UDP datagrams: a sender gets a connected socket checked by a short probe, a
 * receiver a bound socket with a time-out. Both are plain descriptors, -1 meaning failure, which
 * the caller closes with PlatMailslotClose.
 */
#include "platform/mailslot.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int PlatMailslotConnect(const char* host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo* res = nullptr;
  if (getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
  int fd = -1;
  // Takes the first address that connects. For UDP this sends nothing; it fixes the peer and lets
  // its error replies reach this socket.
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return -1;
  // An empty datagram as a probe: a host without a listener answers at once
  // with "port unreachable", which shows up on the connected socket.
  if (send(fd, "", 0, 0) < 0) {
    close(fd);
    return -1;
  }
  pollfd p{fd, POLLIN, 0};
  // A pending socket error wakes poll too, though only POLLIN is asked for. Silence for 100 ms
  // counts as success, since PlatMailslotListen's side sends no answer to the probe.
  if (poll(&p, 1, 100) > 0) {
    char b;
    if (recv(fd, &b, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

int PlatMailslotListen(int port, int timeout_ms) {
  int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool v6 = fd >= 0;
  if (!v6) fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  if (v6) {
    int off = 0;
    // With IPV6_V6ONLY off, the one socket also receives from IPv4 senders.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons((uint16_t)port);
    a.sin6_addr = in6addr_any;
    rc = bind(fd, (sockaddr*)&a, sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    rc = bind(fd, (sockaddr*)&a, sizeof a);
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  // 1500 ms becomes 1 second and 500000 microseconds. A time-out of 0 makes recv wait without
  // limit.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

long PlatMailslotSend(int fd, const void* data, size_t n) { return send(fd, data, n, MSG_NOSIGNAL); }

// A result of 0 is an empty datagram, such as the probe from PlatMailslotConnect, and not the end
// of a stream.
long PlatMailslotReceive(int fd, void* buf, size_t n) {
  // MSG_TRUNC reports the datagram's real length even when it is longer.
  return recv(fd, buf, n, MSG_TRUNC);
}

void PlatMailslotClose(int fd) {
  if (fd >= 0) close(fd);
}
