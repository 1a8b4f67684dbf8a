// The service half of the session manager: offering, announcing and
// withdrawing services, requests and answers, the remote table and host-name
// lookups.
#include <cstdio>
#include <cstring>

#include "multi/session.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/timer.h"

// Keeps two tables: the services this process offers, each owning a half-open range of channels in
// tab_, and the services heard of from other hosts. Offering, accepting again or being asked sends
// a 68-byte info packet; refusing or withdrawing sends a down packet that makes receivers drop the
// entry. A request round marks the remote entries unanswered, answers mark them again, and
// AgeRemotes removes the rest. A lookup by host name runs beside this: ConnectByName starts it,
// UpdateLookup sends the request once the name resolves, and LookupCompleted ends it.
#define OWNER() CheckOwner(__LINE__)

namespace {
// Packet integers go low byte first whatever the machine's order: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// The top byte is cast before its shift because, as a promoted int, a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Indexed by AsyncLookup::status, so the order must follow the status numbers; UpdateLookup relies
// on 1 for a failed name and 2 for a found one.
const char* const kLookupKeys[] = {
    "Multi:ResolvingHostname", "Multi:HostnameNotFound",  "Multi:HostnameFound",
    "Multi:WaitingForReply",   "Multi:HostDidNotRespond", "Multi:RequestSucceeded",
};

// One counter for the whole process, so several managers draw from the same run of ids. Zero means
// it has not been seeded yet.
struct ServiceIds {
  uint32_t next = 0;
};
ServiceIds g_ids;

uint32_t NewServiceId() {
  if (g_ids.next == 0) g_ids.next = (uint32_t)RandomRange(1, 10000001);
  uint32_t id = g_ids.next++;
  // Steps over the reserved id, so that no service is ever given the value that marks a channel as
  // unowned.
  if (g_ids.next == SERVICEID_INVALID) g_ids.next = 1;
  return id;
}

bool OnThisMachine(Socket* s, const NetAddr& a) {
  return a.b[0] == 127 || s->IsLocalAddr(a);  // 127.0.0.0/8 is loopback
}

void SetText(AsyncLookup* l) {
  const char* key = LookupStatusKey(l->status);
  snprintf(l->text, sizeof l->text, "%s", Xlat(key));
}
}  // namespace

const char* LookupStatusKey(int i) {
  LogAssertMsg(i >= 0 && i < 6, "i >= 0 && i < ARRAY_N(async_msgtab)");
  return kLookupKeys[i];
}

// The pointer goes into local_ itself; WithdrawService shifts later entries down, so don't keep it
// across a withdrawal.
LocalService* SessionMgr::FindLocal(uint32_t id) {
  for (int i = 0; i < local_n_; i++)
    if (local_[i].desc.service_id == id) return &local_[i];
  return nullptr;
}

// Bytes 0 to 3 stay zero here for the session header. The offsets must match those RecvServiceInfo
// reads.
void SessionMgr::BuildServiceInfo(const LocalService& l, uint8_t* pkt) {
  memset(pkt, 0, 68);
  ServiceDescWrite(l.desc, pkt + 4);
  int connected = 0, mx = 0, mn = 0;
  long long sum = 0;
  // Only connected channels count. Round trips of 40 and 65 ms give max 65, min 40 and mean 52, as
  // the division truncates; with nobody connected all three are 0.
  for (int i = l.chans_min; i < l.chans_max; i++) {
    if (!(tab_[i].status & SESS_CONNECTED)) continue;
    int rtt = port_->MeanRTT(tab_[i].peer);
    if (connected == 0 || rtt > mx) mx = rtt;
    if (connected == 0 || rtt < mn) mn = rtt;
    sum += rtt;
    connected++;
  }
  Put16(pkt + 52, (uint16_t)(l.chans_max - l.chans_min));
  Put16(pkt + 54, (uint16_t)connected);
  Put32(pkt + 56, (uint32_t)mx);
  Put32(pkt + 60, (uint32_t)mn);
  Put32(pkt + 64, (uint32_t)(connected ? sum / connected : 0));
}

void SessionMgr::BroadcastServiceInfo(const LocalService& l) {
  uint8_t pkt[68];
  BuildServiceInfo(l, pkt);
  NetAddr b;
  socket_->GetBroadcastAddr(&b);
  SendSession(pkt, SP_SERVICE_INFO, b, false, 0, false);
}

void SessionMgr::BroadcastServiceDown(uint32_t id) {
  uint8_t pkt[8] = {};
  Put32(pkt + 4, id);
  NetAddr b;
  socket_->GetBroadcastAddr(&b);
  SendSession(pkt, SP_SERVICE_DOWN, b, false, 0, false);
}

// Copies the record, then sets the id, password flag and refusing state itself, so the caller's
// values for these are ignored. Panics if the table is full or a channel in the range is in use or
// already owned.
uint32_t SessionMgr::OfferService(const LocalService& record) {
  OWNER();
  ASSERT(Ok());
  ASSERT(local_max_);
  ASSERT(record.chans_max <= max_);
  ASSERT(record.chans_min >= 0);
  if (local_n_ >= local_max_) LogPanic("SessionMgr::OfferService - out of local service slots (%d)!", local_max_);
  LocalService& l = local_[local_n_];
  l = record;
  l.desc.name[31] = 0;
  l.password[SESSION_PASSWORD_LEN - 1] = 0;
  l.desc.service_id = NewServiceId();
  l.desc.has_password = l.password[0] ? 1 : 0;
  l.refusing = false;
  for (int i = l.chans_min; i < l.chans_max; i++) {
    if (tab_[i].status) LogPanic("OfferService on active channel! (status[%d] ==0x%x)", i, tab_[i].status);
    if (tab_[i].local_service)
      LogPanic("OfferService on local service's channel! (status[%d] ==0x%x)", i, tab_[i].status);
    tab_[i].local_service = l.desc.service_id;
  }
  local_n_++;
  BroadcastServiceInfo(l);
  return l.desc.service_id;
}

// First fit: with 8 channels, number 2 taken and a count of 3, starts 0 to 2 fail and channels 3
// to 5 are used. Returns 0, offering nothing, when no run is long enough. The record is passed by
// value because its range is rewritten.
uint32_t SessionMgr::OfferServiceOnFreeChannels(LocalService record, int count) {
  OWNER();
  for (int start = 0; start + count <= max_; start++) {
    bool free = true;
    for (int i = start; i < start + count && free; i++)
      free = tab_[i].status == 0 && tab_[i].local_service == SERVICEID_INVALID;
    if (!free) continue;
    record.chans_min = (int16_t)start;
    record.chans_max = (int16_t)(start + count);
    return OfferService(record);
  }
  return 0;
}

// The service keeps its slot, id and channels; it is only announced as down and left out of
// answers until AcceptConnections.
void SessionMgr::RefuseConnections(uint32_t id) {
  OWNER();
  LocalService* l = FindLocal(id);
  if (!l) LogPanic("RefuseConnections(id) : id is not valid local service");
  l->refusing = true;
  BroadcastServiceDown(id);
}

void SessionMgr::AcceptConnections(uint32_t id) {
  OWNER();
  LocalService* l = FindLocal(id);
  if (!l) LogPanic("AcceptConnections(id) : id is not valid local service");
  l->refusing = false;
  BroadcastServiceInfo(*l);
}

void SessionMgr::WithdrawService(uint32_t id) {
  OWNER();
  LocalService* l = FindLocal(id);
  if (!l) {
    LogReport("SessionMgr::WithdrawService - Can't find service 0x%x", id);
    return;
  }
  // Gives up ownership but leaves each channel's status alone, so the range can't be offered again
  // while a connection on it is still active.
  for (int i = l->chans_min; i < l->chans_max; i++) tab_[i].local_service = SERVICEID_INVALID;
  BroadcastServiceDown(id);
  int at = (int)(l - local_);
  // Must come after the last use of l's range, since l then refers to the following service.
  memmove(&local_[at], &local_[at + 1], sizeof(LocalService) * (local_n_ - at - 1));
  local_n_--;
}

void SessionMgr::ServiceRequestBroadcast(uint32_t type) {
  OWNER();
  ASSERT(Ok());
  uint32_t now = TimerGetMs();
  // An ignored call changes nothing, not even the requested type. The 4000 ms gap is longer than
  // the 3000 ms AgeRemotes waits, so a round can be aged before the next one starts.
  if (requested_ && last_request_ms_ && now - last_request_ms_ < 4000) {
    LogReport("ServiceRequestBroadcast called too often! ignoring.");
    return;
  }
  // Zero means no request was sent yet, so a clock reading of 0 is stored as 1.
  last_request_ms_ = now ? now : 1;
  requested_type_ = type;
  requested_ = true;
  uint8_t pkt[8] = {};
  Put32(pkt + 4, type);
  NetAddr b;
  socket_->GetBroadcastAddr(&b);
  SendSession(pkt, SP_SERVICE_REQUEST, b, false, 0, false);
  // Services found by name, on other networks, are asked directly, with a
  // datagram as a broadcast is: discovery keeps no stream with a server.
  for (int i = 0; i < remote_n_; i++) {
    remote_[i].answered = 0;
    uint8_t p2[8] = {};
    Put32(p2 + 4, type);
    SendSession(p2, SP_SERVICE_REQUEST, remote_[i].addr, false, 0, false);
  }
}

// Hands out the live table, not a copy: later answers, removals and ageing change or shift its
// entries.
const RemoteService* SessionMgr::RemoteServices(int* count) {
  OWNER();
  ASSERT(remote_);
  *count = remote_n_;
  return remote_;
}

void SessionMgr::RemoveRemote(int i) {
  memmove(&remote_[i], &remote_[i + 1], sizeof(RemoteService) * (remote_n_ - i - 1));
  remote_n_--;
}

void SessionMgr::AgeRemotes() {
  if (!requested_ || TimerGetMs() - last_request_ms_ <= 3000) return;
  // Goes backwards so that entries shifted down by a removal have already been checked.
  for (int i = remote_n_ - 1; i >= 0; i--)
    if (!remote_[i].answered) RemoveRemote(i);
}

void SessionMgr::RecvServiceRequest(const uint8_t* d, const NetAddr& from) {
  uint32_t type = Get32(d + 4);
  for (int i = 0; i < local_n_; i++) {
    if (local_[i].desc.type != type || local_[i].refusing) continue;
    // One datagram, as a broadcast's answer: a requester takes no entry.
    uint8_t pkt[68];
    BuildServiceInfo(local_[i], pkt);
    SendSession(pkt, SP_SERVICE_INFO, from, false, 0, false);
  }
}

// Reads up to byte 67 of d, so the caller must pass a whole info packet. Known entries are
// refreshed even when the table is full; only new ones are then dropped.
void SessionMgr::RecvServiceInfo(const uint8_t* d, const NetAddr& from) {
  ServiceDesc desc;
  ServiceDescRead(d + 4, &desc);
  if (!requested_ || desc.type != requested_type_) {
    if (requested_ && RateLogAllow(&bad_log_))
      LogReport("Rec'd servinfo for unrequested type (%x != %x)", desc.type, requested_type_);
    return;
  }
  if (desc.service_id == SERVICEID_INVALID || !remote_) return;
  RemoteService* r = nullptr;
  for (int i = 0; i < remote_n_ && !r; i++)
    if (remote_[i].desc.service_id == desc.service_id && remote_[i].addr == from) r = &remote_[i];
  // A host on this machine answers a broadcast once for each way it came
  // (loopback, each interface), each time from another of its addresses:
  // one game, listed once. The same service on two machines stays two.
  for (int i = 0; i < remote_n_ && !r; i++) {
    const RemoteService& o = remote_[i];
    if (o.desc.service_id == desc.service_id && NetAddrPort(o.addr) == NetAddrPort(from) &&
        memcmp(o.desc.name, desc.name, sizeof desc.name) == 0 && OnThisMachine(socket_, o.addr) &&
        OnThisMachine(socket_, from))
      r = &remote_[i];
  }
  bool fresh = !r;
  if (fresh) {
    if (remote_n_ >= remote_max_) return;
    r = &remote_[remote_n_];
    // Clearing the slot also leaves answered at 0, which lets the timing below treat this as a
    // first answer.
    memset(r, 0, sizeof *r);
  }
  r->desc = desc;
  r->capacity = Get16(d + 52);
  r->connected = Get16(d + 54);
  r->rtt_max = (int32_t)Get32(d + 56);
  r->rtt_min = (int32_t)Get32(d + 60);
  r->rtt_mean = (int32_t)Get32(d + 64);
  // The first answer to this round's request times the way there and back;
  // a later one (or one nobody asked for) keeps that time, or takes the
  // reliable port's when it has measured one.
  uint32_t since = TimerGetMs() - last_request_ms_;
  // A request sent at 5000 and answered at 5080 gives 80 ms; a second answer at 5090 finds
  // answered set and does not time the trip again.
  if (!r->answered && last_request_ms_ && since < 1000)
    r->measured_rtt = (int32_t)since;
  else if (fresh || port_->MeanRTT(from) < 1000)
    r->measured_rtt = port_->MeanRTT(from);
  r->answered = 1;
  // The address is stored only for a new entry, so a host answering from several of its addresses
  // stays listed under the first.
  if (fresh) {
    r->addr = from;
    remote_n_++;
  }
}

void SessionMgr::RecvServiceDown(const uint8_t* d, const NetAddr& from) {
  uint32_t id = Get32(d + 4);
  for (int i = 0; i < remote_n_; i++) {
    if (remote_[i].desc.service_id != id) continue;
    if (remote_[i].addr == from) {
      RemoveRemote(i);
      return;
    }
    // The scan goes on after a mismatch, because the same id may also be listed for another
    // machine.
    if (RateLogAllow(&spoof_log_)) LogReport("rec'd spoof servdown!");
  }
}

// The caller owns lookup and must keep it alive until it finishes or is cancelled, as lookup_
// points to it. Setting the requested type here lets RecvServiceInfo accept the host's answer
// without a prior broadcast.
void SessionMgr::ConnectByName(const char* hostname, uint16_t port, uint32_t type, AsyncLookup* lookup) {
  OWNER();
  ASSERT(hostname);
  ASSERT(lookup);
  lookup->service_type = type;
  requested_type_ = type;
  requested_ = true;
  lookup_serial_++;
  if (socket_->AsyncGetHostName(hostname, lookup)) {
    lookup_ = lookup;
    lookup_port_ = port;
    lookup_requested_ = false;
  } else {
    lookup->status = 1;
  }
  SetText(lookup);
}

void SessionMgr::CancelLookup(AsyncLookup* lookup) {
  OWNER();
  if (!lookup_) return;  // finished already: nothing is pending
  ASSERT(lookup == lookup_);
  // Only status 0 still has a name request to cancel; after that the reliable send may be under
  // way, and the new serial makes its completion harmless.
  if (lookup->status == 0) socket_->CancelAsync(lookup);
  lookup_ = nullptr;
  lookup_serial_++;  // a late completion of its request changes nothing
}

// Polled: each call does nothing until the name request has ended, and lookup_requested_ keeps the
// service request from being sent twice.
void SessionMgr::UpdateLookup() {
  if (!lookup_ || lookup_requested_) return;
  AsyncLookup* l = lookup_;
  if (l->status == 1) {
    SetText(l);
    lookup_ = nullptr;
  } else if (l->status == 2) {
    // The port follows the four address bytes, low byte first: 28000 (0x6D60) becomes 60 6D.
    l->addr.b[4] = (uint8_t)lookup_port_;
    l->addr.b[5] = (uint8_t)(lookup_port_ >> 8);
    l->status = LOOKUP_WAITING_FOR_REPLY;
    SetText(l);
    lookup_requested_ = true;
    uint8_t pkt[8] = {};
    Put32(pkt + 4, l->service_type);
    // The header is filled in by hand because this packet goes straight to the reliable port, not
    // through SendSession.
    pkt[0] = UT_SESSION;
    pkt[2] = SESSION_MARK;
    pkt[3] = SP_SERVICE_REQUEST;
    SendCompletion c{LookupCb, {(uintptr_t)this, (uintptr_t)lookup_serial_}};
    NetAddr to = l->addr;
    port_->SendReliable(pkt, 8, &to, &c);
  }
}

void SessionMgr::LookupCb(int status, uintptr_t* ctx) {
  ((SessionMgr*)ctx[0])->LookupCompleted((uint32_t)ctx[1], status);
}

// Bit 0 of status decides success, which concerns the request's delivery; the service's details
// arrive separately through RecvServiceInfo. A serial from a cancelled or replaced lookup is
// ignored.
void SessionMgr::LookupCompleted(uint32_t serial, int status) {
  if (!lookup_ || serial != lookup_serial_) return;
  lookup_->status = (status & 1) ? LOOKUP_SUCCEEDED : LOOKUP_NO_RESPONSE;
  SetText(lookup_);
  lookup_ = nullptr;
}
