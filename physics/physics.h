// Physics control: the game task's side of the physics.
#pragma once

#include <cstdint>

struct GameOptions;
struct PhobData;

enum PhysicsSyncMode { PHYSICS_SYNC_FAST = 0, PHYSICS_SYNC_NORMAL = 1, PHYSICS_SYNC_SLOMO = 2 };

constexpr int PACKET_HEADER_SIZE = 984;

// The event block as the game receives it.
struct PhysicsEvents {
  int32_t length;
  unsigned char data[1024];
};

void PhysicsBegin(const GameOptions* options, int car_count = 0);
void PhysicsEnd();
void PhysicsPump();
void PhysicsStart();
void PhysicsStop();
void PhysicsPostRace();
void PhysicsReset();
void PhysicsRequestRaceEnd();
void PhysicsAddObject(const PhobData* record, int* offset);
float PhysicsGetTime();
void PhysicsPause();
void PhysicsResume();
bool PhysicsIsPaused();
void PhysicsSetSyncMode(int mode);
int PhysicsGetSyncMode();
int PhysicsGetRealism();
const unsigned char* PhysicsGetPacket(unsigned char* header, PhysicsEvents* events);
void PhysicsReleasePacket();
// True when physics has published a packet not yet taken by PhysicsGetPacket
// (which waits for one otherwise).
bool PhysicsHasNewPacket();
void PhysicsUpdateInput();
void PhysicsSetCamera(int type);
void PhysicsSetFocusCar(int car);
int PhysicsGetCarCount();
const char* PhysicsFormatTime(float seconds, bool hundredths);

// The physics clock in ticks; replay playback moves it.
int32_t PhysicsGetTickCount();
