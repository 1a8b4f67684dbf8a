// The race server: runs one network race for up to eight users on a
// session-manager service (the host's machine or the dedicated server).
#pragma once

#include <cstdint>

#include "multi/carstate.h"
#include "multi/raceproto.h"
#include "multi/session.h"
#include "useful/task.h"

enum ServerState {
  RS_FIRST = 0,
  RS_APPROVE,
  RS_CLOSE_ENTRY,
  RS_CHOOSE_CAR,
  RS_GET_CAR,
  RS_SYNC,
  RS_PRESTAGE,
  RS_STAGE,
  RS_RACE,
  RS_LAST,
};

typedef void (*RaceChatFn)(void* arg, uint32_t sender, const char* text);

class RaceServer {
 public:
  virtual ~RaceServer() {}
  virtual void SetOwnerThread(task_id t) = 0;
  virtual void Update() = 0;
  virtual void ForwardCarStates() = 0;
  virtual void SetProposal(const RaceProposal* p, uint32_t server_user) = 0;
  virtual bool CanProceed() = 0;
  virtual void ProceedToChooseCar() = 0;
  virtual void BackToChooseTrack() = 0;
  virtual void SetCar(int car_index, const char* car_name) = 0;
  virtual bool IsPrestage() = 0;
  virtual void RestartRace() = 0;
  virtual void GoBackToChat() = 0;
  virtual uint32_t GetServiceId() = 0;
  virtual int UserCount() = 0;
  virtual void SetChatCallback(RaceChatFn fn, void* arg) = 0;
  virtual int GetStatus() = 0;

  // For the dedicated server, tests and benchmarks.
  virtual int State() = 0;
  virtual int ForwardInterval(int slot) = 0;
  virtual const char* UserName(uint32_t id) = 0;
  virtual uint32_t UserAt(int slot) = 0;
};

RaceServer* CreateRaceServer(SessionMgr* mgr, const char* name, const char* password);
// Nothing in the game calls this; kept with the rest of the interface.
// -1 plus the byte sum of the first 2048 bytes of "<track>.trk"; -1 when it
// cannot be read.
int TrackChecksum(const char* track_name);
