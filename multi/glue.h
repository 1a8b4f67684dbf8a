// The multiplayer glue: one live connection tied to the rest of the game.
#pragma once

class PhobRoot;

bool MultiEnabled();
bool MultiIsServer();
bool MultiIsHumanCar(int car);
bool MultiNetActive();

void MultiRaceStarted();
void MultiRaceEnded();
void MultiRaceCleanup();
bool MultiRequestRaceEnd();
void MultiRequestRestart();
void MultiCheckConnection();
void MultiRaceUpdate();
void MultiSendCarStates();

void MultiRegisterLocalCar(PhobRoot* car, int car_number);
void MultiRegisterNetCar(PhobRoot* car, int car_number);
void MultiUnregisterLocalCar(PhobRoot* car);
void MultiUnregisterNetCar(PhobRoot* car);
void MultiDeityCast(const void* data, int len);

// Races from the lobby until the player leaves multiplayer; false.
bool MultiplayerRace();
