// The AI's public face: its per-car table of the race's cars, which the
// physics fills through its service table as cars are built and destroyed.
#pragma once

class PhobRoot;

// One record per car number; a second record for a number, a number out of
// 0..15 or a missing car is a fatal assertion.
void AIAddPlayerCar(PhobRoot* car, int number);
void AIAddNetCar(PhobRoot* car, int number);
void AIRemoveCar(PhobRoot* car, int number);
// Once per physics period before the ticks; and after a race reset.
void AIBGUpdate();
void AIRefreshCarInfo();
// The car object of a car number's record, or null.
PhobRoot* AIGetCarObject(int number);
