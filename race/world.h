// The world: the game-side picture of one race. Built from a race setup
// record at begin (track, view, effects, car manager, records, physics, AI,
// objects, physics task), updated from the newest physics packet and drawn
// every frame (sky, track, objects, rear-view mirror), ended in reverse.
// Runs on "<main>" only.
#pragma once

#include "race/world_parts.h"
#include "race/worlddata.h"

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

// The upgrade selection (one byte per upgrade-set entry, 1 applied) that
// the player's cars are built with; null (the default) builds them stock.
// The career sets it while a career runs. The bytes must stay valid.
void WorldSetPlayerUpgrades(const unsigned char* selection, int length);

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
const GameOptions* WorldGameOptions();
// The record the world was begun with.
float WorldGetTime();
int WorldGetCountdown();
int WorldGetCameraType();
const Place* WorldGetCamera();
int WorldGetFocusCar();
int WorldGetPlayerCar();
int WorldGhostsPlaced();
void WorldFocusNextCar();
void WorldFocusPrevCar();
void WorldSetFocusCar(int n);

// The texture file of a car's paint job (out holds at least 48 bytes).
void WorldPaintTextureName(char* out, const char* car, int paint);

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
