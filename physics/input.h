// Player input: the bound controls filtered into the player car's inputs.
#pragma once

#include "physics/bind.h"

void DriverBegin();
void DriverEnd();
void DriverLoadOptions();
void DriverUpdate(float dt);
float DriverGetSteer(float speed);
float DriverGetThrottle();
float DriverGetBrake();
float DriverGetClutch();
bool DriverSteerIsDigital();
bool DriverBrakeIsDigital();
bool DriverThrottleIsDigital();
