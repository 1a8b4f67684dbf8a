// Car objects: construction, level of detail, state from the packet, damage
// paint and the ghost car.
#include "race/carobj.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/devvars.h"
#include "race/devvars_local.h"
#include "race/fxdraw.h"
#include "race/fxevents.h"
#include "race/particles.h"
#include "race/shadow.h"
#include "race/smoke.h"
#include "race/view.h"
#include "race/wobj.h"
#include "race/world.h"
#include "race/world_local.h"
#include "race/world_parts_local.h"
#include "race/worlddata.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strtab.h"
#include "useful/units.h"

namespace {

// Builds each car from its data record and keeps it in step with the race messages. The
// constructor reads the detail table, loads models and paints, starts the effects and then
// registers the body models, with later stages leaning on fields that earlier ones filled. A state
// message moves the wheels, extends the skid trails and paints fresh dents, while the per-frame
// update picks the levels of detail that drawing uses. A table indexed by car number links the
// objects, so that a ghost can borrow the models of the car it follows.
struct CarObjectTable {
  CarObject* cars[MAX_CARS] = {};
};
CarObjectTable g_cars;

// Copies the four bytes, so p needs no alignment.
float GetF(const unsigned char* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

// A missing cell counts as 0, and so does text that does not begin with a number.
float Cell(const StringTable* t, int row, int col) {
  const char* c = StringTableCell(t, row, col);
  return c ? strtof(c, nullptr) : 0.0f;
}

// A wheel model copied to the tyre's size: x across the tread, y and z the
// diameter.
mrModel* SizedWheel(const char* name, float width, float radius) {
  mrModel* m = mrModelLoad(name);
  if (!m) {
    LogReport("Car: no wheel model %s", name);
    return nullptr;
  }
  float x0, x1, y0, y1, z0, z1;
  mrModelGetExtent(m, &x0, &x1, &y0, &y1, &z0, &z1);
  // Each axis is scaled by the wanted size over the model's extent: a tread 0.25 wide made 0.2
  // gets 0.8. A flat axis keeps scale 1 instead of dividing by zero.
  float sx = x1 > x0 ? width / (x1 - x0) : 1.0f, sy = y1 > y0 ? 2 * radius / (y1 - y0) : 1.0f;
  float sz = z1 > z0 ? 2 * radius / (z1 - z0) : 1.0f;
  const float s[9] = {sx, 0, 0, 0, sy, 0, 0, 0, sz};
  mrModel* c = mrModelCopyTransformed(m, s);
  // The loaded original is given up here and the caller gets the copy, which is why the destructor
  // releases wheels as copies.
  mrModelDestroy(m);
  return c;
}

mrModel* LoadQuiet(const char* fmt, const char* car) {
  char name[64];
  snprintf(name, sizeof name, fmt, car);
  return ResourceExists(name) ? mrModelLoad(name) : nullptr;
}

// Copies and loaded models go back through different calls, so copy must match how m was made. The
// pointer is cleared through the reference; null is accepted.
void DestroyModel(mrModel*& m, bool copy) {
  if (!m) return;
  if (copy)
    mrModelFree(m);
  else
    mrModelDestroy(m);
  m = nullptr;
}

}  // namespace

CarObject* CarObjectFor(int car) { return car >= 0 && car < MAX_CARS ? g_cars.cars[car] : nullptr; }

// ---------------------------------------------------------------- LOD table

bool CarLodParse(const char* const cells[][3], int rows, CarLodRow out[CAR_LOD_ROWS], char* why, int why_size) {
  // A wrong count is refused before a cell is read, so LoadLodTable can pass the table's true
  // count with an array of just five rows.
  if (rows != CAR_LOD_ROWS) {
    snprintf(why, (size_t)why_size, "%d rows, not %d", rows, CAR_LOD_ROWS);
    return false;
  }
  for (int r = 0; r < rows; ++r) {
    const char* d = cells[r][0] ? cells[r][0] : "";
    const char* w = cells[r][1] ? cells[r][1] : "";
    const char* f = cells[r][2] ? cells[r][2] : "";
    char* end = nullptr;
    out[r].distance = strtof(d, &end);
    // strtof leaves end at the start when it finds no number; the finite test also turns away
    // "inf" and "nan", which strtof accepts.
    if (end == d || !std::isfinite(out[r].distance)) {
      snprintf(why, (size_t)why_size, "row %d: distance \"%.16s\" is not a number", r, d);
      return false;
    }
    // An x anywhere in the cell wins over digits and gives -1, for which Draw leaves out the
    // wheels.
    if (strchr(w, 'x') || strchr(w, 'X')) {
      out[r].wheel_detail = -1;
    } else {
      long v = strtol(w, &end, 10);
      if (end == w || v < 0 || v > 2) {
        snprintf(why, (size_t)why_size, "row %d: wheel detail \"%.16s\" is not 0, 1, 2 or x", r, w);
        return false;
      }
      out[r].wheel_detail = (int)v;
    }
    out[r].specular = strstr(f, "spec") != nullptr;
    out[r].alpha = strstr(f, "alpha") != nullptr;
  }
  // The mirror pass draws cars with this row while IsTransparent answers false there, so the row
  // has to be solid.
  if (out[MIRROR_CAR_LOD].alpha) {
    snprintf(why, (size_t)why_size, "row %d (the mirror's) is drawn transparent", MIRROR_CAR_LOD);
    return false;
  }
  return true;
}

// With distances 10, 20, 40, 80 and 160, d = 25 picks row 2; a bias of 1 then gives body 3 and
// wheel 2, because bias / 2 drops the fraction. A ghost does not get a level finer than 2, however
// near it is.
void CarLodChoose(const CarLodRow rows[CAR_LOD_ROWS], float d, int bias, bool ghost, int* body, int* wheel) {
  int row = MIRROR_CAR_LOD;
  for (int i = 0; i < CAR_LOD_ROWS; ++i)
    if (rows[i].distance > d) {
      row = i;
      break;
    }
  int b = row + bias, w = row + bias / 2;
  if (ghost) {
    if (b < 2) b = 2;
    if (w < 2) w = 2;
  }
  *body = b < CAR_LOD_ROWS - 1 ? b : CAR_LOD_ROWS - 1;
  *wheel = w < CAR_LOD_ROWS - 1 ? w : CAR_LOD_ROWS - 1;
}

// ---------------------------------------------------------------- construction

CarObject::CarObject(const unsigned char* record, const CarEntry* entry, int car) {
  CarData cd;
  int32_t size;
  memcpy(&size, record + 4, 4);
  if (!(size >= (int)sizeof(CarData))) LogAssert(__LINE__, __FILE__, "cd->size >= sizeof(CarData)");
  CarDataFromBytes(&cd, record);
  // The number comes from the record, not from the car argument. It indexes the car table and
  // tells the texture variants apart, so it is checked before either use.
  number = cd.car_number;
  if (!(number >= 0 && number < MAX_CARS)) LogAssert(__LINE__, __FILE__, "my_handle >= 0");
  (void)car;
  entry_type = entry->type;
  snprintf(car_name, sizeof car_name, "%.31s", entry->car_name);
  CarMgrRegisterCar(number, msg, entry->driver_name, car_name, entry->type);
  LoadLodTable();
  LoadCockpit();
  LoadBody(entry->paint, record);
  LoadRunningGear(cd);
  g_cars.cars[number] = this;
  if (ResourceExists("thought.stp")) thought = gxStampGet("thought.stp");
  MakeEffects();
  RegisterBody(record, size);
}

// The level-of-detail table "<car>L.tab"; a car without one is fatal.
void CarObject::LoadLodTable() {
  char name[64];
  snprintf(name, sizeof name, "%.31sL.tab", car_name);
  if (!ResourceExists(name)) LogPanic("Can't load LOD table %s", name);
  StringTable* t = StringTableLoad(name);
  const char* cells[CAR_LOD_ROWS][3] = {};
  int rows = StringTableNumRows(t);
  for (int r = 0; r < rows && r < CAR_LOD_ROWS; ++r)
    for (int c = 0; c < 3; ++c) cells[r][c] = c < StringTableNumColumns(t) ? StringTableCell(t, r, c) : "";
  char why[96];
  bool ok = CarLodParse(cells, rows, lod, why, sizeof why);
  // The cells may point into the table, so it is freed after the parse; why holds its own text and
  // can still be reported.
  StringTableFree(t);
  if (!ok) LogPanic("LOD table %s: %s", name, why);
}

// Cockpit table: offsets of the steering wheel and needles, needle scales.
void CarObject::LoadCockpit() {
  char name[64];
  snprintf(name, sizeof name, "%.31s.car/cockpit.tab", car_name);
  if (ResourceExists(name)) {
    StringTable* ct = StringTableLoad(name);
    // Row 0 and column 0 are not read: rows 1 to 3 hold offsets, rows 4 and 5 the needles. A
    // smaller table leaves the car without a cockpit model, and the in-car camera then shows its
    // wheels instead.
    if (StringTableNumRows(ct) >= 6 && StringTableNumColumns(ct) >= 4) {
      for (int i = 0; i < 3; ++i)
        cockpit_offset[i] = Point3D{Cell(ct, i + 1, 1), Cell(ct, i + 1, 2), Cell(ct, i + 1, 3)};
      for (int k = 0; k < 2; ++k) {
        // Table angles are degrees with the opposite sign. Start 30, end 270 and full 8000 give a
        // rest angle of -30 degrees and -0.03 degrees a unit, so a reading of 4000 stands at -150.
        float start = -Cell(ct, 4 + k, 1) * kRadiansPerDegree, end = -Cell(ct, 4 + k, 2) * kRadiansPerDegree;
        float full = Cell(ct, 4 + k, 3);
        needle_start[k] = start;
        needle_per_unit[k] = full != 0.0f ? (end - start) / full : 0.0f;
      }
      cockpit = LoadQuiet("%sc.mod", car_name);
      steering_wheel = LoadQuiet("%sw.mod", car_name);
      needle[0] = mrModelLoad("needle.mod");
      needle[1] = mrModelLoad("needle.mod");
    }
    StringTableFree(ct);
  }
}

// Paint: the plain paint for the first instances, the car's own variant
// (dents painted in) for the second; the body at every level of detail in
// both, and the extra model where the strength asks for it.
void CarObject::LoadBody(int32_t paint_slot, const unsigned char* record) {
  char name[64];
  char paint_name[48];
  WorldPaintTextureName(paint_name, car_name, paint_slot);
  // Each fallback is tried when the name before it has no resource: the slot's paint, the car's
  // paint 1, then the shared paint.
  if (!ResourceExists(paint_name)) snprintf(paint_name, sizeof paint_name, "%.31s1.tex", car_name);
  if (!ResourceExists(paint_name)) snprintf(paint_name, sizeof paint_name, "paint.tex");
  char model_tex[40];
  snprintf(model_tex, sizeof model_tex, "%.31s.tex", car_name);
  // Both texture names a body may use are replaced by the same paint. Variant 0 is the plain
  // paint; number + 1 gives the car a variant of its own, so its dents stay off other cars. The
  // bound addresses point into this object, which must therefore stay in place while they are in
  // use.
  for (int k = 0; k < 2; ++k)
    for (mrTextureSubst* s : {&subst_plain[k], &subst_own[k]}) {
      memset(s, 0, sizeof *s);
      snprintf(s->name, sizeof s->name, "%.15s", k == 0 ? model_tex : "paint.tex");
      snprintf(s->replacement, sizeof s->replacement, "%.15s", paint_name);
      s->variant = s == &subst_plain[k] ? 0 : number + 1;
      s->bound = s == &subst_plain[k] ? &paint : &own_paint;
    }
  for (int i = 0; i < CAR_LOD_ROWS; ++i) {
    snprintf(name, sizeof name, "%.31s%d.mod", car_name, i);
    body[i] = mrModelLoadSubst(name, subst_plain, 2);
    if (!body[i]) LogPanic("Car %s: no body model %s", car_name, name);
    own_body[i] = mrModelCopySubst(body[i], subst_own, 2);
  }
  const GameOptions* go = WorldGameOptions();
  int strength = go ? go->ai_strength : 0;
  float gate;
  memcpy(&gate, record + 392, 4);
  // At strength 3 a player's car can have the extra model but an AI car cannot; from 4 on both
  // can. Without options the strength is 0 and no extra is loaded.
  bool want_extra =
      (entry_type == AI_CAR && strength > 3) || (entry_type == PLAYER_CAR && strength > 2 && gate > -0.6f);
  if (want_extra) extra = LoadQuiet("%ss.mod", car_name);
}

// The origin from the centre of gravity, wheels sized to the tyres, hubs,
// lights, suspension arms and springs, and the see-through body.
void CarObject::LoadRunningGear(const CarData& cd) {
  {
    float h = cd.cg_height * kMetresPerInch, wb = cd.wheelbase * kMetresPerInch, f = cd.front_weight * 0.01f;
    // The weight share shifts the origin along z: 50 percent in front gives 0, 52 percent gives
    // 0.02 of the wheelbase.
    car_origin = Point3D{0.0f, h, 0.5f * wb * (2.0f * f - 1.0f)};
  }
  for (int k = 0; k < 2; ++k) {
    const float* ty = cd.tire[k];
    // ty holds the width in millimetres, the profile as a percentage of it and the rim diameter in
    // inches. For 205, 55 and 15 the radius is 0.1905 + 0.11275, about 0.303 m, and the width
    // 0.205 m.
    tyre_radius[k] = ty[2] * 0.0127f + ty[0] * ty[1] * 0.00001f;
    tyre_width[k] = ty[0] * 0.001f;
  }
  for (int d = 0; d < 3; ++d) {
    char still[24], spin[24];
    snprintf(still, sizeof still, "wheel_%d.mod", d + 1);
    snprintf(spin, sizeof spin, "fwheel_%d.mod", d + 1);
    wheel[d][0] = SizedWheel(still, tyre_width[0], tyre_radius[0]);
    wheel[d][1] = SizedWheel(spin, tyre_width[0], tyre_radius[0]);
    wheel[d][2] = SizedWheel(still, tyre_width[1], tyre_radius[1]);
    wheel[d][3] = SizedWheel(spin, tyre_width[1], tyre_radius[1]);
  }
  hub[0] = mrModelLoad("spin_l.mod");
  hub[1] = mrModelLoad("spin_r.mod");
  brake_lights = LoadQuiet("%sb.mod", car_name);
  if (!brake_lights) brake_lights = mrModelLoad("brakelt.mod");
  disc_glow = mrModelLoad("diskglow.mod");
  static const char* const kArms[6] = {"arm_ul.mod", "arm_ur.mod", "arm_ll.mod",
                                       "arm_lr.mod", "arm_sl.mod", "arm_sr.mod"};
  for (int i = 0; i < 6; ++i) arm[i] = mrModelLoad(kArms[i]);
  // A spring needs vertices of its own, since CarSpringStretch rewrites them from the arm, which
  // stays at rest.
  for (int k = 0; k < 2; ++k)
    if (arm[4 + k]) spring[k] = mrModelCopy(arm[4 + k]);
  // The see-through view shows the body as glass: its paint is the x-ray texture.
  if (ResourceExists("xray.tex")) {
    char model_tex[40];
    snprintf(model_tex, sizeof model_tex, "%.31s.tex", car_name);
    for (int k = 0; k < 2; ++k) {
      mrTextureSubst& x = subst_xray[k];
      memset(&x, 0, sizeof x);
      snprintf(x.name, sizeof x.name, "%.15s", k == 0 ? model_tex : "paint.tex");
      snprintf(x.replacement, sizeof x.replacement, "xray.tex");
      x.bound = &xray;
    }
    xray_body = mrModelCopySubst(body[0], subst_xray, 2);
  }
}

// Smoke, skid marks, shadow and reflection, as the world's options ask.
void CarObject::MakeEffects() {
  if (FxSmokeOn()) {
    // Level 1 gives 16 smoke objects; level 2 and above reach the cap, the size of the smoke
    // array.
    smoke_count = FxSmokeOn() * 16 < CAR_MAX_SMOKE ? FxSmokeOn() * 16 : CAR_MAX_SMOKE;
    for (int i = 0; i < smoke_count; ++i) {
      smoke[i] = new SmokeObject;
      FxAddObject(smoke[i]);
    }
  }
  if (WorldSkidsOn()) {
    bool player = entry_type == PLAYER_CAR;
    int n = WorldSkidsOn() >= 2 ? (player ? 160 : 64) : (player ? 40 : 16);
    skids = new SkidMarks(n);
    for (SkidTrail& tr : trails) tr.Attach(skids);
    FxAddObject(skids);
  }
  FxCarView view{this, &place, number};
  if (WorldShadowsOn()) {
    // Level 1 asks for the coarsest row, 4, and level 5 for row 0; higher levels are held at 0.
    int l = CAR_LOD_ROWS - WorldShadowsOn();
    shadow = new Shadow(view, car_name, l < 0 ? 0 : l);
    FxAddObject(shadow);
  }
  if (WorldReflectionsOn()) {
    reflection = new Reflection(view, car_name, subst_plain, 2);
    FxAddObject(reflection);
  }
}

// The body models go to the physics through the record (32-bit ids).
void CarObject::RegisterBody(const unsigned char* record, int size) {
  // The caller's record is const, so the ids go into a copy: five plain bodies from offset 440,
  // the five own bodies from 460.
  unsigned char rec[PLAYCAR_DATA_SIZE];
  int n = size < (int)sizeof rec ? size : (int)sizeof rec;
  memcpy(rec, record, (size_t)n);
  for (int i = 0; i < CAR_LOD_ROWS; ++i) {
    uint32_t a = mrModelRegister(body[i]), b = mrModelRegister(own_body[i]);
    memcpy(rec + 440 + 4 * i, &a, 4);
    memcpy(rec + 460 + 4 * i, &b, 4);
  }
  if (size <= (int)sizeof rec) {
    Register(rec);
  } else {
    // A longer record keeps its tail as it came.
    unsigned char* big = new unsigned char[(size_t)size];
    memcpy(big, record, (size_t)size);
    // The patched front has to go in second, or the raw record would overwrite the ids. Both
    // buffers are gone when this method ends, so a pointer to them must not be kept.
    memcpy(big, rec, sizeof rec);
    Register(big);
    delete[] big;
  }
}

CarObject::~CarObject() {
  // Another car with the same number may have taken the slot since; its entry must stay.
  if (g_cars.cars[number] == this) g_cars.cars[number] = nullptr;
  for (int i = 0; i < CAR_LOD_ROWS; ++i) {
    DestroyModel(own_body[i], true);
    DestroyModel(body[i], false);
  }
  for (auto& d : wheel)
    for (mrModel*& m : d) DestroyModel(m, true);
  for (mrModel** m :
       {&extra, &hub[0], &hub[1], &brake_lights, &disc_glow, &cockpit, &steering_wheel, &needle[0], &needle[1]})
    DestroyModel(*m, false);
  for (mrModel*& m : arm) DestroyModel(m, false);
  for (mrModel*& m : spring) DestroyModel(m, true);
  DestroyModel(xray_body, true);
  if (damaged_paint != TEXTURE_NULL) textureRelease(damaged_paint);
  if (thought) gxStampRelease(thought);
}

void CarObject::Begin() {
  const GameOptions* go = WorldGameOptions();
  if (!go || !go->damage_on || IsGhost()) return;
  char name[48], paint_name[16];
  snprintf(name, sizeof name, "%.31sd.tex", car_name);
  if (!ResourceExists(name)) snprintf(name, sizeof name, "damage.tex");
  memcpy(paint_name, subst_plain[0].replacement, 16);
  // The variant number + 32 keeps this texture apart from the car's own paint at number + 1. It
  // becomes a fully damaged paint, from which ApplyDamage copies single cells.
  damaged_paint = textureGet(paint_name, number + 32);
  if (damaged_paint != TEXTURE_NULL) textureAlphaBlit(name, damaged_paint);
}

// ---------------------------------------------------------------- per frame

void CarObject::Update() {
  const Place* cam = FxCamera();
  float dx = place.origin.x - cam->origin.x, dy = place.origin.y - cam->origin.y, dz = place.origin.z - cam->origin.z;
  float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The distances come from the table of the car in look, because for a ghost those are the models
  // drawn.
  CarLodChoose(look->lod, d * LodFactor(), ViewCarDetailBias(), IsGhost(), &body_lod, &wheel_lod);
}

bool CarObject::IsTransparent() {
  if (FxInMirror()) return false;
  // A ghost is drawn see-through, after the solid objects.
  if (IsGhost()) return true;
  return number != FxFocusCar() && look->lod[body_lod].alpha;
}

float CarObject::Brake() const { return GetF(msg + 64); }
float CarObject::Steer() const { return GetF(msg + 60); }
float CarObject::Rpm() const { return GetF(msg + 52); }
float CarObject::Speed() const { return GetF(msg + 96); }
Point3D CarObject::Velocity() const { return Point3D{GetF(msg + 108), GetF(msg + 112), GetF(msg + 116)}; }
// The message holds four wheel blocks of 56 bytes from offset 120, so wheel 3 starts at 288.
Point3D CarObject::WheelCentre(int i) const {
  const unsigned char* w = msg + 120 + 56 * i;
  return Point3D{GetF(w), GetF(w + 4), GetF(w + 8)};
}
float CarObject::WheelFloat(int i, int offset) const { return GetF(msg + 120 + 56 * i + offset); }
uint8_t CarObject::WheelFlags(int i) const { return msg[120 + 56 * i + 52]; }

void CarObject::SetState(const unsigned char* message) {
  Wobject::SetState(message);
  memcpy(msg, message, CAR_MESSAGE_SIZE);
  float now = FxTime();
  float dt = now - last_state_time;
  last_state_time = now;

  int focus = FxFocusCar(), cam = FxCameraType();
  // Mode 1 is the focus car's cockpit view, 2 its see-through view and 0 everything else. Dents
  // are painted in mode 0 alone.
  int new_mode = number == focus && cam == 0 ? 1 : number == focus && cam == 2 ? 2 : 0;
  if (new_mode == 2 && mode != 2) textureEvict(own_paint);
  if (new_mode == 0) {
    if (mode != 0) {
      textureEvict(xray);
      // The record of painted dents is cleared together with the return to plain paint, so that
      // ApplyDamage below paints the whole grid again.
      memset(damage_applied, 0, sizeof damage_applied);
      if (own_paint != TEXTURE_NULL && paint != TEXTURE_NULL) {
        textureCopy(paint, own_paint, 0, 0, 1, 1);
        textureRefresh(own_paint);
      }
    }
    if (!IsGhost()) ApplyDamage();
  }
  mode = new_mode;

  // Wheels: world places, movement since the last state, skid trails.
  bool live = FxLive(), paused = FxPaused();
  for (int i = 0; i < 4; ++i) {
    bool front = i < 2, right = i & 1;
    Point3D c = WheelCentre(i);
    c.y += tyre_radius[front ? 0 : 1];
    Matrix spin, steer, m;
    MatrixRotateX(&spin, WheelFloat(i, 28));
    // The half turn lets the right wheels use the same models as the left ones, facing the other
    // way.
    MatrixRotateY(&steer, WheelFloat(i, 16) + (right ? 3.14159265f : 0.0f));
    MatrixMultiply(&m, &spin, &steer);
    Place wp;
    MatrixMultiply(&wp, &m, &place);
    Point3D w;
    VectorMatrixMultiply(&w, &c, &place);
    wp.origin = Point3D{w.x + place.origin.x, w.y + place.origin.y, w.z + place.origin.z};
    const Point3D& o = wheel_place[i].origin;
    // The first state has no earlier place to compare with, so the movement is zero rather than a
    // jump from the origin.
    wheel_move[i] = have_wheels ? Point3D{wp.origin.x - o.x, wp.origin.y - o.y, wp.origin.z - o.z} : Point3D{0, 0, 0};
    wheel_place[i] = wp;
    if (!skids || number < 0) continue;
    // Outside live running the trail is reset; a pause leaves it open, so that it can go on
    // afterwards; a clear skid flag ends it.
    if (!live) {
      trails[i].Reset();
    } else if (!paused) {
      if (WheelFlags(i) & 1) {
        Point3D p{wp.origin.x, wp.origin.y - tyre_radius[front ? 0 : 1] + 0.1f, wp.origin.z};
        Point3D up{place.m[3], place.m[4], place.m[5]};
        trails[i].Add(p, up, dt);
      } else {
        trails[i].End();
      }
    }
  }
  have_wheels = true;
}

void CarObject::ApplyDamage() {
  if (own_paint == TEXTURE_NULL || paint == TEXTURE_NULL) return;
  const GameOptions* go = WorldGameOptions();
  bool damage_on = go && go->damage_on && damaged_paint != TEXTURE_NULL;
  uint16_t grid[16];
  memcpy(grid, msg + 354, sizeof grid);
  bool changed = false;
  bool repaired = false;
  // A cell that was painted but is no longer in the grid has been repaired. The whole plain paint
  // is then put back and the record cleared, so the dents that remain count as fresh below.
  for (int i = 0; i < 16; ++i) repaired |= (damage_applied[i] & ~grid[i]) != 0;
  if (repaired) {
    textureCopy(paint, own_paint, 0, 0, 1, 1);
    memset(damage_applied, 0, sizeof damage_applied);
    changed = true;
  }
  if (damage_on) {
    for (int i = 0; i < 16; ++i) {
      // Only cells not yet painted are copied. If grid[2] is 0x0009 and 0x0001 is already applied,
      // fresh is 0x0008: j = 3, the cell from (0.1875, 0.125) to (0.25, 0.1875).
      uint16_t fresh = grid[i] & ~damage_applied[i];
      for (int j = 0; fresh && j < 16; ++j)
        if (fresh & (1u << j))
          textureCopy(damaged_paint, own_paint, j / 16.0f, i / 16.0f, (j + 1) / 16.0f, (i + 1) / 16.0f);
      if (fresh) changed = true;
      damage_applied[i] |= fresh;
    }
  }
  if (changed) textureRefresh(own_paint);
}

void GhostCarObject::SetState(const unsigned char* message) {
  int32_t ghosted;
  // The followed car's number sits directly behind the ordinary car message. It is checked before
  // it indexes the table, and look is set anew with each state.
  memcpy(&ghosted, message + CAR_MESSAGE_SIZE, 4);
  if (!(ghosted >= 0)) LogAssert(__LINE__, __FILE__, "m->ghosted_car >= 0");
  if (!(ghosted < MAX_CARS)) LogAssert(__LINE__, __FILE__, "m->ghosted_car < MAX_CARS");
  if (!g_cars.cars[ghosted]) LogAssert(__LINE__, __FILE__, "carobject_table[m->ghosted_car]");
  look = g_cars.cars[ghosted];
  CarObject::SetState(message);
}

// ---------------------------------------------------------------- parts

namespace {

Wobject* MakeModel(const unsigned char* record, const char* model) { return new ModelWobject(record, model); }
Wobject* MakeWobble(const unsigned char* record) { return new WobbleObject(record); }
Wobject* MakeCar(const unsigned char* record, const CarEntry* entry, int car) {
  return new CarObject(record, entry, car);
}
Wobject* MakeGhost(const unsigned char* record, const CarEntry* entry, int car) {
  return new GhostCarObject(record, entry, car);
}

}  // namespace

WorldParts WorldPartsFull() {
  WorldParts p{};
  p.MakeModelWobject = MakeModel;
  p.MakeWobbleObject = MakeWobble;
  p.MakeCarObject = MakeCar;
  p.MakeGhostCarObject = MakeGhost;
  p.EffectsBegin = EffectsBegin;
  p.EffectsEnd = EffectsEnd;
  p.EventBegin = EventBegin;
  p.EventEnd = EventEnd;
  p.EventDispatch = EventDispatch;
  return p;
}

void WorldPartsRegister() { WorldSetParts(WorldPartsFull()); }
