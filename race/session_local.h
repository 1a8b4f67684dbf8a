// The session's frame loop and keys, the escape menu's callbacks, the
// escape menu kinds and the hook table's installation.
#pragma once

#include "race/session.h"

// ---------------------------------------------------------------- session

// The frame loop; returns ten frames after the referee reports the end.
void RaceFrameLoop();
// Takes at most one key from the key queue and acts on it.
void RaceHandleKey();
// The race's key filter, and every key let through again.
void RaceEnableKeys();
void RaceDisableKeys();
// Debug view 0 (dashboard) .. 5; asks the dashboard for a full redraw.
void SetDebugView(int view);
bool RaceIsOver();
// Runs a pending restart (the physics resets every object).
void RaceRestart();

// The escape menu's callbacks into the race.
void EscapeMenuOnOpen();
void EscapeMenuOnClose();
// 0 or 2 restart, 1 end the race, 3 leave the network race.
void EscapeMenuOnChoice(int id);

// A stored race camera as the race may use it: 12 (the TV-edit camera) and
// anything outside 0..12 become the near chase camera.
int RaceCameraFromOption(int stored);

// ---------------------------------------------------------------- hooks

// The escape menu kinds the session opens.
enum { ESCAPE_SINGLE = 0, ESCAPE_SERVER = 1, ESCAPE_CLIENT = 2 };

// Installs the table (copied); an entry left empty stops the game, named.
void RaceSetHooks(const RaceHooks& hooks);
const RaceHooks& RaceGetHooks();
bool RaceHooksInstalled();
