// The AI module's per-car table. Each record holds the car object of its car
// number; the proximity rows and the AI drivers build on it.
#include "ai/ai_api.h"

#include <atomic>

#include "physics/physics_api.h"
#include "useful/log.h"

namespace {

struct AICarInfo {
  std::atomic<PhobRoot*> car{nullptr};
};
AICarInfo g_car_info[MAX_CARS];

void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "ai", text);
}

}  // namespace

void AIAddPlayerCar(PhobRoot* car, int num) {
  Check(car != nullptr, __LINE__, "car");
  Check(num >= 0 && num < MAX_CARS, __LINE__, "num >= 0 && num < MAX_CARS");
  Check(g_car_info[num].car.load() == nullptr, __LINE__, "car_info[num] == NULL");
  g_car_info[num].car.store(car);
}

void AIAddNetCar(PhobRoot* car, int num) { AIAddPlayerCar(car, num); }

void AIRemoveCar(PhobRoot*, int num) {
  Check(num >= 0 && num < MAX_CARS, __LINE__, "num >= 0 && num < MAX_CARS");
  Check(g_car_info[num].car.load() != nullptr, __LINE__, "car_info[num] != NULL");
  g_car_info[num].car.store(nullptr);
}

// The proximity rows come with the AI drivers; until then a period has
// nothing to refresh.
void AIBGUpdate() {}
void AIRefreshCarInfo() {}

PhobRoot* AIGetCarObject(int num) {
  if (num < 0 || num >= MAX_CARS) return nullptr;
  return g_car_info[num].car.load();
}
