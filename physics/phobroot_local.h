// Physics object records and rotation packing, inside the physics.
#pragma once

#include "physics/phobroot.h"

class Volume;

constexpr uint32_t PHOB_CAR = 0x00434152;  // 'CAR' (three letters)
constexpr int MAX_PHOB_RECORD = 484;

constexpr size_t STATIC_DATA_SIZE = 72;
constexpr int PHOB_MESSAGE_SIZE = 52;
constexpr int PHOB_REPLAY_SIZE = 18;

// What the physics' own code reaches of an object beyond what other folders
// see: its collision volumes, body offset and replay record place.
struct PhobAccess {
  static constexpr int MAX_VOLUMES = PhobRoot::MAX_VOLUMES;

  static void AddVolume(PhobRoot* p, Volume* v) { p->AddVolume(v); }
  static Volume* const* Volumes(const PhobRoot* p) { return p->volumes; }
  static int NumVolumes(const PhobRoot* p) { return p->num_volumes; }
  static Point3D& BodyOffset(PhobRoot* p) { return p->body_offset; }
  static const Point3D& BodyOffset(const PhobRoot* p) { return p->body_offset; }
  static int32_t& ReplayOffset(PhobRoot* p) { return p->replay_offset; }
  static int32_t ReplayOffset(const PhobRoot* p) { return p->replay_offset; }
};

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
