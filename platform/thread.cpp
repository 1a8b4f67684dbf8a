#include "platform/thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

uint32_t PlatThreadSelfId() {
  static thread_local uint32_t tid = 0;
  if (!tid) tid = (uint32_t)syscall(SYS_gettid);
  return tid;
}

int PlatThreadStart(PlatThread* t, void* (*fn)(void*), void* arg) {
  t->valid = false;
  int rc = pthread_create(&t->th, nullptr, fn, arg);
  if (rc == 0) t->valid = true;
  return rc;
}

void PlatThreadJoin(PlatThread* t) {
  if (!t->valid) return;
  pthread_join(t->th, nullptr);
  t->valid = false;
}

void PlatThreadExit() { pthread_exit(nullptr); }

PlatMutex::PlatMutex() {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_, &a);
  pthread_mutexattr_destroy(&a);
}

PlatMutex::~PlatMutex() { pthread_mutex_destroy(&m_); }

PlatCond::PlatCond() {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&c_, &a);
  pthread_condattr_destroy(&a);
}

PlatCond::~PlatCond() { pthread_cond_destroy(&c_); }

bool PlatCond::WaitUntil(PlatMutex& m, int64_t deadline_ns) {
  timespec ts;
  ts.tv_sec = deadline_ns / 1000000000;
  ts.tv_nsec = deadline_ns % 1000000000;
  return pthread_cond_timedwait(&c_, m.native(), &ts) != ETIMEDOUT;
}

bool PlatEvent::Wait(int ms) {
  int64_t deadline = PlatNowNs() + (int64_t)ms * 1000000;
  m_.Lock();
  uint64_t gen = generation_;
  bool ok = true;
  waiters_++;
  while (generation_ == gen) {
    if (!c_.WaitUntil(m_, deadline) && generation_ == gen) {
      ok = false;
      break;
    }
  }
  waiters_--;
  m_.Unlock();
  return ok;
}

int PlatEvent::Waiters() {
  m_.Lock();
  int n = waiters_;
  m_.Unlock();
  return n;
}

void PlatEvent::Pulse() {
  m_.Lock();
  generation_++;
  c_.Broadcast();
  m_.Unlock();
}

void PlatSemaphore::Wait() {
  while (sem_wait(&s_) != 0 && errno == EINTR) {
  }
}

int64_t PlatNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

void PlatSleepMs(int ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  timespec ts{ms / 1000, (long)(ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void PlatSleepUntilNs(int64_t when) {
  timespec ts;
  ts.tv_sec = when / 1000000000;
  ts.tv_nsec = when % 1000000000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool PlatSetThreadPriority(int prio) {
  // Ordinary scheduling with a nice value per thread; raising it above the
  // normal level needs a privilege that most users don't have.
  int nice_value;
  if (prio >= 15) nice_value = -10;
  else if (prio >= 2) nice_value = -5;
  else if (prio >= 0) nice_value = 0;
  else nice_value = 5;
  errno = 0;
  int cur = getpriority(PRIO_PROCESS, PlatThreadSelfId());
  if (errno == 0 && cur == nice_value) return true;
  return setpriority(PRIO_PROCESS, PlatThreadSelfId(), nice_value) == 0;
}

namespace {
thread_local void* alt_stack = nullptr;
}

void PlatAltStackInstall() {
  if (alt_stack) return;
  size_t size = 64 * 1024;
  alt_stack = malloc(size);
  if (!alt_stack) return;
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    free(alt_stack);
    alt_stack = nullptr;
  }
}

void PlatAltStackFree() {
  if (!alt_stack) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  free(alt_stack);
  alt_stack = nullptr;
}
