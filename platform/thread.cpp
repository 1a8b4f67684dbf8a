/*
 * Wraps pthreads, semaphores, signal stacks and the monotonic clock for the rest of the program.
 * The classes keep the system objects in raw byte arrays and reach them through As. PlatEvent is
 * built from a mutex, a condition variable and a generation counter, and its deadlines come from
 * PlatNowNs, which must read the same clock as PlatCond.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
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

namespace {

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "thread handle");
// The header reserves plain bytes so that its users need no pthread headers. Where a system type
// is larger, the array there and the limit here must grow together.
static_assert(sizeof(pthread_mutex_t) <= 40 && alignof(pthread_mutex_t) <= 8, "mutex storage");
static_assert(sizeof(pthread_cond_t) <= 48 && alignof(pthread_cond_t) <= 8, "condition storage");
static_assert(sizeof(sem_t) <= 32 && alignof(sem_t) <= 8, "semaphore storage");

template <typename T>
T* As(unsigned char* storage) {
  return reinterpret_cast<T*>(storage);
}

}  // namespace

// The new thread may run before th and valid are stored, so fn must not rely on reading *t.
int PlatThreadStart(PlatThread* t, void* (*fn)(void*), void* arg) {
  t->valid = false;
  pthread_t th;
  int rc = pthread_create(&th, nullptr, fn, arg);
  if (rc == 0) {
    t->th = (uint64_t)th;
    t->valid = true;
  }
  return rc;
}

// Clearing valid makes a second join do nothing; joining a pthread twice is undefined.
void PlatThreadJoin(PlatThread* t) {
  if (!t->valid) return;
  pthread_join((pthread_t)t->th, nullptr);
  t->valid = false;
}

void PlatThreadExit() { pthread_exit(nullptr); }

void PlatExitNow(int code) { _exit(code); }

PlatMutex::PlatMutex() {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(As<pthread_mutex_t>(m_), &a);
  pthread_mutexattr_destroy(&a);
}

PlatMutex::~PlatMutex() { pthread_mutex_destroy(As<pthread_mutex_t>(m_)); }
void PlatMutex::Lock() { pthread_mutex_lock(As<pthread_mutex_t>(m_)); }
void PlatMutex::Unlock() { pthread_mutex_unlock(As<pthread_mutex_t>(m_)); }

PlatCond::PlatCond() {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(As<pthread_cond_t>(c_), &a);
  pthread_condattr_destroy(&a);
}

PlatCond::~PlatCond() { pthread_cond_destroy(As<pthread_cond_t>(c_)); }
// The caller must hold m exactly once: the mutex is recursive, and the wait gives up one level
// only, so a deeper lock would keep the signalling thread out.
void PlatCond::Wait(PlatMutex& m) { pthread_cond_wait(As<pthread_cond_t>(c_), As<pthread_mutex_t>(m.m_)); }
void PlatCond::Signal() { pthread_cond_signal(As<pthread_cond_t>(c_)); }
void PlatCond::Broadcast() { pthread_cond_broadcast(As<pthread_cond_t>(c_)); }

// True means only "not timed out"; a spurious wake-up gives true as well, so callers must test
// their condition again.
bool PlatCond::WaitUntil(PlatMutex& m, int64_t deadline_ns) {
  timespec ts;
  ts.tv_sec = deadline_ns / 1000000000;
  ts.tv_nsec = deadline_ns % 1000000000;
  return pthread_cond_timedwait(As<pthread_cond_t>(c_), As<pthread_mutex_t>(m.m_), &ts) != ETIMEDOUT;
}

// The deadline is fixed before locking, so time spent getting the mutex counts. A waiter that
// notes generation 7 leaves once Pulse makes it 8; a pulse sent before it noted the number is not
// seen.
bool PlatEvent::Wait(int ms) {
  int64_t deadline = PlatNowNs() + (int64_t)ms * 1000000;
  m_.Lock();
  uint64_t gen = generation_;
  bool ok = true;
  waiters_++;
  while (generation_ == gen) {
    // A pulse can land between the timeout and getting the mutex back; the second generation test
    // counts that as success.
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

PlatSemaphore::PlatSemaphore(unsigned initial) { sem_init(As<sem_t>(s_), 0, initial); }
PlatSemaphore::~PlatSemaphore() { sem_destroy(As<sem_t>(s_)); }
void PlatSemaphore::Post() { sem_post(As<sem_t>(s_)); }

void PlatSemaphore::Wait() {
  while (sem_wait(As<sem_t>(s_)) != 0 && errno == EINTR) {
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
  // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the remaining time back into ts, so a
  // signal doesn't lengthen the sleep.
  timespec ts{ms / 1000, (long)(ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool PlatSetThreadPriority(int prio) {
  // Ordinary scheduling with a nice value per thread; raising it above the
  // normal level needs a privilege that most users don't have.
  int nice_value;
  if (prio >= 15)
    nice_value = -10;
  else if (prio >= 2)
    nice_value = -5;
  else if (prio >= 0)
    nice_value = 0;
  else
    nice_value = 5;
  // -1 is a valid nice value, so only errno tells whether getpriority failed.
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

// The stack is disabled before it is freed, or a later signal could run on released memory.
void PlatAltStackFree() {
  if (!alt_stack) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  free(alt_stack);
  alt_stack = nullptr;
}
