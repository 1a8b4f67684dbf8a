// The world of a race.
#include "race/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/fxdraw.h"
#include "race/ghost_local.h"
#include "race/objlist.h"
#include "race/objlist_local.h"
#include "race/racelists.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "race/trackload.h"
#include "race/view.h"
#include "race/world_local.h"
#include "race/world_parts_local.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/strcase.h"
#include "useful/sync.h"
#include "useful/timer.h"

namespace {

// The status record of car i starts at header byte 68 + 56 * i, so car 2's starts at 180.
// WorldUpdate hands each placed car its own record.
constexpr int STATUS_OFFSET = 68;
constexpr int STATUS_SIZE = 56;
constexpr int MIRROR_WIDTH = 128;
constexpr int MIRROR_HEIGHT = 32;

// The one state behind all World functions. Camera, camera type, focus car and countdown are
// overwritten from the packet header by WorldUpdate, while the player car and the placed counts
// are set by WorldNoteCarPlaced as the objects are parsed.
struct WorldState {
  WorldData data;
  int track_number = INVALID_TRACK_NUMBER;
  bool begun = false;
  bool began_replay = false;
  Place camera{};
  int camera_type = 0;
  int focus_car = 0;
  // Stays -1 when no entry of type PLAYER_CAR is placed.
  int player_car = -1;
  int countdown = 0;
  int cars_placed = 0;
  int ghosts_placed = 0;
  // Owns its objects: CommonEnd deletes them through this list.
  std::vector<WorldObject*> objects;
  // A subset of objects, holding the same pointers, so it is cleared and never deleted through.
  std::vector<Wobject*> wobjects;
  int gx_smoke = 0, gx_specular = 0, gx_mirror = 0, gx_shadow = 0, gx_skids = 0;
  bool live_effects = true;
  int mirror_x = 0;
  int frames_drawn = 0;
  int draw_ms = 0;
  SyncCookie cookie = 0;
  // Raw packet header: the camera Place at bytes 4..51, then 32-bit camera type at 52, focus car
  // at 56 and countdown at 60, then the car status records from STATUS_OFFSET.
  unsigned char header[PACKET_HEADER_SIZE];
  PhysicsEvents events;
};

WorldState& W() {
  static WorldState w;
  return w;
}

void Identity(Place* p) {
  MatrixIdentity(p);
  p->origin = Point3D{0.0f, 0.0f, 0.0f};
}

// Brackets a function with the sync cookie that CommonBegin obtained. Being a destructor, the
// leave also runs on early returns such as the one in WorldDrawOverlay.
struct WorldScope {
  WorldScope() { UNSAFE_ENTER(W().cookie); }
  ~WorldScope() { UNSAFE_LEAVE(W().cookie); }
};

void CheckBegun(const char* what) {
  if (!W().begun) LogPanic("%s(): cannot call before WorldBegin()", what);
}

int BlendLevel() { return mrBlendLevel(); }

// Shared start of races and replays. The caller sets began_replay first, because CommonEnd later
// decides by it whether ghosts are saved.
void CommonBegin(WorldData* world) {
  WorldState& w = W();
  ASSERT(world->is_valid_version());
  w.countdown = 0;
  // From here on the world works on its own copy, and WorldGetCarEntry and WorldGameOptions return
  // pointers into that copy rather than into the caller's record.
  w.data = *world;
  w.track_number = FindTrackNumber(w.data.trackname);
  ASSERT(w.track_number != INVALID_TRACK_NUMBER);
  // Zeroed first so that a setting from the previous race cannot carry over.
  w.gx_smoke = w.gx_specular = w.gx_mirror = w.gx_shadow = w.gx_skids = 0;
  OptGetInt("GX", "smoke", &w.gx_smoke);
  OptGetInt("GX", "specular", &w.gx_specular);
  OptGetInt("GX", "mirror", &w.gx_mirror);
  OptGetInt("GX", "shadow", &w.gx_shadow);
  OptGetInt("GX", "skids", &w.gx_skids);
  w.cookie = SyncUnsafeBegin("World");
  // Set before loading starts, so that code called during the load can already use the questions
  // guarded by CheckBegun.
  w.begun = true;
  WorldApplyVideoMode();
  w.objects.clear();
  w.wobjects.clear();
  w.objects.reserve(MAX_OBJECTS);
  w.wobjects.reserve(MAX_OBJECTS);
  w.cars_placed = w.ghosts_placed = 0;
  w.focus_car = 0;
  w.camera_type = 0;
  Identity(&w.camera);
  w.player_car = -1;
  w.live_effects = true;
  // Centres the mirror: on a 640-wide screen its left column is (640 - 128) / 2 = 256.
  w.mirror_x = (gx_screen_wid - MIRROR_WIDTH) / 2;

  if (!TrackBegin(w.data.trackname)) LogPanic("Couldn't load track");
  const WorldParts& parts = WorldGetParts();
  const RaceHooks& hooks = RaceGetHooks();
  parts.EventBegin();
  parts.EffectsBegin();
  ViewBegin(&w.data.game_opts);
  CarMgrBegin();
  hooks.RecordBegin(&w.data);
  PhysicsBegin(&w.data.game_opts, w.data.num_cars());
  if (!hooks.AIBegin(&w.data)) LogPanic("AIBegin failed");
  setup_cars(&w.data);
  if (!WorldParseObjects(&w.data)) LogPanic("Couldn't parse world");
  // The sort must follow parsing, when the objects have been added. Being stable, it keeps objects
  // of equal DrawOrder in the order they were added. Anything added later goes to the end of the
  // list, whatever its DrawOrder.
  std::stable_sort(w.objects.begin(), w.objects.end(),
                   [](WorldObject* a, WorldObject* b) { return a->DrawOrder() < b->DrawOrder(); });
  PhysicsStart();
  // The effects' textures are read with the rest of the load: read at the
  // first smoke, they would bring a run of their file back into memory.
  for (int t = 0; t < FX_TEX_COUNT; ++t) FxTextureGet(FxTexture(t));
  // what the track and cars were decoded from leaves memory before the
  // textures' copies are made
  ResourceTrimAll();
  mrModelPreload();
  for (WorldObject* o : w.objects) o->Begin();
  // Without a player car, as when only AI cars race, the focus starts on car 0.
  PhysicsSetFocusCar(w.player_car >= 0 ? w.player_car : 0);
  w.frames_drawn = 0;
  w.draw_ms = 0;
}

// Physics is stopped before the objects fed by its packets are deleted, and the objects go while
// the car manager, view, effects and track are still up, so their destructors can still reach
// those.
void CommonEnd() {
  WorldState& w = W();
  ASSERT(w.begun);
  const RaceHooks& hooks = RaceGetHooks();
  PhysicsStop();
  hooks.AIEnd();
  PhysicsEnd();
  for (WorldObject* o : w.objects) delete o;
  w.objects.clear();
  w.wobjects.clear();
  // Ghost laps are saved only by a race that began the ghosts.
  if (!w.began_replay) hooks.GhostSave();
  hooks.RecordEnd();
  CarMgrEnd();
  ViewEnd();
  WorldGetParts().EffectsEnd();
  WorldGetParts().EventEnd();
  TrackEnd();
  WorldRestoreVideoMode();
  // Cleared only after the teardown calls, so the guarded questions still answer while those run.
  w.begun = false;
  // the race thread's time in WorldDraw: with rasterizer threads, most of
  // the drawing it queues is done on them after WorldDraw returns
  if (w.frames_drawn > 300 && w.draw_ms > 0)
    LogReport("possible fps: %f (%d)", (double)w.frames_drawn * 1000.0 / (double)w.draw_ms, w.frames_drawn);
  SyncUnsafeEnd(w.cookie, __FILE__, __LINE__);
  w.cookie = 0;
}

// The mirror camera: looking back, 4 m ahead of the driver's eye.
Place MirrorCamera(const Place& c) {
  // Up is kept, forward is negated and right is rebuilt as up x forward, which keeps the axes'
  // handedness. With up (0,1,0) and an original forward of (0,0,1), the new forward is (0,0,-1)
  // and the new right (-1,0,0).
  Place m = c;
  float fx = -c.m[6], fy = -c.m[7], fz = -c.m[8];
  float ux = c.m[3], uy = c.m[4], uz = c.m[5];
  m.m[0] = uy * fz - uz * fy;
  m.m[1] = uz * fx - ux * fz;
  m.m[2] = ux * fy - uy * fx;
  m.m[6] = fx;
  m.m[7] = fy;
  m.m[8] = fz;
  m.origin.x = c.origin.x + 4.0f * c.m[6];
  m.origin.y = c.origin.y + 4.0f * c.m[7];
  m.origin.z = c.origin.z + 4.0f * c.m[8];
  return m;
}

// Casts a ray 250 units along the camera's forward axis and marks the terrain around the hit with
// 25 small triangles, one unit apart in x and z. A ray that misses draws nothing and returns
// before the primitive is opened.
void DrawProbeMarkers() {
  WorldState& w = W();
  const Place& c = w.camera;
  Point3D start = c.origin;
  Point3D end{c.origin.x + 250.0f * c.m[6], c.origin.y + 250.0f * c.m[7], c.origin.z + 250.0f * c.m[8]};
  Point3D hit, normal;
  if (!TerrainIntersect(&start, &end, &hit, &normal)) return;
  mrPrimBegin(TEXTURE_NULL);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) {
      Point3D p{hit.x - 2.5f + (float)i, hit.y, hit.z - 2.5f + (float)j};
      // Moves p onto the ground in place; grid points without ground are skipped.
      if (!TerrainSnapToGround(&p)) continue;
      // The first corner is the ground point itself. The other two are offset along the camera's
      // right axis, so the marker is seen broadside from any heading.
      Point3D q[3] = {p,
                      {p.x + 0.3f * c.m[0], p.y - 0.5f, p.z + 0.3f * c.m[2]},
                      {p.x - 0.3f * c.m[0], p.y - 0.5f, p.z - 0.3f * c.m[2]}};
      D3DLVERTEX v[3];
      for (int k = 0; k < 3; k++) {
        // Clears the vertex fields that are not assigned below, such as the specular colour and
        // texture coordinates.
        memset(&v[k], 0, sizeof v[k]);
        v[k].x = q[k].x;
        v[k].y = q[k].y;
        v[k].z = q[k].z;
        v[k].color = k == 0 ? 0xFFFF8080u : 0xFFFF0000u;
      }
      mrPrimTriangle(v);
    }
  mrPrimEnd();
}

struct ZEntry {
  WorldObject* obj;
  float depth;
};

// Opaque objects are drawn during the walk, in the list's DrawOrder sequence. Transparent ones are
// collected far to near and drawn afterwards, so they blend over what is already there.
void DrawObjects() {
  WorldState& w = W();
  // Large enough for every object, because WorldAddObject refuses to grow the list beyond
  // MAX_OBJECTS.
  ZEntry z[MAX_OBJECTS];
  int nz = 0;
  for (WorldObject* o : w.objects) {
    // Runs even for objects out of view, so their state keeps advancing and the visibility test
    // sees current values.
    o->Update();
    if (!o->IsVisible()) continue;
    if (!o->IsTransparent()) {
      o->Draw();
      continue;
    }
    float d = o->Depth();
    // Insertion sort by falling depth: depths arriving as 30, 10, 20 become 30, 20, 10. The >=
    // puts an equal depth behind the earlier one, keeping list order for ties.
    int at = 0;
    while (at < nz && z[at].depth >= d) at++;
    memmove(&z[at + 1], &z[at], sizeof(ZEntry) * (size_t)(nz - at));
    z[at] = ZEntry{o, d};
    nz++;
  }
  for (int i = 0; i < nz; i++) z[i].obj->Draw();
}

// Second 3D pass into the small mirror viewport. The mirror setting adds detail: 1 draws opaque
// objects, above 1 also the track, above 2 also transparent objects, which here are drawn in list
// order without a depth sort.
void DrawMirror() {
  WorldState& w = W();
  mrEndFrame();
  mrBeginFrame();
  mrSetViewport(w.mirror_x, WorldDashHeight(gx_screen_wid), MIRROR_WIDTH, MIRROR_HEIGHT, true);
  Place saved = w.camera;
  // The shared camera itself is replaced, not just the renderer's, because
  // PositionedObject::IsVisible reads it through WorldGetCamera. Left unswapped, objects behind
  // the car would be culled from the mirror.
  w.camera = MirrorCamera(saved);
  mrSetCamera(&w.camera);
  ViewMirrorBegin();
  if (w.gx_mirror > 1) ViewMirrorTrack();
  for (WorldObject* o : w.objects)
    if (o->IsVisible() && (!o->IsTransparent() || w.gx_mirror > 2)) o->Draw();
  ViewMirrorEnd();
  // Must be restored before returning: the overlay pass and the questions read this camera too.
  w.camera = saved;
  mrSetCamera(&w.camera);
  mrSetViewport(0, 0, gx_screen_wid, gx_screen_hit, false);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

void WorldBegin(WorldData* world) {
  W().began_replay = false;
  // Runs on the caller's record before CommonBegin copies it; an entry appended after the copy
  // would not reach the world.
  RaceGetHooks().GhostBegin(world);
  GhostTellDamaged();
  CommonBegin(world);
}

void WorldBeginReplay(WorldData* world) {
  W().began_replay = true;
  CommonBegin(world);
}

void WorldEnd(WorldData* world) {
  ASSERT(!W().began_replay);
  // Logged before CommonEnd, which empties the list.
  LogReport("number of objects was %d", (int)W().objects.size());
  CommonEnd();
  // Follows CommonEnd because that still calls GhostSave.
  RaceGetHooks().GhostEnd(world);
}

void WorldEndReplay() {
  ASSERT(W().began_replay);
  CommonEnd();
}

bool WorldIsBegun() { return W().begun; }

// ---------------------------------------------------------------- per frame

void WorldUpdate() {
  WorldState& w = W();
  WorldScope scope;
  // Fills the header and events and returns the object area, which can be null. The area is read
  // only until PhysicsReleasePacket below.
  const unsigned char* area = PhysicsGetPacket(w.header, &w.events);
  memcpy(&w.camera, w.header + 4, sizeof(Place));
  int32_t v;
  memcpy(&v, w.header + 52, 4);
  w.camera_type = v;
  memcpy(&v, w.header + 56, 4);
  w.focus_car = v;
  memcpy(&v, w.header + 60, 4);
  w.countdown = v;
  // Handlers run with the new camera, but the wobjects still have their previous places, since
  // Sync comes after.
  WorldGetParts().EventDispatch(&w.events);
  // Without an object area, the objects keep the places they had.
  if (area)
    for (Wobject* o : w.wobjects) o->Sync(area);
  for (int i = 0; i < w.cars_placed && i < MAX_CARS; i++)
    CarMgrUpdateCar(i, w.header + STATUS_OFFSET + STATUS_SIZE * i);
  PhysicsReleasePacket();
}

void WorldDraw(bool full_screen) {
  WorldState& w = W();
  WorldScope scope;
  uint32_t start = TimerGetMs();
  // On a 640-wide screen the scene starts at row 64 when the dashboard is shown.
  int y = full_screen ? 0 : WorldDashHeight(gx_screen_wid);
  mrSetViewport(0, y, gx_screen_wid, gx_screen_hit - y, true);
  mrSetCamera(&w.camera);
  ViewDrawScene(&w.camera);
  if (w.camera_type == CAMERA_BLIMP && ShellTriEnabled()) DrawProbeMarkers();
  DrawObjects();
  mrModelCheckImmediate();
  // Taken before the mirror pass, so the reported fps leaves the mirror's cost out.
  w.draw_ms += (int)(TimerGetMs() - start);
  w.frames_drawn++;
  if (WorldMirrorShown()) DrawMirror();
}

void WorldDrawOverlay(Canvas* page) {
  WorldState& w = W();
  WorldScope scope;
  // No visibility test is made here, so an object that should not show on the page must decide
  // that in its own Draw2D.
  for (WorldObject* o : w.objects) o->Draw2D(page);
  if (!WorldMirrorShown()) return;
  int a = w.mirror_x;
  static const int lines[8][4] = {
      {-2, 62, 130, 62}, {-1, 63, 128, 63}, {-1, 96, 128, 96},  {-1, 97, 128, 97},
      {-1, 63, -1, 96},  {-2, 63, -2, 98},  {128, 63, 128, 98}, {129, 63, 129, 98},
  };
  for (const auto& l : lines) gxLine(a + l[0], l[1], a + l[2], l[3], GX_DARKGRAY);
}

// ---------------------------------------------------------------- objects

void WorldAddObject(WorldObject* obj) {
  WorldState& w = W();
  if ((int)w.objects.size() >= MAX_OBJECTS) LogPanic("Too many objects allocated--increase MAX_OBJECTS");
  w.objects.push_back(obj);
}

// Enters the object in both lists: wobjects for Sync, objects for drawing and deletion.
void WorldAddWobject(Wobject* obj) {
  WorldState& w = W();
  if ((int)w.wobjects.size() >= MAX_OBJECTS) LogPanic("Too many wobjects allocated--increase MAX_OBJECTS");
  w.wobjects.push_back(obj);
  WorldAddObject(obj);
}

// ---------------------------------------------------------------- questions

CarEntry* WorldGetCarEntry(int n) {
  CheckBegun("WorldGetCarEntry");
  // Checked against the 16 slots, not against num_cars, so a slot beyond the cars in use is
  // returned as well.
  ASSERT(n >= 0 && n < MAX_CAR_ENTRY);
  return &W().data.car(n);
}

int WorldGetTrackNumber() {
  CheckBegun("WorldGetTrackNumber");
  return W().track_number;
}

const char* WorldGetTrackname() {
  CheckBegun("WorldGetTrackname");
  return W().data.trackname;
}

const GameOptions* WorldGameOptions() {
  CheckBegun("WorldGameOptions");
  return &W().data.game_opts;
}

float WorldGetTime() { return PhysicsGetTime(); }
int WorldDashHeight(int screen_width) {
  // Integer arithmetic rounds down: a width of 1024 gives 64 * 1024 / 640 = 102 rows. A width of
  // zero or less gives the unscaled 64.
  return screen_width > 0 ? WORLD_DASH_HEIGHT * screen_width / 640 : WORLD_DASH_HEIGHT;
}

int WorldGetCountdown() { return W().countdown; }
int WorldGetCameraType() { return W().camera_type; }
const Place* WorldGetCamera() { return &W().camera; }
int WorldGetFocusCar() { return W().focus_car; }
int WorldGetPlayerCar() { return W().begun ? W().player_car : -1; }
int WorldGhostsPlaced() { return W().ghosts_placed; }

// Only asks the physics for the change; focus_car follows when WorldUpdate reads it from a packet.
// Two calls before that therefore ask for the same car. With 4 cars, 3 wraps to 0.
void WorldFocusNextCar() {
  int n = PhysicsGetCarCount();
  if (n <= 0) return;
  PhysicsSetFocusCar((W().focus_car + 1) % n);
}

void WorldFocusPrevCar() {
  int n = PhysicsGetCarCount();
  if (n <= 0) return;
  int f = W().focus_car - 1;
  if (f < 0) f = n - 1;
  PhysicsSetFocusCar(f);
}

void WorldSetFocusCar(int n) {
  if (n < 0 || n >= PhysicsGetCarCount()) return;
  PhysicsSetFocusCar(n);
}

// A negative paint is a kit slot stored as -1 - n, and ~paint recovers n: -3 gives slot 2 and
// "~paint2.tex". For "zorvo", paint 0 gives "zorvo1.tex". Other cars have one file for built-in
// paints and one for kit paints, whatever the number. The .31 precision keeps every form within 48
// bytes.
void WorldPaintTextureName(char* out, const char* car, int paint) {
  const int size = 48;
  if (StrCaseCmp(car, "zorvo") == 0) {
    if (paint < 0)
      snprintf(out, size, "~paint%d.tex", ~paint);
    else
      snprintf(out, size, "%.31s%d.tex", car, paint + 1);
  } else if (paint < 0) {
    snprintf(out, size, "~%.31s.tex", car);
  } else {
    snprintf(out, size, "%.31s.tex", car);
  }
}

// Shadows, skids and smoke all report 0 at blend level 0, whatever the options ask for.
int WorldShadowsOn() { return BlendLevel() ? W().gx_shadow : 0; }
int WorldSkidsOn() { return BlendLevel() ? W().gx_skids : 0; }
int WorldSmokeOn() { return BlendLevel() ? W().gx_smoke : 0; }
bool WorldReflectionsOn() { return W().data.game_opts.weather == WEATHER_RAINY && BlendLevel() != 0; }

int WorldSpecularLevel() {
  if (!mrFeatureIsOn(MR_LIGHTING)) return 0;
  switch (BlendLevel()) {
    case 0:
      return 0;
    case 1:
      // At blend level 1 a setting of 2 is lowered to 1, while 0 and 1 pass unchanged.
      return W().gx_specular == 2 ? 1 : W().gx_specular;
    default:
      return W().gx_specular;
  }
}

void WorldEffectsResume() { W().live_effects = true; }
void WorldEffectsFreeze() { W().live_effects = false; }
bool WorldEffectsLive() { return W().live_effects; }
void WorldApplyVideoMode() { ViewApplyVideoMode(); }
void WorldRestoreVideoMode() { ViewRestoreVideoMode(); }

// Follows the camera type of the last packet, so the mirror can come and go during a race.
bool WorldMirrorShown() {
  int t = W().camera_type;
  return W().gx_mirror > 0 && t >= 0 && t <= 2;
}

// ---------------------------------------------------------------- object list

int WorldNextCarToPlace() { return W().cars_placed < W().data.num_cars() ? W().cars_placed : -1; }

void WorldNoteCarPlaced(int car, int type) {
  WorldState& w = W();
  // Assumes cars are placed in ascending order: the count doubles as the next index for
  // WorldNextCarToPlace and as the bound of WorldUpdate's status loop.
  w.cars_placed = car + 1;
  if (type == PLAYER_CAR) w.player_car = w.focus_car = car;
  if (type == GHOST_CAR) w.ghosts_placed++;
}
