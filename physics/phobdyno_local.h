// Dynamic body records and corner contacts, inside the physics.
#pragma once

#include "physics/phobdyno.h"

constexpr int DYNO_DATA_SIZE = 24;
constexpr int DYNO_REPLAY_SIZE = 30;
// Below this height a body has left the world; it is held there.
constexpr float PHOB_FALL_LIMIT = -5000.0f;

// What the physics' own code reaches of a body beyond what other folders
// see: its force and impulse sums, inertias, corners and contacts.
struct DynoAccess {
  using Corner = PhobDyno::Corner;
  using ContactRecord = PhobDyno::ContactRecord;
  static constexpr int MAX_CORNERS = PhobDyno::MAX_CORNERS;
  static constexpr int MAX_CONTACTS = PhobDyno::MAX_CONTACTS;

  static void AddForce(PhobDyno* d, const Point3D& f, const Point3D& p) { d->AddForce(f, p); }
  static void AddTorque(PhobDyno* d, const Point3D& t) { d->AddTorque(t); }
  static void AddImpulse(PhobDyno* d, const Point3D& j, const Point3D& p, float w) { d->AddImpulse(j, p, w); }
  static void AddContactImpulse(PhobDyno* d, const Point3D& j, const Point3D& p, int cls, float w) {
    d->AddContactImpulse(j, p, cls, w);
  }
  static void AddCorner(PhobDyno* d, const Point3D& point, float stiffness, const Point3D& reference) {
    d->AddCorner(point, stiffness, reference);
  }
  static Point3D PointVelocity(const PhobDyno* d, const Point3D& p) { return d->PointVelocity(p); }
  static void ClearSums(PhobDyno* d) { d->ClearSums(); }

  static Point3D& Torque(PhobDyno* d) { return d->torque; }
  static const Point3D& Acceleration(const PhobDyno* d) { return d->acceleration; }
  static float InvMass(const PhobDyno* d) { return d->inv_mass; }
  static const Matrix& WorldInvInertia(const PhobDyno* d) { return d->world_inv_inertia; }
  static bool& Ground(PhobDyno* d) { return d->ground; }
  static Corner* Corners(PhobDyno* d) { return d->corners; }
  static int NumCorners(const PhobDyno* d) { return d->num_corners; }
  static const ContactRecord* Contacts(const PhobDyno* d) { return d->contacts; }
  static int32_t& NumContacts(PhobDyno* d) { return d->num_contacts; }
};

using Corner = DynoAccess::Corner;

// One corner's ground contact.
void CornerContact(Corner* corner, PhobDyno* dyno);

// The head of a dynamic creation record (mass and inertias in imperial units).
void PhobMakeDynoData(unsigned char* rec, uint32_t type, uint32_t size, float mass_lb, float ix, float iy, float iz);
