// Module ownership checks, the critical-section pool, events, spin locks.
#include "useful/sync.h"

#include <cstring>

#include "platform/thread.h"
#include "useful/log.h"
#include "useful/strcase.h"
#include "useful/task.h"
#include "useful/vxd.h"

// One pool entry. The `used` flag belongs to the pool and changes under pool_lock, while `cs` is
// the lock that callers take.
struct SyncCS {
  PlatMutex cs;
  bool used = false;
};

struct SyncEventObj {
  PlatEvent ev;
};

namespace {

// A cookie is the slot index in the low 16 bits plus one kind bit, so safe slot 3 is 0x20003. A
// cookie of 0 has neither bit and fails CheckCookie.
constexpr int UNSAFE_BIT = 0x10000;
constexpr int SAFE_BIT = 0x20000;
constexpr int EVENT_WAIT_MS = 15000;

SyncCS cs_pool[MAX_CS];
// High-water mark of the pool: it grows to MAX_CS and does not drop when an entry is freed.
int cs_high = 0;
PlatMutex pool_lock;  // guards the pool's bookkeeping; not a pool entry

// Owner 0 means the slot is free. The name stays behind after the module ends.
struct UnsafeSlot {
  const char* name = nullptr;
  std::atomic<task_id> owner{0};
};
// A null `cs` means the module has ended. The name is kept so that a late call can still be
// reported by module name.
struct SafeSlot {
  const char* name = nullptr;
  std::atomic<SyncCS*> cs{nullptr};
};

UnsafeSlot unsafe_slots[SYNC_SLOTS];
int unsafe_high = 0;
SafeSlot safe_slots[SYNC_SLOTS];
int safe_high = 0;

// Guards registration in both slot tables. Being non-null also marks this module as started, which
// module_ok tests.
SyncCS* global_lock = nullptr;

// Counts nested enters too, one for each SyncCSEnter without its leave. TaskSuspend requires it to
// be zero.
thread_local int locks_held = 0;

bool module_ok() { return global_lock != nullptr; }

// The unit name of a source path, as the assertion report shows it.
const char* Unit(const char* file, char* buf, size_t n) {
  if (!file) return "?";
  const char* b = strrchr(file, '/');
  b = b ? b + 1 : file;
  // Cuts at the first dot after the last slash: "useful/sync.cpp" gives "sync". A longer name is
  // cut to n - 1 characters to leave room for the terminator.
  size_t len = strcspn(b, ".");
  if (len >= n) len = n - 1;
  memcpy(buf, b, len);
  buf[len] = 0;
  return buf;
}

int CheckCookie(SyncCookie c, int kind, int high, const char* file, int line) {
  if (!(c & kind)) {
    char u[64];
    LogAssertMsg(false, "Invalid Sync Cookie (%s:%d)", Unit(file, u, sizeof u), line);
  }
  // Being below `high` shows that the slot was handed out at some time, not that its module is
  // still running. Callers test the owner or the lock for that.
  int index = c & 0xffff;
  LogAssertMsg(index < high, "Sync Cookie out of range");
  return index;
}

// Uses TaskFindCurrent because TaskGetID panics on a thread that is not a task, and this runs
// while another failure is being reported.
const char* CallerName() {
  task_id t = TaskFindCurrent();
  return t ? TaskGetName(t) : "<unlisted>";
}

}  // namespace

bool SyncBegin() {
  global_lock = SyncCSAlloc();
  return global_lock != nullptr;
}

void SyncEnd() {
  if (global_lock) SyncCSFree(&global_lock);
}

SyncCS* SyncCSAlloc() {
  pool_lock.Lock();
  SyncCS* m = nullptr;
  // Fresh entries go first; freed ones are searched for once all 16 have been handed out.
  if (cs_high < MAX_CS) {
    m = &cs_pool[cs_high++];
  } else {
    for (auto& e : cs_pool) {
      if (!e.used) {
        m = &e;
        break;
      }
    }
  }
  if (m) m->used = true;
  pool_lock.Unlock();
  if (!m) LogPanic("Out of Pre-allocated CS's, increase sync:MAX_CS");
  return m;
}

void SyncCSEnter(SyncCS* m) {
  ASSERT(m);
  m->cs.Lock();
  // Counted after the lock is obtained, so a thread still waiting for it does not count as a
  // holder.
  locks_held++;
}

void SyncCSLeave(SyncCS* m) {
  ASSERT(m);
  locks_held--;
  m->cs.Unlock();
}

// Returns the entry to the pool and nulls the caller's pointer. The mutex itself lives on in the
// static pool for the next user.
void SyncCSFree(SyncCS** m) {
  ASSERT(m);
  ASSERT(*m);
  pool_lock.Lock();
  (*m)->used = false;
  pool_lock.Unlock();
  *m = nullptr;
}

int SyncLocksHeld() { return locks_held; }

// Binds the module to the calling task, which must be listed, since TaskGetID panics otherwise.
// The name pointer is stored without a copy, so the string must outlive the slot.
SyncCookie SyncUnsafeBegin(const char* module_name) {
  ASSERT(module_ok());
  ASSERT(module_name);
  SyncCSEnter(global_lock);
  for (int i = 0; i < unsafe_high; i++) {
    // An ended module leaves its name in the slot, so the owner is tested as well; that lets the
    // same name begin again later.
    if (unsafe_slots[i].owner.load(std::memory_order_relaxed) && unsafe_slots[i].name &&
        StrCaseCmp(unsafe_slots[i].name, module_name) == 0)
      LogPanic("Unsafe module \"%s\" attempted to begin twice.", module_name);
  }
  int index = -1;
  if (unsafe_high < SYNC_SLOTS) {
    index = unsafe_high++;
  } else {
    for (int i = 0; i < unsafe_high; i++)
      if (!unsafe_slots[i].owner.load(std::memory_order_relaxed)) {
        index = i;
        break;
      }
  }
  if (index < 0) LogPanic("Not enough UNSAFE slots!");
  unsafe_slots[index].name = module_name;
  unsafe_slots[index].owner.store(TaskGetID(), std::memory_order_relaxed);
  SyncCSLeave(global_lock);
  return index + UNSAFE_BIT;
}

// Takes no lock: it compares the calling task with the recorded owner and panics on a mismatch.
static void UnsafeCheck(SyncCookie c, const char* file, int line) {
  ASSERT(module_ok());
  int i = CheckCookie(c, UNSAFE_BIT, unsafe_high, file, line);
  task_id owner = unsafe_slots[i].owner.load(std::memory_order_relaxed);
  task_id me = TaskFindCurrent();
  // An ended module has owner 0 and an unlisted thread has id 0; testing `me` first keeps these
  // two zeros from matching.
  if (me && me == owner) return;
  LogPanic("\"%s\" called module %s owned by \"%s\"", CallerName(), unsafe_slots[i].name, TaskGetName(owner));
}

void SyncUnsafeEnter(SyncCookie c, const char* file, int line) { UnsafeCheck(c, file, line); }
void SyncUnsafeLeave(SyncCookie c, const char* file, int line) { UnsafeCheck(c, file, line); }

void SyncUnsafeEnd(SyncCookie c, const char* file, int line) {
  ASSERT(module_ok());
  int i = CheckCookie(c, UNSAFE_BIT, unsafe_high, file, line);
  unsafe_slots[i].owner.store(0, std::memory_order_relaxed);
}

SyncCookie SyncSafeBegin(const char* module_name) {
  ASSERT(module_ok());
  ASSERT(module_name);
  SyncCSEnter(global_lock);
  for (int i = 0; i < safe_high; i++) {
    if (safe_slots[i].cs.load(std::memory_order_relaxed) && safe_slots[i].name &&
        StrCaseCmp(safe_slots[i].name, module_name) == 0)
      LogPanic("Safe module \"%s\" attempted to begin twice.", module_name);
  }
  int index = -1;
  if (safe_high < SYNC_SLOTS) {
    index = safe_high++;
  } else {
    for (int i = 0; i < safe_high; i++)
      if (!safe_slots[i].cs.load(std::memory_order_relaxed)) {
        index = i;
        break;
      }
  }
  if (index < 0) LogPanic("Not enough SAFE slots!");
  // Takes pool_lock while global_lock is held, so the order is global_lock, then pool_lock.
  SyncCS* m = SyncCSAlloc();
  if (!m) LogPanic("Can't alloc mutex for safe module %s", module_name);
  safe_slots[index].name = module_name;
  // Stored after the name with release order, so a thread that loads this pointer with acquire
  // also sees the name.
  safe_slots[index].cs.store(m, std::memory_order_release);
  SyncCSLeave(global_lock);
  return index + SAFE_BIT;
}

// Blocks until the module's lock is free. It does not need global_lock, because the slot's pointer
// is atomic.
void SyncSafeEnter(SyncCookie c, const char* file, int line) {
  int i = CheckCookie(c, SAFE_BIT, safe_high, file, line);
  SyncCS* m = safe_slots[i].cs.load(std::memory_order_acquire);
  if (!m) LogPanic("Task \"%s\" called module \"%s\" after module ended.", CallerName(), safe_slots[i].name);
  SyncCSEnter(m);
}

void SyncSafeLeave(SyncCookie c, const char* file, int line) {
  int i = CheckCookie(c, SAFE_BIT, safe_high, file, line);
  SyncCS* m = safe_slots[i].cs.load(std::memory_order_acquire);
  if (!m) LogPanic("Task \"%s\" called module \"%s\" after module end.", CallerName(), safe_slots[i].name);
  SyncCSLeave(m);
}

void SyncSafeEnd(SyncCookie c, const char* file, int line) {
  int i = CheckCookie(c, SAFE_BIT, safe_high, file, line);
  SyncCS* m = safe_slots[i].cs.load(std::memory_order_acquire);
  if (!m) LogPanic("Task \"%s\" stopped module \"%s\", which had already stopped.", CallerName(), safe_slots[i].name);
  // Cleared before the entry goes back to the pool, so a later enter finds null and not a lock
  // that may by then serve another module.
  safe_slots[i].cs.store(nullptr, std::memory_order_release);
  SyncCSFree(&m);
}

SyncEvent SyncEventCreate() { return new SyncEventObj; }

void SyncEventWait(SyncEvent e) {
  ASSERT(e);
  if (!e->ev.Wait(EVENT_WAIT_MS))
    LogPanic("Physics has not dropped off a packet in %d seconds. (eip == 0x%x)", EVENT_WAIT_MS / 1000, vxdGetEip());
}

void SyncEventPulse(SyncEvent e) {
  ASSERT(e);
  e->ev.Pulse();
}

// The pointer to the handle must not be null, but the handle may be, as deleting null does
// nothing.
void SyncEventClose(SyncEvent* e) {
  ASSERT(e);
  delete *e;
  *e = nullptr;
}

// The swap returns the previous value, so 1 means the lock was already taken and the caller
// retries after 10 ms. It is not recursive: a thread that takes it twice waits forever. The
// acquire here pairs with the release store in SyncSpinUnlock.
void SyncSpinLock(SpinLock* l) {
  while (l->exchange(1, std::memory_order_acquire) == 1) PlatSleepMs(10);
}

void SyncSpinUnlock(SpinLock* l) { l->store(0, std::memory_order_release); }
