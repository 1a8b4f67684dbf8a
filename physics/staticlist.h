// The static object list: fixed track objects with their collision volumes
// and a ground-plan quadtree that says which to test for a moving object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/phys_vec.h"

class Volume;

constexpr uint32_t SOBL_TYPE = 0x534F424C;  // 'SOBL'
constexpr int STATIC_OBJECT_LIST_VER = 2;
constexpr size_t SOBL_HEADER_SIZE = 20;
constexpr size_t SOBL_OBJECT_SIZE = 224;
constexpr size_t SOBL_NODE_SIZE = 8;
constexpr int32_t SOBL_ROOT_HALF = 40000000;  // decimetres

struct StaticObject {
  Place place;
  int32_t id;
  uint32_t volume_type;  // 0 for none
  Volume* volume;        // owned by the list; null for none
};

struct SoblNode {
  uint16_t first, end, child;  // child 0: leaf
  uint16_t reserved;
};

class StaticObjectList {
 public:
  StaticObjectList() = default;
  ~StaticObjectList();
  StaticObjectList(const StaticObjectList&) = delete;
  StaticObjectList& operator=(const StaticObjectList&) = delete;

  int Count() const { return (int)objects.size(); }
  StaticObject* Find(int id);  // first object with that id, or null

  // Calls fn(object) for each object listed on the quadtree path of (x, z).
  template <class F>
  void ForEachNear(const Point3D& pos, F fn) {
    ForEachEntryNear(pos, [&](unsigned k) { fn(objects[index[k]].get()); });
  }
  // Calls fn(volume) for the volume of each of those objects that has one,
  // in the same order, without touching the objects.
  template <class F>
  void ForEachVolumeNear(const Point3D& pos, F fn) {
    ForEachEntryNear(pos, [&](unsigned k) {
      if (Volume* v = index_volumes[k]) fn(v);
    });
  }
  // Calls fn(k) for each index entry k on the quadtree path of (x, z).
  template <class F>
  void ForEachEntryNear(const Point3D& pos, F fn) const {
    int32_t qx = ToDecimetres(pos.x), qz = ToDecimetres(pos.z);
    int32_t lx = -SOBL_ROOT_HALF, hx = SOBL_ROOT_HALF, lz = -SOBL_ROOT_HALF, hz = SOBL_ROOT_HALF;
    size_t node = 0;
    for (;;) {
      const SoblNode& n = nodes[node];
      for (unsigned k = n.first; k < n.end; k++) fn(k);
      if (n.child == 0) return;
      int32_t mx = (lx + hx) / 2, mz = (lz + hz) / 2;
      size_t c = n.child;
      if (qx > mx) {
        c += 1;
        lx = mx;
      } else {
        hx = mx;
      }
      if (qz > mz) {
        c += 2;
        lz = mz;
      } else {
        hz = mz;
      }
      node = c;
    }
  }
  static int32_t ToDecimetres(float v);

  std::vector<std::unique_ptr<StaticObject>> objects;
  std::vector<uint16_t> index;
  std::vector<Volume*> index_volumes;  // per index entry: its object's volume, or null
  std::vector<SoblNode> nodes;
  const void* resource = nullptr;  // the resource it was read from, if any
};

// Parses a 'SOBL' image into a new list (volumes built on the objects'
// places). Null, with a reason in `err`, for anything out of bounds.
StaticObjectList* SoblParse(const void* data, size_t size, std::string* err);

// Description of one object for the writer.
struct SoblObjectDesc {
  Place place;
  int32_t id = 0;
  uint32_t volume_type = 0;   // 0, BOX_TYPE, SPHERE_TYPE or TUBE_TYPE
  float radius = 0.0f;        // sphere, tube
  Point3D centre;             // sphere (body coordinates)
  float half[3] = {0, 0, 0};  // box
  uint32_t face_flags = 0;    // box
  float half_length = 0.0f;   // tube
};

// The image of a list; the quadtree lists each object at every leaf whose
// square comes within `reach` metres of the object's extents.
bool SoblWrite(const std::vector<SoblObjectDesc>& objects, float reach, std::vector<uint8_t>* out, std::string* err);

StaticObjectList* StaticObjectListLoad(const char* name);
bool StaticObjectListFree(StaticObjectList* list);
