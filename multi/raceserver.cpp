// The race server.
#include "multi/raceserver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "multi/raceclient.h"
#include "race/race_api.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/timer.h"

namespace {

// OnSyncEcho sorts this many samples, drops four at each end and averages the 32 between. Its
// bounds 4 and 36 and its divisor 32 depend on this number.
constexpr int kSamples = 40;
// Longest silence of a player, in milliseconds. Control packets of a proper length and race data
// both restart the time, as does a return to the lobby.
constexpr uint32_t kKeepaliveMs = 17000;
// A connected channel that has sent no hello in this time is closed: a peer
// that only opens channels must not hold the game's places.
constexpr uint32_t kHelloTimeoutMs = 10000;
// Channels without a user (hello still to come) one IP address may hold.
constexpr int kHalfOpenPerAddress = 2;
// Packets of a length or type no client sends, before the peer is dropped.
constexpr int kMalformedMax = 16;
// Packets in the wrong state (a client sends a few when states cross) within
// the window, before the peer is dropped.
constexpr int kWrongStateMax = 32;
constexpr uint32_t kWrongStateWindowMs = 10000;
// Lines about one peer's packets: the first few, then one count this far apart.
constexpr int kPeerLogFirst = 3;
// Signed, because it is compared with a signed time difference, which stays right when the
// millisecond clock wraps.
constexpr int32_t kPeerLogEveryMs = 5000;

// One sync round: the trip time measured by the server and the value the client sent back. The
// offset still includes the way to the client, which OnSyncEcho takes off at the end.
struct SyncSample {
  uint16_t rtt;
  int32_t offset;
};

// The slot in users_ is also the channel's place in the service and the low byte of the id. An id
// of 0 marks a free slot. RemoveUser and OnHello clear the record with memset, so it must stay
// plain data for which all zero is a proper start.
struct ServerUser {
  uint32_t unique_id;
  char name[NET_USER_NAME];
  uint32_t status;
  // Milliseconds to add to server time to get this player's time. States coming in have it
  // subtracted, states and green flags going out have it added.
  int32_t dt;
  uint32_t sync_sent;
  SyncSample samples[kSamples];
  int count;
  // Set by SyncDelivered when the last sync request was acknowledged; an echo gives a sample only
  // then.
  bool delivered;
  int rtt;
  // Least time in milliseconds between two forwards of car states to this player.
  int interval;
  // 0 means nothing was forwarded yet: the next call then sends at once and includes each state
  // held for the other cars.
  uint32_t last_forward;
  uint32_t last_heard;
  int malformed;
  int wrong;  // packets in the wrong state since wrong_since
  uint32_t wrong_since;
  int log_lines;    // lines logged about the peer
  int log_skipped;  // and not logged since log_at
  uint32_t log_at;
};

// The index in cars_ is the car's slot number on the wire, and an owner of 0 marks a free slot.
// The time inside state is already in server time, while received is the server's clock when it
// arrived.
struct ServerCar {
  uint32_t owner;
  CarEntry entry;
  uint32_t rtt;
  uint8_t human;
  bool has_state;
  RaceSubPacket state;
  uint32_t received;
};

// Packet handlers mostly record what a player has done in its status; RunState, called from
// Update, looks at all statuses together and moves the race on. Both change the same tables
// without a lock, so the calls that do the work check that they run on the owner thread.
class RaceServerImpl : public RaceServer {
 public:
  RaceServerImpl(SessionMgr* mgr, const char* name, const char* password);
  ~RaceServerImpl() override;
  // False without a session manager or when the service could not be offered; CreateRaceServer
  // deletes such an object, so callers never get one.
  bool Ok() const { return mgr_ && service_ != SERVICEID_INVALID; }

  void SetOwnerThread(task_id t) override { owner_ = t; }
  void Update() override;
  void ForwardCarStates() override;
  void SetProposal(const RaceProposal* p, uint32_t server_user) override;
  bool CanProceed() override { return state_ == RS_CLOSE_ENTRY; }
  void ProceedToChooseCar() override;
  void BackToChooseTrack() override;
  void SetCar(int car_index, const char* car_name) override;
  bool IsPrestage() override { return state_ == RS_PRESTAGE; }
  void RestartRace() override;
  void GoBackToChat() override;
  uint32_t GetServiceId() override { return service_; }
  int UserCount() override;
  void SetChatCallback(RaceChatFn fn, void* arg) override {
    chat_fn_ = fn;
    chat_arg_ = arg;
  }
  int GetStatus() override {
    // Folds the inner states into four coarse values, 0 to 3. The entries follow the numeric order
    // of the RS_ states, so a state added there needs its place here.
    static const int kStatus[RS_LAST] = {0, 0, 0, 1, 2, 2, 2, 3, 3};
    return (state_ > RS_FIRST && state_ < RS_LAST) ? kStatus[state_] : 0;
  }
  int State() override { return state_; }
  int ForwardInterval(int slot) override { return (slot >= 0 && slot < MAX_NETCARS) ? users_[slot].interval : 0; }
  const char* UserName(uint32_t id) override {
    ServerUser* u = FindUser(id);
    return u ? u->name : "";
  }
  uint32_t UserAt(int slot) override { return (slot >= 0 && slot < MAX_NETCARS) ? users_[slot].unique_id : 0; }

 private:
  void CheckOwner(int line) const;
  // Compares the whole id, not just the slot: an id kept from a player who has left does not match
  // the next one in the same slot.
  ServerUser* FindUser(uint32_t id) {
    if (!NetUserIdValid(id)) return nullptr;
    ServerUser& u = users_[NetUserSlot(id)];
    return u.unique_id == id ? &u : nullptr;
  }
  // The user on a channel of the service, or null.
  ServerUser* ChanUser(int chan) {
    // The service holds MAX_NETCARS consecutive channels, so the distance from the first one is
    // the slot.
    int slot = chan - first_chan_;
    if (slot < 0 || slot >= MAX_NETCARS || !users_[slot].unique_id) return nullptr;
    return &users_[slot];
  }
  int UserChan(const ServerUser& u) const { return first_chan_ + NetUserSlot(u.unique_id); }
  void SendTo(const ServerUser& u, uint8_t* p, int len, const SendCompletion* c = nullptr);
  void SendAll(uint8_t* p, int len, const ServerUser* except = nullptr);
  void SendStatuses();
  void SendGoto(const ServerUser& u, int st);
  void SendUserInfo(const ServerUser& u, const ServerUser* to);
  void RemoveUser(ServerUser& u);
  void DropUser(ServerUser& u, uint32_t reason);
  void Malformed(ServerUser* u);  // counts one; drops the peer at the limit
  // A line about a peer's packet, limited per peer (null: by kind).
  void PeerLog(ServerUser* u, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // A packet in the wrong state: logged as PeerLog does and counted; a peer
  // that keeps sending them is dropped.
  void Wrong(ServerUser* u, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void FlushPeerLog(ServerUser& u);
  bool AllStatus(uint32_t st, bool at_least, bool need_two);
  void RunState();
  void Handle(int chan, uint8_t* p, int len);
  void OnHello(int chan, const uint8_t* p);
  void OnChat(int chan, const uint8_t* p, int len, bool whisper);
  void OnCarChoice(int chan, const uint8_t* p);
  void OnCarRequest(int chan, const uint8_t* p);
  void OnSyncEcho(int chan, uint8_t* p);
  void OnDeityCast(int chan, uint8_t* p, int len);
  void OnRaceData(int chan, const uint8_t* p, int len);
  void AddAICars();
  void SendGreenFlags();
  void ClearCars();
  void ComputeInterval(ServerUser& u);
  void WatchHalfOpen(int chan, uint32_t now);
  void ExpireHalfOpen(uint32_t now);
  static void SyncDelivered(int status, uintptr_t* ctx);

  SessionMgr* mgr_;
  uint32_t service_ = SERVICEID_INVALID;
  int first_chan_ = 0;
  ServerUser users_[MAX_NETCARS] = {};
  uint32_t opened_[MAX_NETCARS] = {};  // when a channel without a user connected; 0: none
  ServerCar cars_[MAX_NETCARS] = {};
  // While players choose, the entries below this index are in use without a gap; a cancelled car
  // is closed up to keep that.
  int car_cnt_ = 0;
  // Set when the final car list goes out. From then on a choice cannot be cancelled and car
  // requests are answered.
  bool cars_locked_ = false;
  bool proposal_set_ = false;
  RaceProposal proposal_ = {};
  RaceSettings settings_ = {};
  uint32_t counter_ = 1;
  // The user whose car is given to everyone when the proposal has iroc set.
  uint32_t server_user_ = INVALID_USER;
  RaceChatFn chat_fn_ = nullptr;
  void* chat_arg_ = nullptr;
  int state_ = RS_FIRST;
  uint32_t last_update_;
  task_id owner_;
  RateLog bad_log_;
  RateLog half_open_log_;
  RateLog stranger_gone_log_;
};

// A macro, so that the panic text carries the line of the calling method rather than that of one
// shared check.
#define OWNER() CheckOwner(__LINE__)

// On any failure state_ stays RS_FIRST and service_ invalid, which Ok and Update test. The
// creating thread becomes the owner until SetOwnerThread hands the server over.
RaceServerImpl::RaceServerImpl(SessionMgr* mgr, const char* name, const char* password)
    : mgr_(mgr), last_update_(TimerGetMs()), owner_(TaskGetID()) {
  if (!mgr_) return;
  LocalService l;
  memset(&l, 0, sizeof l);
  snprintf(l.desc.name, sizeof l.desc.name, "%s", name ? name : "");
  l.desc.type = RACE_SERVICE_TYPE;
  l.desc.version = NET_PROTOCOL_VERSION;
  if (password && *password) {
    snprintf(l.password, sizeof l.password, "%s", password);
    l.desc.has_password = 1;
  }
  // One channel per player slot; the arithmetic between channels and slots relies on this count.
  service_ = mgr_->OfferServiceOnFreeChannels(l, MAX_NETCARS);
  if (service_ == SERVICEID_INVALID) return;
  first_chan_ = mgr_->ServiceFirstChannel(service_);
  state_ = RS_APPROVE;
}

// The peers are disconnected while the service id is still valid, and only then is the service
// withdrawn.
RaceServerImpl::~RaceServerImpl() {
  if (!Ok()) return;
  mgr_->DisconnectAll(service_, DISC_SERVER_SHUTDOWN);
  mgr_->WithdrawService(service_);
}

void RaceServerImpl::CheckOwner(int line) const {
  task_id me = TaskGetID();
  if (me != owner_) LogPanic("%s:%d : wrong thread (%s, not %s)", __FILE__, line, TaskGetName(me), TaskGetName(owner_));
}

// The buffer starts with the session head, so callers fill it from byte 3, the packet type.
// Nothing is queued for a channel with a pending status change: the packet is simply not sent.
void RaceServerImpl::SendTo(const ServerUser& u, uint8_t* p, int len, const SendCompletion* c) {
  int chan = UserChan(u);
  if (mgr_->PeekStatus(chan) & SESS_DELTA) return;  // taken at the next update
  mgr_->SendReliable(chan, p, len, c, UT_RACE_CONTROL);
}

void RaceServerImpl::SendAll(uint8_t* p, int len, const ServerUser* except) {
  for (auto& u : users_)
    if (u.unique_id && &u != except) SendTo(u, p, len);
}

// One byte per slot after the head, 4 + 8 = 12 bytes. A free slot sends 0, the same as
// USER_JOINED, so the bytes alone do not show who is present.
void RaceServerImpl::SendStatuses() {
  uint8_t p[12] = {};
  p[3] = RC_STATUSES;
  for (int i = 0; i < MAX_NETCARS; i++) p[4 + i] = users_[i].unique_id ? (uint8_t)users_[i].status : 0;
  SendAll(p, 12);
}

void RaceServerImpl::SendGoto(const ServerUser& u, int st) {
  uint8_t p[8] = {};
  p[3] = RC_GOTO;
  NetPut32(p + 4, (uint32_t)st);
  SendTo(u, p, 8);
}

// With no recipient given it goes to everyone, including the player described.
void RaceServerImpl::SendUserInfo(const ServerUser& u, const ServerUser* to) {
  uint8_t p[25] = {};
  p[3] = RC_USER_INFO;
  NetUser r{};
  r.unique_id = u.unique_id;
  memcpy(r.name, u.name, NET_USER_NAME);
  r.status = u.status;
  NetUserWrite(r, p + 4);
  if (to)
    SendTo(*to, p, 25);
  else
    SendAll(p, 25);
}

void RaceServerImpl::RemoveUser(ServerUser& u) {
  if (!u.unique_id) return;
  // The id is kept for the notice, then the slot is wiped before sending, so that SendAll passes
  // over the player who left.
  uint32_t old = u.unique_id;
  memset(&u, 0, sizeof u);
  uint8_t p[8] = {};
  p[3] = RC_USER_GONE;
  NetPut32(p + 4, old);
  SendAll(p, 8);
}

// The log line and the channel number both come from the user's record, so they are taken before
// RemoveUser clears it. Callers must not use the user afterwards.
void RaceServerImpl::DropUser(ServerUser& u, uint32_t reason) {
  FlushPeerLog(u);
  int chan = UserChan(u);
  mgr_->TakeStatus(chan);
  mgr_->Disconnect(chan, reason);
  RemoveUser(u);
}

int RaceServerImpl::UserCount() {
  int n = 0;
  for (auto& u : users_) n += u.unique_id != 0;
  return n;
}

// With nobody present the answer is false, never true by default. Players at 1 and 2 pass "at
// least 1" but fail "exactly 2"; need_two also refuses a lone player.
bool RaceServerImpl::AllStatus(uint32_t st, bool at_least, bool need_two) {
  int n = 0;
  for (auto& u : users_) {
    if (!u.unique_id) continue;
    n++;
    if (at_least ? u.status < st : u.status != st) return false;
  }
  return need_two ? n > 1 : n > 0;
}

// The order counts: departures are handled before the states are judged, and states before
// packets. A status set by a packet in this call therefore moves the race on only at the next
// call.
void RaceServerImpl::Update() {
  OWNER();
  if (!Ok()) return;
  uint32_t now = TimerGetMs();
  // With nobody there the dedicated server sleeps longer than that on purpose.
  if (now - last_update_ > 500 && UserCount() > 0) LogReport("[%d] Server lag", (int)(now - last_update_));
  last_update_ = now;
  uint8_t st;
  int chan;
  while ((chan = mgr_->NextStatusChange(&st, service_)) >= 0) {
    if (!(st & SESS_CONNECTED)) {
      // A channel that never said hello is anybody's to open and close.
      ServerUser* u = ChanUser(chan);
      // A known player's leaving is always logged; channels without a user share one rate limit,
      // so opening and closing them cannot fill the log.
      if (u || RateLogAllow(&stranger_gone_log_)) LogReport("User %d disconnected (%x)", chan, st);
      if (u) RemoveUser(*u);
    } else {
      WatchHalfOpen(chan, now);
    }
  }
  ExpireHalfOpen(now);
  if (state_ > RS_FIRST && state_ < RS_LAST) RunState();
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  while ((chan = mgr_->RecvByService(service_, buf, &len)) >= 0) {
    // The first byte holds two things: the user type in the low four bits and the kind of delivery
    // in the high four. Control packets count only when reliable and car states only when
    // unreliable; other mixtures are dropped.
    int ut = buf[0] & 0x0F, pt = buf[0] >> 4;
    if (ut == UT_RACE_CONTROL && pt != DPT_UNRELIABLE)
      Handle(chan, buf, len);
    else if (ut == UT_RACE_DATA && pt == DPT_UNRELIABLE)
      OnRaceData(chan, buf, len);
    // The call takes the buffer's capacity in len and leaves the packet's size there, so the
    // capacity is restored before each read.
    len = sizeof buf;
  }
  for (auto& u : users_) {
    // Packets read since now was taken may be stamped later than now.
    if (u.unique_id && (int32_t)(now - u.last_heard) > (int32_t)kKeepaliveMs) {
      LogReport("Server: Disconnecting %d (keepalive timeout)", (int)u.unique_id);
      DropUser(u, PGR_KEEPALIVE_TIMEOUT);
    }
  }
  if (UserCount() <= 1 && state_ > RS_APPROVE) {
    // Back to the lobby: a race needs two.
    ClearCars();
    state_ = RS_APPROVE;
    for (auto& u : users_) {
      if (!u.unique_id) continue;
      u.status = USER_JOINED;
      // Gives the remaining player a fresh keepalive period as it goes back to the lobby.
      u.last_heard = now;
      SendGoto(u, PGS_RUNNING);
    }
    // Entry was closed when car choice began; without this the lone player could never be joined
    // by a second.
    mgr_->AcceptConnections(service_);
    SendStatuses();
  }
}

// Called when a channel connects. Players past their hello do not count, so several can share one
// address; with two channels from it still waiting, a third is dropped.
void RaceServerImpl::WatchHalfOpen(int chan, uint32_t now) {
  int slot = chan - first_chan_;
  if (slot < 0 || slot >= MAX_NETCARS || ChanUser(chan)) return;
  uint32_t ip = NetAddrIp(mgr_->PeerAddr(chan));
  int others = 0;
  for (int i = 0; i < MAX_NETCARS; i++)
    if (i != slot && opened_[i] && !users_[i].unique_id && mgr_->IsConnected(first_chan_ + i) &&
        NetAddrIp(mgr_->PeerAddr(first_chan_ + i)) == ip)
      others++;
  if (others >= kHalfOpenPerAddress) {
    if (RateLogAllow(&half_open_log_))
      LogReport("Server: channel %d closed: its address holds %d waiting already", chan, others);
    mgr_->Drop(chan, DISC_SERVICE_FULL);
    return;
  }
  opened_[slot] = now ? now : 1;  // never 0 while set
}

void RaceServerImpl::ExpireHalfOpen(uint32_t now) {
  for (int slot = 0; slot < MAX_NETCARS; slot++) {
    if (!opened_[slot]) continue;
    int chan = first_chan_ + slot;
    // The mark is dropped once a hello has made a user or the channel has closed. It can outlive
    // the connection until this runs, which is why WatchHalfOpen also asks IsConnected.
    if (users_[slot].unique_id || !mgr_->IsConnected(chan)) {
      opened_[slot] = 0;
      continue;
    }
    if ((int32_t)(now - opened_[slot]) < (int32_t)kHelloTimeoutMs) continue;
    opened_[slot] = 0;
    if (RateLogAllow(&half_open_log_))
      LogReport("Server: channel %d sent no hello in %d ms, closed", chan, (int)kHelloTimeoutMs);
    mgr_->Drop(chan, PGR_KEEPALIVE_TIMEOUT);
  }
}

// Makes at most one step per call, so each state lasts at least until the next Update.
void RaceServerImpl::RunState() {
  switch (state_) {
    case RS_APPROVE:
      // Entry closes only with a proposal and two or more players, all of them approved.
      if (proposal_set_ && AllStatus(USER_APPROVED, true, true)) state_ = RS_CLOSE_ENTRY;
      return;
    case RS_CLOSE_ENTRY:
      // A newcomer, or a departure that leaves one player, undoes the agreement.
      if (!AllStatus(USER_APPROVED, true, true)) state_ = RS_APPROVE;
      return;
    case RS_CHOOSE_CAR:
      if (AllStatus(USER_CAR_CHOSEN, false, true)) {
        LogReport("Everyone! %d", car_cnt_);
        // Must come before the list is built: it moves the players' cars to higher slots, and
        // clients use the listed positions as car numbers.
        AddAICars();
        uint8_t p[36] = {};
        p[3] = RC_CAR_LIST;
        for (int i = 0; i < MAX_NETCARS; i++) NetPut32(p + 4 + 4 * i, cars_[i].owner);
        SendAll(p, 36);
        cars_locked_ = true;
        state_ = RS_GET_CAR;
      }
      return;
    case RS_GET_CAR:
      if (AllStatus(USER_READY_TO_RACE, false, true)) {
        for (auto& u : users_)
          if (u.unique_id) SendGoto(u, PGS_RACE_BEGIN);
        state_ = RS_SYNC;
      }
      return;
    case RS_SYNC:
      // From here on one player is enough for the test itself; Update handles the case of too few
      // players separately.
      if (AllStatus(USER_SYNCD, true, false)) {
        for (auto& u : users_)
          if (u.unique_id) SendGoto(u, PGS_GO_WAITING);
        state_ = RS_PRESTAGE;
      }
      return;
    case RS_PRESTAGE:
      if (AllStatus(USER_GO, false, false)) {
        SendGreenFlags();
        state_ = RS_STAGE;
      }
      return;
    case RS_STAGE:
      // This state lasts a single step; ForwardCarStates already works in it.
      state_ = RS_RACE;
      return;
    default:
      return;
  }
}

void RaceServerImpl::Malformed(ServerUser* u) {
  // The count is never reset while the player stays, so the sixteenth bad packet of the whole
  // visit drops it. Callers return right after, as the record may be cleared.
  if (!u || ++u->malformed < kMalformedMax) return;
  LogReport("Server: %s sends malformed packets, dropped", u->name);
  DropUser(*u, DISC_NO_REASON);
}

// The first three lines about a peer are written in full, later ones only counted. The count is
// written when a further line comes five seconds or more after the last write, or when DropUser
// removes the peer. Without a user, all channels share one rate limit.
void RaceServerImpl::PeerLog(ServerUser* u, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (!u) {
    if (RateLogAllow(&bad_log_)) LogReport("%s", text);
    return;
  }
  uint32_t now = TimerGetMs();
  if (u->log_lines < kPeerLogFirst) {
    u->log_lines++;
    u->log_at = now;
    LogReport("%s", text);
    return;
  }
  u->log_skipped++;
  if ((int32_t)(now - u->log_at) >= kPeerLogEveryMs) FlushPeerLog(*u);
}

void RaceServerImpl::FlushPeerLog(ServerUser& u) {
  if (!u.log_skipped) return;
  LogReport("Server: %d more lines about %s's packets not logged", u.log_skipped, u.name);
  u.log_skipped = 0;
  u.log_at = TimerGetMs();
}

// The window opens with the first wrong packet and starts anew when one arrives over ten seconds
// later. The 32nd within it drops the peer, after which u is a cleared record, so callers do
// nothing more with it.
void RaceServerImpl::Wrong(ServerUser* u, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The finished text goes through "%s", since it may contain a player's name, and a percent sign
  // in it must not be taken as a format.
  PeerLog(u, "%s", text);
  if (!u) return;
  uint32_t now = TimerGetMs();
  if (!u->wrong || (int32_t)(now - u->wrong_since) > (int32_t)kWrongStateWindowMs) {
    u->wrong = 0;
    u->wrong_since = now;
  }
  if (++u->wrong < kWrongStateMax) return;
  LogReport("Server: %s keeps sending packets in the wrong state, dropped", u->name);
  DropUser(*u, DISC_NO_REASON);
}

void RaceServerImpl::Handle(int chan, uint8_t* p, int len) {
  // A packet too short to hold a type gets 0, which has no size in the table and so fails the
  // length check.
  int type = len > 3 ? p[3] : 0;
  ServerUser* u = ChanUser(chan);
  if (!RacePacketLenOk(type, len)) {
    PeerLog(u, "Server: bad packet type 0x%x, %d bytes, channel %d", type, len, chan);
    Malformed(u);
    return;
  }
  // Only a hello is accepted from a channel without a user. The handlers below rely on this and
  // use the user without testing for null.
  if (type != RC_HELLO && !u) {
    if (RateLogAllow(&bad_log_)) LogReport("Server: packet 0x%x from channel %d without a user", type, chan);
    return;
  }
  if (u) u->last_heard = TimerGetMs();
  // The first word of the payload. The types that use it, info request and proceed, are exactly 8
  // bytes long, so the 0 for shorter packets never reaches them.
  uint32_t v = len >= 8 ? NetGet32(p + 4) : 0;
  switch (type) {
    case RC_HELLO:
      OnHello(chan, p);
      return;
    case RC_KEEPALIVE:
      return;
    case RC_INFO_REQ:
      if (ServerUser* w = FindUser(v))
        SendUserInfo(*w, u);
      else
        Wrong(u, "Info req for %d, was disconnected", (int)v);
      return;
    case RC_CHAT:
      OnChat(chan, p, len, false);
      return;
    case RC_WHISPER:
      OnChat(chan, p, len, true);
      return;
    case RC_PROCEED:
      // The proposal's time serves as its number: an approval sent for an earlier proposal carries
      // another time and cannot approve the new one.
      if (!proposal_set_ || v != proposal_.time || state_ > RS_CLOSE_ENTRY) {
        Wrong(u, "Rec'd proceed, but was for game I wasn't offering (anymore?)");
        return;
      }
      u->status = USER_APPROVED;
      SendStatuses();
      return;
    case RC_CAR_CHOICE:
      OnCarChoice(chan, p);
      return;
    case RC_CAR_REQ:
      OnCarRequest(chan, p);
      return;
    case RC_RACE_READY:
      // Taken only from a player whose car is chosen, and only after the car list went out; a
      // repeat finds the status already changed and counts as wrong.
      if (state_ != RS_GET_CAR || u->status != USER_CAR_CHOSEN) {
        Wrong(u, "Server: race ready from %s in the wrong state ignored", u->name);
        return;
      }
      u->status = USER_READY_TO_RACE;
      return;
    case RC_SYNC_ECHO:
      OnSyncEcho(chan, p);
      return;
    case RC_GO:
      if (u->status != USER_SYNCD || state_ != RS_PRESTAGE) {
        Wrong(u, "Server: go from %s in the wrong state ignored", u->name);
        return;
      }
      u->status = USER_GO;
      return;
    case RC_DEITY_CAST:
      OnDeityCast(chan, p, len);
      return;
    default:
      Wrong(u, "Server: packet type 0x%x from %s ignored", type, u->name);
  }
}

// The 80 bytes are the head, the name at 4, the signature at 17 and the track block at 48. The
// peer becomes a user only after both blocks match, and the name is cleaned before it is compared,
// stored or logged.
void RaceServerImpl::OnHello(int chan, const uint8_t* p) {
  int slot = chan - first_chan_;
  if (slot < 0 || slot >= MAX_NETCARS) return;
  uint8_t sig[NET_SIGNATURE_LEN];
  RaceSignature(sig);
  uint8_t block[NET_TRACK_BLOCK] = {};
  // The track block must be 32 zero bytes. If both blocks differ, the peer is told of the track
  // mismatch.
  bool block_bad = memcmp(p + 48, block, NET_TRACK_BLOCK) != 0 || NetGet32(p + 48) == 0xFFFFFFFFu;
  if (NetGet32(p + 48) == 0xFFFFFFFFu) LogReport("bogus crc @ %d", chan);
  if (block_bad || memcmp(p + 17, sig, NET_SIGNATURE_LEN) != 0) {
    LogReport("Mismatched version!  Disconnecting");
    mgr_->TakeStatus(chan);
    mgr_->Disconnect(chan, block_bad ? PGR_TRACK_MISMATCH : PGR_VERSION_MISMATCH);
    return;
  }
  ServerUser& u = users_[slot];
  if (u.unique_id) {
    LogReport("What the?  Session for new user %d was already occupied by %s", slot, u.name);
    return;
  }
  char name[NET_USER_NAME];
  NetGetText(p + 4, NET_USER_NAME, name);
  NetPrintable(name, name, sizeof name);
  if (!name[0]) snprintf(name, sizeof name, "Player");
  for (auto& o : users_) {
    if (o.unique_id && strcmp(o.name, name) == 0) {
      // Cutting to nine characters leaves room for the suffix: a second "SpeedRacer" in slot 2
      // becomes "SpeedRace-3". The number is the slot plus one.
      name[9] = 0;
      char cut[32];
      snprintf(cut, sizeof cut, "%s-%d", name, slot + 1);
      snprintf(name, sizeof name, "%.*s", (int)sizeof name - 1, cut);
      break;
    }
  }
  memset(&u, 0, sizeof u);
  // The counter sits in the upper half, so a reused slot gets a new id. The first user, on channel
  // 2 in slot 2, gets 0x00010202. The next line keeps bits 8 to 31 from being all zero, which
  // NetUserIdValid would reject.
  u.unique_id = ((counter_++ & 0xFFFF) << 16) | ((uint32_t)chan << 8) | (uint32_t)slot;
  if ((u.unique_id >> 8) == 0) u.unique_id |= 1u << 16;
  memcpy(u.name, name, NET_USER_NAME);
  u.status = USER_JOINED;
  u.last_heard = TimerGetMs();
  // A cautious guess until OnSyncEcho has measured the real round trip.
  u.rtt = 1000;
  // The ids of all slots, the newcomer's own included because its record is filled already. Names
  // are not in it; a client can ask for them with RC_INFO_REQ.
  uint8_t w[40] = {};
  w[3] = RC_WELCOME;
  NetPut32(w + 4, u.unique_id);
  for (int i = 0; i < MAX_NETCARS; i++) NetPut32(w + 8 + 4 * i, users_[i].unique_id);
  SendTo(u, w, 40);
  // A proposal goes to everyone only when it is set, so a later arrival needs its own copy to be
  // able to approve it.
  if (proposal_set_) {
    uint8_t pp[64] = {};
    pp[3] = RC_PROPOSAL;
    RaceProposalWrite(proposal_, pp + 4);
    SendTo(u, pp, 64);
  }
  SendUserInfo(u, nullptr);
  mgr_->SetJoined(chan, true);
  char addr[32] = "?";
  mgr_->Port()->GetSocket()->AddrToString(mgr_->PeerAddr(chan), addr);
  LogReport("User Connected: %s @ %s", u.name, addr);
}

void RaceServerImpl::OnChat(int chan, const uint8_t* p, int len, bool whisper) {
  ServerUser* u = ChanUser(chan);
  // A whisper carries the recipient's id in bytes 4 to 7, so its text starts four bytes later.
  int at = whisper ? 8 : 4;
  if (len <= at) return;
  char text[NET_CHAT_MAX];
  // The relayed line is cut like the client's own, so it fits one datagram.
  NetGetText(p + at, std::min(len - at + 1, NET_CHAT_MAX), text);
  // Terminal controls (ESC, BEL) reach no other player's screen or console.
  NetStripControls(text);
  uint8_t out[9 + NET_CHAT_MAX] = {};
  out[3] = RC_CHAT_LINE;
  NetPut32(out + 4, u->unique_id);
  out[8] = whisper ? 1 : 0;
  memcpy(out + 9, text, strlen(text) + 1);
  // Head, sender id and whisper flag take 9 bytes, then the text and its terminator: "hi" gives
  // 12.
  int n = 9 + (int)strlen(text) + 1;
  if (!whisper) {
    SendAll(out, n);
    if (chat_fn_) chat_fn_(chat_arg_, u->unique_id, text);
    return;
  }
  ServerUser* t = FindUser(NetGet32(p + 4));
  if (!t) {
    Wrong(u, "\"%s\" wants to whisper to non-person \"%u\"", u->name, NetGet32(p + 4));
    return;
  }
  // Only the recipient gets the line; the sender receives no copy, and the chat callback is not
  // told.
  SendTo(*t, out, n);
}

void RaceServerImpl::OnCarChoice(int chan, const uint8_t* p) {
  ServerUser* u = ChanUser(chan);
  NetCarRecord r;
  // The record follows the car index in byte 4, which is ignored here: the server gives out the
  // slots itself.
  NetCarRecordRead(p + 5, &r);
  // An owner of 0 is the cancel message. It is accepted only before the list is locked, and puts
  // the player back to the approved status so that a new choice is possible.
  if (r.owner == 0) {
    if (cars_locked_) {
      Wrong(u, "Server: %s tried to cancel, too late!", u->name);
      return;
    }
    if (state_ != RS_CHOOSE_CAR || u->status != USER_CAR_CHOSEN) {
      Wrong(u, "Server: cancel from %s in the wrong state ignored", u->name);
      return;
    }
    u->status = USER_APPROVED;
    for (int i = 0; i < car_cnt_; i++) {
      if (cars_[i].owner != u->unique_id) continue;
      // Later cars move down one place, and the freed last entry is zeroed, since an owner left
      // there would be read as a car.
      for (int k = i; k + 1 < car_cnt_; k++) cars_[k] = cars_[k + 1];
      memset(&cars_[--car_cnt_], 0, sizeof(ServerCar));
      break;
    }
    SendStatuses();
    return;
  }
  if (state_ != RS_CHOOSE_CAR || u->status != USER_APPROVED) {
    Wrong(u, "Server: car choice from %s in the wrong state ignored", u->name);
    return;
  }
  // A choice at the right time but with bad contents ends the connection, unlike one in the wrong
  // state, which is only counted. The car must be in the server's own list, so players cannot race
  // one it does not know.
  bool bad = r.owner != u->unique_id || car_cnt_ >= MAX_NETCARS || !RaceNetGetHooks().CarKnown(r.entry.car_name) ||
             !NetSetupValid(r.entry.setup);
  for (int i = 0; i < car_cnt_ && !bad; i++)
    if (cars_[i].owner == u->unique_id) {
      LogReport("Duplicate carinfo rec'd? (user == %s)", u->name);
      bad = true;
    }
  if (bad) {
    LogReport("Received bogus carinfo from session %d (%s), disconnecting.", chan, u->name);
    DropUser(*u, DISC_NO_REASON);
    return;
  }
  ServerCar& c = cars_[car_cnt_++];
  memset(&c, 0, sizeof c);
  c.owner = u->unique_id;
  c.entry = r.entry;
  // Fields a player may not decide are set here: the type, the paint and the driver's name, which
  // is the name given at the hello. The horn flag is reduced to 0 or 1.
  c.entry.type = NET_CAR;
  c.entry.paint = 0;
  c.entry.horn_ball = r.entry.horn_ball ? 1 : 0;
  memcpy(c.entry.driver_name, u->name, NET_USER_NAME);
  u->status = USER_CAR_CHOSEN;
  SendStatuses();
}

void RaceServerImpl::OnCarRequest(int chan, const uint8_t* p) {
  ServerUser* u = ChanUser(chan);
  int i = p[4];
  // Before the lock the slot numbers can still shift, so an answer might describe another car
  // later.
  if (!cars_locked_ || i >= MAX_NETCARS || !cars_[i].owner) return;
  uint8_t out[NET_CAR_PACKET] = {};
  out[3] = RC_CAR_INFO;
  out[4] = (uint8_t)i;
  NetCarRecord r{};
  r.owner = cars_[i].owner;
  r.entry = cars_[i].entry;
  ServerUser* o = FindUser(r.owner);
  // The owner may have left since the list went out; its car is still described, with a round trip
  // of 1000 ms.
  r.rtt = o ? (uint32_t)mgr_->Port()->MeanRTT(mgr_->PeerAddr(UserChan(*o))) : 1000;
  // Every car, AI cars included, is sent with the host's model and setup. Only the outgoing copy
  // is changed. The human test matters because the host may also own AI cars.
  if (proposal_.iroc && server_user_ != INVALID_USER) {
    for (int k = 0; k < MAX_NETCARS; k++)
      if (cars_[k].owner == server_user_ && cars_[k].human) {
        memcpy(r.entry.car_name, cars_[k].entry.car_name, sizeof r.entry.car_name);
        memcpy(r.entry.setup, cars_[k].entry.setup, sizeof r.entry.setup);
        break;
      }
  }
  NetCarRecordWrite(r, out + 5);
  out[5 + NET_CAR_RECORD] = cars_[i].human;
  SendTo(*u, out, NET_CAR_PACKET);
}

// Looks the player up by id rather than keeping a pointer, so an acknowledgement for someone who
// left cannot mark the slot's next user. The server itself is a plain pointer and must exist when
// this runs.
void RaceServerImpl::SyncDelivered(int status, uintptr_t* ctx) {
  auto* s = reinterpret_cast<RaceServerImpl*>(ctx[0]);
  uint32_t id = (uint32_t)ctx[1];
  if (ServerUser* u = s->FindUser(id))
    if (status == SEND_ACKED) u->delivered = true;
}

// Each accepted echo yields a sample and triggers the next request. The client's first one finds
// delivered false, so it only starts the exchange; 40 samples thus need at least 41 echoes.
void RaceServerImpl::OnSyncEcho(int chan, uint8_t* p) {
  ServerUser* u = ChanUser(chan);
  if (state_ != RS_SYNC || u->status != USER_READY_TO_RACE || u->count >= kSamples) {
    Wrong(u, "Server: sync echo from %s in the wrong state ignored", u->name);
    return;
  }
  uint32_t now = TimerGetMs();
  if (u->delivered && (p[0] >> 4) == DPT_RELIABLE) {
    u->samples[u->count].rtt = (uint16_t)(now - u->sync_sent);
    u->samples[u->count].offset = (int32_t)NetGet32(p + 4);
    u->count++;
  }
  if (u->count < kSamples) {
    p[3] = RC_SYNC_REQ;
    NetPut32(p + 4, now);
    u->sync_sent = now;
    SendCompletion c{SyncDelivered, {(uintptr_t)this, (uintptr_t)u->unique_id}};
    // Cleared before sending, so that an acknowledgement of the new request cannot be wiped out
    // again.
    u->delivered = false;
    SendTo(*u, p, NET_SYNC_LEN, &c);
    return;
  }
  // Sorting by trip time lets the loop skip the four fastest and four slowest rounds, where a
  // delay or a stray value would distort the means.
  std::sort(u->samples, u->samples + kSamples, [](const SyncSample& a, const SyncSample& b) { return a.rtt < b.rtt; });
  int64_t off = 0, rtt = 0;
  for (int i = 4; i < 36; i++) {
    off += u->samples[i].offset;
    rtt += u->samples[i].rtt;
  }
  int32_t mo = (int32_t)(off / 32), mr = (int32_t)(rtt / 32);
  // Half the trip is taken as the way to the client. A mean offset of 5040 with a mean trip of 80
  // gives 5040 - 40 = 5000.
  u->dt = mo - mr / 2;
  u->rtt = mr;
  ComputeInterval(*u);
  u->last_forward = 0;
  LogReport("SYNC: 2way: %5.5d  dt: %6.6d  \"%s\"", (int)mr, (int)u->dt, u->name);
  u->status = USER_SYNCD;
  SendGoto(*u, PGS_POSTSYNC_WAITING);
}

// Counts the cars of others, as a player is not sent its own. With a round trip of 126 ms or more
// the line rate sets the pace: 1000 bytes a second, 28 of overhead and 3 cars give 1000 / 100 = 10
// packets, so 100 ms. Otherwise it is 66 ms.
void RaceServerImpl::ComputeInterval(ServerUser& u) {
  int n = 0;
  for (auto& c : cars_)
    if (c.owner && c.owner != u.unique_id) n++;
  Socket* s = mgr_->Port()->GetSocket();
  int b = s->BytesPerSecond(), h = s->PacketOverhead();
  int per = b > 0 ? b / (h + 24 * n) : 0;
  // Never faster than the normal rate, and no division by a rate of zero.
  u.interval = (u.rtt < 126 || per <= 0) ? 66 : std::max(66, 1000 / per);
}

void RaceServerImpl::OnDeityCast(int chan, uint8_t* p, int len) {
  ServerUser* u = ChanUser(chan);
  // A referee message names one car; only that car's owner may post for it.
  int car = len == 4 + REFEREE_MESSAGE_SIZE ? p[4 + 8] : -1;
  // A message of any other length has car -1 and is refused here. So is one for a car the sender
  // does not own, or one sent before the green flags.
  if (car < 0 || car >= MAX_NETCARS || cars_[car].owner != u->unique_id || state_ < RS_STAGE) {
    Wrong(u, "Server: referee message from %s for car %d dropped", u->name, car);
    return;
  }
  // The packet is passed on in its own buffer with only the type changed, and the sender is left
  // out because it has the message already.
  p[3] = RC_DEITY_MSG;
  SendAll(p, len, u);
}

void RaceServerImpl::OnRaceData(int chan, const uint8_t* p, int len) {
  ServerUser* u = ChanUser(chan);
  if (!u) return;
  if (!RaceDataLenOk(len)) {
    Malformed(u);
    return;
  }
  uint32_t now = TimerGetMs();
  u->last_heard = now;
  int n = (len - RACE_PACKET_HEAD) / RACE_SUBPACKET_SIZE;
  for (int i = 0; i < n; i++) {
    RaceSubPacket sp;
    RaceSubPacketRead(p + RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * i, &sp);
    // A bad entry is skipped and the others in the packet still count. The slot is tested before
    // it is used as an index, and a player can move only its own cars.
    if (sp.slot < 0 || sp.slot >= MAX_NETCARS || cars_[sp.slot].owner != u->unique_id || !PackedCarStateValid(sp.s))
      continue;
    // Stored in server time, so that it can be turned into each receiver's time later. With dt
    // 5000, 5100 becomes 100; for a receiver with dt -200 it goes out as 65436, since the 16 bits
    // wrap.
    sp.s.time = (uint16_t)(sp.s.time - (uint16_t)u->dt);
    cars_[sp.slot].state = sp;
    cars_[sp.slot].has_state = true;
    cars_[sp.slot].received = now;
  }
}

// Players who have not finished the sync are passed over, because their dt is not known yet. Each
// has its own interval, so one call may serve some and not others.
void RaceServerImpl::ForwardCarStates() {
  OWNER();
  if (state_ < RS_STAGE) return;
  uint32_t now = TimerGetMs();
  for (auto& u : users_) {
    if (!u.unique_id || u.status < USER_SYNCD) continue;
    if (u.last_forward && (int32_t)(now - u.last_forward) < u.interval) continue;
    uint8_t p[RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * MAX_NETCARS] = {};
    int n = 0;
    for (int i = 0; i < MAX_NETCARS; i++) {
      ServerCar& c = cars_[i];
      if (!c.owner || c.owner == u.unique_id || !c.has_state || c.state.slot != i) continue;
      // A state already sent is not repeated: only those that arrived after the last forward go
      // out. With none, the packet is just its head.
      if (u.last_forward && (int32_t)(c.received - u.last_forward) <= 0) continue;
      RaceSubPacket sp = c.state;
      sp.s.time = (uint16_t)(sp.s.time + (uint16_t)u.dt);
      RaceSubPacketWrite(sp, p + RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * n++);
    }
    int chan = UserChan(u);
    if (!(mgr_->PeekStatus(chan) & SESS_DELTA))
      mgr_->SendUnreliable(chan, p, RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * n, UT_RACE_DATA);
    u.last_forward = now;
  }
}

void RaceServerImpl::AddAICars() {
  int ai = settings_.ai_count;
  if (car_cnt_ < 2 || car_cnt_ + ai > MAX_NETCARS) {
    LogReport("Server: %d cars and %d AI cars do not fit; racing without AI cars", car_cnt_, ai);
    // Limits the AI cars to the free slots: 6 players' cars and 4 wanted AI cars leave room for 2.
    ai = std::max(0, std::min(ai, MAX_NETCARS - car_cnt_));
  }
  // Goes from the top down because source and target overlap. With 3 players and 2 AI cars, 2
  // moves to 4, 1 to 3 and 0 to 2, which frees slots 0 and 1.
  for (int i = car_cnt_ - 1; i >= 0; i--) {
    cars_[i].human = 1;
    cars_[i + ai] = cars_[i];
  }
  uint32_t prev = 0;
  int owner_slot = -1;
  // Spreads the AI cars over the players' machines. With users in slots 0 and 2 and three AI cars,
  // car 2 goes to slot 0, car 1 to slot 2 and car 0 to slot 0. At least one user must be present;
  // RunState has just checked for two.
  for (int k = ai - 1; k >= 0; k--) {
    // Owners: the present users in slot order, wrapping around.
    for (int step = 1; step <= MAX_NETCARS; step++) {
      int s = (owner_slot + step) % MAX_NETCARS;
      if (users_[s].unique_id) {
        owner_slot = s;
        break;
      }
    }
    prev = users_[owner_slot].unique_id;
    ServerCar& c = cars_[k];
    memset(&c, 0, sizeof c);
    c.owner = prev;
    c.entry.type = AI_CAR;
    snprintf(c.entry.car_name, sizeof c.entry.car_name, "%s", NET_AI_CAR);
    snprintf(c.entry.driver_name, sizeof c.entry.driver_name, "#!@^&*");
    c.entry.paint = k & 7;
    RaceNetGetHooks().GenericSetup(c.entry.setup);
  }
  car_cnt_ += ai;
}

void RaceServerImpl::SendGreenFlags() {
  uint32_t now = TimerGetMs();
  for (auto& u : users_) {
    if (!u.unique_id) continue;
    LogReport("latency for %s is %d", u.name, u.rtt);
    uint8_t p[8] = {};
    p[3] = RC_GREEN;
    // One moment ten seconds ahead, told to each player on its own clock. At server time 20000, a
    // dt of 5000 gives 35000 and a dt of -200 gives 29800.
    NetPut32(p + 4, (uint32_t)u.dt + now + 10000);
    SendTo(u, p, 8);
  }
}

// Also lifts the lock, so that choices can be made and cancelled again in the next round.
void RaceServerImpl::ClearCars() {
  cars_locked_ = false;
  car_cnt_ = 0;
  memset(cars_, 0, sizeof cars_);
}

void RaceServerImpl::SetProposal(const RaceProposal* p, uint32_t server_user) {
  OWNER();
  server_user_ = server_user;
  // Earlier approvals do not carry over to a new proposal; the host counts as approving its own.
  for (auto& u : users_)
    if (u.unique_id) u.status = u.unique_id == server_user ? USER_APPROVED : USER_JOINED;
  SendStatuses();
  proposal_ = *p;
  proposal_set_ = true;
  // Replaces the caller's value. A later RC_PROCEED must bring back exactly this time to count.
  proposal_.time = TimerGetMs();
  proposal_.extra = TimerGetMs() & 0xFF;
  uint8_t pp[64] = {};
  pp[3] = RC_PROPOSAL;
  RaceProposalWrite(proposal_, pp + 4);
  SendAll(pp, 64);
  if (state_ == RS_CLOSE_ENTRY) state_ = RS_APPROVE;
}

void RaceServerImpl::ProceedToChooseCar() {
  OWNER();
  if (state_ != RS_CLOSE_ENTRY) {
    LogReport("ProceedToChooseCar called lamely: ss == %d", state_);
    return;
  }
  mgr_->RefuseConnections(service_);
  // Someone may have joined since the last Update saw everybody approved. Entry is refused first,
  // so a player dropped here cannot come straight back in.
  for (auto& u : users_)
    if (u.unique_id && u.status == USER_JOINED && mgr_->IsConnected(UserChan(u))) DropUser(u, DISC_SERVICE_CLOSED);
  // A copy fixed for this race, from which AddAICars later takes its count.
  settings_ = RaceSettings{proposal_.opts, proposal_.track, proposal_.ai_count, proposal_.extra};
  uint8_t p[56] = {};
  p[3] = RC_SETTINGS;
  RaceSettingsWrite(settings_, p + 4);
  SendAll(p, 56);
  ClearCars();
  state_ = RS_CHOOSE_CAR;
}

void RaceServerImpl::BackToChooseTrack() {
  OWNER();
  if (state_ != RS_CHOOSE_CAR) {
    LogReport("BackToChooseTrack called lamely: ss == %d", state_);
    return;
  }
  mgr_->AcceptConnections(service_);
  ClearCars();
  // All go back to joined, the host too. The proposal itself stays set, so approving it again is
  // enough to close entry once more.
  for (auto& u : users_) {
    if (!u.unique_id) continue;
    u.status = USER_JOINED;
    SendGoto(u, PGS_RUNNING);
  }
  SendStatuses();
  state_ = RS_APPROVE;
}

// Only the index is sent; the name is not used. A call outside an iroc proposal is logged but
// still goes out.
void RaceServerImpl::SetCar(int car_index, const char*) {
  OWNER();
  if (!proposal_set_) return;
  if (!proposal_.iroc) LogReport("RaceServer::SetCar(): called in non-iroc setting.  Intentional?");
  uint8_t p[8] = {};
  p[3] = RC_SET_CAR;
  NetPut32(p + 4, (uint32_t)car_index);
  SendAll(p, 8);
}

void RaceServerImpl::RestartRace() {
  OWNER();
  if (state_ != RS_RACE) {
    LogReport("RestartRace called lamely: ss == %d", state_);
    return;
  }
  SendGreenFlags();
  state_ = RS_PRESTAGE;
}

void RaceServerImpl::GoBackToChat() {
  OWNER();
  if (state_ == RS_APPROVE) return;
  // Also from the start stages: a host may end while players still load.
  if (state_ < RS_SYNC) {
    LogReport("GoBackToChat called lamely: ss == %d", state_);
    return;
  }
  ClearCars();
  mgr_->AcceptConnections(service_);
  uint32_t now = TimerGetMs();
  for (auto& u : users_) {
    if (!u.unique_id) continue;
    u.last_heard = now;
    u.status = USER_JOINED;
    // OnSyncEcho refuses echoes once all samples are taken, so without this reset the player could
    // not synchronise for the next race.
    u.count = 0;
    u.delivered = false;
    SendGoto(u, PGS_RUNNING);
  }
  SendStatuses();
  state_ = RS_APPROVE;
}

}  // namespace

// The caller owns the returned server and must delete it. Null means that no service could be
// offered.
RaceServer* CreateRaceServer(SessionMgr* mgr, const char* name, const char* password) {
  auto* s = new RaceServerImpl(mgr, name, password);
  if (s->Ok()) return s;
  delete s;
  return nullptr;
}

int TrackChecksum(const char* track_name) {
  // Eight characters, ".trk" and the terminator make 13, so the path fits its buffer uncut.
  if (!track_name || strlen(track_name) > 8) return -1;
  char path[16];
  snprintf(path, sizeof path, "%s.trk", track_name);
  file_id f = FileOpenRead(path);
  if (f == FILEID_INVALID) return -1;
  unsigned char buf[2048];
  bool whole = FileReadUser(f, buf, sizeof buf);
  FileClose(&f);
  if (!whole) return -1;
  // A plain sum over 2048 bytes, at most 522240, so it cannot overflow. It does not depend on the
  // order: two swapped bytes give the same result.
  int sum = 0;
  for (unsigned char b : buf) sum += b;
  return sum - 1;
}
