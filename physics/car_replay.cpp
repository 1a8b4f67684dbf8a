// The car's message and replay records and its replay events.
#include <cstring>

#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/car_util.h"
#include "physics/phobroot_local.h"
#include "physics/phys_replay.h"
#include "physics/phys_vec_local.h"
#include "physics/tire.h"

using namespace pv;

// Packs a car's state into fixed byte layouts and unpacks it: a full message for the current tick,
// a smaller replay record, and dent and reset events. Writer and reader must agree on every offset
// and scale, since the records carry no field tags. Replay values are quantised to one or two
// bytes, and playback blends two neighbouring records. Dent events are decoded here and replayed
// on the live car through Deform, while PhysCarClassesBegin installs the handlers that receive
// them.
void CarEncodeDent(unsigned char* o, const Point3D& p, const Point3D& j, int car) {
  const float pc[3] = {p.x, p.y, p.z}, jc[3] = {j.x, j.y, j.z};
  for (int i = 0; i < 3; i++) o[i] = (unsigned char)(((int)((Clampf(pc[i], -5, 5) + 5) / 10 * 32768.0f)) >> 8);
  for (int i = 0; i < 3; i++)
    put_u16(o + 3 + 2 * i, (uint16_t)(int)FMin(65535.0f, (Clampf(jc[i], -15000, 15000) + 15000) / 30000 * 32768.0f));
  memset(o + 9, 0, 4);
  o[13] = (unsigned char)car;
}

// Inverts the encoder's scales. A position byte steps by 10 / 128 = 0.078 m, so p.x = 0 is stored
// as 16384 >> 8 = 64 and comes back as exactly 0. Other positions come back rounded down to their
// step.
void CarDecodeDent(const unsigned char* in, Point3D* p, Point3D* j, int* car) {
  float pc[3], jc[3];
  for (int i = 0; i < 3; i++) pc[i] = in[i] * 256.0f * 10.0f / 32768.0f - 5.0f;
  for (int i = 0; i < 3; i++) jc[i] = get_u16(in + 3 + 2 * i) * 30000.0f / 32768.0f - 15000.0f;
  *p = mk(pc[0], pc[1], pc[2]);
  *j = mk(jc[0], jc[1], jc[2]);
  *car = in[13];
}

void Car::WriteMessage(unsigned char* area) {
  unsigned char* m = area + message_offset;
  // Cleared first because the layout has gaps, such as bytes 84 to 87, which would otherwise keep
  // old contents.
  memset(m, 0, CAR_MESSAGE_SIZE);
  put_u16(m, update_counter);
  for (int i = 0; i < 9; i++) put_f(m + 4 + 4 * i, fl(place)[i]);
  Point3D pos;
  PointToWorld(&pos, &PhobAccess::BodyOffset(this));
  put_v(m + 40, pos);
  // The slot has two meanings: a plane sends its scaled height here, a car its engine speed.
  // Readers need to know which kind they have.
  put_f(m + 52, parts_->is_plane ? place.origin.y * 3.2786884f : rpm);
  put_f(m + 56, parts_->engine.filtered_throttle);
  put_f(m + 60, steer);
  put_f(m + 64, brake);
  put_f(m + 68, parts_->clutch.engagement);
  put_i32(m + 72, parts_->gear_engaged);
  put_f(m + 76, parts_->is_plane ? CarForwardSpeed(*this) : parts_->drive_speed);
  put_f(m + 80, fuel);
  put_f(m + 88, parts_->lat_g);
  put_f(m + 92, parts_->long_g);
  put_f(m + 96, Speed());
  put_f(m + 100, aero_g);
  unsigned char fl8 = 0;
  // The two bits add up: with a rev limit of 6000, bit 1 comes on above 5100 rpm and bit 2 joins
  // it above 5700.
  if (rpm > 0.85f * parts_->engine.rev_limit) fl8 |= 1;
  if (rpm > 0.95f * parts_->engine.rev_limit) fl8 |= 2;
  if (HasBentWheel()) fl8 |= 0x40;
  if (HasBentWheel() || row(place, 1).y < 0.0f) fl8 |= 0x80;
  m[105] = fl8;
  put_v(m + 108, velocity);
  for (int i = 0; i < WHEEL_MAX; i++) parts_->wheels[i].WriteMessage(m + 120 + 56 * i, this);
  put_f(m + 344, solidity);
  put_f(m + 348, parts_->look_value);
  m[352] = parts_->look_back;
  for (int i = 0; i < 16; i++) put_u16(m + 354 + 2 * i, parts_->damage_grid[i]);
  put_f(m + 388, parts_->engine.coolant.temperature);
  put_f(m + 392, parts_->engine.block.temperature);
}

void Car::WriteReplay(unsigned char* r) {
  PhobDyno::WriteReplay(r);
  put_u16(r + 30, (uint16_t)(int)FMin(65535.0f, (Clampf(rpm, -2000.0f, 12000.0f) + 2000.0f) / 14000.0f * 32768.0f));
  // Maps -1.2..1.2 to 0..128, so straight ahead is 64 and decodes to exactly 0.
  r[32] = (unsigned char)(((int)((Clampf(steer, -1.2f, 1.2f) + 1.2f) * 13653.333f)) >> 8);
  r[33] = (unsigned char)(((int)(Clampf(parts_->engine.filtered_throttle, 0.0f, 1.0f) * 32768.0f)) >> 8);
  r[34] = (unsigned char)(((int)(Clampf(brake, 0.0f, 1.0f) * 32768.0f)) >> 8);
  // A negative gear survives the byte: -1 is stored as 255 and the int8_t cast in ReadReplay makes
  // it -1 again.
  r[35] = (unsigned char)(int8_t)parts_->gear_engaged;
  for (int i = 0; i < WHEEL_MAX; i++) parts_->wheels[i].WriteReplay(r + 36 + 5 * i);
  put_u32(r + 56, flags | (parts_->hit_flag ? 0x20u : 0u));
}

// Blends record a (t = 0) with record b (t = 1). Gear and flags can't be blended: the gear comes
// from a, and the flags are the union of both.
void Car::ReadReplay(const unsigned char* a, const unsigned char* b, float t) {
  parts_->scrape_energy = 0.0f;
  parts_->engine_starting = 0;
  PhobDyno::ReadReplay(a, b, t);
  parts_->air_velocity = velocity;
  parts_->drive_speed = Speed();
  auto lerp = [t](float x, float y) { return x + (y - x) * t; };
  rpm = lerp(get_u16(a + 30), get_u16(b + 30)) * 14000.0f / 32768.0f - 2000.0f;
  float st = lerp(a[32], b[32]) * 256.0f / 13653.333f - 1.2f;
  steer = st;
  if (parts_->is_plane)
    parts_->wheels[WHEEL_LR].steer_input = parts_->wheels[WHEEL_RR].steer_input = -max_steer * steer;
  else
    parts_->wheels[WHEEL_LF].steer_input = parts_->wheels[WHEEL_RF].steer_input = max_steer * steer;
  // The record holds the engine's filtered throttle, which is why GetThrottle returns this field
  // during playback.
  throttle = lerp(a[33], b[33]) * 256.0f / 32768.0f;
  brake = lerp(a[34], b[34]) * 256.0f / 32768.0f;
  solidity = 1.0f;
  uint32_t fa = get_u32(a + 56), fb = get_u32(b + 56);
  flags = fa | fb;
  // Repairs only when neither record is marked as hit but the car still is, as when playback jumps
  // back before a crash.
  if (!(fa & 0x20) && !(fb & 0x20) && parts_->hit_flag) Repair();
  for (int i = 0; i < WHEEL_MAX; i++) parts_->wheels[i].ReadReplay(a + 36 + 5 * i, b + 36 + 5 * i, t, this);
  parts_->gear_selected = parts_->gear_engaged = (int8_t)a[35];
}

namespace {

int DentEventHandler(const void* payload) { return CarPlayDentEvent(payload, 0); }
int ResetEventHandler(const void* payload) { return CarPlayResetEvent(payload, 0); }

}  // namespace

// Direction 2 repairs the car instead of denting it. The event's size is returned even when no car
// has the number.
int CarPlayDentEvent(const void* payload, int direction) {
  const unsigned char* b = static_cast<const unsigned char*>(payload);
  Point3D p, j;
  int n;
  CarDecodeDent(b, &p, &j, &n);
  if (Car* c = CarByNumber(n)) {
    if (direction == 2)
      CarRepair(*c);
    else
      c->Deform(j, p);
  }
  return CAR_DENT_EVENT_SIZE;
}

int CarPlayResetEvent(const void* payload, int) {
  const unsigned char* b = static_cast<const unsigned char*>(payload);
  if (Car* c = CarByNumber(b[0])) CarRepair(*c);
  return 2;
}

void PhysCarClassesBegin() {
  TireBegin();
  PhysReplayInstallEventHandler(CAR_EVENT_DENT, DentEventHandler);
  PhysReplayInstallEventHandler(CAR_EVENT_RESET, ResetEventHandler);
}

void PhysCarClassesEnd() {
  PhysReplayUninstallEventHandler(DentEventHandler);
  TireEnd();
}
