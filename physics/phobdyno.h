// Rigid bodies.
#pragma once

#include "physics/phobroot.h"

// Collision classes an impact or a contact force names (cls): a car body
// and the static world.
constexpr int CAR_BODY_CLASS = 109;
constexpr int STATIC_CLASS = 110;

class PhobDyno : public PhobRoot {
 public:
  PhobDyno(const PhobData* data, int message_offset);
  ~PhobDyno() override {}
  void Reset() override;
  void Step() override;
  int ReplaySize() override;
  void ReadReplay(const unsigned char* a, const unsigned char* b, float t) override;
  void WriteReplay(unsigned char* record) override;
  PhobDyno* AsDyno() override { return this; }
  virtual void ApplyForce(const Point3D& force, const Point3D& point, int cls) { AddForce(force, point); }
  virtual void Impact(const Point3D& impulse, const Point3D& point, int cls) {}

  float mass;
  Point3D velocity;
  Point3D angular_velocity;
  Point3D force;

 private:
  // The rest is the physics' own, reached through DynoAccess
  // (phobdyno_local.h).
  friend struct DynoAccess;

  static constexpr int MAX_CORNERS = 8;
  static constexpr int MAX_CONTACTS = 16;

  struct Corner {
    Point3D point;
    Point3D reference;
    float stiffness = 1000.0f;
    float last_height = 0.0f;
    Point3D last_position;
    bool first = true;
  };

  struct ContactRecord {
    Point3D impulse;
    Point3D point;
    int32_t coll_class;
  };

  void AddCorner(const Point3D& point, float stiffness, const Point3D& reference);
  // Inline: the wheels and volumes call these many times a tick.
  void AddForce(const Point3D& f, const Point3D& p) {
    if (!(pv::len2(f) > 1.1920929e-7f)) return;
    force = pv::add(force, f);
    torque = pv::add(torque, pv::cross(pv::sub(p, place.origin), f));
  }
  void AddTorque(const Point3D& t) { torque = pv::add(torque, t); }
  void AddImpulse(const Point3D& j, const Point3D& p, float w);
  void AddContactImpulse(const Point3D& j, const Point3D& p, int cls, float w);
  Point3D PointVelocity(const Point3D& p) const {
    return pv::add(velocity, pv::cross(angular_velocity, pv::sub(p, place.origin)));
  }
  // Drops the force, torque and impulse sums.
  void ClearSums() {
    force = torque = linear_impulse = angular_impulse = pv::zero();
    impulse_weight = 0.0f;
  }

  Point3D torque;
  Point3D linear_impulse;
  Point3D angular_impulse;
  float impulse_weight = 0.0f;
  float inv_mass;
  Matrix world_inv_inertia;
  Point3D acceleration;
  Point3D inertia;
  Point3D inv_inertia;
  Matrix body_inv_inertia;
  Corner corners[MAX_CORNERS];
  int32_t num_corners = 0;
  ContactRecord contacts[MAX_CONTACTS];
  int32_t num_contacts = 0;
  bool ground = false;
};
