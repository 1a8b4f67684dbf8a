// The root class of every physics object, and the fixed box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/phys_vec.h"
#include "useful/mem.h"

constexpr uint32_t PHOB_GCAR = FOURCC("GCAR");
constexpr uint32_t PHOB_PCAR = FOURCC("PCAR");
constexpr uint32_t PHOB_ACAR = FOURCC("ACAR");
constexpr uint32_t PHOB_NCAR = FOURCC("NCAR");
constexpr uint32_t PHOB_STAT = FOURCC("STAT");
constexpr uint32_t PHOB_OBST = FOURCC("OBST");
constexpr uint32_t PHOB_WOBL = FOURCC("WOBL");
constexpr uint32_t PHOB_CHKP = FOURCC("CHKP");
constexpr uint32_t PHOB_BALL = FOURCC("BALL");

// Header of every creation record; the class data follows it in the same
// buffer (read with memcpy at the class's offsets).
struct PhobData {
  uint32_t type;
  uint32_t size;  // whole record, header included
};
static_assert(sizeof(PhobData) == 8);

// Field access of a creation record's class data.
inline const unsigned char* PhobBytes(const PhobData* d) { return reinterpret_cast<const unsigned char*>(d); }

class PhobDyno;
class Car;

class PhobRoot : public MemObject {
 public:
  PhobRoot(const PhobData* data, int message_offset);
  virtual ~PhobRoot();
  virtual void Reset();
  virtual void Step() {}
  virtual void Common() {}
  virtual int MessageSize();
  virtual void WriteMessage(unsigned char* area);
  virtual int ReplaySize();
  virtual void ReadReplay(const unsigned char* a, const unsigned char* b, float t);
  virtual void WriteReplay(unsigned char* record);
  virtual PhobDyno* AsDyno() { return nullptr; }
  // The object as a car, or null: the per-tick paths ask this instead of a
  // dynamic_cast.
  virtual Car* AsCar() { return nullptr; }
  virtual bool IsSolid() { return true; }

  Point3D* PointToWorld(Point3D* out, const Point3D* p) const {
    Point3D w = pv::to_world(*p, pv::mat(place));
    *out = pv::add(w, place.origin);
    return out;
  }

  uint32_t flags = 0;
  int32_t message_offset;
  uint32_t type;
  uint16_t update_counter = 0;
  Place place;

 private:
  // The rest is the physics' own, reached through PhobAccess
  // (phobroot_local.h).
  friend struct PhobAccess;

  static constexpr int MAX_VOLUMES = 4;

  void AddVolume(class Volume* v);

  class Volume* volumes[MAX_VOLUMES] = {};
  int32_t num_volumes = 0;
  Point3D body_offset;
  int32_t replay_offset = 0;
};
