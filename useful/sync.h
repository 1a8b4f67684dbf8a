// Module ownership (single-thread and lock-protected modules), critical
// sections, events and spin locks.
#pragma once

#include <atomic>

typedef int SyncCookie;

constexpr int MAX_CS = 16;      // critical sections in the pool
constexpr int SYNC_SLOTS = 16;  // modules of each kind

bool SyncBegin();
void SyncEnd();

SyncCookie SyncUnsafeBegin(const char* name);
void SyncUnsafeEnter(SyncCookie c, const char* file, int line);
void SyncUnsafeLeave(SyncCookie c, const char* file, int line);
void SyncUnsafeEnd(SyncCookie c, const char* file, int line);

SyncCookie SyncSafeBegin(const char* name);
void SyncSafeEnter(SyncCookie c, const char* file, int line);
void SyncSafeLeave(SyncCookie c, const char* file, int line);
void SyncSafeEnd(SyncCookie c, const char* file, int line);

struct SyncCS;  // a recursive critical section from the pool
SyncCS* SyncCSAlloc();
void SyncCSEnter(SyncCS* m);
void SyncCSLeave(SyncCS* m);
void SyncCSFree(SyncCS** m);
// How many pool critical sections the calling thread holds right now.
int SyncLocksHeld();

struct SyncEventObj;
typedef SyncEventObj* SyncEvent;  // null is the invalid handle
SyncEvent SyncEventCreate();
void SyncEventWait(SyncEvent e);   // 15 s at most, then fatal
void SyncEventPulse(SyncEvent e);  // wakes only current waiters
void SyncEventClose(SyncEvent* e);

typedef std::atomic<int> SpinLock;
void SyncSpinLock(SpinLock* l);
void SyncSpinUnlock(SpinLock* l);

#define UNSAFE_ENTER(c) SyncUnsafeEnter((c), __FILE__, __LINE__)
#define UNSAFE_LEAVE(c) SyncUnsafeLeave((c), __FILE__, __LINE__)
#define SAFE_ENTER(c) SyncSafeEnter((c), __FILE__, __LINE__)
#define SAFE_LEAVE(c) SyncSafeLeave((c), __FILE__, __LINE__)

// Holds a lock-protected module for a scope.
class SyncSafeScope {
 public:
  SyncSafeScope(SyncCookie c, const char* file, int line) : c_(c), f_(file), l_(line) { SyncSafeEnter(c_, f_, l_); }
  ~SyncSafeScope() { SyncSafeLeave(c_, f_, l_); }
  SyncSafeScope(const SyncSafeScope&) = delete;
  SyncSafeScope& operator=(const SyncSafeScope&) = delete;

 private:
  SyncCookie c_;
  const char* f_;
  int l_;
};
#define SAFE_SCOPE(c) SyncSafeScope sync_scope_##__LINE__((c), __FILE__, __LINE__)
