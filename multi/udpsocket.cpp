// UDP sockets on BSD sockets, and IPX emulated over UDP (node = IPv4 address
// and UDP port). Local addresses come from the bound address or the
// interfaces, never from the host-name lookup alone.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "multi/socket.h"
#include "platform/net.h"
#include "useful/log.h"

// ---- Addresses ----

NetAddr NetAddrUdp(uint32_t ip, uint16_t port) {
  // All 12 bytes start at zero because operator== compares the whole array; a stray byte in 6-11
  // would make equal addresses differ. Port 0x1234 is stored as b[4] = 0x34, b[5] = 0x12 on any
  // host.
  NetAddr a{};
  memcpy(a.b, &ip, 4);
  a.b[4] = (uint8_t)(port & 0xFF);
  a.b[5] = (uint8_t)(port >> 8);
  return a;
}
uint32_t NetAddrIp(const NetAddr& a) {
  uint32_t ip;
  memcpy(&ip, a.b, 4);
  return ip;
}
uint16_t NetAddrPort(const NetAddr& a) { return (uint16_t)(a.b[4] | (a.b[5] << 8)); }
NetAddr NetAddrLine(int32_t id) {
  NetAddr a{};
  uint32_t u = (uint32_t)id;
  // The shifts work on the unsigned copy, so a negative id splits cleanly: -1 becomes FF FF FF FF,
  // and NetAddrLineId turns that back into -1.
  for (int i = 0; i < 4; i++) a.b[i] = (uint8_t)(u >> (8 * i));
  return a;
}
int32_t NetAddrLineId(const NetAddr& a) {
  // The top byte is widened to unsigned before its shift, since a value of 0x80 or more shifted by
  // 24 would not fit an int.
  return (int32_t)(a.b[0] | (a.b[1] << 8) | (a.b[2] << 16) | ((uint32_t)a.b[3] << 24));
}
bool NetParseIPv4(const char* text, uint32_t* ip) { return PlatParseIPv4(text, ip); }

// ---- Settings ----

namespace {
struct NetState {
  bool config_read = false;
  NetConfig config{};
};
NetState g_net;

void ReadConfig() {
  if (g_net.config_read) return;
  // Set before the parsing, so the environment is read once per process and a bad value is
  // reported once, not at each new socket.
  g_net.config_read = true;
  g_net.config.ipx_port_offset = 30000;
  if (const char* b = getenv("ZORVO_NET_BIND")) {
    if (!PlatParseIPv4(b, &g_net.config.bind_ip)) LogReport("net: bad bind address \"%.*s\"", LogClip(b));
  }
  if (const char* f = getenv("ZORVO_NET_FANOUT")) {
    if (!NetParseFanout(f, &g_net.config)) LogReport("net: bad fan-out list \"%.*s\"", LogClip(f));
  }
  // Base 0 takes decimal, 0x hexadecimal and leading-zero octal numbers.
  if (const char* n = getenv("ZORVO_NET_IPX_NET")) g_net.config.ipx_network = (uint32_t)strtoul(n, nullptr, 0);
  if (const char* o = getenv("ZORVO_NET_IPX_OFFSET")) g_net.config.ipx_port_offset = atoi(o);
}

uint32_t HostOrder(uint32_t ip) {
  const uint8_t* p = (const uint8_t*)&ip;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint32_t NetOrder(uint32_t h) {
  uint8_t p[4] = {(uint8_t)(h >> 24), (uint8_t)(h >> 16), (uint8_t)(h >> 8), (uint8_t)h};
  uint32_t ip;
  memcpy(&ip, p, 4);
  return ip;
}

const char* StepText(int step) {
  static const char* const kText[] = {"socket() fails! (%s)", "bind() fails! (%s)",
                                      "Could not enable broadcasting (%s)", "Could not enable nonblocking (%s)"};
  // The mask keeps the index within the four texts. Each text is used as a log format and must
  // hold exactly one %s, for the error name.
  return kText[step & 3];
}
}  // namespace

NetConfig NetGetConfig() {
  ReadConfig();
  return g_net.config;
}
void NetSetConfig(const NetConfig& c) {
  // Marks the settings as read, or the first socket would load the environment over them. The
  // whole struct is replaced, including the default IPX port offset. Sockets copy the settings
  // when they are built, so those already open keep their old ones.
  g_net.config_read = true;
  g_net.config = c;
}

bool NetParseFanout(const char* text, NetConfig* c) {
  int n = 0;
  uint32_t out[16];
  char buf[256];
  // strtok writes into its input, so it gets a copy; text beyond 255 characters is cut off.
  snprintf(buf, sizeof buf, "%s", text);
  for (char* tok = strtok(buf, ", "); tok; tok = strtok(nullptr, ", ")) {
    char* dash = strchr(tok, '-');
    int last = -1;
    if (dash) {
      *dash = 0;
      char* end = nullptr;
      long v = strtol(dash + 1, &end, 10);
      if (*end || v < 0 || v > 255) return false;
      last = (int)v;
    }
    uint32_t ip;
    if (!PlatParseIPv4(tok, &ip)) return false;
    uint32_t h = HostOrder(ip);
    int first = (int)(h & 0xFF);
    // Without a dash the range is the single address itself.
    if (last < 0) last = first;
    if (last < first) return false;
    for (int i = first; i <= last; i++) {
      if (n >= 16) return false;
      // The upper three octets come from the token and only the last one counts up.
      out[n++] = NetOrder((h & 0xFFFFFF00u) | (uint32_t)i);
    }
  }
  // The config is written only after the whole text has parsed, so a failure leaves the caller's
  // previous list intact.
  memcpy(c->fanout, out, sizeof(uint32_t) * n);
  c->fanout_n = n;
  return true;
}

// ---- UDP ----

class UDPSocket : public Socket {
 public:
  explicit UDPSocket(uint16_t port);
  ~UDPSocket() override;
  void Send(const void* data, int len, const NetAddr* to) override;
  bool Recv(void* buf, int* len, NetAddr* from) override;
  bool AsyncGetHostName(const char* name, AsyncLookup* lookup) override;
  void CancelAsync(AsyncLookup* lookup) override;
  bool GetHostAddr(const char* name, NetAddr* addr) override;
  int AddrToString(const NetAddr& addr, char* text) override;
  bool IsLocalAddr(const NetAddr& addr) override;
  void GetLocalAddr(NetAddr* addr) override { *addr = local_[0]; }
  void GetBroadcastAddr(NetAddr* addr) override { *addr = NetAddrUdp(0xFFFFFFFFu, port_); }
  bool IsConnected() override { return true; }
  int PacketOverhead() override { return 38; }
  int BytesPerSecond() override { return 2880; }
  bool Ok() override { return ok_; }
  int WaitHandle() override { return fd_; }

 private:
  void PollLookup();
  NetAddr local_[3] = {};
  // Number of valid entries in local_; IsLocalAddr looks at no others.
  int local_n_ = 0;
  uint16_t port_;
  bool ok_ = false;
  int fd_ = -1;
  NetConfig config_;
  // Points at the caller's struct. It is set and cleared together with lookup_, and PollLookup
  // writes the result through it.
  AsyncLookup* pending_ = nullptr;  // one lookup per socket at a time
  PlatLookup* lookup_ = nullptr;
};

UDPSocket::UDPSocket(uint16_t port) : port_(port) {
  // A private copy, so a later NetSetConfig does not change where this socket sends.
  config_ = NetGetConfig();
  int err = 0, step = 0;
  fd_ = PlatUdpOpen(config_.bind_ip, port, &err, &step);
  if (fd_ < 0) {
    LogReport(StepText(step), SockErrorName(err));
    // Leaves ok_ false, which makes KeepIfOpen delete the object; the constructor has no other way
    // to report failure.
    return;
  }
  // A socket bound to one address has just that as its local address; the interfaces are asked
  // only when it is bound to all of them.
  if (config_.bind_ip) {
    local_[0] = NetAddrUdp(config_.bind_ip, port);
    local_n_ = 1;
  } else {
    uint32_t ips[3];
    int n = 0;
    if (!PlatLocalAddrs(ips, 3, &n) || n == 0) {
      LogReport("socket: no local address (%s)", SockErrorName(errno));
      return;
    }
    for (int i = 0; i < n; i++) local_[i] = NetAddrUdp(ips[i], port);
    local_n_ = n;
  }
  ok_ = true;
}

UDPSocket::~UDPSocket() {
  if (lookup_) PlatLookupFree(lookup_);
  PlatUdpClose(fd_);
}

void UDPSocket::Send(const void* data, int len, const NetAddr* to) {
  ASSERT(Ok());
  ASSERT(data && len > 0 && to);
  uint32_t ip = NetAddrIp(*to);
  uint16_t port = NetAddrPort(*to);
  // A broadcast with a fan-out list goes out as one unicast per listed host, to the port of the
  // given address. The broadcast address itself is then not used.
  if (ip == 0xFFFFFFFFu && config_.fanout_n > 0) {
    for (int i = 0; i < config_.fanout_n; i++) {
      int e = PlatUdpSend(fd_, data, (size_t)len, config_.fanout[i], port);
      // A listed host with nobody listening may answer with a refusal; that is normal for a
      // fan-out and is not logged. A failed send does not stop the rest of the list.
      if (e && e != ECONNREFUSED) LogReport("send() fails! (%s)", SockErrorName(e));
    }
    return;
  }
  int e = PlatUdpSend(fd_, data, (size_t)len, ip, port);
  if (e) LogReport("send() fails! (%s)", SockErrorName(e));
}

bool UDPSocket::Recv(void* buf, int* len, NetAddr* from) {
  ASSERT(Ok());
  ASSERT(buf && len && *len > 0);
  // Receiving is what drives the host-name lookup: its status changes only when Recv or
  // AsyncGetHostName is called, so the owner must keep polling while it waits.
  PollLookup();
  // The loop repeats only after an oversize datagram. *len still holds the buffer's size then,
  // because it is overwritten only once a datagram is accepted.
  for (;;) {
    uint32_t ip = 0;
    uint16_t port = 0;
    int err = 0;
    long n = PlatUdpRecv(fd_, buf, (size_t)*len, &ip, &port, &err);
    if (n < 0) {
      if (err == EAGAIN) return false;
      // A refused earlier send shows up here on Linux; it is no datagram.
      if (err != ECONNREFUSED) LogReport("recvfrom() fails! (%s)", SockErrorName(err));
      return false;
    }
    if (n > *len) continue;  // oversize: dropped, the layers above never see part of it
    *len = (int)n;
    if (from) *from = NetAddrUdp(ip, port);
    return true;
  }
}

// Moves a finished lookup's result into the caller's struct and ends the lookup. While it is still
// running (0) nothing changes.
void UDPSocket::PollLookup() {
  if (!pending_ || !lookup_) return;
  uint32_t ip = 0;
  int err = 0;
  int r = PlatLookupPoll(lookup_, &ip, &err);
  if (r == 0) return;
  if (r == 1) {
    LogReport("Async failed! (%s)", SockErrorName(err));
    pending_->status = 1;
  } else {
    LogReport("Async succeeds! (%d)", 4);
    // The lookup yields only an IP, so the port is this socket's own: peers are expected on the
    // same port number.
    pending_->addr = NetAddrUdp(ip, port_);
    pending_->status = 2;
  }
  PlatLookupFree(lookup_);
  lookup_ = nullptr;
  // Both pointers are cleared, so the next AsyncGetHostName may start and the caller's struct is
  // not touched again.
  pending_ = nullptr;
}

bool UDPSocket::AsyncGetHostName(const char* name, AsyncLookup* lookup) {
  ASSERT(Ok());
  ASSERT(name && lookup);
  // Collects a lookup that has already finished, so that the assertion below trips only on one
  // still running.
  PollLookup();
  ASSERT(pending_ == nullptr);
  lookup->addr = NetAddrUdp(0, port_);
  lookup->handle = 0;
  uint32_t ip;
  // A dotted address needs no lookup: status is 2 on return and nothing is left pending.
  if (PlatParseIPv4(name, &ip)) {
    lookup->addr = NetAddrUdp(ip, port_);
    lookup->status = 2;
    return true;
  }
  int err = 0;
  lookup_ = PlatLookupStart(name, &err);
  if (!lookup_) {
    // A lookup that cannot start still returns true; the caller learns of the failure from status
    // 1, as with one that fails later.
    lookup->status = 1;
    LogReport("AsyncGetHostName fails (%s)", SockErrorName(err));
    return true;
  }
  lookup->status = 0;
  // From here the caller's struct must stay alive until its status leaves 0 or it is passed to
  // CancelAsync.
  pending_ = lookup;
  return true;
}

void UDPSocket::CancelAsync(AsyncLookup* lookup) {
  // Only the lookup in progress may be cancelled. Once PollLookup has delivered a result, pending_
  // is null and the same pointer trips this assertion.
  ASSERT(lookup == pending_);
  pending_ = nullptr;
  PlatLookupFree(lookup_);  // a late completion goes nowhere
  lookup_ = nullptr;
  lookup->handle = -1;
}

bool UDPSocket::GetHostAddr(const char* name, NetAddr* addr) {
  uint32_t ip;
  if (PlatParseIPv4(name, &ip)) {
    *addr = NetAddrUdp(ip, port_);
    return true;
  }
  uint32_t ips[8];
  int n = PlatResolveAll(name, ips, 8);
  if (n == 0) return false;
  // Up to eight addresses are logged, but only the first is returned.
  for (int i = 0; i < n; i++) {
    const uint8_t* p = (const uint8_t*)&ips[i];
    LogReport("%.*s: address %d.%d.%d.%d", 64, name, p[0], p[1], p[2], p[3]);
  }
  *addr = NetAddrUdp(ips[0], port_);
  return true;
}

int UDPSocket::AddrToString(const NetAddr& a, char* text) {
  return snprintf(text, 32, "%d.%d.%d.%d", a.b[0], a.b[1], a.b[2], a.b[3]);
}

bool UDPSocket::IsLocalAddr(const NetAddr& a) {
  // Compares the four IP bytes only, so another program on this host counts as local whatever its
  // port.
  for (int i = 0; i < local_n_; i++)
    if (memcmp(local_[i].b, a.b, 4) == 0) return true;
  return false;
}

namespace {

// The socket when it opened; else none (it is deleted).
Socket* KeepIfOpen(Socket* s) {
  // The factories return either a usable socket, owned by the caller, or null; the Ok() assertions
  // in Send and Recv rely on this.
  if (s->Ok()) return s;
  delete s;
  return nullptr;
}

}  // namespace

Socket* CreateUDPSocket(uint16_t port) { return KeepIfOpen(new UDPSocket(port)); }

// ---- IPX over UDP ----

class IPXSocket : public Socket {
 public:
  explicit IPXSocket(uint16_t socket_number);
  ~IPXSocket() override { PlatUdpClose(fd_); }
  void Send(const void* data, int len, const NetAddr* to) override;
  bool Recv(void* buf, int* len, NetAddr* from) override;
  bool GetHostAddr(const char*, NetAddr*) override { return false; }
  int AddrToString(const NetAddr& a, char* text) override {
    // At most 8 + 2 + 12 + 5 = 27 characters, so it fits the 32-byte text.
    return snprintf(text, 32, "%x::%x:%x:%x:%x:%x:%x", NetNumber(a), a.b[4], a.b[5], a.b[6], a.b[7], a.b[8], a.b[9]);
  }
  // The ten bytes cover network and node, and the node contains the UDP port. Two programs on one
  // host with different ports are therefore different machines here, unlike in
  // UDPSocket::IsLocalAddr.
  bool IsLocalAddr(const NetAddr& a) override { return memcmp(local_.b, a.b, 10) == 0; }
  void GetLocalAddr(NetAddr* a) override { *a = local_; }
  void GetBroadcastAddr(NetAddr* a) override;
  bool IsConnected() override { return true; }
  int PacketOverhead() override { return 40; }
  int BytesPerSecond() override { return 2880; }
  bool Ok() override { return ok_; }
  int WaitHandle() override { return fd_; }

 private:
  static unsigned NetNumber(const NetAddr& a) {
    return (unsigned)a.b[0] << 24 | (unsigned)a.b[1] << 16 | (unsigned)a.b[2] << 8 | a.b[3];
  }
  NetAddr Make(uint32_t ip, uint16_t udp_port) const;
  NetAddr local_{};
  uint16_t socket_;
  uint16_t udp_port_;
  bool ok_ = false;
  int fd_ = -1;
  NetConfig config_;
};

// Builds the emulated address: network number, then a node of IP and UDP port, then this socket's
// number. The port inside the node is high byte first while the socket number is low byte first;
// Send must unpack the node in the same order.
NetAddr IPXSocket::Make(uint32_t ip, uint16_t udp_port) const {
  NetAddr a{};
  uint32_t net = config_.ipx_network;
  a.b[0] = (uint8_t)(net >> 24);
  a.b[1] = (uint8_t)(net >> 16);
  a.b[2] = (uint8_t)(net >> 8);
  a.b[3] = (uint8_t)net;
  memcpy(a.b + 4, &ip, 4);
  a.b[8] = (uint8_t)(udp_port >> 8);
  a.b[9] = (uint8_t)udp_port;
  a.b[10] = (uint8_t)(socket_ & 0xFF);
  a.b[11] = (uint8_t)(socket_ >> 8);
  return a;
}

IPXSocket::IPXSocket(uint16_t socket_number) : socket_(socket_number) {
  config_ = NetGetConfig();
  // Socket number 1000 with the default offset uses UDP port 31000. The sum is cut to 16 bits, so
  // a large socket number wraps around.
  udp_port_ = (uint16_t)(socket_number + config_.ipx_port_offset);
  int err = 0, step = 0;
  fd_ = PlatUdpOpen(config_.bind_ip, udp_port_, &err, &step);
  if (fd_ < 0) {
    char fmt[64];
    // The step text keeps its %s through this copy, so the result is again a format for the error
    // name.
    snprintf(fmt, sizeof fmt, "IPX:%s", StepText(step));
    LogReport(fmt, SockErrorName(err));
    return;
  }
  uint32_t ip = config_.bind_ip;
  // A node needs a concrete IP, so a socket bound to every interface takes the first local address
  // as its identity.
  if (!ip) {
    int n = 0;
    if (!PlatLocalAddrs(&ip, 1, &n) || n == 0) {
      LogReport("IPX:init_local_addrs() : getsockopt(IPX_ADDRESS) fails : %s", SockErrorName(errno));
      return;
    }
  }
  local_ = Make(ip, udp_port_);
  ok_ = true;
}

void IPXSocket::GetBroadcastAddr(NetAddr* a) {
  *a = NetAddr{};
  // The broadcast node is six FF bytes; the network number stays 0, and Send does not look at it.
  memset(a->b + 4, 0xFF, 6);
  a->b[10] = (uint8_t)(socket_ & 0xFF);
  a->b[11] = (uint8_t)(socket_ >> 8);
}

void IPXSocket::Send(const void* data, int len, const NetAddr* to) {
  ASSERT(Ok());
  ASSERT(data && len > 0 && to);
  static const uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Only the node decides whether this is a broadcast. It goes to this socket's own UDP port, so
  // peers must use the same socket number and offset.
  if (memcmp(to->b + 4, kAll, 6) == 0) {
    if (config_.fanout_n == 0) {
      int e = PlatUdpSend(fd_, data, (size_t)len, 0xFFFFFFFFu, udp_port_);
      if (e) LogReport("IPX::send() fails! (%s)", SockErrorName(e));
    }
    // With an empty list this loop does nothing, as the real broadcast was sent above. Errors of
    // single hosts are not logged here.
    for (int i = 0; i < config_.fanout_n; i++) PlatUdpSend(fd_, data, (size_t)len, config_.fanout[i], udp_port_);
    return;
  }
  uint32_t ip;
  // The destination comes entirely from the node bytes: IP in 4-7, UDP port in 8-9. Network and
  // socket number play no part.
  memcpy(&ip, to->b + 4, 4);
  uint16_t port = (uint16_t)(to->b[8] << 8 | to->b[9]);
  int e = PlatUdpSend(fd_, data, (size_t)len, ip, port);
  if (e) LogReport("IPX::send() fails! (%s)", SockErrorName(e));
}

bool IPXSocket::Recv(void* buf, int* len, NetAddr* from) {
  ASSERT(Ok());
  ASSERT(buf && len && *len > 0);
  for (;;) {
    uint32_t ip = 0;
    uint16_t port = 0;
    int err = 0;
    long n = PlatUdpRecv(fd_, buf, (size_t)*len, &ip, &port, &err);
    if (n < 0) {
      if (err != EAGAIN && err != ECONNREFUSED) LogReport("IPX:recvfrom() fails! (%s)", SockErrorName(err));
      return false;
    }
    // An oversize datagram is dropped and the next one read, with *len still the buffer's size.
    if (n > *len) continue;
    *len = (int)n;
    // The sender's address is rebuilt from its IP and port with our own network and socket number,
    // since the datagram carries no IPX header.
    if (from) *from = Make(ip, port);
    return true;
  }
}

Socket* CreateIPXSocket(uint16_t socket_number) { return KeepIfOpen(new IPXSocket(socket_number)); }
