// Local car and the car state packet.
#include "physics/localcar.h"

#include <cstring>

#include "physics/car_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_api.h"

using namespace pv;

// Packs the simulated car's state into a 62-byte image and back, and ties a LocalCar's lifetime to
// its multiplayer registration. The two byte functions mirror each other, so an offset changed in
// one must change in the other. PlaceCar raises the placed flag, and MakeStatePacket copies it
// into the packet and lowers it again.
void CarStatePacketToBytes(const CarStatePacket& p, unsigned char* o) {
  put_f(o + 0, p.receive_time);
  put_f(o + 4, p.send_time);
  put_f(o + 8, p.brake);
  put_f(o + 12, p.steer);
  put_f(o + 16, p.throttle);
  put_i32(o + 20, p.gear);
  put_f(o + 24, p.rpm);
  for (int i = 0; i < 3; i++) put_f(o + 28 + 4 * i, p.position[i]);
  for (int i = 0; i < 4; i++) put_f(o + 40 + 4 * i, p.orientation[i]);
  // Fourteen 4-byte fields fill bytes 0 to 55, so the single bytes start at 56 and bent ends at
  // 61.
  o[56] = p.horn;
  o[57] = p.placed;
  memcpy(o + 58, p.bent, 4);
}

void CarStatePacketFromBytes(CarStatePacket* p, const unsigned char* in) {
  p->receive_time = get_f(in);
  p->send_time = get_f(in + 4);
  p->brake = get_f(in + 8);
  p->steer = get_f(in + 12);
  p->throttle = get_f(in + 16);
  p->gear = get_i32(in + 20);
  p->rpm = get_f(in + 24);
  for (int i = 0; i < 3; i++) p->position[i] = get_f(in + 28 + 4 * i);
  for (int i = 0; i < 4; i++) p->orientation[i] = get_f(in + 40 + 4 * i);
  p->horn = in[56];
  p->placed = in[57];
  memcpy(p->bent, in + 58, 4);
}

LocalCar::LocalCar(const PhobData* data, int off) : Car(data, off) {
  if (Deity* d = DeityCurrent()) d->AddLocalCar(car_number, this);
  PhysGetServices().MultiRegisterLocalCar(this, car_number);
  placed = false;
}

LocalCar::~LocalCar() { PhysGetServices().MultiUnregisterLocalCar(this); }

void LocalCar::PlaceCar(const Point3D& pos, const Point3D& dir) {
  Car::PlaceCar(pos, dir);
  placed = true;
}

void LocalCar::MakeStatePacket(CarStatePacket* p) {
  PHYS_ASSERT(p, "localcar", "p");
  p->send_time = PhysicsGetTime();
  p->rpm = rpm;
  p->gear = CarPartsOf(*this).gear_engaged;
  p->steer = steer;
  p->brake = brake;
  p->throttle = throttle;
  p->horn = CarPartsOf(*this).horn_pressed;
  p->placed = placed ? 1 : 0;
  for (int i = 0; i < 4; i++) p->bent[i] = GetWheel(i).bent;
  p->position[0] = place.origin.x;
  p->position[1] = place.origin.y;
  p->position[2] = place.origin.z;
  // The quaternion needs a true rotation, so rounding drift is removed first. This corrects the
  // car's own place, not a copy.
  MatrixOrthonormalize(&mat(place));
  Quat q;
  MatrixToQuat(&q, &mat(place));
  p->orientation[0] = q.x;
  p->orientation[1] = q.y;
  p->orientation[2] = q.z;
  p->orientation[3] = q.w;
  // A second packet made before the next PlaceCar carries 0.
  placed = false;
}
