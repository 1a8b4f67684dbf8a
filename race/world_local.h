// The world's life cycle, frame steps, objects, questions and effect
// switches, for the race's own files.
#pragma once

#include "race/world.h"
#include "race/world_parts_local.h"

struct Canvas;

constexpr int MAX_OBJECTS = 1024;
constexpr int WORLD_DASH_HEIGHT = 64;  // the dashboard band's rows at 640 wide
// The rows the dashboard band takes on a screen of this width: it is drawn
// across the whole width, its height in proportion.
int WorldDashHeight(int screen_width);

// ---------------------------------------------------------------- life cycle

// A race: ghosts first (they may append an entry to w), then the world.
void WorldBegin(WorldData* w);
// A replay: no ghosts.
void WorldBeginReplay(WorldData* w);
void WorldEnd(WorldData* w);
void WorldEndReplay();
bool WorldIsBegun();

// ---------------------------------------------------------------- per frame

// Takes the newest physics packet: camera, focus car, countdown, effect
// events, every wobject's state and the cars' status records.
void WorldUpdate();
// The 3D pass; false keeps the top rows for the dashboard.
void WorldDraw(bool full_screen);
// The 2D pass on the locked page.
void WorldDrawOverlay(Canvas* page);

// ---------------------------------------------------------------- objects

// The world owns the objects it is given and deletes them at its end.
void WorldAddObject(WorldObject* obj);
void WorldAddWobject(Wobject* obj);

// ---------------------------------------------------------------- questions

CarEntry* WorldGetCarEntry(int n);
int WorldGetTrackNumber();
const char* WorldGetTrackname();
// The record the world was begun with.
float WorldGetTime();
int WorldGetCountdown();
int WorldGetCameraType();
const Place* WorldGetCamera();
int WorldGhostsPlaced();
void WorldFocusNextCar();
void WorldFocusPrevCar();
void WorldSetFocusCar(int n);

// Effect switches.
int WorldShadowsOn();
int WorldSkidsOn();
int WorldSmokeOn();
bool WorldReflectionsOn();
int WorldSpecularLevel();
void WorldEffectsResume();
void WorldEffectsFreeze();
bool WorldEffectsLive();
void WorldApplyVideoMode();
void WorldRestoreVideoMode();
bool WorldMirrorShown();

// ---------------------------------------------------------------- object list

// Used by the object list while the world begins.
void WorldNoteCarPlaced(int car, int type);
int WorldNextCarToPlace();
