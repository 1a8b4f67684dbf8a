// What the sound code asks of the race world, through the table the game
// installs with SoundSetWorld.
#pragma once

struct SoundWorldServices {
  int (*WorldGetFocusCar)();   // the car the camera follows, -1 for none
  int (*WorldGetPlayerCar)();  // the local player's car, -1 for none
};

// Installs the table (copied); a null entry is a panic that names it.
void SoundSetWorld(const SoundWorldServices& world);
