// The game side's directory of the cars of the running race.
#pragma once

#include <cstdint>

#include "physics/racedefs.h"

constexpr int CARMGR_MAX_CARS = 16;
constexpr int CARMGR_STATUS_SIZE = 258;

struct CarMgrInfo {
  int32_t type;
  uint8_t human;
  char driver_name[13];
  char car_name[32];
  char status[CARMGR_STATUS_SIZE];
  const unsigned char* car_msg;
  unsigned char car_status[56];
};

void CarMgrBegin();
void CarMgrEnd();
void CarMgrRegisterCar(int n, const unsigned char* msg, const char* driver, const char* car, int type);
int CarMgrGetCount();
// Whether car n (any number) has an entry.
bool CarMgrHasCar(int n);
// The entry, with the latest status text copied in consistently.
const CarMgrInfo* CarMgrGetInfo(int n);
void CarMgrUpdateCar(int n, const void* status56);
