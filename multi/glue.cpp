// The multiplayer glue.
#include "multi/glue.h"

#include <atomic>
#include <mutex>

#include <cstdio>
#include "graphics/graphics_api.h"
#include "multi/glue_local.h"
#include "multi/raceclient.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

// Set for the object's whole life, so the helper can find it; g_info is set only between
// MultiInstall and MultiUninstall.
std::atomic<LiveMultiInfo*> g_single{nullptr};
std::atomic<LiveMultiInfo*> g_info{nullptr};
std::atomic<bool> g_racing{false}, g_end_requested{false}, g_lost{false}, g_self_disc{false}, g_restart{false};
std::atomic<bool> g_lost_told{false};  // the notice of this loss is out
std::atomic<bool> g_net_debug{false};
// Timer value after which the race is ended, or 0 for none.
std::atomic<uint32_t> g_end_deadline{0};
std::atomic<int> g_latency{0};
std::atomic<uint32_t> g_net_stamp{0};
std::mutex g_lock;  // guards owner hand-over

// Keeps the connection serviced four times a second while no other task owns it. Suspension is
// honoured only between passes, never inside an Update, so whoever grabs ownership finds the
// objects at rest.
void HelperTask() {
  LiveMultiInfo* mi = g_single.load();
  TaskSleep(250);
  if (TaskSuspendRequested()) TaskSuspend();
  while (!TaskStopRequested()) {
    mi = g_single.load();
    if (mi && mi->live.load()) {
      if (mi->sess_mgr) mi->sess_mgr->Update();
      if (mi->pgc) mi->pgc->Update();
      if (mi->pgs) mi->pgs->Update();
    }
    TaskSleep(250);
    if (TaskSuspendRequested()) TaskSuspend();
  }
}

}  // namespace

LiveMultiInfo::LiveMultiInfo() {
  ASSERT(g_single.load() == nullptr);
  g_single = this;
  helper = TaskCreate("Multiplayer", HelperTask);
  // The helper starts out parked and is already the owner, which is the state Grab expects. It
  // does no work until a Release resumes it.
  if (helper != TASKID_INVALID) TaskRequestSuspend(helper);
  owner = helper;
}

LiveMultiInfo::~LiveMultiInfo() {
  // With live cleared, a helper pass that starts from here on leaves the objects alone.
  live = 0;
  name[0] = 0;
  delete pgs;
  pgs = nullptr;
  delete pgc;
  pgc = nullptr;
  if (sess_mgr) {
    sess_mgr->SetOwner(TaskGetID());
    sess_mgr->CloseAll();
    // Closing needs further updates to complete, so they are pumped here for up to 3 seconds; a
    // silent peer cannot hold up the exit longer.
    uint32_t start = TimerGetMs();
    while (TimerGetMs() - start < 3000 && !sess_mgr->AllClosed()) {
      sess_mgr->Update();
      TaskSleep(10);
    }
    delete sess_mgr;
    sess_mgr = nullptr;
  }
  if (helper != TASKID_INVALID) {
    // The stop request comes before the resume: a suspended helper then wakes, sees it and leaves
    // its loop. Resumed first, it could run another pass.
    TaskRequestStop(helper);
    TaskResume(helper);
    TaskDestroy(helper);
  }
  helper = TASKID_INVALID;
  owner = TASKID_INVALID;
  g_single = nullptr;
}

void LiveMultiInfo::SetOwner(task_id t) {
  owner = t;
  if (pgs) pgs->SetOwnerThread(t);
  if (pgc) pgc->SetOwnerThread(t);
  if (sess_mgr) sess_mgr->SetOwner(t);
}

// Takes ownership from the helper for the calling task. It changes hands only once the helper is
// really suspended, so the two never update at the same time. The wait can last a helper sleep of
// 250 ms plus one pass; after 3 seconds it panics. Calling this while already the owner trips the
// assert, hence the AmOwner tests at the callers.
void LiveMultiInfo::Grab() {
  std::lock_guard<std::mutex> g(g_lock);
  ASSERT(owner.load() == helper);
  ASSERT(helper != TASKID_INVALID);
  TaskRequestSuspend(helper);
  uint32_t start = TimerGetMs();
  while (!TaskIsSuspended(helper) && TimerGetMs() - start < 3000) TaskSleep(25);
  if (!TaskIsSuspended(helper)) LogPanic("multi:grab: thread never suspended!");
  SetOwner(TaskGetID());
}

void LiveMultiInfo::Release() {
  std::lock_guard<std::mutex> g(g_lock);
  ASSERT(owner.load() == TaskGetID());
  // Ownership goes back before the helper wakes, so it never runs on objects still marked as the
  // caller's.
  SetOwner(helper);
  TaskResume(helper);
}

void LiveMultiInfo::Update() {
  ASSERT(AmOwner());
  if (sess_mgr) sess_mgr->Update();
  if (pgs) pgs->Update();
  if (pgc) pgc->Update();
}

void LiveMultiInfo::Dump() {
  LogReport("Multi: LMI-dump: caller: %x helper: %x owner: %x", TaskGetID(), helper, owner.load());
}

LiveMultiInfo* MultiCreateLiveInfo() {
  auto* mi = new LiveMultiInfo;
  if (mi->Ok()) return mi;
  delete mi;
  return nullptr;
}

// Clears what an earlier race left in the flags. If the caller owns the object, it is also marked
// live and handed to the helper, which services it until the race loop grabs it.
void MultiInstall(LiveMultiInfo* mi) {
  g_info = mi;
  g_end_requested = false;
  g_end_deadline = 0;
  g_lost = false;
  g_lost_told = false;
  g_self_disc = false;
  g_restart = false;
  if (mi && mi->AmOwner()) {
    mi->live = 1;
    mi->Release();
  }
}

void MultiUninstall() { g_info = nullptr; }
LiveMultiInfo* MultiInstalled() { return g_info.load(); }

void MultiGrab() {
  LiveMultiInfo* mi = g_info.load();
  if (mi && !mi->AmOwner()) mi->Grab();
}

void MultiShowMessage(const char* key) {
  if (gx_screen_wid > 0) SplashShowText(Xlat(key));
}

void MultiShowLost() {
  UINoticeShow(Xlat("Multi:LostConnection"), kLostNoticeMs);
  LogReport("Multi: the lost-connection notice is shown");
}

// Runs on the calling task before MultiInstall, pumping window messages and network updates until
// the client is ready to race. Cars and track name are filled in only when the client passes
// through PGS_RACE_BEGIN. Ownership is still held on return, and MultiInstall then releases it.
bool MultiWaitForStart(LiveMultiInfo* mi, CarList* cars, char* track_name) {
  ASSERT(g_info.load() == nullptr);
  ASSERT(mi && mi->pgc);
  if (!mi->AmOwner()) mi->Grab();
  PGClient* c = mi->pgc;
  MultiShowMessage("Multi:Synchronizing");
  int last = c->state;
  while (c->state >= PGS_SEARCHING && c->state <= PGS_SYNCHRONIZING) {
    WinPumpMessages();
    mi->Update();
    if (c->state == PGS_RACE_BEGIN) {
      c->GetCarList(cars);
      const RaceSettings* s = c->GetRaceSettings();
      int tn = s ? s->track : -1;
      const char* name = (tn >= 0 && tn < GetTrackCount()) ? GetTrackName(tn) : "";
      snprintf(track_name, TRACKNAME_SIZE, "%s", name);
      // Called after the list and settings are copied out; it moves the client on to the
      // synchronising phase.
      c->BeginSync();
    }
    last = c->state;
    TaskSleep(5);
  }
  // A host also waits for its own server to reach the prestage, unless its client fails meanwhile.
  if (mi->pgs)
    while (!mi->pgs->IsPrestage() && c->state > PGS_ERROR && mi->pgs->State() < RS_PRESTAGE) {
      WinPumpMessages();
      mi->Update();
      TaskSleep(5);
    }
  MultiShowMessage("Multi:Waiting");
  if (last == PGS_POSTSYNC_WAITING)
    while (c->state == PGS_POSTSYNC_WAITING) {
      WinPumpMessages();
      mi->Update();
      TaskSleep(5);
    }
  if (c->state >= PGS_ERROR) {
    LogReport("Multi: synchronised, state %d", c->state);
    return true;
  }
  MultiShowLost();
  LogReport("%s", "Multi:LostConnection");
  return false;
}

bool MultiEnabled() { return g_info.load() != nullptr; }

bool MultiIsServer() {
  LiveMultiInfo* mi = g_info.load();
  return mi && mi->pgs;
}

bool MultiIsHumanCar(int car) {
  LiveMultiInfo* mi = g_info.load();
  if (!mi || !mi->pgc || mi->pgc->state <= PGS_ERROR) return false;
  return mi->pgc->IsHumanCar(car);
}

bool MultiRecordHook() { return MultiEnabled(); }
// True for 250 ms after the last race update that found the connection up.
bool MultiNetActive() { return MultiEnabled() && TimerGetMs() - g_net_stamp.load() < 250; }

const void* MultiGetRaceSettings() {
  LiveMultiInfo* mi = g_info.load();
  ASSERT(mi && mi->pgc);
  return mi->pgc->GetRaceSettings();
}

bool MultiNetDebug() { return g_net_debug.load(); }
void MultiToggleNetDebug() { g_net_debug = !g_net_debug.load(); }
int MultiGetLatency() { return g_latency.load(); }
void MultiSetLatency(int ms) { g_latency = ms; }
void MultiAddLatency(int ms) {
  if (!MultiEnabled()) return;
  int v = g_latency.load() + ms;
  // Clamped so repeated steps stay in range: 1900 plus 200 gives 2000. MultiSetLatency stores its
  // value as given, and DelayGetLatency clamps again on reading.
  v = v < 0 ? 0 : v > 2000 ? 2000 : v;
  g_latency = v;
  LogReport("**** add'l Server latency: %d msec", v);
}

void MultiRaceStarted() { g_racing = true; }
void MultiRaceEnded() { g_racing = false; }
void MultiRaceCleanup() {}
bool MultiRequestRaceEnd() {
  // Only a request: the next MultiRaceUpdate acts on it, since that task holds the ownership the
  // client and server calls need.
  g_end_requested = true;
  return true;
}
bool MultiSelfDisconnected() { return g_self_disc.load(); }
void MultiRequestRestart() {
  ASSERT(MultiIsServer());
  g_restart = true;
}

// The race goes on while it ends, with the notice over it: the loop is not
// held up, and the player sees why the race stops.
void MultiCheckConnection() {
  if (!MultiEnabled() || !g_lost.load()) return;
  // The exchange lets the notice out once per loss, though the end of the race is requested on
  // every call. A player who left on purpose gets no notice.
  if (!g_self_disc.load() && !g_lost_told.exchange(true)) {
    LogReport("%s", "Multi:LostConnection");
    MultiShowLost();
  }
  PhysicsRequestRaceEnd();
}

// One network step of the race. The first call while racing grabs ownership and later calls keep
// it; the first call after MultiRaceEnded gives it back to the helper. In between it carries out
// end requests, follows the client's state, then updates session, server and client in that order.
void MultiRaceUpdate() {
  LiveMultiInfo* mi = g_info.load();
  if (!mi || !g_racing.load()) {
    if (mi && mi->AmOwner() && mi->IsGrabbed()) mi->Release();
    return;
  }
  ASSERT(mi->pgc && mi->sess_mgr);
  if (!mi->AmOwner()) mi->Grab();
  uint32_t dl = g_end_deadline.load();
  if (g_end_requested.load() || (dl && (int32_t)(TimerGetMs() - dl) > 0)) {
    g_end_requested = false;
    g_end_deadline = 0;
    if (mi->pgs)
      mi->pgs->GoBackToChat();
    else {
      // A host sends everybody back to the chat, while a client can only leave by itself.
      // g_self_disc then keeps the resulting loss from being reported as a fault.
      mi->pgc->Disconnect();
      g_self_disc = true;
    }
  }
  PGClient* c = mi->pgc;
  if (c->state <= PGS_ERROR) {
    mi->Update();
    // MultiCheckConnection picks this up and ends the race; nothing below runs on a dead
    // connection.
    g_lost = true;
    return;
  }
  Deity* d = DeityCurrent();
  if (c->state == PGS_GO_WAITING)
    c->Go();
  else if (c->state >= PGS_RUNNING && c->state <= PGS_CAR_CHOICE) {
    if (d) d->EndRace();
  } else if (c->state == PGS_GREENFLAG_WAITING) {
    int delay = 0;
    c->GetGreenFlagDelay(&delay);
    // A green flag pending while the race already runs means a restart, so the physics clock is
    // reset before the start time is set from it.
    if (GetRaceState() == RACE_RUNNING) {
      LogReport("Multi: the race restarts, the green flag in %d ms", delay);
      PhysTaskReset();
    }
    // Now plus the delay, in physics time: at 10000 ms with a delay of 1500, the start is at 11500
    // ms converted. It is worked out again on each step while the client waits, except when
    // paused.
    if (d && !PhysicsIsPaused()) d->SetStartTime(PhysTaskMsToTime((int)(TimerGetMs() + delay)));
  }
  mi->sess_mgr->Update();
  g_net_stamp = TimerGetMs();
  if (mi->pgs) {
    mi->pgs->Update();
    if (!g_end_deadline.load() && d) {
      int n = CarMgrGetCount();  // the physics task's own count
      // The ghost never counts as a finisher; dropping one from the count leaves out the last
      // index.
      if (PhysServicesInstalled() && PhysGetServices().GhostExcludedFromRace()) n--;
      // With no cars left to count, the race must not pass for finished.
      bool all = n > 0;
      for (int i = 0; i < n && all; i++) all = d->IsCarFinished(i);
      // Once all cars are home the race goes on for 8 more seconds, then the deadline test above
      // ends it.
      if (all) g_end_deadline = TimerGetMs() + 8000;
    }
    if (g_restart.exchange(false)) mi->pgs->RestartRace();
  }
  c->Update();
}

// Does nothing unless the caller owns the connection. A host sends its own cars first, then takes
// in what has arrived, and forwards last so that the newest states go out.
void MultiSendCarStates() {
  LiveMultiInfo* mi = g_info.load();
  if (!mi || !g_racing.load() || !mi->AmOwner()) return;
  mi->pgc->SendCarStates();
  if (mi->pgs) {
    mi->sess_mgr->Update();
    mi->pgs->Update();
    mi->pgs->ForwardCarStates();
  }
}

void MultiRegisterLocalCar(PhobRoot* car, int n) {
  LiveMultiInfo* mi = g_info.load();
  if (!mi || !mi->pgc) return;
  // Only ownership grabbed here is released again. A race loop that already holds it must keep it
  // across the call.
  bool grabbed = !mi->AmOwner();
  if (grabbed) mi->Grab();
  mi->pgc->RegisterLocalCar(car, n);
  if (grabbed) mi->Release();
}

void MultiRegisterNetCar(PhobRoot* car, int n) {
  LiveMultiInfo* mi = g_info.load();
  if (!mi || !mi->pgc) return;
  bool grabbed = !mi->AmOwner();
  if (grabbed) mi->Grab();
  mi->pgc->RegisterNetCar(car, n);
  if (grabbed) mi->Release();
}

// Clearing pointers needs no ownership (the cars die after the hand-back).
void MultiUnregisterLocalCar(PhobRoot* car) {
  LiveMultiInfo* mi = g_info.load();
  if (mi && mi->pgc) mi->pgc->UnregisterCar(car);
}
void MultiUnregisterNetCar(PhobRoot* car) { MultiUnregisterLocalCar(car); }

void MultiDeityCast(const void* data, int len) {
  LiveMultiInfo* mi = g_info.load();
  // A caller that is not the owner has its message dropped without notice.
  if (mi && mi->pgc && mi->AmOwner()) mi->pgc->DeityCast(data, len);
}

void MultiSendChat(const char* text) {
  LiveMultiInfo* mi = g_info.load();
  if (mi && mi->pgc && mi->AmOwner()) mi->pgc->SendChat(text);
}
