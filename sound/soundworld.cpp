#include "sound/soundworld.h"

// Weak: the race world's own definitions replace these.
__attribute__((weak)) int WorldGetFocusCar() { return -1; }
__attribute__((weak)) int WorldGetPlayerCar() { return -1; }
