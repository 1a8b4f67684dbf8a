// Collision volumes: spheres, cubes, sphere groups, tubes (capsules), boxes.
#pragma once

#include <cstdint>

#include "physics/bppcache.h"
#include "physics/phobdyno.h"
#include "physics/phys_vec.h"
#include "useful/mem.h"

// Starting value of coll_class in a new Volume; SetClass replaces it.
constexpr int VOLUME_CLASS = 100;

// Sizes SphereGroupPart::links, so num_links must stay at or below 4.
constexpr int MAX_LINKS = 4;
// Sizes SphereGroup::spheres, so num_spheres must stay at or below 12.
constexpr int MAX_SPHERES = 12;

class PhobDyno;

// The hooks have empty bodies where a shape may have nothing to do, so a new shape overrides what
// it needs. Collide is pure and must be supplied.
class Volume : public MemObject {
 public:
  Volume(Place* place, float stiffness, float friction, uint32_t type, PhobDyno* owner);
  // Virtual, so deleting through a Volume pointer runs the destructor of the real shape;
  // SphereGroup has one of its own.
  virtual ~Volume() {}
  virtual void UpdateWorld() {}
  // The other volume comes as the base type, while the pair routines in volume_local.h take
  // concrete shapes.
  virtual bool Collide(Volume* other) = 0;
  virtual void GroundContact() {}
  virtual void ApplyForce(const Point3D& force, const Point3D& point, int cls);
  virtual void Reset() {}
  virtual void GetExtents(Point3D* min, Point3D* max);
  virtual void SetClass(int cls) { coll_class = cls; }

  // Velocity of the owner at a world point; zero without an owner.
  Point3D VelocityAt(const Point3D& p) const;

  // May be null; code that uses it needs a case for that, as VelocityAt has.
  PhobDyno* owner;
  Place* place;
  float stiffness;
  float friction;
  uint32_t type;
  int32_t coll_class = VOLUME_CLASS;
};

class SphereVolume : public Volume {
 public:
  SphereVolume(Place* place, float stiffness, float friction, const Point3D& centre, float radius, PhobDyno* owner);
  void UpdateWorld() override;
  bool Collide(Volume* other) override;
  void GroundContact() override;
  // Clears the flag alone; water_level keeps its last value until it is written again.
  void Reset() override { in_water = false; }
  void GetExtents(Point3D* min, Point3D* max) override;

  float radius;
  Point3D centre;
  Point3D world_centre;
  bool in_water = false;
  float water_level = 0.0f;

 protected:
  // Water depth forces; shared by the sphere and the cube.
  void WaterForces();
  // The ground under the sphere; true with foot, normal and surface.
  bool WaterOrGround(Point3D* foot, Point3D* normal, int* surface, bool* land);
  // A cache of the ground walk for spheres that touch down every tick.
  virtual BppLeafCache* GroundCache() { return nullptr; }
};

// Inherits Collide and GetExtents, so against other volumes it counts as a sphere of the given
// radius. Its own shape matters in GroundContact.
class CubeVolume : public SphereVolume {
 public:
  CubeVolume(Place* place, float stiffness, float friction, const Point3D& centre, float radius, PhobDyno* owner);
  void GroundContact() override;
  float half;
};

class SphereGroupPart : public SphereVolume {
 public:
  SphereGroupPart(Place* place, float stiffness, float friction, float free_distance, float spring,
                  const Point3D& axis_scale, const Point3D& centre, float radius, PhobDyno* owner);
  void Reset() override;
  void AddLink(SphereGroupPart* other, int32_t value);
  bool Deform(const Point3D& v);

  // The pointer does not own its target: a part has no destructor that deletes linked parts.
  struct Link {
    SphereGroupPart* other;
    int32_t value;
  };
  int32_t num_links = 0;
  Link links[MAX_LINKS] = {};
  Point3D rest_centre;
  Point3D axis_scale;
  float free_distance;
  float spring;
  bool moved = false;

 protected:
  // Hands the sphere code this part's own cache in place of the base's null, so parts over
  // different ground do not overwrite each other's entry.
  BppLeafCache* GroundCache() override { return &ground_cache_; }

 private:
  BppLeafCache ground_cache_;
};

class SphereGroup : public Volume {
 public:
  SphereGroup(Place* place, PhobDyno* owner);
  ~SphereGroup() override;
  void UpdateWorld() override;
  bool Collide(Volume* other) override;
  void GroundContact() override;
  void Reset() override;
  void GetExtents(Point3D* min, Point3D* max) override;
  void SetClass(int cls) override;
  SphereGroupPart* AddSphere(const Point3D& centre, float radius, float stiffness, float friction, float free_distance,
                             float spring, const Point3D& axis_scale);
  void Link(int i, int j, int32_t value);

  // Slots start null; num_spheres tells how many are in use.
  SphereGroupPart* spheres[MAX_SPHERES] = {};
  int32_t num_spheres = 0;
  float bounding_radius = 0.0f;
  // Reach of the spheres as they are now (dents included), from the origin;
  // set by UpdateWorld for the collision pass.
  float reach = 0.0f;
};

// The ends are whole SphereVolumes held by value, so they live and die with the tube.
// GroundContact stays the empty one of the base, as it does for BoxVolume.
class TubeVolume : public Volume {
 public:
  TubeVolume(Place* place, float stiffness, float friction, float radius, float half_length, PhobDyno* owner);
  void UpdateWorld() override;
  bool Collide(Volume* other) override;
  void GetExtents(Point3D* min, Point3D* max) override;

  float radius;
  float half_length;
  SphereVolume end1;
  SphereVolume end2;
};

class BoxVolume : public Volume {
 public:
  BoxVolume(Place* place, float stiffness, float friction, float hx, float hy, float hz, PhobDyno* owner);
  bool Collide(Volume* other) override;
  void GetExtents(Point3D* min, Point3D* max) override;

  float half[3];
  float bounding;
  uint32_t face_flags = 0;
};
