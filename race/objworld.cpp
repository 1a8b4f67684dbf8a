// The world's use of the track object list: the cars' creation records and
// grid places, the track objects as physics records and world objects.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_api.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/devvars.h"
#include "race/devvars_local.h"
#include "race/objlist.h"
#include "race/objlist_local.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "race/world_parts_local.h"
#include "race/worlddata.h"
#include "useful/log.h"
#include "useful/strtab.h"

namespace {

// Turns the track object list into physics records and world objects, and sets the cars on their
// starting places. WorldParseObjects first works out the start frame, then runs the parser with a
// WorldSink, whose calls build a record and hand it to the world or straight to physics; cars the
// list did not mention are placed last. The frame, the reversed flag and the player's upgrades are
// shared through O(), so upgrades must be set before the parse to take effect. A car normally
// stands on a grid place measured back along the timing line, and its listed position is the
// fallback.
constexpr const char* TIMING_LINE = "track.ild";

void PutU32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }

// The frame and the flag are rewritten by each WorldParseObjects. The upgrades are a borrowed
// pointer, so the caller's bytes must stay valid until the cars are placed.
struct ObjWorld {
  Place frame{};
  bool reversed = false;
  const unsigned char* player_upgrades = nullptr;
  int player_upgrades_len = 0;
};

ObjWorld& O() {
  static ObjWorld o;
  return o;
}

// The segment of the line at a distance, with its point and unit tangent.
bool LineLookup(const ILineFile& line, bool reversed, float total, float distance, Point3D* point, Point3D* tangent) {
  // The negated comparisons also refuse a NaN distance; both ends of the line are accepted.
  if (line.segs.empty() || !(distance >= 0.0f) || !(distance <= total)) return false;
  // A reversed race runs the line backwards: its distance d is the line's
  // total - d, facing the other way.
  float d = reversed ? total - distance : distance;
  size_t n = line.segs.size();
  for (size_t i = 0; i < n; i++) {
    const ILSegRecord& s = line.segs[i];
    // Both ends of a segment count as inside, so a distance exactly on a joint takes the earlier
    // segment, at f = 1.
    if (d < s.distance || d > s.distance + s.length) continue;
    // The line is a closed loop: the last segment ends where the first one starts.
    const ILSegRecord& e = line.segs[(i + 1) % n];
    // A segment without length gives f = 0 instead of a division by zero.
    float f = s.length > 0.0f ? (d - s.distance) / s.length : 0.0f;
    Point3D p0{s.x, 0, s.z}, p1{e.x, 0, e.z}, t0{s.tx, 0, s.tz}, t1{e.tx, 0, e.tz};
    HermitePoint(point, &p0, &p1, &t0, &t1, f);
    // The curve's derivative at f.
    float f2 = f * f;
    // These are the derivatives of HermitePoint's weights: f = 0 leaves just t0 and f = 1 just t1.
    // In between the result need not have length 1, so WorldGridPlace normalises it.
    float d00 = 6 * f2 - 6 * f, d01 = -6 * f2 + 6 * f, d10 = 3 * f2 - 4 * f + 1, d11 = 3 * f2 - 2 * f;
    tangent->x = d00 * p0.x + d01 * p1.x + d10 * t0.x + d11 * t1.x;
    tangent->y = 0.0f;
    tangent->z = d00 * p0.z + d01 * p1.z + d10 * t0.z + d11 * t1.z;
    if (reversed) {
      tangent->x = -tangent->x;
      tangent->z = -tangent->z;
    }
    return true;
  }
  return false;
}

// A car starts at rest on its wheels: its origin this high above the ground
// (higher, it falls and lands with a crash at every corner).
constexpr float kCarStartHeight = 0.61f;

// Builds the car entry's record and object at a place.
void PlaceCar(float x, float z, WorldData* w) {
  int n = WorldNextCarToPlace();
  if (n < 0) return;
  CarEntry& e = w->car(n);
  // Done before the switch can return early: WorldParseObjects loops until no car is left to
  // place, so an entry that is passed over must not come up again.
  WorldNoteCarPlaced(n, e.type);
  uint32_t tag;
  switch (e.type) {
    case PLAYER_CAR:
      tag = PHOB_PCAR;
      break;
    case AI_CAR:
      tag = PHOB_ACAR;
      break;
    case NET_CAR:
      tag = PHOB_NCAR;
      break;
    case GHOST_CAR:
      tag = PHOB_GCAR;
      break;
    default:
      LogReport("Unknown car subtype %d", (int)e.type);
      return;
  }
  CarSetup setup;
  CarFileGenericSetup(&setup);
  // The entry's own bytes go over the generic set-up, so the order matters; anything beyond
  // CARENTRY_SETUP_SIZE keeps its generic value.
  memcpy(&setup, e.setup, CARENTRY_SETUP_SIZE);
  char cf[CARENTRY_CAR_SIZE + 4];
  snprintf(cf, sizeof cf, "%.34s.cf", e.car_name);
  CarData cd{};
  // Upgrades go to the player's car alone; the other types are parsed with null and length 0.
  const bool upgraded = e.type == PLAYER_CAR && O().player_upgrades;
  if (!CarFileParse(&cd, &setup, cf, upgraded ? O().player_upgrades : nullptr, upgraded ? O().player_upgrades_len : 0))
    LogPanic("Couldn't read the car %.*s", LOG_CLIP, cf);
  cd.type = tag;
  cd.car_number = n;

  Place place;
  // The slot leaves out the ghosts placed so far: entry 3 with one ghost placed gets slot 2. When
  // ShellGridEnabled is true the grid is not tried at all, and the listed position is used.
  if (ShellGridEnabled() || !WorldGridPlace(&place, n - WorldGhostsPlaced())) {
    place.origin = ObjListMapPoint(O().frame, Point3D{x, 0.0f, z});
    place.origin.y = TerrainGetHeight(place.origin.x, place.origin.z) + kCarStartHeight;
    MatrixIdentity(&place);
  }
  cd.place = place;
  unsigned char rec[PLAYCAR_DATA_SIZE] = {};
  CarDataToBytes(cd, rec);
  // The tag and size go in after CarDataToBytes has had the whole record, so the header is what
  // stands here, and the hook below sees a finished record.
  PutU32(rec, tag);
  PutU32(rec + 4, PLAYCAR_DATA_SIZE);
  if (e.type == AI_CAR) RaceGetHooks().AIAdjustCarData(rec, n);
  if (e.type == GHOST_CAR) {
    int32_t player = WorldGetPlayerCar() >= 0 ? WorldGetPlayerCar() : 0;
    // Offset 480 takes the last four bytes of a 484-byte car record; a ghost carries the player's
    // car number there, or 0 when there is none.
    memcpy(rec + 480, &player, 4);
  }
  const WorldParts& parts = WorldGetParts();
  if (e.horn_ball) {
    unsigned char ball[OBJ_BALL_RECORD_SIZE];
    ObjMakeBall(ball, TerrainGetHeight(0.0f, 0.0f), n);
    WorldAddWobject(parts.MakeModelWobject(ball, "ball.mod"));
  }
  Wobject* car = e.type == GHOST_CAR ? parts.MakeGhostCarObject(rec, &e, n) : parts.MakeCarObject(rec, &e, n);
  WorldAddWobject(car);
}

class WorldSink : public ObjListSink {
 public:
  explicit WorldSink(WorldData* w) : w_(w) {}
  void Car(float x, float z) override { PlaceCar(x, z, w_); }
  void Obstacle(int shape, const char* model, float x, float z, float heading, float mass) override {
    Point3D p = ObjListMapPoint(O().frame, Point3D{x, 0, z});
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    // The model is loaded just to measure it and is released at once; the world object is made
    // from the name.
    if (mrModel* m = mrModelLoad(model)) {
      mrModelGetExtent(m, &x0, &x1, &y0, &y1, &z0, &z1);
      mrModelDestroy(m);
    } else {
      LogReport("Obstacle model %.*s is missing", LOG_CLIP, model);
      return;
    }
    // Subtracting y0 brings the model's lowest point to the ground, and 4 lifts it clear: ground
    // 10 and y0 = -0.5 give an origin of 14.5, with the bottom at 14.
    p.y = TerrainGetHeight(p.x, p.z) - y0 + 4.0f;
    unsigned char rec[OBJ_OBSTACLE_RECORD_SIZE];
    // The start frame turns the position by half a turn, so the heading has to follow: 90 becomes
    // 270 in a reversed race.
    ObjMakeObstacle(rec, mass, p, heading + (O().reversed ? 180.0f : 0.0f), Point3D{x1 - x0, y1 - y0, z1 - z0}, shape);
    WorldAddWobject(WorldGetParts().MakeModelWobject(rec, model));
  }
  void Wobble(int kind, int dyno_id) override {
    unsigned char rec[OBJ_WOBBLE_RECORD_SIZE];
    ObjMakeWobble(rec, dyno_id, kind);
    WorldAddWobject(WorldGetParts().MakeWobbleObject(rec));
  }
  void StaticBox(const Place& place, const Point3D& size) override {
    unsigned char rec[OBJ_STATIC_RECORD_SIZE];
    // Unlike obstacles and checkpoints, the box keeps the list's coordinates in both directions.
    // It becomes a physics object without a world object.
    ObjMakeStatic(rec, place, size);
    int offset;
    PhysicsAddObject((const PhobData*)rec, &offset);
  }
  void Checkpoint(const char*, float x1, float z1, float x2, float z2) override {
    ASSERT(WorldIsBegun());
    Point3D a = ObjListMapPoint(O().frame, Point3D{x1, 0, z1});
    Point3D b = ObjListMapPoint(O().frame, Point3D{x2, 0, z2});
    // Heights are looked up after the mapping, since a reversed race moves the ends to other
    // ground.
    a.y = TerrainGetHeight(a.x, a.z);
    b.y = TerrainGetHeight(b.x, b.z);
    unsigned char rec[OBJ_CHECKPOINT_RECORD_SIZE];
    ObjMakeCheckpoint(rec, a, b);
    // Only events other than EV_RACE give the checkpoint a model; in a race it exists for physics
    // alone.
    if (w_->game_opts.event_type != EV_RACE) {
      WorldAddWobject(WorldGetParts().MakeModelWobject(rec, "checkpt1.mod"));
    } else {
      int offset;
      PhysicsAddObject((const PhobData*)rec, &offset);
    }
  }
  void Skipped(const char* text) override { LogReport("%.*s", LOG_CLIP, text); }

 private:
  WorldData* w_;
};

}  // namespace

void WorldSetPlayerUpgrades(const unsigned char* selection, int length) {
  // A length of zero or less clears the selection, and PlaceCar then parses the player's car
  // without upgrades.
  O().player_upgrades = length > 0 ? selection : nullptr;
  O().player_upgrades_len = length > 0 ? length : 0;
}

void setup_cars(WorldData* w) {
  for (int i = 0; i < w->num_cars(); i++) {
    CarSetup s;
    memcpy(&s, w->car(i).setup, CARENTRY_SETUP_SIZE);
    // Written as a negated range so that a NaN wheel lock is caught as well.
    if (!(s.wheel_lock >= 0.01f && s.wheel_lock <= 1.01f))
      LogPanic("setup_cars: car %d has bad wheel lock: %f", i, (double)s.wheel_lock);
  }
}

ObjListOptions WorldObjectOptions() {
  ObjListOptions o;
  o.skip_statics = HackNoWalls() || HackPaveTheWorld();
  return o;
}

bool WorldParseObjects(WorldData* w) {
  ObjWorld& o = O();
  MatrixIdentity(&o.frame);
  o.frame.origin = Point3D{0, 0, 0};
  o.reversed = w->game_opts.is_reversed != 0;
  StringTable* st = StringTableLoad("track.obt");
  int rows = StringTableNumRows(st);
  // The reader borrows the table, so the table may be freed only after both the start frame search
  // and the parse.
  ObjListRow row = [st, rows](int r) -> const char* { return r < rows ? StringTableCell(st, r, 0) : nullptr; };
  // The frame must be ready before the parse, because the sink maps points through it as each line
  // is read.
  if (!ObjListStartFrame(rows, row, o.reversed, &o.frame)) {
    StringTableFree(st);
    LogPanic("Couldn't find any checkpoints!");
  }
  ObjListOptions opts = WorldObjectOptions();
  WorldSink sink(w);
  std::string fatal;
  bool ok = ObjListParse(rows, row, opts, &sink, &fatal);
  // The table can go before the message is shown, as fatal holds its own copy of the text.
  StringTableFree(st);
  if (!ok) LogPanic("%.*s", LOG_CLIP, fatal.c_str());
  while (WorldNextCarToPlace() >= 0) sink.Car(0.0f, 0.0f);
  return true;
}

void WorldPlaceCar(const char* fields, WorldData* w) {
  float x = 0, z = 0;
  // Unlike the parser's car line, a single number is not kept: "5" gives (0, 0).
  if (sscanf(fields, "%f, %f", &x, &z) < 2 || !std::isfinite(x) || !std::isfinite(z)) x = z = 0;
  PlaceCar(x, z, w);
}

bool WorldGridPlace(Place* out, int slot) {
  ILineFile line;
  if (!ILineFileLoad(TIMING_LINE, &line) || line.segs.empty()) return false;
  const ILSegRecord& last = line.segs.back();
  // The last segment's start plus its length is the length of the whole loop; the grid is counted
  // back from there.
  float total = last.distance + last.length;
  bool reversed = O().reversed;
  bool ok = ObjGridPlaceOnLine(out, slot, total, [&](float d, Point3D* p, Point3D* t) {
    if (!LineLookup(line, reversed, total, d, p, t)) return false;
    float len = std::sqrt(t->x * t->x + t->z * t->z);
    // Stops before the division when the curve has no direction at this point.
    if (!(len > 0.0f)) LogPanic("VectorNormalize: vector is zero-length (%s:%d)", __FILE__, __LINE__);
    t->x /= len;
    t->z /= len;
    return true;
  });
  // The line's points have y = 0, so the height is taken here, under the place after its sideways
  // shift: ground 12 gives 12.61.
  if (ok) out->origin.y = TerrainGetHeight(out->origin.x, out->origin.z) + kCarStartHeight;
  return ok;
}
