/*
 * Runs numbered channels over one datagram port, turning packets into per-channel connection
 * states and queues of received data. Update polls the port and hands each datagram to Dispatch,
 * which either feeds the connect, accept, reject and disconnect handshake or queues user data for
 * Recv and RecvByService. The handshake, completion and host-failure callbacks all meet in the
 * channel table: they change a status and mark it SESS_DELTA, and the program collects it with
 * NextStatusChange or TakeStatus. A changed status must be taken before sending on that channel.
 * Methods that call OWNER expect to run on the owner's thread.
 */
#include "multi/session.h"

#include <cstdio>
#include <cstring>

#include "useful/lang.h"
#include "useful/log.h"
#include "useful/strcase.h"
#include "useful/timer.h"

namespace {
// Low byte first, whatever the machine's own order: 257 is written as 01 01 00 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
// The top byte is widened to unsigned before its shift, because a value of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Indexed by the DISC_ values 0 to 6, so the order here must follow that enum.
const char* const kReasonKeys[] = {
    "MultiDiscReason:NoReason",       "MultiDiscReason:ServerShutdown", "MultiDiscReason:InvalidPassword",
    "MultiDiscReason:UnknownService", "MultiDiscReason:ServiceClosed",  "MultiDiscReason:ServiceFull",
    "MultiDiscReason:LinkFailure",
};
}  // namespace

// One received user datagram, linked into two lists at once: its channel's queue and the list of
// all arrivals. Both are appended in the same order, so a channel's first node is also its
// earliest in the arrivals list, which RecvByService relies on.
struct SessionMgr::Node {
  Node* prev_all;
  Node* next_all;
  // A single link is enough here since nodes leave a channel's queue only at its head, while the
  // arrivals list loses them from the middle and needs both directions.
  Node* next_chan;
  int channel;
  int len;
  uint8_t data[MAX_PACKET_LEN];
};

// RecvReject and RecvDisconnect store the reason as it came off the wire, so the range is tested
// before the table is indexed. SESSION_REASON_OLD_VERSION (257) therefore yields null here.
const char* SessionReasonText(uint32_t reason) { return reason < 7 ? Xlat(kReasonKeys[reason]) : nullptr; }

void ServiceDescWrite(const ServiceDesc& d, uint8_t* out) {
  // Bytes 45 to 47 carry no field, and clearing the buffer first gives them a fixed value instead
  // of whatever the caller's memory held.
  memset(out, 0, SERVICE_DESC_LEN);
  memcpy(out, d.name, 32);
  out[31] = 0;
  Put32(out + 32, d.type);
  Put32(out + 36, d.version);
  Put32(out + 40, d.service_id);
  out[44] = d.has_password;
}

void ServiceDescRead(const uint8_t* in, ServiceDesc* d) {
  memset(d, 0, sizeof *d);
  memcpy(d->name, in, 32);
  d->name[31] = 0;  // a name from the network ends inside its field
  d->type = Get32(in + 32);
  d->version = Get32(in + 36);
  d->service_id = Get32(in + 40);
  d->has_password = in[44];
}

SessionMgr* CreateSessionMgr(Socket* socket, int channels, int remote_capacity, int local_capacity) {
  SessionMgr* s = new SessionMgr(socket, channels, remote_capacity, local_capacity);
  if (!s->Ok()) {
    // The destructor deletes the port and the socket with it, so after a null result the caller no
    // longer has a socket to use or delete.
    delete s;
    return nullptr;
  }
  return s;
}

SessionMgr::SessionMgr(Socket* socket, int channels, int remote_capacity, int local_capacity)
    : socket_(socket), owner_(TaskGetID()), max_(channels), local_max_(local_capacity), remote_max_(remote_capacity) {
  ASSERT(socket);
  // A manager without channels is allowed only for finding remote services: it needs room for them
  // and may offer none itself.
  ASSERT(channels || (remote_capacity && !local_capacity));
  int nodes = 2 * channels < 16 ? 16 : 2 * channels;
  data_pool_ = new Pool("SessionMgr::data_pool", nodes, (int)sizeof(Node));
  // With panic off, a full pool gives a null node, which DispatchUserData counts in dropped_
  // rather than ending the program.
  data_pool_->SetPanic(false);
  // Small managers are sized as if they had 4 channels. With 8 channels and a remote_capacity of
  // 10 the port below is created with 32 and 26.
  int n = channels < 4 ? 4 : channels;
  // Room for every answering server as well as for the channels' peers. A
  // host's burst to a full game (a joining player's details to everybody,
  // the proposal, relayed chat) must not run out of packets: a reliable
  // packet that cannot be queued is lost for good and the race never starts.
  port_ = new ReliableDataPort(socket, 4 * n, 2 * n + remote_capacity);
  port_->SetHostFailureCallback(HostFailureCb, this);
  port_->SetAdmitCallback(AdmitCb, this);
  port_->SetKeepCallback(KeepCb, this);
  // Every datagram of a connection carries its token: a forged source
  // address can neither restart a stream, nor close or speak on a channel.
  port_->EnableTokens(RestartCb, this);
  if (max_ > 0) {
    tab_ = new Channel[max_];
    // Zero bytes are the free state: status 0, empty queue, and local_service equal to
    // SERVICEID_INVALID.
    memset((void*)tab_, 0, sizeof(Channel) * max_);
    // 255 means that the peer's channel number is not known yet. RecvAccept and Drop test for it.
    for (int i = 0; i < max_; i++) tab_[i].peer_chan = 255;
  }
  if (local_max_ > 0) {
    local_ = new LocalService[local_max_];
    memset((void*)local_, 0, sizeof(LocalService) * local_max_);
  }
  if (remote_max_ > 0) {
    remote_ = new RemoteService[remote_max_];
    memset((void*)remote_, 0, sizeof(RemoteService) * remote_max_);
  }
  ok_ = port_->Ok();
}

SessionMgr::~SessionMgr() {
  if (dropped_) LogReport("SessionMgr: Tossed %d incoming packets!", dropped_);
  delete port_;  // and the socket with it
  // Queued nodes go back to the pool before the table that leads to them and the pool itself are
  // deleted.
  for (int i = 0; i < max_; i++) FreeData(i);
  delete[] tab_;
  delete[] local_;
  delete[] remote_;
  delete data_pool_;
}

// Asserts with the caller's line number, which the OWNER macro passes in, so the log names the
// method that was called from the wrong thread.
void SessionMgr::CheckOwner(int line) const {
  task_id me = TaskGetID();
  if (me != owner_)
    LogAssertMsg(false, "%s:%d : wrong thread (%s, not %s)", "session.cpp", line, TaskGetName(me), TaskGetName(owner_));
}
#define OWNER() CheckOwner(__LINE__)

// The caller's buffer must hold at least 32 bytes, since byte 31 is written in any case.
void SessionMgr::AddrText(const NetAddr& a, char* text) {
  socket_->AddrToString(a, text);
  text[31] = 0;
}

// ---- Update and dispatch ----

void SessionMgr::Update() {
  OWNER();
  ASSERT(Ok());
  if (!socket_->IsConnected()) {
    for (int i = 0; i < max_; i++) {
      if (!(tab_[i].status & SESS_CONNECTED)) continue;
      LogReport("SessionMgr: Link failure, disconnecting %d.", i);
      // Clearing SESS_CONNECTED also keeps the next Update from reporting the same channel again.
      // The channel becomes free once its status is taken.
      tab_[i].status = SESS_CLOSED | SESS_DELTA;
      tab_[i].reason = DISC_LINK_FAILURE;
      FreeData(i);
    }
  }
  port_->Poll();
  UpdateLookup();
  AgeRemotes();
  // Polling, lookups and ageing go on without a link; only receiving stops.
  if (!socket_->IsConnected()) return;
  uint8_t buf[MAX_PACKET_LEN];
  NetAddr from;
  for (;;) {
    int len = (int)sizeof buf;
    if (!port_->Recv(buf, &len, &from)) break;
    Dispatch(buf, len, from);
  }
}

// The low four bits of byte 0 are the packet's type and the high four belong to the port, which is
// why the send methods mask user_type with 0x0F.
void SessionMgr::Dispatch(uint8_t* data, int len, const NetAddr& from) {
  if ((data[0] & 0x0F) != UT_SESSION)
    DispatchUserData(data, len, from);
  else
    DispatchSession(data, len, from);
}

void SessionMgr::DispatchUserData(uint8_t* data, int len, const NetAddr& from) {
  // The channel byte comes after the sequence byte in a reliable packet, so that packet must be
  // one byte longer to hold it.
  int at = (data[0] >> 4) == DPT_UNRELIABLE ? 1 : 2;
  if (len <= at) {
    if (RateLogAllow(&bad_log_)) LogReport("SessionMgr: short user datagram (%d bytes)", len);
    return;
  }
  int chan = data[at];
  if (chan >= max_) {
    if (RateLogAllow(&bad_log_)) LogReport("Rec'd data for out of range channel %d", chan);
    return;
  }
  if (!port_->LastVerified()) {
    if (RateLogAllow(&spoof_log_)) {
      char text[32];
      AddrText(from, text);
      LogReport("Rec'd data without its token from \"%s\"", text);
    }
    return;
  }
  Channel& c = tab_[chan];
  // Data from the expected peer proves that it regards the channel as open, so it completes the
  // connection even before the accept, or the acknowledgement of ours, has come in.
  if ((c.status & SESS_PENDING) && c.peer == from) c.status = SESS_CONNECTED | SESS_DELTA;
  if (!(c.status & SESS_CONNECTED)) {
    // Data still under way while our own disconnect is unanswered is normal and gets no reply.
    if (c.status & SESS_CLOSING) return;
    uint8_t pkt[8] = {};
    // This is our own channel number, which the peer knows as its peer_chan; RecvGoAway searches
    // by that.
    pkt[4] = (uint8_t)chan;
    SendSession(pkt, SP_GOAWAY, from, false, chan, false);
    return;
  }
  if (c.peer != from) {
    if (RateLogAllow(&spoof_log_)) {
      char text[32];
      AddrText(from, text);
      LogReport("Rec'd spoof packet from \"%s\"", text);
    }
    return;
  }
  Node* n = (Node*)data_pool_->Alloc();
  if (!n) {
    // The datagram is given up, and the destructor logs the total.
    dropped_++;
    return;
  }
  n->channel = chan;
  n->len = len;
  memcpy(n->data, data, (size_t)len);
  n->next_chan = nullptr;
  if (c.tail)
    c.tail->next_chan = n;
  else
    c.head = n;
  c.tail = n;
  n->next_all = nullptr;
  n->prev_all = arrivals_tail_;
  if (arrivals_tail_)
    arrivals_tail_->next_all = n;
  else
    arrivals_head_ = n;
  arrivals_tail_ = n;
}

void SessionMgr::DispatchSession(uint8_t* data, int len, const NetAddr& from) {
  // The length test comes first because bytes 2 and 3 are read right after it. The next test keeps
  // type inside kSessionPacketLen.
  if (len < 4 || data[2] != SESSION_MARK) return;
  int type = data[3];
  if (type > SP_SERVICE_DOWN) {
    if (RateLogAllow(&bad_log_)) LogReport("SessionMgr: Unrecognized internal packet type (0x%x)", type);
    return;
  }
  bool reliable = (data[0] >> 4) != DPT_UNRELIABLE;
  // A reliable connect short by exactly one token length is the older layout. It has to be caught
  // before the length and token tests, which would drop it without an answer.
  if (type == SP_CONNECT && reliable && len == kSessionPacketLen[type] - NET_TOKEN_LEN) {
    RefuseOldVersion(data, from);
    return;
  }
  // The exact length is what lets the Recv handlers read fixed offsets without tests of their own:
  // a reject has 9 bytes, and its reason fills bytes 5 to 8.
  if (len != kSessionPacketLen[type]) {
    if (RateLogAllow(&bad_log_)) LogReport("SessionMgr: session packet %d of %d bytes dropped", type, len);
    return;
  }
  // Only discovery may come without the connection's token.
  if (type <= SP_GOAWAY && !port_->LastVerified()) {
    if (RateLogAllow(&spoof_log_)) {
      char text[32];
      AddrText(from, text);
      LogReport("SessionMgr: session packet %d without its token from \"%s\" dropped", type, text);
    }
    return;
  }
  switch (type) {
    case SP_CONNECT:
      RecvConnect(data, from);
      break;
    case SP_REJECT:
      RecvReject(data, from);
      break;
    case SP_ACCEPT:
      RecvAccept(data, from);
      break;
    case SP_DISCONNECT:
      RecvDisconnect(data, from);
      break;
    case SP_GOAWAY:
      RecvGoAway(data, from);
      break;
    case SP_SERVICE_REQUEST:
      RecvServiceRequest(data, from);
      break;
    case SP_SERVICE_INFO:
      RecvServiceInfo(data, from);
      break;
    case SP_SERVICE_DOWN:
      RecvServiceDown(data, from);
      break;
  }
}

// Fills in the four head bytes; the caller supplies the rest from byte 4 on, in a buffer of at
// least kSessionPacketLen[type] bytes. The completion is used only for reliable packets.
void SessionMgr::SendSession(uint8_t* pkt, int type, const NetAddr& to, bool reliable, int chan, bool completion) {
  pkt[0] = UT_SESSION;
  pkt[1] = 0;
  pkt[2] = SESSION_MARK;
  pkt[3] = (uint8_t)type;
  int len = kSessionPacketLen[type];
  if (!reliable) {
    port_->SendUnreliable(pkt, len, &to, type <= SP_GOAWAY);
    return;
  }
  // The channel's use goes with it: a late answer for its former peer
  // changes nothing.
  uint64_t use = chan >= 0 && chan < max_ ? tab_[chan].use : 0;
  // Packs use, type and channel into one word that CompletionCb takes apart again. Use 5, type 2
  // and channel 3 give 0x05020003.
  SendCompletion c{CompletionCb, {(uintptr_t)this, (uintptr_t)(use << 24 | (uint64_t)type << 16 | (chan & 0xFFFF))}};
  port_->SendReliable(pkt, len, &to, completion ? &c : nullptr);
}

// Answers every connect that reaches it with either an accept or a reject. Bytes 4 to 7 hold the
// service id, byte 8 the requester's channel and bytes 9 to 24 the password.
void SessionMgr::RecvConnect(const uint8_t* d, const NetAddr& from) {
  // The peer may be a new program on an address we sent to before.
  port_->RestartStream(from);
  uint32_t id = Get32(d + 4);
  uint8_t req = d[8];
  char pw[SESSION_PASSWORD_LEN];
  memcpy(pw, d + 9, SESSION_PASSWORD_LEN);
  pw[SESSION_PASSWORD_LEN - 1] = 0;
  LocalService* l = FindLocal(id);
  uint32_t reason;
  if (!l) {
    reason = DISC_UNKNOWN_SERVICE;
  } else if (l->refusing) {
    reason = DISC_SERVICE_CLOSED;
  } else if (l->password[0] && StrCaseCmp(l->password, pw) != 0) {
    // Neither password goes into the log: only that it was wrong, and who sent it.
    if (RateLogAllow(&password_log_)) {
      char text[32];
      AddrText(from, text);
      LogReport("SessionMgr: connect with a wrong password from \"%s\"", text);
    }
    reason = DISC_INVALID_PASSWORD;
  } else {
    // Comes after the service and password tests because ConnectChannel may close another waiting
    // channel to make room, which a connect that is refused anyway must not cause.
    int i = ConnectChannel(*l, from);
    if (i >= 0) {
      // The channel stays pending until the accept is acknowledged (see Completed) or the peer's
      // first data arrives.
      tab_[i].status = SESS_PENDING;
      tab_[i].peer = from;
      tab_[i].peer_chan = req;
      tab_[i].reason = 0;
      tab_[i].joined = false;
      tab_[i].opened = TimerGetMs();
      // Must precede SendSession, which copies the count into the accept's completion. It wraps
      // from 0xFFFFFF to 0 to match the 24 bits that Completed gets back.
      tab_[i].use = (tab_[i].use + 1) & 0xFFFFFF;
      uint8_t pkt[8] = {};
      pkt[4] = (uint8_t)i;
      pkt[5] = req;
      SendSession(pkt, SP_ACCEPT, from, true, i, true);
      return;
    }
    reason = DISC_SERVICE_FULL;
  }
  uint8_t pkt[12] = {};
  // The reject is addressed by the requester's own channel number, as no channel was taken here.
  pkt[4] = req;
  Put32(pkt + 5, reason);
  SendSession(pkt, SP_REJECT, from, true, 0, false);
}

SessionMgr::Channel* SessionMgr::ChannelOfPeer(int chan, const NetAddr& from, const char* what, bool show_addresses) {
  if (chan >= max_) {
    if (RateLogAllow(&bad_log_)) LogReport("Rec'd %s for out of range channel %d", what, chan);
    return nullptr;
  }
  Channel& c = tab_[chan];
  // A channel keeps its last peer address after closing, so a match does not show that it is in
  // use; callers test the status themselves.
  if (c.peer == from) return &c;
  if (RateLogAllow(&spoof_log_)) {
    char text[32];
    AddrText(from, text);
    if (show_addresses)
      LogReport("Received spoof %s on %d from \"%s\" (%x %x != %x %x)", what, chan, text, Get32(from.b),
                Get32(from.b + 4), Get32(c.peer.b), Get32(c.peer.b + 4));
    else
      LogReport("Received spoof %s on %d from \"%s\"", what, chan, text);
  }
  return nullptr;
}

void SessionMgr::RecvReject(const uint8_t* d, const NetAddr& from) {
  Channel* p = ChannelOfPeer(d[4], from, "reject", false);
  if (!p) return;
  Channel& c = *p;
  // A failed connect whose status has not been taken yet still accepts a late answer, here and in
  // RecvAccept. After TakeStatus the status is 0 and the answer counts as unexpected.
  if (c.status == SESS_PENDING || (c.status & SESS_FAILED)) {
    c.status = SESS_CLOSED | SESS_DELTA;
    c.reason = Get32(d + 5);
  } else if (RateLogAllow(&bad_log_)) {
    LogReport("SessionMgr::recv_reject: unexpected status 0x%x", c.status);
  }
}

void SessionMgr::RecvAccept(const uint8_t* d, const NetAddr& from) {
  // Byte 5 is our channel, echoed from the connect, and byte 4 is the one the peer has assigned.
  Channel* p = ChannelOfPeer(d[5], from, "accept", true);
  if (!p) return;
  Channel& c = *p;
  if (c.status == SESS_PENDING || (c.status & SESS_FAILED)) {
    c.status = SESS_CONNECTED | SESS_DELTA;
    c.peer_chan = d[4];
  } else if ((c.status & SESS_CONNECTED) && c.peer_chan == 255) {
    // Data from the peer connected us before its accept came: the accept
    // still names the peer's channel.
    c.peer_chan = d[4];
  } else if (RateLogAllow(&bad_log_)) {
    LogReport("SessionMgr::recv_accept: unexpected status 0x%x", c.status);
  }
}

void SessionMgr::RecvDisconnect(const uint8_t* d, const NetAddr& from) {
  const int chan = d[4];
  Channel* p = ChannelOfPeer(chan, from, "discon", false);
  if (!p) return;
  Channel& c = *p;
  if (c.status == 0) return;  // a free channel has nothing to close
  FreeData(chan);
  // This also ends a channel that is closing from our side. The completion of our own disconnect
  // then finds neither CONNECTED nor CLOSING and leaves this status alone.
  c.status = SESS_CLOSED | SESS_DELTA;
  c.reason = Get32(d + 5);
}

void SessionMgr::RecvGoAway(const uint8_t* d, const NetAddr& from) {
  for (int i = 0; i < max_; i++) {
    Channel& c = tab_[i];
    // Byte 4 is the sender's channel here, not ours, so the table is searched for the connected
    // channel with that peer and number.
    if (!(c.status & SESS_CONNECTED) || c.peer_chan != d[4] || c.peer != from) continue;
    LogReport("Rec'd \"Go away.\"  I must be a loser.");
    FreeData(i);
    c.status = SESS_CLOSED | SESS_DELTA;
    c.reason = DISC_SERVICE_CLOSED;
    return;
  }
}

// Discards the channel's unread data, unlinking each node from the arrivals list as well, which
// would otherwise point at freed nodes. The status is left to the caller.
void SessionMgr::FreeData(int chan) {
  Channel& c = tab_[chan];
  while (Node* n = c.head) {
    c.head = n->next_chan;
    if (n->prev_all)
      n->prev_all->next_all = n->next_all;
    else
      arrivals_head_ = n->next_all;
    if (n->next_all)
      n->next_all->prev_all = n->prev_all;
    else
      arrivals_tail_ = n->prev_all;
    data_pool_->Free(n);
  }
  c.tail = nullptr;
}

// ---- Completions and host failure ----

void SessionMgr::CompletionCb(int status, uintptr_t* ctx) {
  SessionMgr* s = (SessionMgr*)ctx[0];
  uint64_t v = ctx[1];
  s->Completed((int)((v >> 16) & 0xFF), (int)(v & 0xFFFF), (uint32_t)(v >> 24), status);
}

// Applies the outcome of a reliable handshake packet; bit 0 of status means it was delivered.
void SessionMgr::Completed(int type, int chan, uint32_t use, int status) {
  bool ok = (status & 1) != 0;
  ASSERT(chan < max_);
  Channel& c = tab_[chan];
  if (type != SP_CONNECT && type != SP_ACCEPT && type != SP_DISCONNECT)
    LogPanic("SessionMgr::reliable_cb : unrecognized packet type 0x%x", type);
  // The channel has been given to a newer connection since the packet was sent, so the outcome no
  // longer concerns it.
  if (use != c.use) return;
  switch (type) {
    case SP_CONNECT:
      // Delivery of a connect changes nothing, because the channel still waits for the accept or
      // reject. Only a failure ends the wait.
      if (!ok && (c.status & SESS_PENDING)) c.status = SESS_FAILED | SESS_DELTA;
      break;
    case SP_ACCEPT:
      if (ok && c.status == SESS_PENDING) c.status = SESS_CONNECTED | SESS_DELTA;
      // Freed without SESS_DELTA: the channel was never reported as connected, so there is no end
      // to report either.
      if (!ok && c.status == SESS_PENDING) c.status = 0;
      break;
    case SP_DISCONNECT:
      // SESS_DELTA alone reports that our own disconnect is finished. The channel is not free
      // until that has been taken, whereas a failed disconnect frees it at once without a report.
      if (ok && (c.status & (SESS_CONNECTED | SESS_CLOSING))) c.status = SESS_DELTA;
      if (!ok && (c.status & SESS_CLOSING)) c.status = 0;
      break;
  }
}

void SessionMgr::HostFailureCb(const NetAddr& addr, void* ctx) { ((SessionMgr*)ctx)->HostFailed(addr); }

void SessionMgr::HostFailed(const NetAddr& addr) {
  for (int i = 0; i < max_; i++) {
    // Takes in channels whose earlier change has not been collected yet: a waiting SESS_CLOSED
    // turns into SESS_FAILED.
    if (tab_[i].status == 0 || tab_[i].peer != addr) continue;
    tab_[i].status = SESS_FAILED | SESS_DELTA;
    FreeData(i);
  }
  // Runs from the end so that a removal at i does not make the loop skip an entry that moves down.
  for (int i = remote_n_ - 1; i >= 0; i--)
    if (remote_[i].addr == addr) RemoveRemote(i);
}

bool SessionMgr::RestartCb(const NetAddr& from, void* ctx) { return ((SessionMgr*)ctx)->MayRestart(from); }

// A peer may begin anew while none of our channels is bound to it.
bool SessionMgr::MayRestart(const NetAddr& from) {
  // A closed channel still counts as bound until TakeStatus brings its status to 0.
  for (int i = 0; i < max_; i++)
    if (tab_[i].status != 0 && tab_[i].peer == from) return false;
  return true;
}

// A connect without a token is from a build before tokens: it cannot speak
// to us, so it is told once, in its own layout, that the versions differ.
void SessionMgr::RefuseOldVersion(const uint8_t* d, const NetAddr& from) {
  if (RateLogAllow(&bad_log_)) {
    char text[32];
    AddrText(from, text);
    LogReport("SessionMgr: connect from an older version at \"%s\" refused", text);
  }
  // Its connect is acked in its layout too, so that it stops resending.
  uint8_t ack[2] = {(uint8_t)(d[0] & 0x10), d[1]};
  // Both datagrams go straight to the socket, since the port would send them in the layout with
  // tokens.
  socket_->Send(ack, 2, &from);
  uint8_t pkt[9] = {(uint8_t)(DPT_RELIABLE_FIRST << 4), 1, SESSION_MARK, SP_REJECT, d[8]};
  Put32(pkt + 5, SESSION_REASON_OLD_VERSION);
  socket_->Send(pkt, 9, &from);
}

AdmitKind SessionMgr::AdmitCb(const uint8_t* data, int len, const NetAddr& from, void* ctx) {
  return ((SessionMgr*)ctx)->Admit(data, len, from);
}

// A host entry only for a peer the session will talk to: one that asks to
// connect to a service we offer, answers a request of ours, or is a peer
// already. A service request takes none: it is answered with one datagram.
AdmitKind SessionMgr::Admit(const uint8_t* data, int len, const NetAddr& from) {
  // The type is checked before it indexes the length table. The shorter connect length is let in
  // too, so that DispatchSession can answer it through RefuseOldVersion.
  if ((data[0] & 0x0F) == UT_SESSION && len >= 4 && data[2] == SESSION_MARK && data[3] <= SP_SERVICE_DOWN &&
      (len == kSessionPacketLen[data[3]] ||
       (data[3] == SP_CONNECT && len == kSessionPacketLen[SP_CONNECT] - NET_TOKEN_LEN))) {
    int t = data[3];
    if (t == SP_SERVICE_REQUEST) return local_n_ > 0 ? ADMIT_STATELESS : ADMIT_NO;
    if (t == SP_CONNECT && local_n_ > 0) return ADMIT_ENTRY;
    if (t == SP_SERVICE_INFO && requested_ && remote_max_ > 0) return ADMIT_ENTRY;
  }
  // Everything else, user data included, needs a sender that is already a channel's peer or a
  // listed service.
  for (int i = 0; i < max_; i++)
    if (tab_[i].status != 0 && tab_[i].peer == from) return ADMIT_ENTRY;
  for (int i = 0; i < remote_n_; i++)
    if (remote_[i].addr == from) return ADMIT_ENTRY;
  return ADMIT_NO;
}

bool SessionMgr::KeepCb(const NetAddr& addr, void* ctx) { return ((SessionMgr*)ctx)->Keep(addr); }

// Entries a stranger may not push out: a player's (its channel said hello),
// the peer of a channel of our own, a service we know.
bool SessionMgr::Keep(const NetAddr& addr) {
  for (int i = 0; i < max_; i++) {
    const Channel& c = tab_[i];
    if (c.status == 0 || c.peer != addr) continue;
    // joined outlives Disconnect and is cleared only by SetJoined, Drop or the next connect, so it
    // counts only together with SESS_CONNECTED.
    if ((c.joined && (c.status & SESS_CONNECTED)) || c.local_service == SERVICEID_INVALID) return true;
  }
  for (int i = 0; i < remote_n_; i++)
    if (remote_[i].addr == addr) return true;
  return false;
}

void SessionMgr::SetJoined(int chan, bool joined) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  tab_[chan].joined = joined;
}

// The channel a connect to the service takes: a free one while the channels
// waiting for their hello hold less than half of the places no player
// holds; else, for an address that has none waiting, the oldest waiting
// one, closed. -1: full.
int SessionMgr::ConnectChannel(const LocalService& l, const NetAddr& from) {
  int joined = 0, waiting = 0, free_chan = -1, oldest = -1;
  bool from_waits = false;
  // Only the IP is compared, so a second connect from another port of the same address still
  // counts as the same one.
  uint32_t ip = NetAddrIp(from);
  for (int i = l.chans_min; i < l.chans_max; i++) {
    const Channel& c = tab_[i];
    if (c.joined && (c.status & SESS_CONNECTED)) {
      joined++;
    } else if (c.status & (SESS_CONNECTED | SESS_PENDING)) {
      waiting++;
      if (NetAddrIp(c.peer) == ip) from_waits = true;
      // The signed difference keeps the order right when the millisecond timer wraps: 0x10 minus
      // 0xFFFFFFF0 is 0x20, hence later.
      if (oldest < 0 || (int32_t)(c.opened - tab_[oldest].opened) < 0) oldest = i;
    } else if (c.status == 0 && free_chan < 0) {
      free_chan = i;
    }
  }
  // With 8 channels and 2 joined the quota is 3, so a connect that finds 3 waiting must replace
  // the oldest. With 7 joined the division gives 0, and the minimum of 1 keeps the last place
  // reachable.
  int quota = (l.chans_max - l.chans_min - joined) / 2;
  if (quota < 1) quota = 1;
  if (free_chan >= 0 && waiting < quota) return free_chan;
  if (oldest < 0 || from_waits) return -1;
  if (RateLogAllow(&waiting_log_)) {
    char text[32];
    AddrText(tab_[oldest].peer, text);
    LogReport("SessionMgr: channel %d of \"%s\" sent no hello yet, closed for a newer connect", oldest, text);
  }
  Drop(oldest, DISC_SERVICE_FULL);
  return oldest;
}

// ---- Channels ----

bool SessionMgr::AllClosed() {
  OWNER();
  for (int i = 0; i < max_; i++)
    if (tab_[i].status & SESS_CONNECTED) return false;
  return !port_->HasPendingData();
}

// Starts a connect and returns at once; the result shows up later as a status change. The channel
// must lie outside the ranges of local services, which are kept for incoming connects. The remote
// record is not kept after the call.
void SessionMgr::ConnectRemote(const RemoteService* remote, int chan) {
  OWNER();
  ASSERT(Ok());
  ASSERT(chan >= 0);
  ASSERT(chan < max_);
  ASSERT(!(tab_[chan].status & (SESS_CONNECTED | SESS_PENDING)));
  ASSERT(tab_[chan].local_service == SERVICEID_INVALID);
  ASSERT(remote);
  Channel& c = tab_[chan];
  FreeData(chan);
  c.status = SESS_PENDING;
  c.peer_chan = 255;
  c.peer = remote->addr;
  c.reason = 0;
  c.joined = false;
  c.opened = TimerGetMs();
  c.use = (c.use + 1) & 0xFFFFFF;
  // A server that answered our discovery without an entry knows no stream
  // of ours: the connect begins one.
  port_->BeginStream(remote->addr);
  uint8_t pkt[28] = {};
  Put32(pkt + 4, remote->desc.service_id);
  pkt[8] = (uint8_t)chan;
  // Sends the password as last set, so SetConnectPassword has to be called before connecting.
  memcpy(pkt + 9, password_, SESSION_PASSWORD_LEN);
  SendSession(pkt, SP_CONNECT, remote->addr, true, chan, true);
}

int SessionMgr::FreeChannel() const {
  for (int i = 0; i < max_; i++)
    if (tab_[i].status == 0 && tab_[i].local_service == SERVICEID_INVALID) return i;
  return -1;
}

int SessionMgr::ConnectRemoteAny(const RemoteService* remote) {
  OWNER();
  int chan = FreeChannel();
  if (chan >= 0) ConnectRemote(remote, chan);
  return chan;
}

// Reaches a service of this same manager through the socket's own address, by the normal
// handshake. Such a connection uses two channels: this one and one from the service's range.
void SessionMgr::Connect(uint32_t local_service, int chan) {
  OWNER();
  ASSERT(local_service != SERVICEID_INVALID);
  LocalService* l = FindLocal(local_service);
  if (!l) LogPanic("Connect(local service): no such service");
  RemoteService r;
  memset(&r, 0, sizeof r);
  r.desc = l->desc;
  socket_->GetLocalAddr(&r.addr);
  ConnectRemote(&r, chan);
}

int SessionMgr::ConnectAny(uint32_t local_service) {
  OWNER();
  int chan = FreeChannel();
  if (chan >= 0) Connect(local_service, chan);
  return chan;
}

// Discards unread data and leaves the channel in SESS_CLOSING until the packet's completion
// arrives. Does nothing on a channel that is only pending.
void SessionMgr::Disconnect(int chan, uint32_t reason) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  Channel& c = tab_[chan];
  if (!(c.status & SESS_CONNECTED)) return;
  c.status = SESS_CLOSING;
  uint8_t pkt[12] = {};
  pkt[4] = c.peer_chan;
  Put32(pkt + 5, reason);
  FreeData(chan);
  SendSession(pkt, SP_DISCONNECT, c.peer, true, chan, true);
}

void SessionMgr::Drop(int chan, uint32_t reason) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  Channel& c = tab_[chan];
  if (!(c.status & (SESS_CONNECTED | SESS_PENDING))) return;
  uint8_t pkt[12] = {};
  pkt[4] = c.peer_chan;
  Put32(pkt + 5, reason);
  FreeData(chan);
  // With 255 there is no channel number to name to the peer, so it is not told.
  if (c.peer_chan != 255) SendSession(pkt, SP_DISCONNECT, c.peer, false, chan, false);
  // No SESS_DELTA is set, so NextStatusChange does not report a dropped channel and ConnectChannel
  // can hand it out again immediately.
  c.status = 0;
  c.peer_chan = 255;
  c.reason = reason;
  c.joined = false;
}

void SessionMgr::DisconnectAll(uint32_t service_id, uint32_t reason) {
  OWNER();
  LocalService* l = FindLocal(service_id);
  if (!l) {
    LogReport("SessionMgr::DisconnectAll() : service id not found?");
    return;
  }
  for (int i = l->chans_min; i < l->chans_max; i++)
    if (tab_[i].status & SESS_CONNECTED) Disconnect(i, reason);
}

void SessionMgr::DisconnectEvery(uint32_t reason) {
  OWNER();
  for (int i = 0; i < max_; i++)
    if (tab_[i].status & SESS_CONNECTED) Disconnect(i, reason);
}

// Peers are told of the shutdown before the services go. The loop ends only because
// WithdrawService lowers local_n_.
void SessionMgr::CloseAll() {
  OWNER();
  DisconnectEvery(DISC_SERVER_SHUTDOWN);
  while (local_n_ > 0) WithdrawService(local_[local_n_ - 1].desc.service_id);
}

// Bytes 0 and 1 of the caller's buffer are overwritten with the head, so the payload has to start
// at byte 2.
void SessionMgr::SendUnreliable(int chan, void* data, int len, int user_type) {
  OWNER();
  ASSERT(tab_);
  ASSERT(chan >= 0 && chan < max_);
  ASSERT(data);
  ASSERT(len >= int(sizeof(SessionDataPacket)));
  ASSERT(len <= NET_PAYLOAD_MAX);
  Channel& c = tab_[chan];
  if (!(c.status & SESS_CONNECTED)) {
    LogReport("sending down inactive channel %d", chan);
    return;
  }
  // The program must have taken the status change that opened the channel before it sends;
  // SendReliable demands the same.
  ASSERT(!(c.status & SESS_DELTA));
  uint8_t* b = (uint8_t*)data;
  b[0] = (uint8_t)(user_type & 0x0F);
  b[1] = c.peer_chan;
  port_->SendUnreliable(data, len, &c.peer, true);
}

// Overwrites bytes 0 and 2, and byte 1 is left for the port's sequence, so the payload starts at
// byte 3. On an unconnected channel it returns without calling the completion.
void SessionMgr::SendReliable(int chan, void* data, int len, const SendCompletion* completion, int user_type) {
  OWNER();
  ASSERT(tab_);
  ASSERT(chan >= 0 && chan < max_);
  ASSERT(data);
  ASSERT(len > int(sizeof(SessionDataPacket)));  // byte 2 carries the channel
  ASSERT(len <= NET_PAYLOAD_MAX);
  Channel& c = tab_[chan];
  if (!(c.status & SESS_CONNECTED)) return;
  ASSERT(!(c.status & SESS_DELTA));
  uint8_t* b = (uint8_t*)data;
  b[0] = (uint8_t)(user_type & 0x0F);
  b[2] = c.peer_chan;
  port_->SendReliable(data, len, &c.peer, completion);
}

// On entry *len is the room in buf, which must be enough for the datagram; on success it becomes
// the datagram's length, head bytes included. Calling it on a free channel asserts.
bool SessionMgr::Recv(int chan, void* buf, int* len) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  ASSERT(buf);
  Channel& c = tab_[chan];
  ASSERT(c.status & (SESS_PENDING | SESS_CONNECTED | SESS_DELTA));
  if (!(c.status & SESS_CONNECTED) || !c.head) return false;
  Node* n = c.head;
  ASSERT(n->len <= *len);
  memcpy(buf, n->data, (size_t)n->len);
  *len = n->len;
  c.head = n->next_chan;
  if (!c.head) c.tail = nullptr;
  if (n->prev_all)
    n->prev_all->next_all = n->next_all;
  else
    arrivals_head_ = n->next_all;
  if (n->next_all)
    n->next_all->prev_all = n->prev_all;
  else
    arrivals_tail_ = n->prev_all;
  data_pool_->Free(n);
  return true;
}

// Walks the arrivals list from its oldest node, so data from the service's channels comes out in
// order of arrival across them. Returns the channel, or -1 when nothing waits.
int SessionMgr::RecvByService(uint32_t service_id, void* buf, int* len) {
  OWNER();
  for (Node* n = arrivals_head_; n; n = n->next_all) {
    Channel& c = tab_[n->channel];
    if (!(c.status & SESS_CONNECTED) || c.local_service != service_id) continue;
    ASSERT(c.head == n);
    int chan = n->channel;
    Recv(chan, buf, len);
    return chan;
  }
  return -1;
}

bool SessionMgr::IsConnected(int chan) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  return (tab_[chan].status & SESS_CONNECTED) != 0;
}

uint8_t SessionMgr::TakeStatus(int chan) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  Channel& c = tab_[chan];
  if (c.status & (SESS_PENDING | SESS_CLOSING)) return 0;
  uint8_t s = c.status;
  // Keeps only SESS_CONNECTED: 0x81 leaves 0x01, while a closed 0x84 leaves 0 and thereby frees
  // the channel.
  c.status &= SESS_CONNECTED;
  return s;
}

// Scans in a circle from just after the last channel reported, so a busy low channel cannot hold
// back the others: with 4 channels and next_scan_ 2 the order is 2, 3, 0, 1. A service_id of 0
// matches all channels.
int SessionMgr::NextStatusChange(uint8_t* status, uint32_t service_id) {
  OWNER();
  ASSERT(max_ > 0);
  for (int k = 0; k < max_; k++) {
    int i = (next_scan_ + k) % max_;
    Channel& c = tab_[i];
    if (!(c.status & SESS_DELTA)) continue;
    if (service_id != 0 && c.local_service != service_id) continue;
    *status = TakeStatus(i);
    next_scan_ = (i + 1) % max_;
    return i;
  }
  next_scan_ = (next_scan_ + 1) % max_;
  return -1;
}

// The reason outlasts TakeStatus and is reset by the next connect on the channel, so read it
// before reusing the channel.
uint32_t SessionMgr::GetReason(int chan) {
  OWNER();
  ASSERT(chan >= 0 && chan < max_);
  return tab_[chan].reason;
}

void SessionMgr::SetConnectPassword(const char* text) {
  OWNER();
  // All 16 bytes go out with a connect, so the rest of a longer former password is cleared first.
  // At most 15 characters are kept, and null leaves the password empty.
  memset(password_, 0, sizeof password_);
  if (text) strncpy(password_, text, SESSION_PASSWORD_LEN - 1);
}
