// Car states on the wire: the 23-byte packed form of a car state packet,
// the 24-byte race sub-packet (slot + packed state) and race data packets
// of user type 2 (a 2-byte session head, then n sub-packets).
#pragma once

#include <cstdint>

#include "physics/physics_api.h"

constexpr int PACKED_CAR_STATE_SIZE = 23;
constexpr int RACE_SUBPACKET_SIZE = 24;
constexpr int RACE_PACKET_HEAD = 2;
constexpr int RACE_MAX_SUBPACKETS = 8;
// Positions beyond this on any axis are refused (the renderer's limit).
constexpr float NET_MAX_LEGAL = 100000.0f;

struct PackedCarState {
  uint16_t time;       // low 16 bits of the send time in ms
  float position[3];   // unchanged
  uint16_t rot[3];     // rotation vector, (v + 20) / 40 * 32768
  uint8_t rpm;         // rpm / 8000 * 255, 255 above 8000
  uint8_t gear_steer;  // bits 0-2 gear & 7, 3-6 |steer| * 15, 7 steer < 0
  uint8_t flags;       // 0 brake, 1 horn, 2 placed, 3-6 bent wheels
};

struct RaceSubPacket {
  int8_t slot;
  PackedCarState s;
};

void PackedCarStateWrite(const PackedCarState& s, uint8_t* out23);
void PackedCarStateRead(const uint8_t* in23, PackedCarState* s);
void RaceSubPacketWrite(const RaceSubPacket& p, uint8_t* out24);
void RaceSubPacketRead(const uint8_t* in24, RaceSubPacket* p);

// True when the length is that of a race packet: 2 + 24n, n = 0..8.
bool RaceDataLenOk(int len);

void CarStatePack(PackedCarState* out, const CarStatePacket* in);
// The same with the send time given in ms of the clock.
void CarStatePackMs(PackedCarState* out, const CarStatePacket* in, int send_ms);
// Leaves receive_time and throttle as they were.
void CarStateUnpack(CarStatePacket* out, const PackedCarState* in);
// False when a position is not finite or beyond NET_MAX_LEGAL.
bool PackedCarStateValid(const PackedCarState& s);
// The full ms clock value nearest to now whose low 16 bits are t.
int CarStateWidenTime(uint16_t t);
int CarStateWidenTimeAt(uint16_t t, uint32_t now);
// Nothing in the game calls this; kept with the rest of the interface.
void PositionQuantize(float* xyz);
