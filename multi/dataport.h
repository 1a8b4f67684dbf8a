// Data ports: the first bytes of every datagram. DataPort sends and receives
// unreliable datagrams; ReliableDataPort adds reliable, in-order delivery to
// any number of peers over the same socket (acks, a window of 3,
// retransmission timed from the round-trip time, hold-back of early
// datagrams, duplicate suppression).
#pragma once

#include <cstdint>

#include "multi/socket.h"
#include "useful/pool.h"

// Byte 0: port type in the high nibble, user type in the low one.
enum {
  DPT_ACK = 0,
  DPT_ACK_RESENT = 1,
  DPT_RELIABLE = 2,
  DPT_RELIABLE_RESENT = 3,
  DPT_RELIABLE_FIRST = 4,
  DPT_RELIABLE_FIRST_RESENT = 5,
  DPT_HELD = 6,
  DPT_UNRELIABLE = 7,
};
enum { UT_SESSION = 0, UT_RACE_CONTROL = 1, UT_RACE_DATA = 2 };

// Status given to a completion: 5 acked at once, 1 acked after a resend,
// 2 failed. Bit 0 means delivered.
enum { SEND_ACKED = 5, SEND_ACKED_RESENT = 1, SEND_FAILED = 2 };
struct SendCompletion {
  void (*cb)(int status, uintptr_t* ctx);
  uintptr_t ctx[2];
};

class DelayedSender;

// With tokens on (the session manager's port), every datagram ends in a
// 4-byte connection token: a FIRST carries the sender's own token, every
// other datagram the token its receiver drew for the sender, and one that
// does not is dropped. Callers' datagrams stay this short.
constexpr int NET_TOKEN_LEN = 4;
constexpr int NET_PAYLOAD_MAX = MAX_PACKET_LEN - 1 - NET_TOKEN_LEN;

// At most one message a second for a kind of trouble that outside senders
// can cause at will; the rest are counted and named in the next one.
struct RateLog {
  uint32_t last_ms = 0;
  int suppressed = 0;
  bool any = false;
};
bool RateLogAllow(RateLog* r);  // true: log now (a count of the skipped ones is logged first)

class DataPort : public MemObject {
 public:
  explicit DataPort(Socket* socket);  // owns the socket
  virtual ~DataPort();
  DataPort(const DataPort&) = delete;
  DataPort& operator=(const DataPort&) = delete;

  virtual bool Ok() { return socket_ != nullptr; }
  virtual void Poll();
  // True when the datagram was consumed here; len may shrink (a token).
  virtual bool HandlePacket(uint8_t* data, int* len, const NetAddr& from);
  virtual bool RecvRaw(void* buf, int* len, NetAddr* from);

  // Unreliable send: byte 0's high nibble becomes 7.
  void Send(void* data, int len, const NetAddr* to);
  // The first datagram for the caller; len: buffer size in, length out.
  bool Recv(void* buf, int* len, NetAddr* from);

  Socket* GetSocket() { return socket_; }

 protected:
  void RawSend(const void* data, int len, const NetAddr* to);
  Socket* socket_;
  DelayedSender* delayed_ = nullptr;
  RateLog bad_log_;
};

// Asked before a host entry is made for a reliable datagram from an unknown
// address: refused, an entry, or taken without one (discovery: acked and
// delivered, and only the stream's token and sequence remembered, in a
// table of their own that strangers may fill without harm).
enum AdmitKind { ADMIT_NO = 0, ADMIT_ENTRY = 1, ADMIT_STATELESS = 2 };
typedef AdmitKind (*AdmitFn)(const uint8_t* data, int len, const NetAddr& from, void* ctx);
// True when the entry of that address serves a player we keep: it is
// never evicted to make room for a stranger's.
typedef bool (*KeepFn)(const NetAddr& addr, void* ctx);
typedef void (*HostFailureFn)(const NetAddr& addr, void* ctx);
// Asked when a peer we know begins a stream anew with another token: true
// when nothing of ours is bound to that address (a new program may start).
typedef bool (*RestartFn)(const NetAddr& from, void* ctx);

class ReliableDataPort : public DataPort {
 public:
  // n: pool size unit (6n packets); hosts: entries, 2n when 0.
  ReliableDataPort(Socket* socket, int n, int hosts = 0);
  ~ReliableDataPort() override;

  bool Ok() override { return DataPort::Ok() && pkt_pool_ && node_pool_; }
  void Poll() override;
  bool HandlePacket(uint8_t* data, int* len, const NetAddr& from) override;
  bool RecvRaw(void* buf, int* len, NetAddr* from) override;

  void SetHostFailureCallback(HostFailureFn cb, void* ctx);
  void SetAdmitCallback(AdmitFn fn, void* ctx);
  void SetKeepCallback(KeepFn fn, void* ctx);
  // Tokens on every datagram from now on (before any traffic).
  void EnableTokens(RestartFn restart, void* ctx);
  // Unreliable send; with tokens on, token: the datagram carries the
  // peer's token (user data, closing packets), else none (discovery).
  void SendUnreliable(void* data, int len, const NetAddr* to, bool token);
  // The datagram Recv gave last came with its peer's right token (always
  // for reliable ones; unreliable ones without a token are not).
  bool LastVerified() const { return last_verified_; }
  void SendReliable(void* data, int len, const NetAddr* to, const SendCompletion* completion);
  int MeanRTT(const NetAddr& addr);
  // A peer began anew (a new program on its address may hold no state of
  // ours): our next datagram to it, or the oldest it has not acknowledged,
  // goes as a FIRST. Asked by the session layer on a connect request.
  void RestartStream(const NetAddr& addr);
  // Our next datagram to the address begins a stream (a FIRST) unless the
  // peer has begun one with us: a discovery answered without an entry
  // leaves the peer nothing to continue.
  void BeginStream(const NetAddr& addr);
  bool HasPendingData();

  // Inspection for tests and the debug display.
  int HostCount() const { return node_pool_ ? node_pool_->Used() : 0; }
  int HostCapacity() const { return node_pool_ ? node_pool_->BlockCount() : 0; }
  // Entries of one IP address (any port).
  int HostCountOf(uint32_t ip) const;
  int PacketsUsed() const { return pkt_pool_ ? pkt_pool_->Used() : 0; }
  int PacketCapacity() const { return pkt_pool_ ? pkt_pool_->BlockCount() : 0; }

  // Entries of strangers one IP address may hold.
  static constexpr int STRANGER_HOSTS_PER_IP = 2;
  // Discovery streams remembered without an entry.
  static constexpr int STUBS = 32;

  struct Packet;
  struct Host;
  struct Stub {
    NetAddr addr;
    uint32_t theirs;  // the peer's token
    uint8_t last;     // the last sequence taken
    uint32_t at;      // when it was last used; 0: free
  };
  struct PacketList {
    Packet* head = nullptr;
    Packet* tail = nullptr;
    int count = 0;
  };

 private:
  Host* Find(const NetAddr& a);
  Host* Create(const NetAddr& a, bool for_send);
  bool Kept(const Host* h);
  void Evict(Host* h);
  bool MakeRoom(const NetAddr& a);
  Stub* FindStub(const NetAddr& a);
  bool TakeStateless(uint8_t* data, int len, const NetAddr& from, uint32_t token, bool first);
  void FreeHost(Host* h, bool unlink);
  void FreeList(PacketList* l, bool complete);
  void Transmit(Host* h, Packet* p);
  void Retransmit(Host* h, Packet* p);
  void TakeAck(Host* h, int type, uint8_t seq);
  bool TakeReliable(Host* h, uint8_t* data, int len, const NetAddr& from);
  void Resync(Host* h, uint8_t seq);
  void PollHost(Host* h);
  void SendAck(Host* h, const uint8_t* data, uint8_t seq, const NetAddr& to);
  void Wire(Host* h, uint8_t* data, int len);
  bool CheckFirst(Host* h, uint32_t token, const NetAddr& from);
  void Forged(const char* what, const NetAddr& from);

  Pool* pkt_pool_ = nullptr;
  Pool* node_pool_ = nullptr;
  Host* hosts_ = nullptr;
  PacketList recv_list_;
  bool last_from_list_ = false;
  bool dying_ = false;
  int per_host_cap_;
  HostFailureFn failure_cb_ = nullptr;
  void* failure_ctx_ = nullptr;
  AdmitFn admit_ = nullptr;
  void* admit_ctx_ = nullptr;
  KeepFn keep_ = nullptr;
  void* keep_ctx_ = nullptr;
  Stub stubs_[STUBS] = {};
  uint32_t made_ = 0;  // creation counter: the order of the entries
  bool tokens_ = false;
  bool last_verified_ = false;
  RestartFn restart_ = nullptr;
  void* restart_ctx_ = nullptr;
  RateLog forged_log_;
  RateLog full_log_;
  RateLog alloc_log_;
};
