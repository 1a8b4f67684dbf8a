// The session manager: numbered channels between services over one socket.
// A server offers services on ranges of its channels and announces them; a
// client finds them (broadcast request or host name) and connects a channel;
// both sides then exchange user data on it, reliably or not, and poll for
// status changes. It owns a ReliableDataPort and through it the socket.
#pragma once

#include <cstdint>

#include "multi/dataport.h"
#include "multi/socket.h"
#include "useful/task.h"

// ---- Wire ----
constexpr uint8_t SESSION_MARK = 30;
enum {
  SP_CONNECT = 0,
  SP_REJECT = 1,
  SP_ACCEPT = 2,
  SP_DISCONNECT = 3,
  SP_GOAWAY = 4,
  SP_SERVICE_REQUEST = 5,
  SP_SERVICE_INFO = 6,
  SP_SERVICE_DOWN = 7,
};
// Length of each session packet type, head included; the connection token
// follows on the wire for types 0..4 (see the data port).
constexpr int kSessionPacketLen[8] = {25, 9, 6, 9, 5, 8, 68, 8};

enum {
  DISC_NO_REASON = 0,
  DISC_SERVER_SHUTDOWN = 1,
  DISC_INVALID_PASSWORD = 2,
  DISC_UNKNOWN_SERVICE = 3,
  DISC_SERVICE_CLOSED = 4,
  DISC_SERVICE_FULL = 5,
  DISC_LINK_FAILURE = 6,
};
// The reason an older build is refused with: the race protocol's version
// mismatch, which every build names.
constexpr uint32_t SESSION_REASON_OLD_VERSION = 257;
const char* SessionReasonText(uint32_t reason);  // translated, null outside 0..6

enum : uint8_t {
  SESS_CONNECTED = 0x01,
  SESS_FAILED = 0x02,
  SESS_CLOSED = 0x04,
  SESS_CLOSING = 0x08,
  SESS_PENDING = 0x10,
  SESS_DELTA = 0x80,
};
constexpr uint32_t SERVICEID_INVALID = 0;
constexpr int SESSION_PASSWORD_LEN = 16;

// Head of user data: byte 0 the user type (1..15), the peer's channel in
// byte 1 (unreliable) or byte 2 (reliable; byte 1 is the sequence).
struct SessionDataPacket {
  uint8_t type;
  uint8_t chan;
};
static_assert(sizeof(SessionDataPacket) == 2);

// Service description: 48 bytes on the wire.
struct ServiceDesc {
  char name[32];  // always NUL-terminated here
  uint32_t type;
  uint32_t version;
  uint32_t service_id;
  uint8_t has_password;
};
constexpr int SERVICE_DESC_LEN = 48;
void ServiceDescWrite(const ServiceDesc& d, uint8_t* out);
void ServiceDescRead(const uint8_t* in, ServiceDesc* d);

struct LocalService {
  ServiceDesc desc;
  int16_t chans_min, chans_max;  // channels min .. max-1
  char password[SESSION_PASSWORD_LEN];
  bool refusing;
};

struct RemoteService {
  ServiceDesc desc;
  uint16_t capacity;
  uint16_t connected;
  int32_t rtt_max, rtt_min, rtt_mean;  // the server's own times to its peers
  int32_t measured_rtt;                // ours to the server when it answered
  NetAddr addr;
  uint8_t answered;
};

// Status texts of a host-name lookup, continuing the socket's 0..2.
enum { LOOKUP_WAITING_FOR_REPLY = 3, LOOKUP_NO_RESPONSE = 4, LOOKUP_SUCCEEDED = 5 };
const char* LookupStatusKey(int status);

class SessionMgr;
// Null when an allocation failed.
SessionMgr* CreateSessionMgr(Socket* socket, int channels, int remote_capacity, int local_capacity);

class SessionMgr : public MemObject {
 public:
  SessionMgr(Socket* socket, int channels, int remote_capacity, int local_capacity);
  ~SessionMgr();
  SessionMgr(const SessionMgr&) = delete;
  SessionMgr& operator=(const SessionMgr&) = delete;

  bool Ok() const { return ok_; }
  void SetOwner(task_id t) { owner_ = t; }
  task_id Owner() const { return owner_; }

  void Update();
  bool AllClosed();

  void ConnectRemote(const RemoteService* remote, int chan);
  int ConnectRemoteAny(const RemoteService* remote);
  void Connect(uint32_t local_service, int chan);
  int ConnectAny(uint32_t local_service);
  void Disconnect(int chan, uint32_t reason);
  // Closes a channel and frees it at once: the peer is told once, without
  // waiting for its answer (a peer that holds channels and never talks).
  void Drop(int chan, uint32_t reason);
  // The channel's peer said hello: a player, whose channel and host entry
  // strangers may not push out.
  void SetJoined(int chan, bool joined);
  void DisconnectAll(uint32_t service_id, uint32_t reason);
  void DisconnectEvery(uint32_t reason);
  void CloseAll();

  void SendUnreliable(int chan, void* data, int len, int user_type);
  void SendReliable(int chan, void* data, int len, const SendCompletion* completion, int user_type);
  bool Recv(int chan, void* buf, int* len);
  int RecvByService(uint32_t service_id, void* buf, int* len);
  bool IsConnected(int chan);
  uint8_t TakeStatus(int chan);
  int NextStatusChange(uint8_t* status, uint32_t service_id);
  uint32_t GetReason(int chan);
  void SetConnectPassword(const char* text);

  // Services and discovery.
  uint32_t OfferService(const LocalService& record);
  uint32_t OfferServiceOnFreeChannels(LocalService record, int count);
  void RefuseConnections(uint32_t id);
  void AcceptConnections(uint32_t id);
  void WithdrawService(uint32_t id);
  void ServiceRequestBroadcast(uint32_t type);
  const RemoteService* RemoteServices(int* count);
  void ConnectByName(const char* hostname, uint16_t port, uint32_t type, AsyncLookup* lookup);
  void CancelLookup(AsyncLookup* lookup);

  // For tests and the debug display.
  int Channels() const { return max_; }
  uint8_t PeekStatus(int chan) const { return tab_[chan].status; }
  uint8_t PeerChannel(int chan) const { return tab_[chan].peer_chan; }
  const NetAddr& PeerAddr(int chan) const { return tab_[chan].peer; }
  // First channel of a local service's range, -1 when it is not offered.
  int ServiceFirstChannel(uint32_t id) {
    LocalService* l = FindLocal(id);
    return l ? l->chans_min : -1;
  }
  int Dropped() const { return dropped_; }
  ReliableDataPort* Port() { return port_; }

 private:
  struct Node;
  struct Channel {
    uint32_t local_service;
    Node* head;
    Node* tail;
    uint32_t reason;
    NetAddr peer;
    uint8_t peer_chan;
    uint8_t status;
    bool joined;      // its peer is a player (said hello)
    uint32_t opened;  // when the connect came
    uint32_t use;     // counts the channel's connections (24 bits)
  };
  void CheckOwner(int line) const;
  // The first channel that is closed and offers no service; -1 when none.
  int FreeChannel() const;
  void Dispatch(uint8_t* data, int len, const NetAddr& from);
  void DispatchUserData(uint8_t* data, int len, const NetAddr& from);
  void DispatchSession(uint8_t* data, int len, const NetAddr& from);
  void RecvConnect(const uint8_t* d, const NetAddr& from);
  // The channel a reject, accept or disconnect (`what`) names, when it is
  // in range and `from` is its peer; else null, logged (with the two
  // addresses when `show_addresses`).
  Channel* ChannelOfPeer(int chan, const NetAddr& from, const char* what, bool show_addresses);
  void RecvReject(const uint8_t* d, const NetAddr& from);
  void RecvAccept(const uint8_t* d, const NetAddr& from);
  void RecvDisconnect(const uint8_t* d, const NetAddr& from);
  void RecvGoAway(const uint8_t* d, const NetAddr& from);
  void RecvServiceRequest(const uint8_t* d, const NetAddr& from);
  void RecvServiceInfo(const uint8_t* d, const NetAddr& from);
  void RecvServiceDown(const uint8_t* d, const NetAddr& from);
  void FreeData(int chan);
  void SendSession(uint8_t* pkt, int type, const NetAddr& to, bool reliable, int chan, bool completion);
  void BuildServiceInfo(const LocalService& l, uint8_t* pkt);
  void BroadcastServiceInfo(const LocalService& l);
  void BroadcastServiceDown(uint32_t id);
  LocalService* FindLocal(uint32_t id);
  void UpdateLookup();
  void AgeRemotes();
  void RemoveRemote(int i);
  AdmitKind Admit(const uint8_t* data, int len, const NetAddr& from);
  bool Keep(const NetAddr& addr);
  int ConnectChannel(const LocalService& l, const NetAddr& from);
  bool MayRestart(const NetAddr& from);
  void RefuseOldVersion(const uint8_t* d, const NetAddr& from);
  void HostFailed(const NetAddr& addr);
  void Completed(int type, int chan, uint32_t use, int status);
  void LookupCompleted(uint32_t serial, int status);
  void AddrText(const NetAddr& a, char* text);

  static void CompletionCb(int status, uintptr_t* ctx);
  static void LookupCb(int status, uintptr_t* ctx);
  static AdmitKind AdmitCb(const uint8_t* data, int len, const NetAddr& from, void* ctx);
  static bool KeepCb(const NetAddr& addr, void* ctx);
  static bool RestartCb(const NetAddr& from, void* ctx);
  static void HostFailureCb(const NetAddr& addr, void* ctx);

  Socket* socket_;
  ReliableDataPort* port_ = nullptr;
  task_id owner_;
  bool ok_ = false;
  Channel* tab_ = nullptr;
  int max_;
  int next_scan_ = 0;
  char password_[SESSION_PASSWORD_LEN] = {};
  int dropped_ = 0;
  Pool* data_pool_ = nullptr;
  Node* arrivals_head_ = nullptr;
  Node* arrivals_tail_ = nullptr;
  LocalService* local_ = nullptr;
  int local_max_, local_n_ = 0;
  RemoteService* remote_ = nullptr;
  int remote_max_, remote_n_ = 0;
  AsyncLookup* lookup_ = nullptr;
  uint32_t lookup_serial_ = 0;
  uint16_t lookup_port_ = 0;
  bool lookup_requested_ = false;
  uint32_t requested_type_ = 0;
  uint32_t last_request_ms_ = 0;
  bool requested_ = false;
  RateLog spoof_log_;
  RateLog bad_log_;
  RateLog password_log_;
  RateLog waiting_log_;
};
