/*
 * Opens and uses non-blocking IPv4 UDP sockets, lists local addresses, and resolves host names
 * either at once or in the background. Background lookups go through getaddrinfo_a, which keeps
 * using the PlatLookup's memory until it finishes. A handle given up before that moves to a
 * mutex-guarded orphan list, and the next PlatLookupStart frees the orphans that have ended.
 * Polling takes no lock, so a handle must not be freed on one thread while another polls it.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

int PlatUdpOpen(uint32_t ip, uint16_t port, int* err, int* step) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    *step = 0;
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Already in network byte order, so only the port is converted.
  a.sin_addr.s_addr = ip;
  if (bind(fd, (sockaddr*)&a, sizeof a) != 0) {
    *err = errno;
    *step = 1;
    close(fd);
    return -1;
  }
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    *err = errno;
    *step = 2;
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) {
    *err = errno;
    *step = 3;
    close(fd);
    return -1;
  }
  return fd;
}

void PlatUdpClose(int fd) {
  if (fd >= 0) close(fd);
}

int PlatUdpSend(int fd, const void* data, size_t len, uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = ip;
  // MSG_DONTWAIT makes a full send buffer come back as EAGAIN instead of holding up the caller.
  if (sendto(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT, (sockaddr*)&a, sizeof a) < 0) return errno;
  return 0;
}

long PlatUdpRecv(int fd, void* buf, size_t max, uint32_t* ip, uint16_t* port, int* err) {
  sockaddr_in a{};
  socklen_t al = sizeof a;
  // MSG_TRUNC: the datagram's real length, so that an oversize one is seen.
  ssize_t n = recvfrom(fd, buf, max, MSG_TRUNC | MSG_DONTWAIT, (sockaddr*)&a, &al);
  if (n < 0) {
    *err = (errno == EWOULDBLOCK) ? EAGAIN : errno;
    return -1;
  }
  if (ip) *ip = a.sin_addr.s_addr;
  if (port) *port = ntohs(a.sin_port);
  return n;
}

bool PlatLocalAddrs(uint32_t* out, int max, int* count) {
  *count = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  // The first pass stores the ordinary interfaces, the second looks at loopback. The count check
  // in the second pass also stops it after one loopback address.
  for (int pass = 0; pass < 2; pass++) {
    for (ifaddrs* i = list; i && *count < max; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
      bool loop = (i->ifa_flags & IFF_LOOPBACK) != 0;
      if (loop != (pass == 1)) continue;
      if (pass == 1 && *count > 0) break;  // loopback only when nothing else is up
      out[(*count)++] = ((sockaddr_in*)i->ifa_addr)->sin_addr.s_addr;
    }
  }
  freeifaddrs(list);
  return true;
}

bool PlatParseIPv4(const char* text, uint32_t* ip) {
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *ip = a.s_addr;
  return true;
}

int PlatResolveAll(const char* name, uint32_t* out, int max) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
  int n = 0;
  for (addrinfo* a = res; a && n < max; a = a->ai_next)
    if (a->ai_family == AF_INET) out[n++] = ((sockaddr_in*)a->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return n;
}

// ---- Asynchronous lookups (getaddrinfo_a) ----

struct PlatLookup {
  // Points into name and hints below, so the whole block must neither move nor be freed while the
  // lookup runs.
  gaicb cb;
  addrinfo hints;
  char name[256];
  bool orphan;  // freed by its owner while it still ran
  PlatLookup* next;
};

namespace {
std::mutex g_lookup_mutex;
PlatLookup* g_orphans = nullptr;

void ReapOrphans() {
  std::lock_guard<std::mutex> lock(g_lookup_mutex);
  // p is the link that leads to the current entry, so removing the head needs no special case.
  // After a removal p already leads to the next entry and must not advance.
  for (PlatLookup** p = &g_orphans; *p;) {
    PlatLookup* l = *p;
    if (gai_error(&l->cb) != EAI_INPROGRESS) {
      *p = l->next;
      if (l->cb.ar_result) freeaddrinfo(l->cb.ar_result);
      free(l);
    } else {
      p = &l->next;
    }
  }
}
}  // namespace

PlatLookup* PlatLookupStart(const char* name, int* err) {
  ReapOrphans();
  // Zeroed memory supplies the terminator that strncpy omits for a long name: at most 255 of the
  // 256 bytes are written, and a longer name is cut.
  PlatLookup* l = (PlatLookup*)calloc(1, sizeof(PlatLookup));
  if (!l) {
    *err = ENOMEM;
    return nullptr;
  }
  strncpy(l->name, name, sizeof l->name - 1);
  l->hints.ai_family = AF_INET;
  l->hints.ai_socktype = SOCK_DGRAM;
  l->cb.ar_name = l->name;
  l->cb.ar_request = &l->hints;
  gaicb* list[1] = {&l->cb};
  int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    *err = rc == EAI_SYSTEM ? errno : EAGAIN;
    free(l);
    return nullptr;
  }
  return l;
}

// The result list stays in the handle until it is freed, so polling again after success gives the
// same address.
int PlatLookupPoll(PlatLookup* l, uint32_t* ip, int* err) {
  int rc = gai_error(&l->cb);
  if (rc == EAI_INPROGRESS) return 0;
  if (rc != 0 || !l->cb.ar_result) {
    *err = rc == EAI_SYSTEM ? errno : (rc == EAI_NONAME ? ENOENT : EHOSTUNREACH);
    return 1;
  }
  for (addrinfo* a = l->cb.ar_result; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      *ip = ((sockaddr_in*)a->ai_addr)->sin_addr.s_addr;
      return 2;
    }
  }
  *err = ENOENT;
  return 1;
}

void PlatLookupFree(PlatLookup* l) {
  if (!l) return;
  // Cancelling succeeds only while the request has not been taken up. After any other answer the
  // block goes to the orphans, because the resolver may still write to it; ReapOrphans frees it
  // once gai_error reports an end.
  if (gai_error(&l->cb) == EAI_INPROGRESS && gai_cancel(&l->cb) != EAI_CANCELED) {
    std::lock_guard<std::mutex> lock(g_lookup_mutex);
    l->orphan = true;
    l->next = g_orphans;
    g_orphans = l;
    return;
  }
  if (l->cb.ar_result) freeaddrinfo(l->cb.ar_result);
  free(l);
}

uint32_t PlatRandom32() {
  uint32_t v = 0;
  // Only a full four bytes are accepted; a failed or short result goes on to the next source.
  if (getrandom(&v, sizeof v, 0) == (ssize_t)sizeof v) return v;
  // No entropy call: the urandom device, then the clock as a last resort.
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    ssize_t n = read(fd, &v, sizeof v);
    close(fd);
    if (n == (ssize_t)sizeof v) return v;
  }
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The multiplication binds before the XORs and spreads the small seconds count into the upper
  // bits; the process id separates processes that read the same clock value.
  return (uint32_t)t.tv_nsec ^ (uint32_t)t.tv_sec * 2654435761u ^ (uint32_t)getpid();
}
