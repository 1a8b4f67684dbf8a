// Car manager.
#include "physics/carmgr.h"

#include <atomic>
#include <cstring>

#include "physics/phys_assert.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "useful/log.h"

namespace {

// Keeps one entry per car in a table indexed by car number, plus a status text per car that one
// thread can write while another reads. CarMgrBegin clears the tables and must come first;
// CarMgrRegisterCar then fills an entry, and the lookups and updates check the number they are
// given. CarMgrEnd only drops the flag, so the entries stay in memory until the next begin.
CarMgrInfo g_info[CARMGR_MAX_CARS];
bool g_valid[CARMGR_MAX_CARS];
// Highest registered number plus one: registering only car 3 gives 4, with g_valid false for 0 to
// 2.
int g_count = 0;
bool g_ok = false;

// Status texts: the writer bumps the sequence to odd, writes, bumps to even;
// a reader retries until it saw the same even sequence before and after.
struct StatusSlot {
  std::atomic<uint32_t> seq{0};
  std::atomic<char> text[CARMGR_STATUS_SIZE];
};
StatusSlot g_status[CARMGR_MAX_CARS];

// Cuts the name to len - 1 characters and terminates it; null gives an empty name. len must be at
// least 1.
void CopyName(char* out, size_t len, const char* in) {
  size_t n = in ? strnlen(in, len - 1) : 0;
  if (n) memcpy(out, in, n);
  out[n] = 0;
}

}  // namespace

void CarMgrBegin() {
  PHYS_ASSERT(!g_ok, "carmgr", "!module_ok");
  memset(g_info, 0, sizeof g_info);
  memset(g_valid, 0, sizeof g_valid);
  for (StatusSlot& s : g_status) {
    s.seq.store(0, std::memory_order_relaxed);
    s.text[0].store(0, std::memory_order_relaxed);
  }
  g_count = 0;
  g_ok = true;
}

void CarMgrEnd() {
  PHYS_ASSERT(g_ok, "carmgr", "module_ok == true");
  g_ok = false;
}

void CarMgrRegisterCar(int n, const unsigned char* msg, const char* driver, const char* car, int type) {
  PHYS_ASSERT(g_ok, "carmgr", "module_ok == true");
  if (n < 0 || n >= CARMGR_MAX_CARS) LogPanic("%s: %d is not even a valid car number", "CarMgrRegisterCar", n);
  CarMgrInfo& e = g_info[n];
  e.human = (type == PLAYER_CAR || (type == NET_CAR && PhysGetServices().MultiIsHumanCar(n))) ? 1 : 0;
  // Only the pointer is kept, so the message must outlive the use of the entry.
  e.car_msg = msg;
  e.type = type;
  g_valid[n] = true;
  if (n >= g_count) g_count = n + 1;
  CopyName(e.driver_name, sizeof e.driver_name, driver);
  CopyName(e.car_name, sizeof e.car_name, car);
}

int CarMgrCount() {
  PHYS_ASSERT(g_ok, "carmgr", "module_ok == true");
  return g_count;
}

static void CheckCar(int n, const char* op, const char* valid_text) {
  if (n < 0) LogPanic("%s: Car out of range (%d %s %d)", op, n, "<", 0);
  if (n >= g_count) LogPanic("%s: Car out of range (%d %s %d)", op, n, ">=", g_count);
  if (!g_valid[n]) LogAssert(__LINE__, "carmgr", valid_text);
}

// The range tests come first so that g_valid is not read out of bounds.
bool CarMgrHasCar(int n) { return g_ok && n >= 0 && n < g_count && g_valid[n]; }

const CarMgrInfo* CarMgrGetInfo(int n) {
  CheckCar(n, "CarMgrGetInfo", "carmgr_valid[car]");
  CarMgrGetStatusText(n, g_info[n].status, CARMGR_STATUS_SIZE);
  return &g_info[n];
}

void CarMgrUpdateCar(int n, const void* status) {
  CheckCar(n, "CarMgrUpdateCar", "carmgr_valid[carno]");
  memcpy(g_info[n].car_status, status, 56);
}

// Expects one writer at a time per car, as the sequence is loaded and then stored rather than
// incremented atomically: 4 becomes 5 while writing and 6 after.
void CarMgrSetStatusText(int n, const char* text) {
  if (n < 0 || n >= CARMGR_MAX_CARS) LogPanic("%s: %d is not even a valid car number", "_CarMgrGetStatusBuf", n);
  StatusSlot& s = g_status[n];
  uint32_t q = s.seq.load(std::memory_order_relaxed);
  s.seq.store(q + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  size_t len = strnlen(text, CARMGR_STATUS_SIZE - 1);
  for (size_t i = 0; i < len; i++) s.text[i].store(text[i], std::memory_order_relaxed);
  s.text[len].store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  s.seq.store(q + 2, std::memory_order_release);
}

void CarMgrGetStatusText(int n, char* out, int len) {
  if (len <= 0) return;
  if (n < 0 || n >= CARMGR_MAX_CARS) LogPanic("%s: %d is not even a valid car number", "_CarMgrGetStatusBuf", n);
  StatusSlot& s = g_status[n];
  for (int tries = 0; tries < 100; tries++) {
    uint32_t a = s.seq.load(std::memory_order_acquire);
    if (a & 1) continue;
    int i = 0;
    for (; i < len - 1 && i < CARMGR_STATUS_SIZE - 1; i++) {
      out[i] = s.text[i].load(std::memory_order_relaxed);
      if (!out[i]) break;
    }
    out[i] = 0;
    // Keeps the second sequence load after the character loads; otherwise a torn text could pass
    // the check.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) == a) return;
  }
  // After 100 failed tries the caller gets an empty text instead of waiting longer.
  out[0] = 0;
}
