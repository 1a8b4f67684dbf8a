// The race client.
#include "multi/raceclient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/ai_api.h"
#include "multi/glue_local.h"
#include "multi/netcar.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/log.h"
#include "useful/timer.h"

namespace {

constexpr int kHelloLen = 80;
constexpr uint32_t kRttUnknown = 1000;
// An info request unanswered this long is sent again (the host may have
// lost it in a burst of joins).
constexpr uint32_t kInfoRetryMs = 1500;

// One car slot of the coming race; an owner of 0 marks it empty. The two car pointers are borrowed
// from whoever registers the car and must be cleared through UnregisterCar when that car goes
// away.
struct ClientCar {
  uint32_t owner;
  CarEntry entry;
  PhobRoot* net;
  PhobRoot* local;
  uint32_t rtt;
  uint8_t human;
};

// Client side of a race session, built as a state machine on the inherited state and reason.
// Update, called regularly by the owner thread, takes it through search, connect and hello, then
// reads packets that move it on: running, proceeding, car choice, fetching the car records, race
// begin, clock sync, go, green flag. The public calls make the moves that are the player's, and
// most of them check the state first. Many tests compare states with < and >, so the numeric order
// of the PGS_ values matters.
class PGClientImpl : public PGClient {
 public:
  explicit PGClientImpl(SessionMgr* mgr);
  ~PGClientImpl() override;

  bool Ok() const { return ok_ && mgr_ && mgr_->Ok(); }
  void StartRemote(const RemoteService* r);
  void StartByName(const char* name);
  void StartLocal(uint32_t service);

  void Update() override;
  void SetOwnerThread(task_id t) override { owner_ = t; }
  void Disconnect() override;
  bool TakeChanged() override {
    bool c = changed_;
    changed_ = false;
    return c;
  }
  int GetUserStatus(uint32_t id) override;
  int CountUsers() override;
  uint32_t FirstUser(int* iter) override {
    *iter = 0;
    return NextUser(iter);
  }
  uint32_t NextUser(int* iter) override;
  uint32_t GetUser(int n) override;
  uint32_t MyUserId() override { return my_id_; }
  int LongestUserName() override;
  const char* GetUserName(uint32_t id) override;
  const char* MyName() override { return GetUserName(my_id_); }
  void SendChat(const char* text) override;
  void SendWhisper(const char* text, uint32_t id) override;
  const ChatLine* GetChatLines() override { return chat_head_; }
  void Proceed() override;
  void ChooseCar(const char* car_name) override;
  void CancelCar() override;
  void BeginSync() override;
  void Go() override;
  void GetGreenFlagDelay(int* delay) override;
  bool AllReady() override;
  int GetIrocCar() override { return iroc_car_; }
  const RaceSettings* GetRaceSettings() override { return settings_set_ ? &settings_ : nullptr; }
  const RaceProposal* GetProposal() override { return proposal_set_ ? &proposal_ : nullptr; }
  void GetCarList(CarList* cars) override;
  void GetCarInfo(CarSetup* setup, int car_number) override;
  void RegisterNetCar(PhobRoot* car, int car_number) override { Register(car, car_number, true); }
  void RegisterLocalCar(PhobRoot* car, int car_number) override { Register(car, car_number, false); }
  void UnregisterCar(PhobRoot* car) override;
  void SendCarStates() override;
  bool IsHumanCar(int slot) override;
  void DeityCast(const void* data, int len) override;
  void SetStateSource(CarStateSource fn, void* ctx) override {
    source_ = fn;
    source_ctx_ = ctx;
  }
  bool LastReceived(int slot, PackedCarState* out) override {
    if (slot < 0 || slot >= MAX_NETCARS || !got_[slot]) return false;
    *out = last_[slot];
    return true;
  }
  uint32_t CarOwner(int slot) override { return (slot >= 0 && slot < MAX_NETCARS) ? car_list_[slot] : 0; }

 private:
  void CheckOwner(int line) const;
  bool Need(bool cond, int line, const char* what);
  void Send(uint8_t* pkt, int len);
  void SendSimple(int type);
  void SearchStep();
  void ConnectStep();
  bool ConnectionCheck();
  void KeepaliveStep();
  void ReceiveLoop();
  void Handle(uint8_t* p, int len);
  void HandleRaceData(const uint8_t* p, int len);
  void RequestMissing();
  void RequestCar();
  void OnCarInfo(const uint8_t* p);
  void OnChatLine(const uint8_t* p, int len);
  void OnGoto(uint32_t s);
  void Register(PhobRoot* car, int n, bool net);
  // The slot derived from an id can hold another user's record by now, so the full id is compared
  // as well. Callers rely on this before they index users_ by slot.
  bool UserPresent(uint32_t id) const { return NetUserIdValid(id) && users_[NetUserSlot(id)].unique_id == id; }

  SessionMgr* mgr_;
  bool ok_ = false;
  uint32_t my_id_ = 0;
  int chan_ = -1;
  uint32_t last_send_ = 0, last_keepalive_ = 0, last_update_ = 0, last_data_ = 0;
  uint32_t asked_id_ = 0, asked_at_ = 0;  // the one info request awaiting its answer
  // users_ holds the records that have arrived, list_ the ids the host has announced.
  // RequestMissing fetches records until both agree slot by slot.
  NetUser users_[MAX_NETCARS] = {};
  uint32_t list_[MAX_NETCARS] = {};
  ClientCar cars_[MAX_NETCARS] = {};
  uint32_t car_list_[MAX_NETCARS] = {};
  ChatLine chat_pool_[CHAT_LINES] = {};
  int chat_used_ = 0;
  ChatLine* chat_head_ = nullptr;
  bool proposal_set_ = false;
  RaceProposal proposal_ = {};
  bool settings_set_ = false;
  RaceSettings settings_ = {};
  int iroc_car_ = -1;
  bool changed_ = true;
  uint32_t green_time_ = 0;
  int rtt_ = (int)kRttUnknown;
  uint32_t next_search_ = 0;
  char search_name_[32] = {};
  uint8_t track_block_[NET_TRACK_BLOCK] = {};
  task_id owner_;
  CarStateSource source_ = nullptr;
  void* source_ctx_ = nullptr;
  // Newest valid state received per slot. OnGoto clears got_ but not last_, so old entries stay in
  // memory while LastReceived refuses to hand them out.
  PackedCarState last_[MAX_NETCARS] = {};
  bool got_[MAX_NETCARS] = {};
  RateLog bad_log_;
};

// Both macros exist to pass on the caller's line number, and NEED also the text of its condition,
// so the log tells which check failed.
#define OWNER() CheckOwner(__LINE__)
#define NEED(c) Need((c), __LINE__, #c)

PGClientImpl::PGClientImpl(SessionMgr* mgr) : mgr_(mgr), owner_(TaskGetID()) {
  // Starting from the present time keeps the first Update from reporting a huge lag.
  last_update_ = TimerGetMs();
  ok_ = mgr_ != nullptr;
}

PGClientImpl::~PGClientImpl() {
  if (chan_ >= 0 && mgr_ && mgr_->IsConnected(chan_)) {
    mgr_->TakeStatus(chan_);
    mgr_->Disconnect(chan_, PGR_CLIENT_BYEBYE);
  }
}

void PGClientImpl::CheckOwner(int line) const {
  task_id me = TaskGetID();
  if (me != owner_) LogPanic("%s:%d : wrong thread (%s, not %s)", __FILE__, line, TaskGetName(me), TaskGetName(owner_));
}

// A packet or call in the wrong state is logged and not acted upon.
bool PGClientImpl::Need(bool cond, int line, const char* what) {
  if (!cond) LogReport("%d:Client State: failed %s, was %s", line, what, PGClientStateName(state));
  return cond;
}

// A null service or a failed connect leaves the client in PGS_UNCONNECTED. The object itself
// remains usable, so the caller learns of the failure from state and not from a null pointer.
void PGClientImpl::StartRemote(const RemoteService* r) {
  chan_ = r ? mgr_->ConnectRemoteAny(r) : -1;
  state = chan_ >= 0 ? PGS_CONNECTING : PGS_UNCONNECTED;
}

void PGClientImpl::StartByName(const char* name) {
  snprintf(search_name_, sizeof search_name_, "%s", name ? name : "");
  state = PGS_SEARCHING;
  // Due at once, so the first SearchStep broadcasts without waiting for the interval.
  next_search_ = TimerGetMs();
}

void PGClientImpl::StartLocal(uint32_t service) {
  chan_ = mgr_->ConnectAny(service);
  state = chan_ >= 0 ? PGS_CONNECTING : PGS_UNCONNECTED;
}

// Without a channel the packet is dropped silently. A pending status change is handled first; if
// the connection turns out to be lost, ConnectionCheck sets PGS_UNCONNECTED from inside this call
// and nothing is sent.
void PGClientImpl::Send(uint8_t* pkt, int len) {
  if (chan_ < 0) return;
  if (mgr_->PeekStatus(chan_) & SESS_DELTA) {
    // A status change not yet taken: the connection check sees it next.
    if (!ConnectionCheck()) return;
  }
  mgr_->SendReliable(chan_, pkt, len, nullptr, UT_RACE_CONTROL);
}

void PGClientImpl::SendSimple(int type) {
  // The packet type sits in byte 3 and the content starts at byte 4, in the other packets built
  // here too. RacePacketSize must give at most 8 for a type sent this way.
  uint8_t p[8] = {};
  p[3] = (uint8_t)type;
  Send(p, RacePacketSize(type));
}

void PGClientImpl::Update() {
  OWNER();
  uint32_t now = TimerGetMs();
  if (now - last_update_ > 500) LogReport("[%d] Client lag @ %d", (int)(now - last_update_), (int)now);
  last_update_ = now;
  // Before a connection stands there is nothing to receive on, so just the search or connect step
  // runs. The steps further down need a valid channel.
  if (state < PGS_CONNECTED) {
    if (state == PGS_SEARCHING)
      SearchStep();
    else if (state == PGS_CONNECTING)
      ConnectStep();
    return;
  }
  ASSERT(chan_ >= 0);
  if (!ConnectionCheck()) return;
  if (state > PGS_CONNECTING) KeepaliveStep();
  // The state is tested again because KeepaliveStep may have timed out and dropped the connection
  // a moment ago.
  if (state > PGS_CONNECTING) ReceiveLoop();
  if (state >= PGS_RUNNING && asked_id_) RequestMissing();  // retries an unanswered request
}

void PGClientImpl::SearchStep() {
  Socket* s = mgr_->Port()->GetSocket();
  if (!s || !s->IsConnected()) {
    state = PGS_UNCONNECTED;
    return;
  }
  uint32_t now = TimerGetMs();
  // The signed difference keeps the timer right when the clock wraps. Broadcasts go out about
  // every four seconds, while the list of known services is looked through on each call, so an
  // answer is used at the next Update.
  if ((int32_t)(now - next_search_) >= 0) {
    mgr_->ServiceRequestBroadcast(RACE_SERVICE_TYPE);
    next_search_ = now + 4001;
  }
  int n = 0;
  const RemoteService* r = mgr_->RemoteServices(&n);
  for (int i = 0; i < n; i++) {
    if (r[i].desc.type != RACE_SERVICE_TYPE || strcmp(r[i].desc.name, search_name_) != 0) continue;
    StartRemote(&r[i]);
    return;
  }
}

void PGClientImpl::ConnectStep() {
  uint8_t st = mgr_->TakeStatus(chan_);
  // No change means the connect attempt is still under way. Once there is one, connected leads to
  // the hello, closed means the host turned us down and left a reason, and anything else counts as
  // no host found.
  if (!(st & SESS_DELTA)) return;
  if (st & SESS_CONNECTED) {
    uint8_t p[kHelloLen] = {};
    p[3] = RC_HELLO;
    char name[NET_USER_NAME] = {};
    RaceNetGetHooks().PlayerName(name, sizeof name);
    // Ends the name whatever the hook has written, since the whole field is copied into the
    // packet.
    name[NET_USER_NAME - 1] = 0;
    memcpy(p + 4, name, NET_USER_NAME);
    RaceSignature(p + 17);
    memcpy(p + 48, track_block_, NET_TRACK_BLOCK);
    mgr_->SendReliable(chan_, p, kHelloLen, nullptr, UT_RACE_CONTROL);
    last_keepalive_ = TimerGetMs();
    state = PGS_HELLO;
  } else if (st & SESS_CLOSED) {
    state = PGS_REFUSED;
    reason = (int)mgr_->GetReason(chan_);
  } else {
    state = PGS_SERVER_NOT_FOUND;
  }
}

// False when the channel is gone.
bool PGClientImpl::ConnectionCheck() {
  uint8_t st = mgr_->TakeStatus(chan_);
  // With no news the answer depends on the state alone: an earlier loss has already put it at or
  // below PGS_ERROR. A change that still says connected is logged and treated as good.
  if (!(st & SESS_DELTA)) return state > PGS_ERROR;
  if (st & SESS_CONNECTED) {
    LogReport("connected: recd delta on channel, but still connected? (%x)", st);
    return true;
  }
  state = PGS_UNCONNECTED;
  LogReport("Client: lost connection (%x)", st);
  // A failed channel brings no reason from the other side, so it is reported as a timeout;
  // otherwise the reason stored for the channel is used.
  reason = (st & SESS_FAILED) ? PGR_KEEPALIVE_TIMEOUT : (int)mgr_->GetReason(chan_);
  return false;
}

void PGClientImpl::KeepaliveStep() {
  uint32_t now = TimerGetMs();
  // Two ways of watching the line. Outside the race a keepalive goes out every 10 seconds and
  // last_data_ is kept at the present time. During the race no keepalives are sent, and 10 seconds
  // without race data end the connection. Refreshing last_data_ beforehand means the silence is
  // counted from the start of racing.
  bool racing = GetRaceState() == RACE_RUNNING && state >= PGS_GREENFLAG_WAITING;
  if (!racing) {
    rtt_ = mgr_->Port()->MeanRTT(mgr_->PeerAddr(chan_));
    if (now - last_keepalive_ > 10000) {
      last_keepalive_ = now;
      SendSimple(RC_KEEPALIVE);
    }
    last_data_ = now;
  } else if ((int32_t)(now - last_data_) > 10000) {
    state = PGS_UNCONNECTED;
    reason = PGR_KEEPALIVE_TIMEOUT;
    mgr_->Disconnect(chan_, PGR_KEEPALIVE_TIMEOUT);
  }
}

void PGClientImpl::ReceiveLoop() {
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  // State and channel are tested on each round because a handler can disconnect; OnCarInfo does so
  // when it refuses a car.
  while (state > PGS_CONNECTING && chan_ >= 0 && mgr_->Recv(chan_, buf, &len)) {
    // The low half of byte 0 is the user type, the high half the packet type, so 0x21 splits into
    // 1 and 2. Control packets count only when not sent unreliably, race data only when it was;
    // other mixtures are dropped.
    int ut = buf[0] & 0x0F, pt = buf[0] >> 4;
    if (ut == UT_RACE_CONTROL && pt != DPT_UNRELIABLE)
      Handle(buf, len);
    else if (ut == UT_RACE_DATA && pt == DPT_UNRELIABLE)
      HandleRaceData(buf, len);
    // Recv uses len as buffer size going in and packet length coming out, so it must be restored
    // before the next packet.
    len = sizeof buf;
  }
}

void PGClientImpl::Handle(uint8_t* p, int len) {
  int type = len > 3 ? p[3] : 0;
  // The length check per type comes before any field is read; the cases below rely on it when they
  // read at fixed offsets.
  if (!RacePacketLenOk(type, len)) {
    if (RateLogAllow(&bad_log_)) LogReport("PGClient: bad packet type 0x%x, %d bytes", type, len);
    return;
  }
  // First 32-bit field of the content. Depending on the type it is a user id, a state, a car
  // number or a time; a packet too short for it gives 0.
  uint32_t v = len >= 8 ? NetGet32(p + 4) : 0;
  switch (type) {
    case RC_WELCOME:
      if (!NEED(state == PGS_HELLO) || !NetUserIdValid(v)) return;
      state = PGS_RUNNING;
      my_id_ = v;
      for (int i = 0; i < MAX_NETCARS; i++) {
        uint32_t id = NetGet32(p + 8 + 4 * i);
        // An id is kept only in the slot it belongs to, so list_ and users_ can be compared index
        // by index. Misplaced ids are treated as free slots.
        list_[i] = (id && NetUserIdValid(id) && NetUserSlot(id) == i) ? id : 0;
      }
      changed_ = true;
      RequestMissing();
      return;
    case RC_USER_INFO: {
      NetUser u;
      NetUserRead(p + 4, &u);
      if (!NEED(state >= PGS_RUNNING) || !NetUserIdValid(u.unique_id)) return;
      changed_ = true;
      // Out-of-range values become 0 here and in RC_STATUSES, so the rest of the code meets known
      // statuses only.
      if (u.status > USER_STATUS_MAX) u.status = 0;
      users_[NetUserSlot(u.unique_id)] = u;
      list_[NetUserSlot(u.unique_id)] = u.unique_id;
      RequestMissing();
      return;
    }
    case RC_USER_GONE:
      if (!NetUserIdValid(v)) return;
      changed_ = true;
      list_[NetUserSlot(v)] = 0;
      memset(&users_[NetUserSlot(v)], 0, sizeof(NetUser));
      return;
    case RC_CHAT_LINE:
      OnChatLine(p, len);
      return;
    case RC_PROPOSAL: {
      // Also accepted after the player has agreed: a new proposal replaces the old one and takes
      // the client back to PGS_RUNNING, where Proceed can be called for the new terms.
      if (!NEED(state == PGS_RUNNING || state == PGS_PROCEEDING)) return;
      RaceProposal pr;
      RaceProposalRead(p + 4, &pr);
      RaceSettings s{pr.opts, pr.track, pr.ai_count, pr.extra};
      // Checked before anything is stored, so refused settings leave the earlier proposal and the
      // state untouched.
      if (!RaceSettingsValid(s, RaceNetGetHooks().TrackCount())) {
        LogReport("PGClient: proposal with bad settings (track %d, %d AI cars) ignored", (int)pr.track,
                  (int)pr.ai_count);
        return;
      }
      state = PGS_RUNNING;
      proposal_ = pr;
      proposal_set_ = true;
      AIResetDriverMap();
      return;
    }
    case RC_SETTINGS: {
      if (!NEED(state == PGS_PROCEEDING || state == PGS_RUNNING)) return;
      RaceSettings s;
      RaceSettingsRead(p + 4, &s);
      if (!RaceSettingsValid(s, RaceNetGetHooks().TrackCount())) {
        LogReport("PGClient: race settings out of range ignored");
        return;
      }
      state = PGS_CAR_CHOICE;
      settings_ = s;
      settings_set_ = true;
      return;
    }
    case RC_STATUSES:
      changed_ = true;
      for (int i = 0; i < MAX_NETCARS; i++) users_[i].status = p[4 + i] <= USER_STATUS_MAX ? p[4 + i] : 0;
      // The host can report this player as approved without Proceed having been called here; the
      // state then catches up.
      if (UserPresent(my_id_) && users_[NetUserSlot(my_id_)].status == USER_APPROVED && state == PGS_RUNNING)
        state = PGS_PROCEEDING;
      return;
    case RC_GOTO:
      OnGoto(v);
      return;
    case RC_SET_CAR:
      iroc_car_ = (v < (uint32_t)MAX_CARLIST) ? (int)v : -1;
      return;
    case RC_CAR_LIST:
      if (!NEED(state == PGS_CAR_CHOICE || state == PGS_CAR_WAITING)) return;
      state = PGS_CAR_GET;
      for (int i = 0; i < MAX_NETCARS; i++) {
        uint32_t id = NetGet32(p + 4 + 4 * i);
        // Unlike the user list, an id need not match its slot here, so one user may own several
        // cars.
        car_list_[i] = NetUserIdValid(id) ? id : 0;
      }
      // RequestCar takes a slot as missing while its owner differs from car_list_, so old entries
      // must go before the first request.
      memset(cars_, 0, sizeof cars_);
      RequestCar();
      return;
    case RC_CAR_INFO:
      if (!NEED(state == PGS_CAR_GET)) return;
      OnCarInfo(p);
      return;
    case RC_SYNC_REQ:
      if (!NEED(state == PGS_SYNCHRONIZING)) return;
      p[3] = RC_SYNC_ECHO;
      // Answers with this machine's clock minus the value received: at 5000 with 4200 received it
      // returns 800. The state stays the same, so the host may repeat the exchange until it sends
      // the next RC_GOTO.
      NetPut32(p + 4, TimerGetMs() - v);
      Send(p, NET_SYNC_LEN);
      return;
    case RC_GREEN:
      if (!NEED(state >= PGS_GO_READY)) return;
      state = PGS_GREENFLAG_WAITING;
      // The time is on this machine's clock, because GetGreenFlagDelay subtracts the local timer
      // from it.
      green_time_ = v;
      return;
    case RC_DEITY_MSG:
      // The referee message is read at a fixed size, so the length must match exactly and not
      // merely be large enough.
      if (len != 4 + REFEREE_MESSAGE_SIZE || !NEED(state >= PGS_GREENFLAG_WAITING)) return;
      if (Deity* d = DeityCurrent()) d->ApplyRemoteTime(p + 4);
      return;
    default:
      LogReport("PGClient: Unrecognized packet type 0x%x", type);
  }
}

void PGClientImpl::OnGoto(uint32_t s) {
  // Going back to PGS_RUNNING is accepted from whatever state reaches this point and clears the
  // cars, the list and the received flags. The other moves need their exact predecessor, so a step
  // that arrives out of order is logged and skipped.
  switch (s) {
    case PGS_RUNNING:
      state = PGS_RUNNING;
      memset(cars_, 0, sizeof cars_);
      memset(car_list_, 0, sizeof car_list_);
      memset(got_, 0, sizeof got_);
      last_send_ = 0;
      return;
    case PGS_RACE_BEGIN:
      if (NEED(state == PGS_RACE_WAITING)) state = PGS_RACE_BEGIN;
      return;
    case PGS_POSTSYNC_WAITING:
      if (NEED(state == PGS_SYNCHRONIZING)) state = PGS_POSTSYNC_WAITING;
      return;
    case PGS_GO_WAITING:
      if (NEED(state == PGS_POSTSYNC_WAITING)) state = PGS_GO_WAITING;
      return;
  }
  LogReport("unrecognized new state! (%u)", s);
}

void PGClientImpl::OnChatLine(const uint8_t* p, int len) {
  uint32_t sender = NetGet32(p + 4);
  if (!UserPresent(sender)) {
    LogReport("Tossed an un-nameable chat packet");
    return;
  }
  ChatLine* l;
  if (chat_used_ < CHAT_LINES) {
    l = &chat_pool_[chat_used_++];
  } else {
    // Reuse the oldest line: the last of the ring.
    ChatLine* prev = nullptr;
    // Lines are linked newest first, so the end of the list is the oldest. It is cut off there
    // before being filled again and put at the front.
    l = chat_head_;
    while (l->next) {
      prev = l;
      l = l->next;
    }
    if (prev) prev->next = nullptr;
  }
  int n = len - 9;
  if (n > NET_CHAT_MAX) n = NET_CHAT_MAX;
  NetGetText(p + 9, n + 1 > NET_CHAT_MAX ? NET_CHAT_MAX : n + 1, l->text);
  NetStripControls(l->text);
  // The name is copied, so the line keeps it after the sender has left and the user record is
  // cleared.
  snprintf(l->name, sizeof l->name, "%s", users_[NetUserSlot(sender)].name);
  l->whisper = p[8] ? 1 : 0;
  l->sender = sender;
  // If the reused line is already the head, linking it to itself would make the search for the
  // last line endless.
  if (l != chat_head_) l->next = chat_head_;
  chat_head_ = l;
  // "latency N" sets this machine's extra latency, from this player's own lines only.
  const char* lat = strstr(l->text, "latency");
  const char* blank = lat ? strchr(l->text, ' ') : nullptr;
  if (lat && blank && sender == my_id_) {
    char* end;
    long ms = strtol(blank + 1, &end, 10);
    // The number must follow the first blank of the text: "latency 150" sets 150, while "my
    // latency 150" has no digits after its first blank and is ignored, as is 1000.
    if (end != blank + 1 && ms >= 0 && ms <= 999) {
      LogReport("Setting latency to %d", (int)ms);
      MultiSetLatency((int)ms);
    }
  }
}

void PGClientImpl::RequestMissing() {
  // Brings users_ into line with list_: records in free slots are wiped, and the first slot whose
  // record differs from the announced id gets a request. The arriving record calls this again, so
  // users are fetched one after another. Reaching the end clears asked_id_, which stops the
  // retries from Update.
  for (int i = 0; i < MAX_NETCARS; i++) {
    if (list_[i] == 0) {
      memset(&users_[i], 0, sizeof(NetUser));
      continue;
    }
    if (list_[i] != users_[i].unique_id) {
      // One request at a time: every record that arrives asks again, and
      // asking again for the same id before its answer only floods the host.
      uint32_t now = TimerGetMs();
      if (list_[i] == asked_id_ && now - asked_at_ < kInfoRetryMs) return;
      asked_id_ = list_[i];
      asked_at_ = now;
      uint8_t p[8] = {};
      p[3] = RC_INFO_REQ;
      NetPut32(p + 4, list_[i]);
      Send(p, 8);
      return;
    }
  }
  asked_id_ = 0;
}

void PGClientImpl::RequestCar() {
  // Asks for the lowest listed slot whose record has not come yet; OnCarInfo calls this again
  // after each accepted one. With nothing left to fetch, or an empty list, the client reports
  // ready and waits for the host.
  for (int i = 0; i < MAX_NETCARS; i++) {
    if (car_list_[i] && car_list_[i] != cars_[i].owner) {
      uint8_t p[8] = {};
      p[3] = RC_CAR_REQ;
      p[4] = (uint8_t)i;
      Send(p, 5);
      return;
    }
  }
  if (!NEED(state == PGS_CAR_GET)) return;
  SendSimple(RC_RACE_READY);
  state = PGS_RACE_WAITING;
}

void PGClientImpl::OnCarInfo(const uint8_t* p) {
  int slot = p[4];
  NetCarRecord r;
  NetCarRecordRead(p + 5, &r);
  const char* bad = nullptr;
  // The range test must come first, since the tests after it use slot as an index. The rest make
  // sure that the record was expected, is not a repeat, and names a car and setup this machine can
  // use.
  if (slot >= MAX_NETCARS)
    bad = "car index out of range";
  else if (car_list_[slot] != r.owner)
    LogReport("Rec'd carinfo for different car on same slot (%x != %x)", car_list_[slot], r.owner), bad = "";
  else if (!car_list_[slot])
    LogReport("rec'd carinfo for car %d, id == %x, but not in list", slot, r.owner), bad = "";
  else if (cars_[slot].owner)
    LogReport("rec'd dupe carinfo? (empty slot was %x)", cars_[slot].owner), bad = "";
  else if (!RaceNetGetHooks().CarKnown(r.entry.car_name))
    bad = "unknown car";
  else if (!NetSetupValid(r.entry.setup))
    bad = "setup out of range";
  // One refused record ends the connection; the car would otherwise stay missing and RC_RACE_READY
  // would never be sent.
  if (bad) {
    if (*bad) {
      char name[CARENTRY_CAR_SIZE];
      NetPrintable(r.entry.car_name, name, sizeof name);
      LogReport("PGClient: car info for slot %d refused (%s: \"%s\")", slot, bad, name);
    }
    Disconnect();
    return;
  }
  ClientCar& c = cars_[slot];
  c.owner = r.owner;
  c.entry = r.entry;
  c.entry.horn_ball = c.entry.horn_ball ? 1 : 0;
  c.rtt = r.rtt;
  // The byte right after the record tells a human driver from a computer one; GetCarList turns it
  // into the car type.
  c.human = p[5 + NET_CAR_RECORD] ? 1 : 0;
  c.net = c.local = nullptr;
  RequestCar();
}

void PGClientImpl::HandleRaceData(const uint8_t* p, int len) {
  if (!RaceDataLenOk(len)) {
    if (RateLogAllow(&bad_log_)) LogReport("PGClient: race packet of %d bytes dropped", len);
    return;
  }
  if (state < PGS_GREENFLAG_WAITING) return;
  // Marks the host as alive even if the entries below are all refused or the game is paused.
  // KeepaliveStep measures its 10 seconds from here.
  last_data_ = TimerGetMs();
  int n = (len - RACE_PACKET_HEAD) / RACE_SUBPACKET_SIZE;
  for (int i = 0; i < n; i++) {
    RaceSubPacket sp;
    RaceSubPacketRead(p + RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * i, &sp);
    if (sp.slot < 0 || sp.slot >= MAX_NETCARS) {
      if (RateLogAllow(&bad_log_)) LogReport("Rec'd race packet for chan %d, as if!", sp.slot);
      // One bad entry is skipped and the others in the packet still count.
      continue;
    }
    if (!PackedCarStateValid(sp.s)) {
      if (RateLogAllow(&bad_log_))
        LogReport("PGClient: car %d state with a position out of the world dropped", sp.slot);
      continue;
    }
    // Stored before the pause test, so LastReceived stays up to date while the physics stands
    // still.
    last_[sp.slot] = sp.s;
    got_[sp.slot] = true;
    if (PhysicsIsPaused()) continue;
    // A slot with no registered car, or with another kind of object, gives null here and is passed
    // over.
    if (NetCar* car = dynamic_cast<NetCar*>(cars_[sp.slot].net)) {
      CarStatePacket cs{};
      CarStateUnpack(&cs, &sp.s);
      car->ReceivePacket(&cs);
    }
  }
}

void PGClientImpl::Disconnect() {
  OWNER();
  // A second call finds no channel and does nothing, so disconnecting twice is harmless.
  if (chan_ < 0) return;
  mgr_->TakeStatus(chan_);
  mgr_->Disconnect(chan_, PGR_CLIENT_BYEBYE);
  chan_ = -1;
  state = PGS_UNCONNECTED;
}

int PGClientImpl::GetUserStatus(uint32_t id) { return UserPresent(id) ? (int)users_[NetUserSlot(id)].status : 3; }

int PGClientImpl::CountUsers() {
  int n = 0;
  // Counts records that have arrived, so a user who is announced but not yet fetched is not
  // included.
  for (auto& u : users_) n += u.unique_id != 0;
  return n;
}

uint32_t PGClientImpl::NextUser(int* iter) {
  // The iterator holds the next slot to look at. With slots 0 and 2 in use it returns their ids,
  // stands at 3, and then runs to the end and gives 0.
  while (*iter >= 0 && *iter < MAX_NETCARS) {
    uint32_t id = users_[(*iter)++].unique_id;
    if (id) return id;
  }
  return 0;
}

uint32_t PGClientImpl::GetUser(int n) {
  // n counts down on occupied slots only, because the id is tested first. With slots 0, 2 and 5 in
  // use, n = 1 gives the user in slot 2.
  for (auto& u : users_)
    if (u.unique_id && n-- == 0) return u.unique_id;
  return 0;
}

int PGClientImpl::LongestUserName() {
  int m = 0;
  for (auto& u : users_)
    if (u.unique_id && (int)strlen(u.name) > m) m = (int)strlen(u.name);
  return m;
}

const char* PGClientImpl::GetUserName(uint32_t id) {
  return UserPresent(id) ? users_[NetUserSlot(id)].name : "!?!?!?!?!";
}

void PGClientImpl::SendChat(const char* text) {
  OWNER();
  uint8_t p[4 + NET_CHAT_MAX] = {};
  p[3] = RC_CHAT;
  snprintf((char*)p + 4, NET_CHAT_MAX, "%s", text);
  // Sends just the used part of the text with its closing zero: "hi" makes 7 bytes. Longer text
  // has been cut to the field above.
  Send(p, 4 + (int)strlen((char*)p + 4) + 1);
}

void PGClientImpl::SendWhisper(const char* text, uint32_t id) {
  OWNER();
  if (!UserPresent(id)) return;
  uint8_t p[8 + NET_CHAT_MAX] = {};
  p[3] = RC_WHISPER;
  NetPut32(p + 4, id);
  snprintf((char*)p + 8, NET_CHAT_MAX, "%s", text);
  // The receiver's id takes bytes 4 to 7, so the text starts at 8 and "hi" makes 11 bytes.
  Send(p, 8 + (int)strlen((char*)p + 8) + 1);
}

void PGClientImpl::Proceed() {
  OWNER();
  if (!NEED(state == PGS_RUNNING) || !proposal_set_) return;
  uint8_t p[8] = {};
  p[3] = RC_PROCEED;
  // Sends back the time of the proposal being agreed to, which ties the answer to that proposal
  // and not to a later one.
  NetPut32(p + 4, proposal_.time);
  Send(p, 8);
  state = PGS_PROCEEDING;
}

void PGClientImpl::ChooseCar(const char* car_name) {
  OWNER();
  if (!NEED(state == PGS_CAR_CHOICE)) return;
  uint8_t p[NET_CAR_PACKET] = {};
  p[3] = RC_CAR_CHOICE;
  NetCarRecord r{};
  r.owner = my_id_;
  strcpy(r.entry.driver_name, "!");
  snprintf(r.entry.car_name, CAR_NAME_MAX + 1, "%s", car_name);
  // settings_ is filled by now, since PGS_CAR_CHOICE is first reached through RC_SETTINGS. A car
  // without a stored setup for this track gets the generic one.
  if (!RaceNetGetHooks().LoadSetup(r.entry.setup, r.entry.car_name, settings_.track))
    RaceNetGetHooks().GenericSetup(r.entry.setup);
  r.entry.horn_ball = RaceNetGetHooks().HornBall() ? 1 : 0;
  NetCarRecordWrite(r, p + 5);
  Send(p, NET_CAR_PACKET);
  state = PGS_CAR_WAITING;
}

void PGClientImpl::CancelCar() {
  OWNER();
  if (!NEED(state == PGS_CAR_WAITING)) return;
  // The same packet as in ChooseCar, but with an empty record: no car name and owner 0 take the
  // choice back.
  uint8_t p[NET_CAR_PACKET] = {};
  p[3] = RC_CAR_CHOICE;
  Send(p, NET_CAR_PACKET);
  state = PGS_CAR_CHOICE;
}

void PGClientImpl::BeginSync() {
  OWNER();
  // With no session under way this returns quietly, without the log line NEED would write.
  if (state < PGS_SEARCHING) return;
  if (!NEED(state == PGS_RACE_BEGIN)) return;
  uint8_t p[NET_SYNC_LEN] = {};
  p[3] = RC_SYNC_ECHO;
  NetPut32(p + 4, 12345);
  // This unasked echo opens the clock exchange; the later ones are answers to RC_SYNC_REQ in
  // Handle.
  Send(p, NET_SYNC_LEN);
  state = PGS_SYNCHRONIZING;
}

void PGClientImpl::Go() {
  OWNER();
  if (!NEED(state == PGS_GO_WAITING)) return;
  SendSimple(RC_GO);
  state = PGS_GO_READY;
}

void PGClientImpl::GetGreenFlagDelay(int* delay) {
  OWNER();
  if (!NEED(state == PGS_GREENFLAG_WAITING)) return;
  *delay = (int)(green_time_ - TimerGetMs());
  // The state moves on, so the delay can be fetched once per green flag; a second call fails the
  // check above.
  state = PGS_GREENFLAG;
  last_data_ = TimerGetMs();
}

bool PGClientImpl::AllReady() {
  int others = 0;
  for (auto& u : users_) {
    // The player's own status does not count. Others hold things up while merely joined before the
    // settings, or while approved but without a car during the car choice. Alone in the session,
    // the answer is false.
    if (!u.unique_id || u.unique_id == my_id_) continue;
    others++;
    if (state == PGS_RUNNING && u.status == USER_JOINED) return false;
    if (state == PGS_CAR_CHOICE && u.status == USER_APPROVED) return false;
  }
  return (state == PGS_RUNNING || state == PGS_CAR_CHOICE) && others > 0;
}

void PGClientImpl::GetCarList(CarList* cars) {
  OWNER();
  memset(cars, 0, sizeof *cars);
  if (!NEED(state == PGS_RACE_BEGIN)) return;
  static const char* const kType[] = {"PLAYER_CAR", "AI_CAR", "NET_CAR"};
  for (int i = 0; i < MAX_NETCARS; i++) {
    if (!cars_[i].owner) continue;
    // Occupied slots are packed together: cars in slots 0 and 3 become entries 0 and 1.
    CarEntry& e = cars->car[cars->num_cars];
    e = cars_[i].entry;
    bool mine = cars_[i].owner == my_id_;
    // The type is worked out afresh and replaces what the record carried, because the same car is
    // a net car for one player and a local one for another.
    e.type = mine ? (cars_[i].human ? PLAYER_CAR : AI_CAR) : NET_CAR;
    int t = e.type == PLAYER_CAR ? 0 : e.type == AI_CAR ? 1 : 2;
    char car[CARENTRY_CAR_SIZE], driver[CARENTRY_DRIVER_SIZE];
    NetPrintable(e.car_name, car, sizeof car);
    NetPrintable(e.driver_name, driver, sizeof driver);
    LogReport("Car %d : %s \"%s\" driven by \"%s\"", cars->num_cars, kType[t], car, driver);
    cars->num_cars++;
  }
}

void PGClientImpl::GetCarInfo(CarSetup* setup, int n) {
  OWNER();
  if (n < 0 || n >= MAX_NETCARS) return;
  memcpy(setup, cars_[n].entry.setup, CARENTRY_SETUP_SIZE);
  // Drops the name that came with the record. An empty slot yields a setup of zeros, and a number
  // out of range leaves the caller's setup as it was.
  setup->name[0] = 0;
}

void PGClientImpl::Register(PhobRoot* car, int n, bool net) {
  OWNER();
  const char* kind = net ? "net" : "local";
  if (n < 0 || n >= MAX_NETCARS) return;  // the ghost car is not bound
  uint32_t id = car_list_[n];
  // The car must be listed and its record received, and both must name the same owner. Otherwise
  // the pointer is not stored.
  if (id == 0 || id != cars_[n].owner) {
    LogReport("registering %s car %d, bogus factor (%x (!= %x || == 0))", kind, n, id, cars_[n].owner);
    return;
  }
  if (!UserPresent(id)) {
    LogReport("registering %s car for u ==  %x, slot was %x", kind, id, users_[NetUserSlot(id)].unique_id);
    return;
  }
  // A net car replaces an earlier one in its slot, while the first local car stays until it is
  // unregistered.
  if (net)
    cars_[n].net = car;
  else if (!cars_[n].local)
    cars_[n].local = car;
}

void PGClientImpl::UnregisterCar(PhobRoot* car) {
  // Only clears pointers: also called by the car destructors after the
  // physics handed the objects back.
  for (auto& c : cars_) {
    if (c.net == car) c.net = nullptr;
    if (c.local == car) c.local = nullptr;
  }
}

void PGClientImpl::SendCarStates() {
  OWNER();
  if (chan_ < 0 || !ConnectionCheck() || state < PGS_GREENFLAG_WAITING) return;
  // When the states come from the physics, none are sent while that task is 0.1 or more behind. An
  // outside source is not held up by this.
  if (!source_ && PhysTaskGetLag() >= 0.1f) return;
  uint32_t now = TimerGetMs();
  // Limits the rate to about 15 packets a second: after a send at 1000 the next is possible at
  // 1067. OnGoto resets last_send_ to 0.
  if (now - last_send_ <= 66) return;
  uint8_t p[RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * MAX_NETCARS] = {};
  int n = 0;
  for (int i = 0; i < MAX_NETCARS; i++) {
    CarStatePacket cs{};
    bool have = false;
    // A registered local car describes itself. The source is asked only for slots without one that
    // belong to this player.
    if (LocalCar* lc = dynamic_cast<LocalCar*>(cars_[i].local)) {
      lc->MakeStatePacket(&cs);
      have = true;
    } else if (source_ && cars_[i].owner == my_id_) {
      have = source_(i, &cs, source_ctx_);
    }
    if (!have) continue;
    RaceSubPacket sp;
    sp.slot = (int8_t)i;
    // States from the source are packed with the present time in milliseconds, those of a
    // registered car without it.
    if (have && !cars_[i].local)
      CarStatePackMs(&sp.s, &cs, (int)now);
    else
      CarStatePack(&sp.s, &cs);
    RaceSubPacketWrite(sp, p + RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * n++);
  }
  // The length covers just the entries written, not the whole buffer. With no car to report, the
  // head still goes out alone.
  mgr_->SendUnreliable(chan_, p, RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * n, UT_RACE_DATA);
  last_send_ = now;
}

bool PGClientImpl::IsHumanCar(int slot) {
  // Human flags come with the car records, so the answer is false until the race has begun and for
  // empty slots.
  if (state < PGS_RACE_BEGIN || slot < 0 || slot >= MAX_NETCARS || !cars_[slot].owner) return false;
  return cars_[slot].human != 0;
}

void PGClientImpl::DeityCast(const void* data, int len) {
  OWNER();
  // Data beyond the limit is dropped whole and not cut; the test also protects the copy into the
  // fixed buffer.
  if (len < 0 || len > NET_DEITY_MAX) return;
  uint8_t p[MAX_PACKET_LEN] = {};
  p[3] = RC_DEITY_CAST;
  memcpy(p + 4, data, (size_t)len);
  Send(p, 4 + len);
}

PGClientImpl* Checked(PGClientImpl* c) {
  // Fails only for a missing or unusable session manager. A client that could not connect is still
  // returned, with the failure in its state, and belongs to the caller.
  if (c->Ok()) return c;
  delete c;
  return nullptr;
}

}  // namespace

PGClient* CreatePGClient(SessionMgr* mgr, const RemoteService* remote) {
  auto* c = new PGClientImpl(mgr);
  // The start methods use the manager without testing it, so a null one skips them and Checked
  // then discards the client.
  if (mgr) c->StartRemote(remote);
  return Checked(c);
}

PGClient* CreatePGClientByName(SessionMgr* mgr, const char* server_name) {
  auto* c = new PGClientImpl(mgr);
  if (mgr) c->StartByName(server_name);
  return Checked(c);
}

PGClient* CreateLocalPGClient(SessionMgr* mgr, uint32_t local_service) {
  auto* c = new PGClientImpl(mgr);
  if (mgr) c->StartLocal(local_service);
  return Checked(c);
}
