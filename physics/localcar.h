// The car this machine simulates, and its state packet for network peers.
#pragma once

#include "physics/car.h"

constexpr int CAR_STATE_PACKET_SIZE = 62;

struct CarStatePacket {
  float receive_time;
  float send_time;
  float brake;
  float steer;
  float throttle;
  int32_t gear;
  float rpm;
  float position[3];
  float orientation[4];  // x, y, z, w
  uint8_t horn;
  uint8_t placed;
  uint8_t bent[4];
};
// The packed 62-byte image (no gaps).
void CarStatePacketToBytes(const CarStatePacket& p, unsigned char* out62);
void CarStatePacketFromBytes(CarStatePacket* p, const unsigned char* in62);

class LocalCar : public Car {
 public:
  LocalCar(const PhobData* data, int message_offset);
  ~LocalCar() override;
  void PlaceCar(const Point3D& position, const Point3D& direction) override;
  void MakeStatePacket(CarStatePacket* p);

  bool placed = false;
};
