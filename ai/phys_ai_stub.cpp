// Stand-in AI services for the physics: they keep the car records the
// physics registers and count the per-period calls.
#include "ai/phys_ai_stub.h"

#include <atomic>

#include "physics/phys_assert.h"

namespace {
// Holds a table of sixteen car pointers and two call counters. The five functions that the physics
// calls are weak, so an ordinary definition of the same name replaces them at link time. A slot
// must be empty when a car is added and filled when it is removed.
constexpr int kMaxCars = 16;
PhobRoot* g_cars[kMaxCars] = {};
// Relaxed order is enough because these are plain tallies that guard no other data.
std::atomic<int> g_updates{0}, g_refreshes{0};
}  // namespace

__attribute__((weak)) void AIBGUpdate() { g_updates.fetch_add(1, std::memory_order_relaxed); }
__attribute__((weak)) void AIRefreshCarInfo() { g_refreshes.fetch_add(1, std::memory_order_relaxed); }

__attribute__((weak)) void AIAddPlayerCar(PhobRoot* car, int num) {
  PHYS_ASSERT(car, "ai", "car");
  PHYS_ASSERT(num >= 0 && num < kMaxCars, "ai", "num >= 0 && num < MAX_CARS");
  PHYS_ASSERT(g_cars[num] == nullptr, "ai", "car_info[num] == NULL");
  g_cars[num] = car;
}

__attribute__((weak)) void AIAddNetCar(PhobRoot* car, int num) { AIAddPlayerCar(car, num); }

__attribute__((weak)) void AIRemoveCar(PhobRoot*, int num) {
  PHYS_ASSERT(num >= 0 && num < kMaxCars, "ai", "num >= 0 && num < MAX_CARS");
  PHYS_ASSERT(g_cars[num] != nullptr, "ai", "car_info[num] != NULL");
  g_cars[num] = nullptr;
}

int AIStubUpdates() { return g_updates.load(std::memory_order_relaxed); }
int AIStubRefreshes() { return g_refreshes.load(std::memory_order_relaxed); }
