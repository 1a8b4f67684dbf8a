// What the sound code asks of the race world. Until a race world links in,
// there is no focus car and no player car (-1).
#pragma once

int WorldGetFocusCar();
int WorldGetPlayerCar();
