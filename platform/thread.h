// Threads, locks, events, semaphores and the monotonic clock on pthreads.
#pragma once

#include <cstdint>

// The kernel's id of the calling thread.
uint32_t PlatThreadSelfId();

struct PlatThread {
  uint64_t th = 0;  // the system's handle
  bool valid = false;
};
// Starts a thread running fn(arg); 0 or the error number.
int PlatThreadStart(PlatThread* t, void* (*fn)(void*), void* arg);
// Waits for the thread to end; the handle becomes invalid.
void PlatThreadJoin(PlatThread* t);
// Ends the calling thread at once.
[[noreturn]] void PlatThreadExit();
// Ends the process at once with code: no exit handlers, no destructors.
[[noreturn]] void PlatExitNow(int code);

// A recursive mutex.
class PlatMutex {
 public:
  PlatMutex();
  ~PlatMutex();
  PlatMutex(const PlatMutex&) = delete;
  PlatMutex& operator=(const PlatMutex&) = delete;
  void Lock();
  void Unlock();

 private:
  friend class PlatCond;
  alignas(8) unsigned char m_[40];  // the system's mutex
};

// A condition variable on the monotonic clock.
class PlatCond {
 public:
  PlatCond();
  ~PlatCond();
  PlatCond(const PlatCond&) = delete;
  PlatCond& operator=(const PlatCond&) = delete;
  void Wait(PlatMutex& m);
  // False when the deadline (PlatNowNs time) passed.
  bool WaitUntil(PlatMutex& m, int64_t deadline_ns);
  void Signal();
  void Broadcast();

 private:
  alignas(8) unsigned char c_[48];  // the system's condition variable
};

// An event that a pulse sets for the threads waiting at that moment only.
class PlatEvent {
 public:
  // False when nothing came within ms milliseconds.
  bool Wait(int ms);
  void Pulse();
  int Waiters();  // how many threads wait right now

 private:
  PlatMutex m_;
  PlatCond c_;
  uint64_t generation_ = 0;
  int waiters_ = 0;
};

class PlatSemaphore {
 public:
  explicit PlatSemaphore(unsigned initial = 0);
  ~PlatSemaphore();
  PlatSemaphore(const PlatSemaphore&) = delete;
  PlatSemaphore& operator=(const PlatSemaphore&) = delete;
  void Post();
  void Wait();

 private:
  alignas(8) unsigned char s_[32];  // the system's semaphore
};

// Monotonic clock in nanoseconds.
int64_t PlatNowNs();
void PlatSleepMs(int ms);  // 0 gives up the rest of the time slice

// Thread priority of the calling thread in the task module's scale
// (-2 lowest .. 15 time-critical). False when the system refuses it.
bool PlatSetThreadPriority(int prio);

// A signal stack for the calling thread, so a stack overflow can still be
// reported. Released with PlatAltStackFree on the same thread.
void PlatAltStackInstall();
void PlatAltStackFree();
