// The referees of the races: the circuit race (laps and sectors on every
// car's timing line, positions and gaps, resets, the finish) and the test
// track's acceleration and braking runs. They run in the physics task.
#pragma once

#include <cstdint>
#include <memory>

#include "ai/ai_api.h"
#include "physics/physics_api.h"
#include "useful/geom.h"

class Car;

// ---------------------------------------------------------------- messages

constexpr int REFEREE_MESSAGE_SIZE = 12;

// Lap or split time sent to the other machines of a network race.
struct RefereeMessage {
  float time;   // the lap time or the split time
  float speed;  // the lap's top speed; -1 for a split
  uint8_t car;
  uint8_t lap;
  uint8_t split;  // 1..4, or 250 for a lap
  uint8_t reserved;
};
static_assert(sizeof(RefereeMessage) == REFEREE_MESSAGE_SIZE);

void RefereeMessageToBytes(const RefereeMessage& m, uint8_t* out12);

// ---------------------------------------------------------------- hooks
// Set at begin by the game's wiring (and by tests); every entry must be given.
struct RefereeHooks {
  void (*PlaySound)(const char* name);           // "ready.sfx", "go.sfx", "false.sfx"
  void (*SendMessage)(const RefereeMessage& m);  // called in a network race only
  void (*GhostLap)(int car, int ticks);          // a completed lap for the ghost car
  bool (*IsPaused)();                            // the physics' pause
};

// Registers the three referees' makers with the factory.
void RefereeRegisterAll();
