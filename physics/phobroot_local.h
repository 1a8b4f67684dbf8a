// Physics object records and rotation packing, inside the physics.
#pragma once

#include "physics/phobroot.h"

constexpr uint32_t PHOB_CAR = 0x00434152;  // 'CAR' (three letters)
constexpr int MAX_PHOB_RECORD = 484;

constexpr size_t STATIC_DATA_SIZE = 72;

// A fixed body of the world (a box from its creation record).
class PhobStatic : public PhobRoot {
 public:
  PhobStatic(const PhobData* data, int message_offset);
  ~PhobStatic() override;
  int MessageSize() override { return 0; }
  void WriteMessage(unsigned char*) override {}
};

// Packing of one rotation-vector component of a replay record.
uint16_t PhobPackRotation(float v);
float PhobUnpackRotation(uint16_t u);

// Creation record of a fixed box (72 bytes).
void PhobMakeStaticData(unsigned char* rec, const Place& place, int32_t kind, const Point3D& half);
