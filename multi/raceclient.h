// The race client: every player's side of a network race, the host's
// included. It joins a race server over one session channel, keeps the
// player list and chat, follows the server through proposal, car choice,
// car exchange and start synchronisation, and exchanges car states.
#pragma once

#include <cstdint>

#include "multi/carstate.h"
#include "multi/raceproto.h"
#include "multi/session.h"
#include "useful/task.h"

class PhobRoot;
struct CarSetup;

enum {
  PGS_INVALID = 0,
  PGS_REFUSED,
  PGS_SERVER_NOT_FOUND,
  PGS_UNCONNECTED,
  PGS_ERROR,
  PGS_SEARCHING,
  PGS_CONNECTING,
  PGS_CONNECTED,
  PGS_HELLO,
  PGS_RUNNING,
  PGS_PROCEEDING,
  PGS_CAR_CHOICE,
  PGS_CAR_WAITING,
  PGS_CAR_GET,
  PGS_RACE_WAITING,
  PGS_RACE_BEGIN,
  PGS_SYNCHRONIZING,
  PGS_POSTSYNC_WAITING,
  PGS_GO_WAITING,
  PGS_GO_READY,
  PGS_GREENFLAG_WAITING,
  PGS_GREENFLAG,
  PGS_COUNT,
};

struct ChatLine {
  ChatLine* next;  // the next older line
  uint32_t sender;
  char text[NET_CHAT_MAX];
  char name[NET_USER_NAME];
  uint8_t whisper;
};
constexpr int CHAT_LINES = 40;

// A source of car states for slots this machine simulates without car
// objects (tests, the headless driver).
typedef bool (*CarStateSource)(int slot, CarStatePacket* out, void* ctx);

class PGClient {
 public:
  virtual ~PGClient() {}
  virtual void Update() = 0;
  virtual void SetOwnerThread(task_id t) = 0;
  virtual void Disconnect() = 0;
  virtual bool TakeChanged() = 0;
  virtual int GetUserStatus(uint32_t id) = 0;
  virtual int CountUsers() = 0;
  virtual uint32_t FirstUser(int* iter) = 0;
  virtual uint32_t NextUser(int* iter) = 0;
  virtual uint32_t GetUser(int n) = 0;
  virtual uint32_t MyUserId() = 0;
  virtual int LongestUserName() = 0;
  virtual const char* GetUserName(uint32_t id) = 0;
  virtual const char* MyName() = 0;
  virtual void SendChat(const char* text) = 0;
  virtual void SendWhisper(const char* text, uint32_t id) = 0;
  virtual const ChatLine* GetChatLines() = 0;
  virtual void Proceed() = 0;
  virtual void ChooseCar(const char* car_name) = 0;
  virtual void CancelCar() = 0;
  virtual void BeginSync() = 0;
  virtual void Go() = 0;
  virtual void GetGreenFlagDelay(int* delay) = 0;
  virtual bool AllReady() = 0;
  virtual int GetIrocCar() = 0;
  virtual const RaceSettings* GetRaceSettings() = 0;
  virtual const RaceProposal* GetProposal() = 0;
  virtual void GetCarList(CarList* cars) = 0;
  virtual void GetCarInfo(CarSetup* setup, int car_number) = 0;
  virtual void RegisterNetCar(PhobRoot* car, int car_number) = 0;
  virtual void RegisterLocalCar(PhobRoot* car, int car_number) = 0;
  virtual void UnregisterCar(PhobRoot* car) = 0;
  virtual void SendCarStates() = 0;
  virtual bool IsHumanCar(int slot) = 0;
  virtual void DeityCast(const void* data, int len) = 0;

  // Read by the lobby, the glue and the race flow.
  int state = PGS_INVALID;
  int reason = 0;

  // For the headless driver and tests.
  virtual void SetStateSource(CarStateSource fn, void* ctx) = 0;
  // The newest state received for a car slot; false when none came.
  virtual bool LastReceived(int slot, PackedCarState* out) = 0;
  virtual uint32_t CarOwner(int slot) = 0;
};

PGClient* CreatePGClient(SessionMgr* mgr, const RemoteService* remote);
PGClient* CreatePGClientByName(SessionMgr* mgr, const char* server_name);
PGClient* CreateLocalPGClient(SessionMgr* mgr, uint32_t local_service);
