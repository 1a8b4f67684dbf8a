#include "multi/dataport.h"

#include <cstring>

#include "multi/delayq.h"
#include "platform/net.h"
#include "useful/log.h"
#include "useful/timer.h"

namespace {
constexpr int RTT_SAMPLES_MAX = 1024;
constexpr uint32_t HOST_IDLE_FREE_MS = 60000;  // a silent entry without packets goes

void PutToken(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t GetToken(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
bool IsFirst(uint8_t b0) { return (b0 >> 4) == DPT_RELIABLE_FIRST || (b0 >> 4) == DPT_RELIABLE_FIRST_RESENT; }

// A token no one can guess from outside: never 0 (0 means "not known").
uint32_t NewToken() {
  uint32_t t = 0;
  while (t == 0) t = PlatRandom32();
  return t;
}
}  // namespace

bool RateLogAllow(RateLog* r) {
  uint32_t now = TimerGetMs();
  if (r->any && now - r->last_ms < 1000) {
    r->suppressed++;
    return false;
  }
  if (r->suppressed) LogReport("(%d more like the next were not logged)", r->suppressed);
  r->any = true;
  r->last_ms = now;
  r->suppressed = 0;
  return true;
}

// ---- DataPort ----

DataPort::DataPort(Socket* socket) : socket_(socket) { ASSERT(socket); }

DataPort::~DataPort() {
  delete delayed_;
  delete socket_;
}

void DataPort::Poll() {
  ASSERT(Ok());
  if (delayed_) delayed_->Poll();
}

void DataPort::RawSend(const void* data, int len, const NetAddr* to) {
  if (delayed_ && delayed_->Send(data, len, to)) return;
  socket_->Send(data, len, to);
}

bool DataPort::HandlePacket(uint8_t* data, int* len, const NetAddr& from) {
  if ((data[0] >> 4) == DPT_UNRELIABLE && *len >= 2) return false;
  if (RateLogAllow(&bad_log_))
    LogReport("Rec'd Unrecognized data on unreliable port (type == 0x%x, %d bytes)", data[0], *len);
  return true;
}

bool DataPort::RecvRaw(void* buf, int* len, NetAddr* from) { return socket_->Recv(buf, len, from); }

void DataPort::Send(void* data, int len, const NetAddr* to) {
  ASSERT(Ok());
  ASSERT(data);
  ASSERT(len);
  ASSERT(to);
  ASSERT(len < MAX_PACKET_LEN);
  uint8_t* b = (uint8_t*)data;
  b[0] = (uint8_t)(0x70 | (b[0] & 0x0F));
  RawSend(data, len, to);
}

bool DataPort::Recv(void* buf, int* len, NetAddr* from) {
  int max = *len;
  NetAddr a;
  for (;;) {
    *len = max;
    if (!RecvRaw(buf, len, &a)) return false;
    if (*len <= 0) {  // an empty datagram says nothing
      if (RateLogAllow(&bad_log_)) LogReport("Rec'd empty datagram");
      continue;
    }
    if (!HandlePacket((uint8_t*)buf, len, a)) {
      if (from) *from = a;
      return true;
    }
  }
}

// ---- ReliableDataPort ----

struct ReliableDataPort::Packet {
  uint8_t data[MAX_PACKET_LEN];
  int len;
  Packet* next;
  SendCompletion done;
  bool has_done;
  NetAddr from;  // held received datagrams
  uint32_t last_tx;
  uint32_t first_tx;
  int tx;
};

struct ReliableDataPort::Host {
  NetAddr addr;
  Host* next;
  int rtt_count;
  int rtt_sum;
  PacketList unacked, waiting, held;
  uint8_t last_sent;
  bool first_send;
  uint8_t last_delivered;
  bool expect_first;
  uint32_t mine;      // our token for this peer
  uint32_t theirs;    // the peer's token, 0 until its FIRST came
  uint8_t first_seq;  // sequence of the FIRST datagram accepted from the peer
  bool dead;
  uint32_t last_heard;  // last datagram to or from the peer
  uint32_t made;        // creation order
};

namespace {
using PL = ReliableDataPort::PacketList;
void Append(PL* l, ReliableDataPort::Packet* p) {
  p->next = nullptr;
  if (l->tail)
    l->tail->next = p;
  else
    l->head = p;
  l->tail = p;
  l->count++;
}
ReliableDataPort::Packet* PopHead(PL* l) {
  ReliableDataPort::Packet* p = l->head;
  if (!p) return nullptr;
  l->head = p->next;
  if (!l->head) l->tail = nullptr;
  l->count--;
  return p;
}
void Unlink(PL* l, ReliableDataPort::Packet* prev, ReliableDataPort::Packet* p) {
  if (prev)
    prev->next = p->next;
  else
    l->head = p->next;
  if (l->tail == p) l->tail = prev;
  l->count--;
}
}  // namespace

ReliableDataPort::ReliableDataPort(Socket* socket, int n, int hosts) : DataPort(socket) {
  if (n < 1) n = 1;
  if (hosts <= 0) hosts = 2 * n;
  pkt_pool_ = new Pool("ReliableDataPort::pkt_pool", 6 * n, (int)sizeof(Packet));
  pkt_pool_->SetPanic(false);
  node_pool_ = new Pool("ReliableDataPort::node_pool", hosts, (int)sizeof(Host));
  node_pool_->SetPanic(false);
  // One peer may not take the whole pool: a quarter of it, at least 8.
  per_host_cap_ = 6 * n / 4 < 8 ? 8 : 6 * n / 4;
}

ReliableDataPort::~ReliableDataPort() {
  dying_ = true;  // the owner is going too: no completions now
  while (hosts_) FreeHost(hosts_, true);
  FreeList(&recv_list_, false);
  delete pkt_pool_;
  delete node_pool_;
}

void ReliableDataPort::SetHostFailureCallback(HostFailureFn cb, void* ctx) {
  ASSERT(cb);
  failure_cb_ = cb;
  failure_ctx_ = ctx;
}

void ReliableDataPort::SetAdmitCallback(AdmitFn fn, void* ctx) {
  admit_ = fn;
  admit_ctx_ = ctx;
}

void ReliableDataPort::SetKeepCallback(KeepFn fn, void* ctx) {
  keep_ = fn;
  keep_ctx_ = ctx;
}

int ReliableDataPort::HostCountOf(uint32_t ip) const {
  int n = 0;
  for (Host* h = hosts_; h; h = h->next) n += !h->dead && NetAddrIp(h->addr) == ip;
  return n;
}

void ReliableDataPort::FreeList(PacketList* l, bool complete) {
  while (Packet* p = PopHead(l)) {
    if (complete && p->has_done && p->done.cb) p->done.cb(SEND_FAILED, p->done.ctx);
    pkt_pool_->Free(p);
  }
}

void ReliableDataPort::FreeHost(Host* h, bool unlink) {
  if (unlink) {
    for (Host** pp = &hosts_; *pp; pp = &(*pp)->next) {
      if (*pp == h) {
        *pp = h->next;
        break;
      }
    }
  }
  // Outgoing packets never vanish without their completions.
  FreeList(&h->unacked, !dying_);
  FreeList(&h->waiting, !dying_);
  FreeList(&h->held, false);
  node_pool_->Free(h);
}

ReliableDataPort::Host* ReliableDataPort::Find(const NetAddr& a) {
  for (Host* h = hosts_; h; h = h->next)
    if (!h->dead && h->addr == a) return h;
  return nullptr;
}

bool ReliableDataPort::Kept(const Host* h) { return !h->dead && keep_ && keep_(h->addr, keep_ctx_); }

// An entry that goes for a newer one: to its session it is a failed host.
void ReliableDataPort::Evict(Host* h) {
  if (!h->dead) {
    h->dead = true;
    if (failure_cb_) failure_cb_(h->addr, failure_ctx_);
  }
  FreeHost(h, true);
}

// Room for an entry of a: a stranger's address holds at most two entries
// that are not kept (its oldest goes), and a full table gives up its oldest
// entry that is not kept. False when every entry is kept.
bool ReliableDataPort::MakeRoom(const NetAddr& a) {
  uint32_t ip = NetAddrIp(a);
  Host* oldest = nullptr;
  int n = 0;
  for (Host* e = hosts_; e; e = e->next) {
    if (e->dead || NetAddrIp(e->addr) != ip || Kept(e)) continue;
    n++;
    if (!oldest || (int32_t)(e->made - oldest->made) < 0) oldest = e;
  }
  if (n >= STRANGER_HOSTS_PER_IP) Evict(oldest);
  if (node_pool_->Used() < node_pool_->BlockCount()) return true;
  oldest = nullptr;
  for (Host* e = hosts_; e; e = e->next) {
    if (e->dead) {  // gone already: only its block is still held
      oldest = e;
      break;
    }
    if (!Kept(e) && (!oldest || (int32_t)(e->made - oldest->made) < 0)) oldest = e;
  }
  if (!oldest) return false;
  Evict(oldest);
  return true;
}

ReliableDataPort::Host* ReliableDataPort::Create(const NetAddr& a, bool for_send) {
  Host* h = MakeRoom(a) ? (Host*)node_pool_->Alloc() : nullptr;
  if (!h) {
    if (RateLogAllow(&full_log_)) {
      char text[32];
      socket_->AddrToString(a, text);
      LogReport("ReliableDataPort: host table full (%d), dropping %s \"%s\"", node_pool_->BlockCount(),
                for_send ? "send to" : "datagram from", text);
    }
    return nullptr;
  }
  memset((void*)h, 0, sizeof *h);
  h->addr = a;
  h->rtt_count = 1;
  h->rtt_sum = 1000;
  h->first_send = true;
  h->expect_first = true;
  h->mine = NewToken();
  h->last_heard = TimerGetMs();
  h->made = ++made_;
  h->next = hosts_;
  hosts_ = h;
  return h;
}

ReliableDataPort::Stub* ReliableDataPort::FindStub(const NetAddr& a) {
  for (Stub& s : stubs_)
    if (s.at && s.addr == a) return &s;
  return nullptr;
}

// A discovery datagram of a peer without an entry: acked in the token of
// the FIRST that began its stream, delivered once. Returns HandlePacket's
// answer (true: consumed here).
bool ReliableDataPort::TakeStateless(uint8_t* data, int len, const NetAddr& from, uint32_t token, bool first) {
  (void)len;
  uint8_t s = data[1];
  uint32_t now = TimerGetMs();
  Stub* st = FindStub(from);
  bool deliver;
  if (first) {
    if (st && st->theirs == token && (data[0] >> 4) == DPT_RELIABLE_FIRST_RESENT && s == st->last) {
      deliver = false;  // a resent FIRST taken already
    } else {
      if (!st) {
        st = &stubs_[0];
        for (Stub& c : stubs_) {
          if (!c.at) {
            st = &c;
            break;
          }
          if ((int32_t)(c.at - st->at) < 0) st = &c;
        }
      }
      st->addr = from;
      st->theirs = token;
      st->last = s;
      deliver = true;
    }
  } else if (s == (uint8_t)(st->last + 1)) {
    st->last = s;
    deliver = true;
  } else if ((uint8_t)(s - st->last + 16) <= 16) {
    deliver = false;  // a duplicate: acked again
  } else {
    return true;  // a gap cannot be held here: the peer resends
  }
  st->at = now ? now : 1;
  uint8_t ack[2 + NET_TOKEN_LEN] = {(uint8_t)((data[0] & 0x10) ? 0x10 : 0x00), s};
  PutToken(ack + 2, st->theirs);
  RawSend(ack, (int)sizeof ack, &from);
  return !deliver;
}

void ReliableDataPort::SendReliable(void* data, int len, const NetAddr* to, const SendCompletion* completion) {
  ASSERT(Ok());
  ASSERT(data);
  ASSERT(len);
  ASSERT(to);
  ASSERT(len < MAX_PACKET_LEN);
  ASSERT(!tokens_ || len <= NET_PAYLOAD_MAX);
  Host* h = Find(*to);
  if (!h) h = Create(*to, true);
  Packet* p = nullptr;
  if (h && h->unacked.count + h->waiting.count < per_host_cap_) p = (Packet*)pkt_pool_->Alloc();
  if (!p) {
    if (RateLogAllow(&alloc_log_)) LogReport("SendReliable: Can't alloc packet");
    // The sender learns of it, as of any other failed delivery.
    if (completion && completion->cb) {
      SendCompletion c = *completion;
      c.cb(SEND_FAILED, c.ctx);
    }
    return;
  }
  memcpy(p->data, data, (size_t)len);
  p->len = len;
  p->has_done = completion != nullptr;
  if (completion) p->done = *completion;
  p->tx = 0;
  if (h->waiting.count || (h->unacked.count && (uint8_t)(h->last_sent - h->unacked.head->data[1]) >= 2)) {
    Append(&h->waiting, p);
  } else {
    Transmit(h, p);
    p->first_tx = p->last_tx;
  }
}

void ReliableDataPort::Transmit(Host* h, Packet* p) {
  h->last_sent = (uint8_t)(h->last_sent + 1);
  p->data[1] = h->last_sent;
  p->data[0] = (uint8_t)((p->data[0] & 0x0F) | (h->first_send ? 0x40 : 0x20));
  Wire(h, p->data, p->len);
  p->last_tx = TimerGetMs();
  p->tx = 1;
  Append(&h->unacked, p);
  h->first_send = false;
  h->last_heard = p->last_tx;
}

void ReliableDataPort::Retransmit(Host* h, Packet* p) {
  p->data[0] |= 0x10;
  Wire(h, p->data, p->len);
  p->last_tx = TimerGetMs();
  p->tx++;
}

// A datagram of a host entry, with its token when tokens are on. The buffer
// has room for the token after len.
void ReliableDataPort::Wire(Host* h, uint8_t* data, int len) {
  if (tokens_) {
    PutToken(data + len, IsFirst(data[0]) ? h->mine : h->theirs);
    len += NET_TOKEN_LEN;
  }
  RawSend(data, len, &h->addr);
}

void ReliableDataPort::SendAck(Host* h, const uint8_t* data, uint8_t seq, const NetAddr& to) {
  uint8_t ack[2 + NET_TOKEN_LEN] = {(uint8_t)((data[0] & 0x10) ? 0x10 : 0x00), seq};
  int len = 2;
  if (tokens_) {
    PutToken(ack + 2, h->theirs);
    len += NET_TOKEN_LEN;
  }
  RawSend(ack, len, &to);
}

void ReliableDataPort::EnableTokens(RestartFn restart, void* ctx) {
  tokens_ = true;
  restart_ = restart;
  restart_ctx_ = ctx;
}

void ReliableDataPort::SendUnreliable(void* data, int len, const NetAddr* to, bool token) {
  if (!tokens_ || !token) {
    Send(data, len, to);
    return;
  }
  ASSERT(len <= NET_PAYLOAD_MAX);
  uint8_t b[MAX_PACKET_LEN];
  memcpy(b, data, (size_t)len);
  Host* h = Find(*to);
  PutToken(b + len, h ? h->theirs : 0);
  Send(b, len + NET_TOKEN_LEN, to);
}

void ReliableDataPort::Forged(const char* what, const NetAddr& from) {
  if (!RateLogAllow(&forged_log_)) return;
  char text[32];
  socket_->AddrToString(from, text);
  text[31] = 0;
  LogReport("ReliableDataPort: %s from \"%s\" with a wrong token dropped", what, text);
}

// May a FIRST with this token (re)start the stream of a known entry?
bool ReliableDataPort::CheckFirst(Host* h, uint32_t token, const NetAddr& from) {
  if (h->expect_first || h->theirs == 0 || token == h->theirs) return true;
  // Another token: a new program on the peer's address, or a forger. Only
  // while nothing is bound to the address may it start anew.
  if (restart_ && restart_(from, restart_ctx_)) {
    RestartStream(from);
    return true;
  }
  Forged("stream restart", from);
  return false;
}

void ReliableDataPort::TakeAck(Host* h, int type, uint8_t seq) {
  Packet* prev = nullptr;
  for (Packet* p = h->unacked.head; p; prev = p, p = p->next) {
    if (p->data[1] != seq) continue;
    int status = SEND_ACKED_RESENT;
    if (type == DPT_ACK) {
      status = SEND_ACKED;
      if (h->rtt_count < RTT_SAMPLES_MAX) {
        int sample = (int)(TimerGetMs() - p->first_tx);
        if (h->rtt_count == 1)
          h->rtt_sum = 2 * sample;
        else
          h->rtt_sum += sample;
        h->rtt_count++;
      }
    }
    Unlink(&h->unacked, prev, p);
    SendCompletion c = p->done;
    bool has = p->has_done;
    pkt_pool_->Free(p);
    if (has && c.cb) c.cb(status, c.ctx);
    return;
  }
}

void ReliableDataPort::Resync(Host* h, uint8_t seq) {
  // A new stream from the peer. Our own packets to it stay queued: the
  // peer's fresh entry takes whatever comes first.
  h->last_delivered = seq;
  h->first_seq = seq;
  h->expect_first = false;
  FreeList(&h->held, false);
}

void ReliableDataPort::BeginStream(const NetAddr& a) {
  Host* h = Find(a);
  if (!h || !tokens_ || h->theirs != 0 || h->unacked.count || h->waiting.count) return;
  h->first_send = true;
}

void ReliableDataPort::RestartStream(const NetAddr& a) {
  Host* h = Find(a);
  if (!h || h->first_send) return;
  // The peer's fresh entry takes only a FIRST: our stream begins again at
  // the oldest datagram it has not acknowledged, or at the next one.
  if (Packet* p = h->unacked.head)
    p->data[0] = (uint8_t)((p->data[0] & 0x0F) | (DPT_RELIABLE_FIRST << 4));
  else
    h->first_send = true;
}

bool ReliableDataPort::TakeReliable(Host* h, uint8_t* data, int len, const NetAddr& from) {
  int type = data[0] >> 4;
  uint8_t s = data[1];
  bool first = type == DPT_RELIABLE_FIRST || type == DPT_RELIABLE_FIRST_RESENT;
  bool deliver = false;
  if (h->expect_first) {
    // A new entry syncs on the peer's FIRST only: taking a later datagram as
    // the start would skip a FIRST that is merely late and stall the stream.
    if (!first) return true;
    Resync(h, s);
    deliver = true;
  } else if (first && type == DPT_RELIABLE_FIRST_RESENT && s == h->first_seq &&
             (uint8_t)(h->last_delivered - s) <= 16) {
    // A resent FIRST that we accepted already: a duplicate, not a restart.
  } else if (first) {
    Resync(h, s);
    deliver = true;
  } else if (s == (uint8_t)(h->last_delivered + 1)) {
    h->last_delivered = s;
    if (h->held.head && h->held.head->data[1] == s) pkt_pool_->Free(PopHead(&h->held));
    deliver = true;
  } else {
    bool dup = (uint8_t)(s - h->last_delivered + 16) <= 16;
    for (Packet* p = h->held.head; p && !dup; p = p->next)
      if (p->data[1] == s) dup = true;
    if (!dup) {
      int dist = (uint8_t)(s - h->last_delivered);
      if (dist > 5) return true;  // too far ahead: dropped, not acked
      Packet* c = (Packet*)pkt_pool_->Alloc();
      if (!c) {
        if (RateLogAllow(&alloc_log_)) LogReport("RDP::HoldPacket fails: Can't enlist.");
        return true;
      }
      memcpy(c->data, data, (size_t)len);
      c->len = len;
      c->from = from;
      c->has_done = false;
      Packet* prev = nullptr;
      Packet* at = h->held.head;
      while (at && (uint8_t)(at->data[1] - h->last_delivered) < dist) {
        prev = at;
        at = at->next;
      }
      c->next = at;
      if (prev)
        prev->next = c;
      else
        h->held.head = c;
      if (!at) h->held.tail = c;
      h->held.count++;
    }
  }
  SendAck(h, data, s, from);
  return !deliver;
}

bool ReliableDataPort::HandlePacket(uint8_t* data, int* lenp, const NetAddr& from) {
  int type = data[0] >> 4;
  int len = *lenp;
  last_verified_ = true;
  uint32_t token = 0;
  if (tokens_ && type != DPT_HELD) {
    if (len < 2 + NET_TOKEN_LEN) {
      if (RateLogAllow(&bad_log_)) LogReport("Rec'd bad datagram (type 0x%x, %d bytes)", data[0], len);
      return true;
    }
    token = GetToken(data + len - NET_TOKEN_LEN);
    if (type == DPT_UNRELIABLE) {
      // Discovery goes without a token; user data must carry the right one.
      Host* h = Find(from);
      last_verified_ = h && token == h->mine;
      if (last_verified_) {
        *lenp = len - NET_TOKEN_LEN;
        h->last_heard = TimerGetMs();  // a race of car data only keeps its entry
      }
      return false;
    }
    len -= NET_TOKEN_LEN;
    *lenp = len;
  }
  switch (type) {
    case DPT_ACK:
    case DPT_ACK_RESENT: {
      if (len != 2) break;
      Host* h = Find(from);  // an ack never makes an entry
      if (h && tokens_ && token != h->mine) {
        Forged("ack", from);
        return true;
      }
      if (h) {
        h->last_heard = TimerGetMs();
        TakeAck(h, type, data[1]);
      }
      return true;
    }
    case DPT_RELIABLE:
    case DPT_RELIABLE_RESENT:
    case DPT_RELIABLE_FIRST:
    case DPT_RELIABLE_FIRST_RESENT: {
      if (len < 3) break;
      bool first = IsFirst(data[0]);
      Host* h = Find(from);
      if (h && tokens_) {
        if (first ? !CheckFirst(h, token, from) : token != h->mine) {
          if (!first) Forged("datagram", from);
          return true;
        }
      }
      if (!h) {
        // No stream of ours to continue, unless a discovery began one: its
        // peer never learnt a token of ours.
        Stub* st = tokens_ ? FindStub(from) : nullptr;
        if (tokens_ && !first && (!st || token != 0)) return true;
        AdmitKind kind = admit_ ? admit_(data, len, from, admit_ctx_) : ADMIT_ENTRY;
        if (kind == ADMIT_NO) return true;
        if (kind == ADMIT_STATELESS && tokens_) return TakeStateless(data, len, from, token, first);
        // Strangers may not crowd out the peers we serve.
        if (hosts_ && pkt_pool_->Used() * 2 > pkt_pool_->BlockCount()) {
          if (RateLogAllow(&full_log_)) LogReport("ReliableDataPort: busy, datagram from a new peer dropped");
          return true;
        }
        h = Create(from, false);
        if (!h) return true;
        if (st && !first) {
          // The stream its discovery began goes on in the entry.
          h->theirs = st->theirs;
          h->expect_first = false;
          h->last_delivered = st->last;
          h->first_seq = st->last;
        }
        if (st) st->at = 0;
      }
      h->last_heard = TimerGetMs();
      if (tokens_ && first) h->theirs = token;
      return TakeReliable(h, data, len, from);
    }
    case DPT_HELD:
      if (last_from_list_) return false;
      break;  // only we make these: one from the network is dropped
    default:
      return DataPort::HandlePacket(data, lenp, from);
  }
  if (RateLogAllow(&bad_log_)) LogReport("Rec'd bad datagram (type 0x%x, %d bytes)", data[0], len);
  return true;
}

bool ReliableDataPort::RecvRaw(void* buf, int* len, NetAddr* from) {
  if (Packet* p = recv_list_.head) {
    ASSERT(*len >= p->len);
    PopHead(&recv_list_);
    memcpy(buf, p->data, (size_t)p->len);
    *len = p->len;
    if (from) *from = p->from;
    pkt_pool_->Free(p);
    last_from_list_ = true;
    return true;
  }
  last_from_list_ = false;
  return socket_->Recv(buf, len, from);
}

void ReliableDataPort::PollHost(Host* h) {
  uint32_t now = TimerGetMs();
  while (h->held.head && h->held.head->data[1] == (uint8_t)(h->last_delivered + 1)) {
    Packet* p = PopHead(&h->held);
    p->data[0] = (uint8_t)((p->data[0] & 0x0F) | 0x60);
    Append(&recv_list_, p);
    h->last_delivered++;
  }
  int interval = h->rtt_sum / h->rtt_count * 3 / 2;
  if (interval < 250) interval = 250;
  Packet* prev = nullptr;
  for (Packet* p = h->unacked.head; p;) {
    Packet* next = p->next;
    if ((int)(now - p->last_tx) > interval) {
      if (p->tx > 5) {
        Unlink(&h->unacked, prev, p);
        SendCompletion c = p->done;
        bool has = p->has_done;
        pkt_pool_->Free(p);
        h->dead = true;
        if (has && c.cb) c.cb(SEND_FAILED, c.ctx);
        if (failure_cb_) failure_cb_(h->addr, failure_ctx_);
        return;
      }
      Retransmit(h, p);
    }
    prev = p;
    p = next;
  }
  if (h->waiting.head && (!h->unacked.head || (uint8_t)(h->last_sent - h->unacked.head->data[1]) < 2)) {
    Packet* p = PopHead(&h->waiting);
    Transmit(h, p);
    p->first_tx = p->last_tx;
  }
}

void ReliableDataPort::Poll() {
  DataPort::Poll();
  for (Host* h = hosts_; h; h = h->next)
    if (!h->dead) PollHost(h);
  uint32_t now = TimerGetMs();
  for (Host** pp = &hosts_; *pp;) {
    Host* h = *pp;
    bool idle = !h->unacked.count && !h->waiting.count && !h->held.count && now - h->last_heard > HOST_IDLE_FREE_MS;
    if (h->dead || idle) {
      *pp = h->next;
      FreeHost(h, false);
    } else {
      pp = &h->next;
    }
  }
}

int ReliableDataPort::MeanRTT(const NetAddr& addr) {
  Host* h = Find(addr);
  return h ? h->rtt_sum / h->rtt_count : 1000;
}

bool ReliableDataPort::HasPendingData() {
  for (Host* h = hosts_; h; h = h->next)
    if (h->unacked.count || h->waiting.count) return true;
  return false;
}
