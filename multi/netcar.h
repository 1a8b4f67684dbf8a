// A car that another machine simulates: driven by the received inputs and
// pulled toward a prediction fitted through the newest three states. With
// multiplayer off it mirrors car 0 through a delay queue (loop-back test).
#pragma once

#include "physics/physics_api.h"

class DelayQueue;

class NetCar : public Car {
 public:
  NetCar(const PhobData* data, int message_offset);
  ~NetCar() override;
  // A restarted race: back on the grid as built, holding none of the states
  // of the race before.
  void Reset() override;
  void Step() override;
  void Impact(const Point3D& impulse, const Point3D& point, int cls) override;
  void Deform(const Point3D& impulse, const Point3D& point) override;
  float GetThrottle() override { return 0.9f; }
  float GetRPM() override;
  void Settle() override;
  void ReceivePacket(const CarStatePacket* p);

  int PacketCount() const { return pkt_cnt_; }
  const CarStatePacket& Packet(int i) const { return pkt_[i]; }
  Point3D FitVelocity() const { return v_; }
  Point3D FitAccel() const { return a_; }

 private:
  void Fit();
  void Blend();
  void Snap();
  void Lost();
  void MakeLoopQueue();
  float now() const;

  CarStatePacket pkt_[3] = {};
  int pkt_cnt_ = 0;
  Point3D v_{}, v1_{}, v2_{}, a_{};
  float B_[4];
  float last_impact_ = -1000.0f;
  bool hold_ = true;
  float s_ = 1, s_step_ = 0;
  float last_snap_ = 0;
  float last_loop_send_ = 0;
  bool lifted_ = false;
  DelayQueue* queue_ = nullptr;
};

PhobRoot* NetCarMake(const PhobData* d, int off);
