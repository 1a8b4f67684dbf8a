/*
 * Carries datagrams between sockets that live in one process. A send goes to the hub's Route,
 * which picks the receivers by port and address and draws loss, delay and duplication for each.
 * Enqueue then puts a copy in the receiver's queue at the time it falls due, and Recv hands it out
 * once TimerGetMs has reached that time. All sockets draw from the hub's one generator, so the
 * order of sends decides which datagrams suffer.
 */
#include "multi/memnet.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "useful/log.h"
#include "useful/timer.h"

class MemSocket : public Socket {
 public:
  MemSocket(MemNet* net, uint32_t ip, uint16_t port) : net_(net), addr_(NetAddrUdp(ip, port)) {}
  ~MemSocket() override { net_->Unregister(this); }
  void Send(const void* data, int len, const NetAddr* to) override {
    ASSERT(data && len > 0 && to);
    net_->Route(addr_, *to, data, len);
  }
  bool Recv(void* buf, int* len, NetAddr* from) override;
  // The lookup ends within the call, and true comes back even for a name that is not a dotted
  // address, so the outcome must be read from status.
  bool AsyncGetHostName(const char* name, AsyncLookup* lookup) override {
    uint32_t ip;
    lookup->addr = NetAddrUdp(0, NetAddrPort(addr_));
    if (!NetParseIPv4(name, &ip)) {
      lookup->status = 1;
      return true;
    }
    lookup->addr = NetAddrUdp(ip, NetAddrPort(addr_));
    lookup->status = 2;
    return true;
  }
  bool GetHostAddr(const char* name, NetAddr* a) override {
    uint32_t ip;
    if (!NetParseIPv4(name, &ip)) return false;
    *a = NetAddrUdp(ip, NetAddrPort(addr_));
    return true;
  }
  int AddrToString(const NetAddr& a, char* text) override {
    return snprintf(text, 32, "%d.%d.%d.%d", a.b[0], a.b[1], a.b[2], a.b[3]);
  }
  bool IsLocalAddr(const NetAddr& a) override { return memcmp(a.b, addr_.b, 4) == 0; }
  void GetLocalAddr(NetAddr* a) override { *a = addr_; }
  void GetBroadcastAddr(NetAddr* a) override { *a = NetAddrUdp(0xFFFFFFFFu, NetAddrPort(addr_)); }
  bool IsConnected() override { return true; }
  int PacketOverhead() override { return 38; }
  int BytesPerSecond() override { return 2880; }
  bool Ok() override { return true; }

  MemNet* net_;
  NetAddr addr_;
  std::deque<MemNet::Datagram> queue_;  // by due time, then order
  uint32_t busy_until_ = 0;             // the byte-rate limit's line
};

bool MemSocket::Recv(void* buf, int* len, NetAddr* from) {
  ASSERT(buf && len && *len > 0);
  uint32_t now = TimerGetMs();
  // The signed difference survives the wrap of the millisecond clock: now 5 and due 0xFFFFFFFB
  // differ by 10, so the datagram is due.
  while (!queue_.empty() && (int32_t)(now - queue_.front().due) >= 0) {
    MemNet::Datagram d = queue_.front();
    queue_.pop_front();
    if (d.len > *len) continue;  // as an oversize datagram on a real socket
    memcpy(buf, d.data, (size_t)d.len);
    *len = d.len;
    if (from) *from = d.from;
    net_->delivered_++;
    return true;
  }
  return false;
}

MemNet::MemNet(const MemNetParams& p) : p_(p), rng_(p.seed * 2654435761ull + 1) {}
// A socket that outlived the hub would call Unregister through a dead pointer.
MemNet::~MemNet() { ASSERT(sockets_.empty()); }

// Restarts the random sequence, while datagrams already queued keep their due times. The + 1 keeps
// the state nonzero for seed 0; a xorshift generator started at zero would stay there.
void MemNet::SetParams(const MemNetParams& p) {
  p_ = p;
  rng_ = p.seed * 2654435761ull + 1;
}

uint32_t MemNet::Ip(int a, int b, int c, int d) {
  uint8_t q[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
  uint32_t ip;
  memcpy(&ip, q, 4);
  return ip;
}

Socket* MemNet::CreateSocket(uint32_t ip, uint16_t port) {
  MemSocket* s = new MemSocket(this, ip, port);
  sockets_.push_back(s);
  return s;
}

void MemNet::Unregister(MemSocket* s) {
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), s), sockets_.end());
}

// The top 24 bits over 2^24 fit a float exactly and stay below 1, so a chance of 1 always hits and
// a chance of 0 never does.
float MemNet::Uniform() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return (float)((rng_ >> 40) & 0xFFFFFF) / 16777216.0f;
}

void MemNet::Inject(const NetAddr& from, const NetAddr& to, const void* data, int len) { Route(from, to, data, len); }

void MemNet::Route(const NetAddr& from, const NetAddr& to, const void* data, int len) {
  if (len <= 0 || len > MAX_PACKET_LEN) return;  // the hub carries only what a datagram of ours can be
  bool bcast = NetAddrIp(to) == 0xFFFFFFFFu;
  for (MemSocket* s : sockets_) {
    if (NetAddrPort(s->addr_) != NetAddrPort(to)) continue;
    if (!bcast && memcmp(s->addr_.b, to.b, 4) != 0) continue;
    // Counted per receiver, so a broadcast to three sockets adds three.
    sent_++;
    if (Uniform() < p_.loss) {
      lost_++;
      continue;
    }
    uint32_t extra = Uniform() < p_.reorder ? (uint32_t)p_.reorder_ms : 0;
    Enqueue(s, from, data, len, extra);
    if (Uniform() < p_.duplicate) Enqueue(s, from, data, len, extra + 1);
  }
}

void MemNet::Enqueue(MemSocket* s, const NetAddr& from, const void* data, int len, uint32_t extra) {
  Datagram d;
  uint32_t now = TimerGetMs();
  uint32_t due = now + (uint32_t)p_.latency_ms;
  if (p_.bytes_per_sec > 0) {
    // An idle line earns no credit: its time is brought up to now before the new datagram is
    // charged. At 2880 bytes a second, 250 bytes plus 38 of overhead take 100 ms.
    if ((int32_t)(s->busy_until_ - now) < 0) s->busy_until_ = now;
    s->busy_until_ += (uint32_t)((len + 38) * 1000 / p_.bytes_per_sec);
    due = std::max(due, s->busy_until_);
  }
  d.due = due + extra;
  d.order = order_++;
  d.from = from;
  d.len = len;
  memcpy(d.data, data, (size_t)len);
  auto at = std::upper_bound(s->queue_.begin(), s->queue_.end(), d, [](const Datagram& a, const Datagram& b) {
    return (int32_t)(a.due - b.due) < 0 || (a.due == b.due && a.order < b.order);
  });
  s->queue_.insert(at, d);
}
