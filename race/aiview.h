// The AI debug view (debug view 1): the focus car's racing line, tracker and
// targets drawn over the race, a cursor on the ground that the mouse can
// steer, and pages of help, car information and line values.
#pragma once

#include <cstdint>

#include "useful/key.h"

struct Canvas;

enum AIViewPage { AIVIEW_HELP, AIVIEW_INFO, AIVIEW_LINE, AIVIEW_SAVE };

void AIViewOverlay(Canvas* page);
// Each frame: moves the cursor by half the mouse's offset from the centre
// while mouse steering is on.
void AIViewPerFrame();
// True when the view used the key.
bool AIViewKey(KeyCode key);
// The keys the race filter lets through in the view, ending with 0xFF.
const uint8_t* AIViewKeys();

// What tests read and set.
int AIViewGetPage();
bool AIViewMouseSteering();
void AIViewGetCursor(float* x, float* z);
void AIViewSetCursor(float x, float z);
// The text of an info row for a car (80 characters at most); false when the
// car has no AI record.
bool AIViewInfoRow(int car, char* out, int size);
