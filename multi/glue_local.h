// The live connection behind the multiplayer glue, its installation and
// notices, and the network race flow's steps.
#pragma once

#include <atomic>
#include <cstdint>

#include "multi/glue.h"
#include "useful/sync.h"
#include "useful/task.h"

class RaceServer;
class PGClient;
class SessionMgr;
struct CarList;

class LiveMultiInfo {
 public:
  LiveMultiInfo();
  ~LiveMultiInfo();
  LiveMultiInfo(const LiveMultiInfo&) = delete;
  LiveMultiInfo& operator=(const LiveMultiInfo&) = delete;

  bool Ok() const { return helper != TASKID_INVALID; }
  void Grab();
  void Release();
  bool AmOwner() const { return owner.load() == TaskGetID(); }
  bool IsGrabbed() const { return owner.load() != helper; }
  void Update();
  void SetOwner(task_id t);
  void Dump();

  std::atomic<uint8_t> live{0};
  RaceServer* pgs = nullptr;
  PGClient* pgc = nullptr;
  SessionMgr* sess_mgr = nullptr;
  char name[32] = {};
  task_id helper = TASKID_INVALID;
  std::atomic<task_id> owner{TASKID_INVALID};
};

LiveMultiInfo* MultiCreateLiveInfo();
void MultiInstall(LiveMultiInfo* mi);
void MultiUninstall();
LiveMultiInfo* MultiInstalled();
void MultiGrab();
bool MultiWaitForStart(LiveMultiInfo* mi, CarList* cars, char* track_name);
// The translated text of a language key alone on the screen (nothing
// without a display).
void MultiShowMessage(const char* key);
// "The connection was lost." over every screen for a while.
constexpr int kLostNoticeMs = 10000;
void MultiShowLost();

// Nothing in the game calls this; kept with the rest of the interface.
bool MultiRecordHook();
// Nothing in the game calls this; kept with the rest of the interface.
const void* MultiGetRaceSettings();
// Nothing in the game calls these two; kept with the rest of the interface.
bool MultiNetDebug();
void MultiToggleNetDebug();
// Nothing in the game calls this; kept with the rest of the interface.
int MultiGetLatency();
void MultiSetLatency(int ms);
// Nothing in the game calls this; kept with the rest of the interface.
void MultiAddLatency(int ms);

// This client disconnected itself on an end request since the last
// MultiInstall: its connection was not lost.
bool MultiSelfDisconnected();
// Nothing in the game calls this; kept with the rest of the interface.
void MultiSendChat(const char* text);

struct WorldData;
// The network race flow on "<main>": connection screen and lobby until a
// race starts (true, with w filled and its resources loaded) or the player
// leaves (false). The connection outlives the race; the next call runs the
// lobby on it again.
bool MultiplayerRaceSetup(WorldData* w);
void MultiplayerRaceEnd(WorldData* w);
