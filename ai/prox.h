// Proximity table: for N cars every pairwise separation and relative
// velocity in the ground plane, and for each car its partners sorted by
// distance and by approach. Filled once per physics period by the AI module.
#pragma once

#include <cstdint>
#include <vector>

#include "useful/mem.h"

// One pair of objects a < b: b's position and velocity minus a's.
struct ProxPair {
  int16_t a, b;
  float dx, dz;
  float dvx, dvz;
};

class Proxer : public MemObject {
 public:
  // N objects (N > 0, fatal otherwise). Nothing is allocated after this.
  explicit Proxer(int objs);
  ~Proxer();
  Proxer(const Proxer&) = delete;
  Proxer& operator=(const Proxer&) = delete;

  // Stores an object's ground-plane position and velocity.
  void Set(int obj, float x, float z, float vx, float vz);
  // Recomputes every pair and sorts each object's approach list; a distance
  // list is sorted when it is next asked for.
  void Update();

  // The k-th partner of obj in approach order, or null when it has fewer.
  const ProxPair* Partner(int obj, int k) const;
  // The k-th partner of obj in distance order (nearest first), or null.
  const ProxPair* Nearest(int obj, int k) const;
  // A pair's separation (towards the other object) and relative velocity as
  // seen from my_obj, which must be one of its two objects.
  void Relative(const ProxPair* pair, int my_obj, float* dx, float* dz, float* dvx, float* dvz) const;
  // The other object of a pair.
  static int Other(const ProxPair* pair, int my_obj) { return pair->a == my_obj ? pair->b : pair->a; }

  int MaxObjs() const { return max_objs_; }
  int Edges() const { return max_objs_ * (max_objs_ - 1) / 2; }
  bool Ok() const { return dtab_ != nullptr; }

 private:
  struct Row {
    float x = 0, z = 0, vx = 0, vz = 0;
  };
  // Lists hold pair indices; -1 is the empty entry, which sorts last.
  int16_t* List(int obj, int which) const { return lists_ + ((size_t)obj * 3 + which) * max_objs_; }
  void SortDistance(int obj) const;
  void SortApproach(int obj);

  int max_objs_;
  ProxPair* dtab_ = nullptr;
  float* d2_ = nullptr;            // per pair: squared separation, set by Update
  uint8_t* rank_ = nullptr;        // per pair: scratch of SortApproach
  uint8_t* dist_stale_ = nullptr;  // per object: distance list not sorted since Update
  Row* rows_ = nullptr;
  int16_t* lists_ = nullptr;  // per object: unsorted, by distance, by approach
};
