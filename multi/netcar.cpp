// The network car.
#include "multi/netcar.h"

#include <cmath>

#include "multi/carstate.h"
#include "multi/delayq.h"
#include "multi/glue.h"
#include "physics/physics_api.h"
#include "useful/geom.h"
#include "useful/log.h"
using namespace pv;

namespace {

// Full pull per step toward the prediction: entry 0 is for rotation, 1 to 3 are for x, y and z.
// Height gets a quarter of the pull of the other axes.
constexpr float kD[4] = {0.4f, 0.4f, 0.1f, 0.4f};

// Derivative at t0 of the quadratic through (t0,x0), (t1,x1), (t2,x2).
float Deriv(float x0, float x1, float x2, float t0, float t1, float t2, float t) {
  // The slope is taken at t, which need not be t0: Fit passes the newest send time, Blend the
  // current time. For x = t * t with 9, 4, 1 at times 3, 2, 1, the slope at 3 is 13.5 - 8 + 0.5 =
  // 6. Times that nearly coincide would divide by almost zero, so they give 0.
  float d01 = t0 - t1, d02 = t0 - t2, d12 = t1 - t2;
  if (fabsf(d01) < 1e-4f || fabsf(d02) < 1e-4f || fabsf(d12) < 1e-4f) return 0;
  return x0 * (2 * t - t1 - t2) / (d01 * d02) + x1 * (2 * t - t0 - t2) / (-d01 * d12) +
         x2 * (2 * t - t0 - t1) / (d02 * d12);
}

// The quaternion must have unit length, or the rows come out scaled and skewed.
void QuatToMatrix(const Quat& q, Matrix* m) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  float* r = reinterpret_cast<float*>(m);
  // Rows: right, up, forward (the inverse of MatrixToQuat).
  r[0] = 1 - 2 * (y * y + z * z);
  r[1] = 2 * (x * y + z * w);
  r[2] = 2 * (x * z - y * w);
  r[3] = 2 * (x * y - z * w);
  r[4] = 1 - 2 * (x * x + z * z);
  r[5] = 2 * (y * z + x * w);
  r[6] = 2 * (x * z + y * w);
  r[7] = 2 * (y * z - x * w);
  r[8] = 1 - 2 * (x * x + y * y);
}

Quat PacketQuat(const CarStatePacket& p) {
  return Quat{p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]};
}

}  // namespace

PhobRoot* NetCarMake(const PhobData* d, int off) { return new NetCar(d, off); }

NetCar::NetCar(const PhobData* data, int off) : Car(data, off) {
  for (int i = 0; i < 4; i++) B_[i] = kD[i];
  drag_long = drag_side = drag_vert = lift_front = lift_rear = wing_drag_front = wing_drag_rear = 0;
  if (!MultiEnabled()) MakeLoopQueue();
  if (Deity* d = DeityCurrent()) d->AddNetCar(car_number, this);
  PhysGetServices().AIAddNetCar(this, car_number);
  MultiRegisterNetCar(this, car_number);
}

NetCar::~NetCar() {
  delete queue_;
  MultiUnregisterNetCar(this);
  PhysGetServices().AIRemoveCar(this, car_number);
}

// On failure queue_ stays null, and Step then simply does no mirroring.
void NetCar::MakeLoopQueue() {
  queue_ = new DelayQueue(8, CAR_STATE_PACKET_SIZE);
  if (!queue_->Ok()) {
    delete queue_;
    queue_ = nullptr;
  }
}

void NetCar::Reset() {
  Car::Reset();
  // Stepped with the last race's states, the car would be pulled or put
  // down where that race left it, at rest on its wheels.
  for (CarStatePacket& p : pkt_) p = CarStatePacket{};
  // With the count at zero ReceivePacket skips its send time test, so a new race whose clock
  // starts lower is not refused as old.
  pkt_cnt_ = 0;
  v_ = v1_ = v2_ = a_ = Point3D{};
  for (int i = 0; i < 4; i++) B_[i] = kD[i];
  last_impact_ = -1000.0f;
  hold_ = true;
  s_ = 1;
  s_step_ = 0;
  last_snap_ = 0;
  last_loop_send_ = 0;
  lifted_ = false;
  if (queue_) {
    delete queue_;
    MakeLoopQueue();
  }
}

float NetCar::now() const { return PhysicsGetTime(); }

// Runs from the previous state's rpm to the newest over one send interval, starting when the
// newest arrives. With 3000 then 3600 sent 0.1 s apart, the result 0.05 s after arrival is 3300;
// past the interval it extrapolates.
float NetCar::GetRPM() {
  if (pkt_cnt_ < 3) return rpm;
  float span = pkt_[0].send_time - pkt_[1].send_time;
  if (span <= 0) return pkt_[0].rpm;
  float f = (now() - pkt_[0].receive_time) / span;
  return (1 - f) * pkt_[1].rpm + f * pkt_[0].rpm;
}

// Ends the hold that Snap or Reset began. Blend still waits half a second from here before it
// pulls.
void NetCar::Settle() {
  just_placed = 0;
  hold_ = false;
  last_snap_ = now();
}

void NetCar::Deform(const Point3D& impulse, const Point3D& point) { Dent(impulse, point, true); }

void NetCar::Impact(const Point3D& impulse, const Point3D& point, int cls) {
  // 6400 is 80 squared, which saves the root. After a harder hit the pull falls to a twentieth, so
  // the local collision can play out before the prediction takes over again.
  if (impulse.x * impulse.x + impulse.y * impulse.y + impulse.z * impulse.z > 6400) {
    last_impact_ = now();
    for (int i = 0; i < 4; i++) B_[i] = 0.05f * kD[i];
  }
  Car::Impact(impulse, point, cls);
}

// Accepts only states with a later send time, so duplicates and late arrivals are dropped and Fit
// sees distinct, ordered times. The first three accepted states only fill the history; Fit first
// runs on the fourth.
void NetCar::ReceivePacket(const CarStatePacket* p) {
  ASSERT(p);
  if (pkt_cnt_ > 0 && !(pkt_[0].send_time < p->send_time)) return;
  // A state from far ahead of this clock would freeze the car: refuse it.
  if (MultiEnabled() && p->send_time > now() + 5.0f) return;
  for (float c : p->position)
    if (!std::isfinite(c) || fabsf(c) > MAX_LEGAL) return;
  pkt_[2] = pkt_[1];
  pkt_[1] = pkt_[0];
  pkt_[0] = *p;
  pkt_[0].receive_time = now();
  if (pkt_[0].steer > 1) pkt_[0].steer = 1;
  if (pkt_[0].steer < -1) pkt_[0].steer = -1;
  if (pkt_cnt_ < 3) {
    pkt_cnt_++;
    return;
  }
  Fit();
}

void NetCar::Fit() {
  float t0 = pkt_[0].send_time, t1 = pkt_[1].send_time, t2 = pkt_[2].send_time;
  // The old velocities move down before v_ is overwritten, because the acceleration is fitted
  // through the velocities of the last three fits.
  v2_ = v1_;
  v1_ = v_;
  float* v = &v_.x;
  for (int i = 0; i < 3; i++)
    v[i] = Deriv(pkt_[0].position[i], pkt_[1].position[i], pkt_[2].position[i], t0, t1, t2, t0);
  a_.x = Deriv(v_.x, v1_.x, v2_.x, t0, t1, t2, t0);
  a_.y = Deriv(v_.y, v1_.y, v2_.y, t0, t1, t2, t0);
  a_.z = Deriv(v_.z, v1_.z, v2_.z, t0, t1, t2, t0);
  float a2 = a_.x * a_.x + a_.y * a_.y + a_.z * a_.z;
  // 96.23611 is 9.81 squared: a longer acceleration is cut to a length of 9.81, keeping its
  // direction, so noise in the positions cannot throw the prediction far.
  if (a2 > 96.23611f) {
    float k = 9.81f / sqrtf(a2);
    a_.x *= k, a_.y *= k, a_.z *= k;
  }
  // s_ is the weight of the newest orientation pair in Blend and should reach 1 when the next
  // state is expected, at 60 steps a second. With s_ at 1 and states 0.1 s apart it falls to 0 and
  // climbs by 1/6 a step.
  s_ -= 1;
  float dt = t0 - t1;
  s_step_ = dt > 1e-4f ? (1 - s_) / (dt * 60) : 0;
}

void NetCar::Snap() {
  const CarStatePacket& p = pkt_[0];
  Quat q = PacketQuat(p);
  Point3D pos{p.position[0], p.position[1], p.position[2]};
  // The forward row of the rotation with its height dropped, so only the heading is passed to
  // PlaceCar.
  Point3D dir{2 * (q.x * q.z + q.y * q.w), 0, 1 - 2 * (q.x * q.x + q.y * q.y)};
  PlaceCar(pos, dir);
  last_snap_ = now();
  hold_ = true;
}

void NetCar::Blend() {
  float t = now();
  if (!hold_ && t - last_snap_ > 0.5f) {
    // Twice the newest state's travel time. After a hard hit the weights wait this long, then
    // climb from 0 to full over seven times as long: with 0.05 s of travel, d is 0.1 and full pull
    // returns 0.8 s after the hit.
    float d = 2 * (pkt_[0].receive_time - pkt_[0].send_time);
    if (d < 0.001f) d = 0.001f;
    float since = t - last_impact_;
    if (since >= d)
      for (int i = 0; i < 4; i++) B_[i] = since - d < 8 * d ? kD[i] * (since - d) / (7 * d) : kD[i];
    for (int i = 0; i < 4; i++)
      if (B_[i] > kD[i]) B_[i] = kD[i];
    angular_velocity.x *= 1 - B_[0];
    angular_velocity.y *= 1 - B_[0];
    angular_velocity.z *= 1 - B_[0];
    float dt = t - pkt_[0].send_time;
    float* P0 = pkt_[0].position;
    float P[3], V[3];
    const float* vv = &v_.x;
    const float* aa = &a_.x;
    for (int i = 0; i < 3; i++) {
      P[i] = P0[i] + dt * (vv[i] + dt * aa[i] / 2);
      V[i] = Deriv(pkt_[0].position[i], pkt_[1].position[i], pkt_[2].position[i], pkt_[0].send_time, pkt_[1].send_time,
                   pkt_[2].send_time, t);
    }
    float* pos = &place.origin.x;
    float* vel = &velocity.x;
    float dx = pos[0] - P[0], dy = pos[1] - P[1], dz = pos[2] - P[2];
    // 83.72251 is 9.15 squared. A car farther off than that is put down at the newest state, but
    // only at full pull; while the weights recover from a hit it is drawn in gradually at whatever
    // distance.
    if (B_[0] != kD[0] || dx * dx + dy * dy + dz * dz < 83.72251f) {
      for (int i = 0; i < 3; i++) {
        float w = B_[1 + i];
        pos[i] = (1 - w) * pos[i] + w * P[i];
        vel[i] = (1 - w) * vel[i] + w * V[i];
      }
    } else {
      Snap();
      return;
    }
    Quat q0 = PacketQuat(pkt_[0]), q1 = PacketQuat(pkt_[1]), q2 = PacketQuat(pkt_[2]);
    float f01 = pkt_[0].send_time - pkt_[1].send_time, f12 = pkt_[1].send_time - pkt_[2].send_time;
    if (f01 > 1e-4f && f12 > 1e-4f) {
      Quat a, b, r, cur;
      QuatSlerp(&a, &q1, &q0, (t - pkt_[1].send_time) / f01);
      QuatSlerp(&b, &q2, &q1, (t - pkt_[2].send_time) / f12);
      // Both pairs are extended to the current time, then mixed from the older to the newer, so
      // the target does not jump when a state arrives.
      QuatSlerp(&r, &b, &a, s_);
      s_ += s_step_;
      int on10 = 0;
      for (int i = 0; i < 4; i++) on10 += GetWheel(i).surface == 10;
      // Each wheel on surface 10 takes a fifth off the rotation pull; with all four it drops from
      // 0.4 to 0.08.
      float g = 0.2f * (float)on10;
      MatrixToQuat(&cur, &mat(place));
      Quat out;
      QuatSlerp(&out, &cur, &r, (1 - g) * B_[0]);
      QuatToMatrix(out, &mat(place));
    }
  }
  if (pkt_[0].placed) {
    Snap();
    // Cleared so that one placement is carried out once and not on each step until the next state.
    pkt_[0].placed = 0;
  }
}

void NetCar::Lost() {
  solidity = solidity < 0.016f ? 0 : solidity - 0.016f;
  // The upward kick is given once. Step stops moving the car as soon as it would fall, so it hangs
  // at the top while it fades, in 63 steps from full solidity.
  if (!lifted_) {
    velocity = Point3D{0, 12.753f, 0};
    angular_velocity = Point3D{0, 0, 0};
    lifted_ = true;
  }
  SetThrottle(0);
  SetBrake(0);
  SetClutch(0);
}

void NetCar::Step() {
  float t = now();
  if (queue_) {
    if (t - last_loop_send_ > 0.06666667f) {
      last_loop_send_ = t;
      if (LocalCar* c0 = dynamic_cast<LocalCar*>(FindCar(0))) {
        CarStatePacket p{};
        c0->MakeStatePacket(&p);
        PackedCarState ps;
        // Packing and unpacking gives the mirrored car the same rounded values that a packed state
        // yields.
        CarStatePack(&ps, &p);
        CarStateUnpack(&p, &ps);
        unsigned char b[CAR_STATE_PACKET_SIZE];
        CarStatePacketToBytes(p, b);
        queue_->Put(b, CAR_STATE_PACKET_SIZE, 0);
      }
    }
    unsigned char b[CAR_STATE_PACKET_SIZE];
    int len = sizeof b, tag = 0;
    if (queue_->Get(b, &len, &tag) && len == CAR_STATE_PACKET_SIZE) {
      CarStatePacket p;
      CarStatePacketFromBytes(&p, b);
      ReceivePacket(&p);
    }
  }
  if ((pkt_cnt_ > 0 || GetRaceState() == RACE_RUNNING) && pkt_cnt_ > 0 && t - pkt_[0].receive_time > 2.0f) {
    Lost();
    if (!(lifted_ && velocity.y < 0)) Car::Step();
  } else if (pkt_cnt_ >= 3) {
    const CarStatePacket& p = pkt_[0];
    SetSteer(p.steer);
    SetEBrake(0);
    SetGear(p.gear);
    SetClutch(0);
    SetBrake(p.brake);
    SetThrottle(0);
    SetHorn(p.horn != 0);
    Car::Step();
    // Set after Car::Step, so the sender's wheel damage replaces whatever the local step produced.
    for (int i = 0; i < 4; i++) GetWheel(i).bent = p.bent[i];
    if (t - p.receive_time > 0.5f)
      solidity = solidity < 0.016f ? 0 : solidity - 0.016f;
    else {
      solidity = 1;
      Blend();
    }
  }
  if (queue_) solidity = 0.8f;
}
