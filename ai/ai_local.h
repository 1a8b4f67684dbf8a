// The AI module's own entry points, for the AI's files and tests.
#pragma once

#include "ai/ai_api.h"

class Proxer;

// ---------------------------------------------------------------- race

bool AIBegun();
// The AI track index of the race: track number, plus 8 when reversed.
int AICurrentTrackIndex();
int AITrackIndex(int track_number, bool reversed);
// The car file name of a slot of the race ("zorvo" when unknown).
const char* AICarName(int car);
// Four-letter code of a car name for line and notes names.
void AICarCode(const char* car_name, char out[8]);

// ---------------------------------------------------------------- per-car table

void AIAddAICar(PhobRoot* car, int number);
bool AIIsAICar(int number);
int AIGetProxCount();
Proxer* AIGetProxer();
void AISetLearning(bool on);

// ---------------------------------------------------------------- strength

int AIGetStrength();

// ---------------------------------------------------------------- per-track table

struct AITrackParams {
  float grid_hold;      // a: seconds of start merge, plus b x car number
  float grid_step;      // b
  int traction;         // c: traction control always on
  int lap_ticks;        // reference lap in physics ticks
  float first_lap_add;  // e: seconds added to the first lap's target
};
const AITrackParams& AIGetTrackParams(int index);  // masked to 0..15
int AIGetTrackLapTicks();
