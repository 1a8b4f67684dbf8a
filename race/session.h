// The race session and its frame loop: runs one race of a race setup record
// from the loaded resources to the end of its post-race screens, on "<main>".
//
// Every kind of race (single, career, network, the developer start modes)
// comes through RaceSession. The modules the session drives that live
// beside it (dashboard, countdown, escape menu, splashes, records, ghosts,
// post-race screen, AI note taking, network glue) reach it through the
// hook table below, installed once at start by the game's wiring; tests
// install their own.
#pragma once

#include "race/worlddata.h"

struct Canvas;

// ---------------------------------------------------------------- session

// The caller's own post-race step (career, network), or null for the
// post-race screen.
typedef void (*RaceEndStep)(WorldData* w);
// The end step of a race that nothing follows: no post-race screen.
inline void RaceNoEndStep(WorldData*) {}

// Runs the race of w and its post-race step; fills results when not null.
// w must have passed WorldDataValidate when it came from outside.
void RaceSession(WorldData* w, RaceResults* results, RaceEndStep end_step);

// ---------------------------------------------------------------- hooks

// Every entry must be set (RaceSetHooks names the first one missing).
struct RaceHooks {
  // Dashboard: debug view 0's steps.
  void (*DashBegin)();
  void (*DashEnd)();
  void (*DashForceRedraw)();
  void (*DashPreDraw)();
  void (*DashOverlay)(Canvas* page);
  void (*DashPerFrame)();

  // Countdown, escape menu and splashes.
  void (*CountdownBegin)();
  void (*CountdownEnd)();
  void (*CountdownDraw)(Canvas* page);
  void (*EscapeBegin)();
  void (*EscapeEnd)();
  bool (*EscapeMenuIsOpen)();
  void (*EscapeMenuOpen)(int kind);
  void (*EscapeMenuKey)(int key);
  // A mouse event on the open menu (screen pixels).
  void (*EscapeMenuMouse)(int type, int x, int y);
  void (*EscapeMenuDraw)(Canvas* page);
  void (*SplashWait)();

  // Records of the race: begun and ended by the world, stored at race end.
  void (*RecordBegin)(const WorldData* w);
  void (*RecordEnd)();
  void (*RecordRaceEnd)();
  // The car's race time and best lap in seconds; false when it has none.
  bool (*RecordGetRace)(int car, float* race_time, float* best_lap);

  // Ghost cars: the begin may append a GHOST_CAR entry to the record.
  void (*GhostBegin)(WorldData* w);
  void (*GhostEnd)(WorldData* w);
  void (*GhostSave)();

  // The post-race screen (the default end step).
  void (*PostRaceScreen)(WorldData* w);

  // The AI's race hooks.
  bool (*AIBegin)(const WorldData* w);
  void (*AIEnd)();
  bool (*AIIsLearning)();
  void (*AINoteTakingLoop)(WorldData* w);
  void (*AIFrameUpdate)();
  void (*AIAdjustCarData)(unsigned char* car_record, int car);

  // The network race.
  bool (*MultiNetActive)();
  bool (*MultiIsServer)();
  void (*MultiRaceStarted)();
  void (*MultiRaceEnded)();
  void (*MultiRaceCleanup)();
  void (*MultiCheckConnection)();
  void (*MultiRequestRaceEnd)();
  void (*MultiRequestRestart)();
};
