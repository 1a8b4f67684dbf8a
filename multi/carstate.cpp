// Packing of car states for the network.
#include "multi/carstate.h"

#include <cmath>
#include <cstring>

#include "physics/physics_api.h"
#include "useful/timer.h"

namespace {

// Turns car states into the fixed 23-byte form sent over the network and back. CarStatePack
// squeezes a CarStatePacket into a PackedCarState and PackedCarStateWrite lays that out as
// little-endian bytes; on arrival PackedCarStateRead and CarStateUnpack undo the two steps.
// Orientation, rpm, steering and brake come back coarser, positions unchanged. Unpacking does not
// check positions, so PackedCarStateValid has to be asked separately.
void PutU16(uint8_t* o, uint16_t v) {
  o[0] = (uint8_t)v;
  o[1] = (uint8_t)(v >> 8);
}
uint16_t GetU16(const uint8_t* i) { return (uint16_t)(i[0] | (i[1] << 8)); }
void PutF(uint8_t* o, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  for (int k = 0; k < 4; k++) o[k] = (uint8_t)(u >> (8 * k));
}
float GetF(const uint8_t* i) {
  uint32_t u = (uint32_t)i[0] | ((uint32_t)i[1] << 8) | ((uint32_t)i[2] << 16) | ((uint32_t)i[3] << 24);
  float f;
  memcpy(&f, &u, 4);
  return f;
}

constexpr float kEps = 1.1920929e-7f;

}  // namespace

// Writes field by field at fixed offsets, so struct padding and the machine's byte order stay off
// the wire; PackedCarStateRead must use the same offsets.
void PackedCarStateWrite(const PackedCarState& s, uint8_t* o) {
  PutU16(o, s.time);
  for (int i = 0; i < 3; i++) PutF(o + 2 + 4 * i, s.position[i]);
  for (int i = 0; i < 3; i++) PutU16(o + 14 + 2 * i, s.rot[i]);
  o[20] = s.rpm;
  o[21] = s.gear_steer;
  o[22] = s.flags;
}

void PackedCarStateRead(const uint8_t* in, PackedCarState* s) {
  s->time = GetU16(in);
  for (int i = 0; i < 3; i++) s->position[i] = GetF(in + 2 + 4 * i);
  for (int i = 0; i < 3; i++) s->rot[i] = GetU16(in + 14 + 2 * i);
  s->rpm = in[20];
  s->gear_steer = in[21];
  s->flags = in[22];
}

void RaceSubPacketWrite(const RaceSubPacket& p, uint8_t* o) {
  o[0] = (uint8_t)p.slot;
  PackedCarStateWrite(p.s, o + 1);
}

void RaceSubPacketRead(const uint8_t* in, RaceSubPacket* p) {
  p->slot = (int8_t)in[0];
  PackedCarStateRead(in + 1, &p->s);
}

// A bare head, length 2, passes; 50 holds two sub-packets, and 194 is the longest length accepted.
bool RaceDataLenOk(int len) {
  if (len < RACE_PACKET_HEAD) return false;
  int body = len - RACE_PACKET_HEAD;
  return body % RACE_SUBPACKET_SIZE == 0 && body / RACE_SUBPACKET_SIZE <= RACE_MAX_SUBPACKETS;
}

void CarStatePack(PackedCarState* out, const CarStatePacket* in) {
  CarStatePackMs(out, in, PhysicsIsPaused() ? (int)TimerGetMs() : PhysTaskTimeToMs(in->send_time));
}

void CarStatePackMs(PackedCarState* out, const CarStatePacket* in, int send_ms) {
  out->time = (uint16_t)(send_ms & 0xFFFF);
  for (int i = 0; i < 3; i++) out->position[i] = in->position[i];
  // Orientation as a rotation vector (axis times angle).
  float w = in->orientation[3];
  if (!(w <= 1.0f)) w = 1.0f;  // also catches NaN
  if (w < -1.0f) w = -1.0f;
  float half = acosf(w);
  float sh = sinf(half);
  float v[3] = {0, 0, 0};
  // Near zero rotation the axis cannot be divided out, so the vector stays 0. For a quarter turn
  // about one axis w is 0.7071, half 0.7854 and the component 1.5708, stored below as 17670.
  if (fabsf(sh) > kEps)
    for (int i = 0; i < 3; i++) v[i] = in->orientation[i] / sh * 2.0f * half;
  for (int i = 0; i < 3; i++) {
    float c = v[i];
    if (!(c >= -20.0f)) c = -20.0f;
    if (c > 20.0f) c = 20.0f;
    // (v + 20) / 40 * 32768, truncated; +20 gives 32768.
    out->rot[i] = (uint16_t)((c + 20.0f) / 40.0f * 32768.0f);
  }
  float rpm = in->rpm;
  if (!(rpm > 0)) rpm = 0;
  out->rpm = rpm > 8000.0f ? 255 : (uint8_t)(rpm / 8000.0f * 255.0f);
  float steer = in->steer;
  if (!(steer == steer)) steer = 0;
  float as = fabsf(steer);
  if (as > 1.0f) as = 1.0f;
  uint8_t gs = (uint8_t)(in->gear & 7);
  // Steering -0.5 in gear 3 gives 3 | 7 << 3 | 0x80 = 0xBB, as 7.5 is cut to 7. Gear -1 is stored
  // as 7, which CarStateUnpack turns back.
  gs |= (uint8_t)(((int)(as * 15.0f) & 15) << 3);
  if (steer < 0) gs |= 0x80;
  out->gear_steer = gs;
  uint8_t f = 0;
  if (in->brake > 0.01f) f |= 1;
  if (in->horn) f |= 2;
  if (in->placed) f |= 4;
  for (int i = 0; i < 4; i++)
    if (in->bent[i]) f |= (uint8_t)(8 << i);
  out->flags = f;
}

void CarStateUnpack(CarStatePacket* out, const PackedCarState* in) {
  out->send_time = PhysTaskMsToTime(CarStateWidenTime(in->time));
  float v[3];
  for (int i = 0; i < 3; i++) v[i] = (float)in->rot[i] * 40.0f / 32768.0f - 20.0f;
  float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // One step of rot is about 0.00122, whose square is still above kEps, so only the zero vector,
  // stored as 16384 per axis, takes the identity branch.
  if (l2 > kEps) {
    float l = sqrtf(l2);
    float k = sinf(l / 2) / l;
    for (int i = 0; i < 3; i++) out->orientation[i] = v[i] * k;
    out->orientation[3] = cosf(l / 2);
  } else {
    out->orientation[0] = out->orientation[1] = out->orientation[2] = 0;
    out->orientation[3] = 1;
  }
  out->rpm = (float)in->rpm / 255.0f * 8000.0f;
  int g = in->gear_steer & 7;
  out->gear = g == 7 ? -1 : g;
  float steer = (float)((in->gear_steer >> 3) & 15) / 15.0f;
  out->steer = (in->gear_steer & 0x80) ? -steer : steer;
  out->brake = (in->flags & 1) ? 0.5f : 0.0f;
  out->horn = (in->flags >> 1) & 1;
  out->placed = (in->flags >> 2) & 1;
  for (int i = 0; i < 4; i++) out->bent[i] = (in->flags >> (3 + i)) & 1;
  for (int i = 0; i < 3; i++) out->position[i] = in->position[i];
}

bool PackedCarStateValid(const PackedCarState& s) {
  for (float p : s.position)
    if (!std::isfinite(p) || fabsf(p) > NET_MAX_LEGAL) return false;
  return true;
}

// Borrows the high bits of now, then moves by one 65536 ms period if that is more than half a
// period off. With t 0xFFF0 and now 0x20005 the guess 0x2FFF0 lies 65515 ahead, so the result is
// 0x1FFF0, 21 ms back.
int CarStateWidenTimeAt(uint16_t t, uint32_t now) {
  int64_t c = (int64_t)((now & 0xFFFF0000u) | t);
  int64_t d = c - (int64_t)now;
  if (d > 32768)
    c -= 65536;
  else if (d < -32768)
    c += 65536;
  return (int)c;
}

int CarStateWidenTime(uint16_t t) { return CarStateWidenTimeAt(t, TimerGetMs()); }

void PositionQuantize(float* xyz) {
  for (int i = 0; i < 3; i++) {
    // Snaps to a 32-bit grid with steps of about 0.001 starting at -2147483.75. It takes doubles
    // because a float cannot hold 32 significant bits; NaN falls to the low end.
    double x = ((double)xyz[i] + 2147483.75) * 4294967296.0 / 4294967.5;
    if (!(x >= 0)) x = 0;
    if (x > 4294967295.0) x = 4294967295.0;
    uint32_t u = (uint32_t)x;
    xyz[i] = (float)((double)u * 4294967.5 / 4294967296.0 - 2147483.75);
  }
}
