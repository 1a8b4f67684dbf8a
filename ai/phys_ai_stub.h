// The AI calls the physics makes, until the AI exists (weak stand-ins).
#pragma once

class PhobRoot;

void AIBGUpdate();
void AIRefreshCarInfo();
void AIAddPlayerCar(PhobRoot* car, int number);
void AIAddNetCar(PhobRoot* car, int number);
void AIRemoveCar(PhobRoot* car, int number);
// Calls of AIBGUpdate and AIRefreshCarInfo so far (for tests).
int AIStubUpdates();
int AIStubRefreshes();
