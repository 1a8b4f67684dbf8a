// Car objects: every car of a race drawn from its packet message, with its
// body at a level of detail chosen by distance, wheels that spin and steer,
// brake lights, the cockpit for the in-car camera, the see-through chassis
// view, dents painted onto the car's own paint, tyre smoke, skid marks, a
// shadow and a wet-road reflection. A ghost car is drawn with the models and
// plain paint of the car whose lap it replays.
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/skid.h"
#include "race/world_parts.h"
#include "race/world_parts_local.h"

struct CarData;

struct CarEntry;
struct Stamp;
class SmokeObject;
class Shadow;
class Reflection;

constexpr int CAR_LOD_ROWS = 5;
constexpr int MIRROR_CAR_LOD = 4;
constexpr int CAR_MAX_SMOKE = 32;
constexpr int CAR_SIMPLE_PUFFS = 16;
constexpr int CAR_OBJECT_MESSAGE = 400;  // the ghost car's message is the longest

struct CarLodRow {
  float distance;
  int wheel_detail;  // 0..2, -1 no wheels
  bool specular;
  bool alpha;
};

// Reads a LOD table's rows ("%sL.tab"): exactly five rows of distance, wheel
// detail ('x' = none) and flags ("spec", "alpha"). False with a reason.
bool CarLodParse(const char* const cells[][3], int rows, CarLodRow out[CAR_LOD_ROWS], char* why, int why_size);
// How far the see-through view's spring copy raises its top (model y above
// 0.1) for e, the front tyre radius plus the wheel centre's height in car
// axes: the spring reaches from the lower arm to its mount above.
float CarSpringRaise(float e);
// The spring copy's vertices: those of the rest model, the top ones raised.
void CarSpringStretch(mrModel* rest, mrModel* copy, float raise);

// The row for a camera distance (already scaled): the first row whose
// distance exceeds it, else MIRROR_CAR_LOD; then the detail bias, limited.
void CarLodChoose(const CarLodRow rows[CAR_LOD_ROWS], float d, int bias, bool ghost, int* body, int* wheel);

struct CarPuff {
  Point3D velocity{0, 0, 0};
  Point3D start{0, 0, 0};
  float start_time = -1000.0f;
};

class CarObject : public Wobject {
 public:
  CarObject(const unsigned char* record, const CarEntry* entry, int car);
  ~CarObject() override;
  void Begin() override;
  void Update() override;
  bool IsVisible() override { return true; }
  bool IsTransparent() override;
  void Draw() override;
  void Draw2D(Canvas* page) override;
  void SetState(const unsigned char* message) override;
  virtual bool IsGhost() { return false; }

  // Message fields.
  float Brake() const;
  float Steer() const;
  float Rpm() const;
  float Speed() const;
  Point3D Velocity() const;
  Point3D WheelCentre(int i) const;  // car axes
  float WheelFloat(int i, int offset) const;
  uint8_t WheelFlags(int i) const;

  int number;
  int entry_type;
  char car_name[32];
  unsigned char msg[CAR_OBJECT_MESSAGE] = {};
  CarLodRow lod[CAR_LOD_ROWS];
  int body_lod = MIRROR_CAR_LOD, wheel_lod = MIRROR_CAR_LOD;

  mrModel* body[CAR_LOD_ROWS] = {};      // plain paint, never dented
  mrModel* own_body[CAR_LOD_ROWS] = {};  // the car's own paint and dents
  mrModel* extra = nullptr;
  mrModel* wheel[3][4] = {};  // per detail: front still, front spinning, rear still, rear spinning
  mrModel* hub[2] = {};
  mrModel* brake_lights = nullptr;
  mrModel* disc_glow = nullptr;
  mrModel* cockpit = nullptr;
  mrModel* steering_wheel = nullptr;
  mrModel* needle[2] = {};
  mrModel* arm[6] = {};
  mrModel* spring[2] = {};       // copies of the spring arms, stretched each frame
  mrModel* xray_body = nullptr;  // the body in the x-ray texture
  Stamp* thought = nullptr;      // the status bubble, when the data has one
  Point3D cockpit_offset[3]{};
  // The cockpit (like the driver's eye) is placed about the car's origin,
  // the message about the body's centre: this body point is that origin.
  Point3D car_origin{0, 0, 0};
  float needle_start[2] = {}, needle_per_unit[2] = {};
  // The car's "%s.tex", and the generic body texture of generated models.
  mrTextureSubst subst_plain[2], subst_own[2], subst_xray[2];
  TextureId xray = TEXTURE_NULL;
  TextureId paint = TEXTURE_NULL, own_paint = TEXTURE_NULL, damaged_paint = TEXTURE_NULL;
  uint16_t damage_applied[16] = {};
  int mode = 0;
  float tyre_radius[2] = {0.3f, 0.3f};
  float tyre_width[2] = {0.2f, 0.2f};

  SmokeObject* smoke[CAR_MAX_SMOKE] = {};
  int smoke_count = 0;
  CarPuff puffs[CAR_SIMPLE_PUFFS];
  int next_puff = 0;
  float last_puff = -1000.0f;
  SkidMarks* skids = nullptr;
  SkidTrail trails[4];
  Shadow* shadow = nullptr;
  Reflection* reflection = nullptr;
  Place wheel_place[4]{};
  Point3D wheel_move[4]{};
  bool have_wheels = false;
  float last_state_time = 0;

 protected:
  // The models drawn: the ghost takes them from the car it mirrors.
  const CarObject* look = this;
  void DrawBody(bool mirror);
  void DrawWheels(int detail, bool see_through);
  void DrawCockpit();
  void DrawSeeThrough();
  void WheelEffects(int i);
  void DrawPuffs();
  void ApplyDamage();

 private:
  // The stages of the constructor, in their order.
  void LoadLodTable();
  void LoadCockpit();
  void LoadBody(int32_t paint_slot, const unsigned char* record);
  void LoadRunningGear(const CarData& cd);
  void MakeEffects();
  void RegisterBody(const unsigned char* record, int size);
};

class GhostCarObject : public CarObject {
 public:
  GhostCarObject(const unsigned char* record, const CarEntry* entry, int car) : CarObject(record, entry, car) {}
  void Draw() override;
  void Draw2D(Canvas*) override {}
  void SetState(const unsigned char* message) override;
  bool IsGhost() override { return true; }
  // Without a lap to show the ghost rides on the car it follows, in its very
  // place; it is hidden then, also from the cameras that leave that car's
  // body out.
  bool RidesOnACar() const;
};

// The car object of a car number, or null.
CarObject* CarObjectFor(int car);
