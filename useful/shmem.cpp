/*
 * Three buffers rotate between one writer and one reader, so neither copies a record nor touches
 * the one the other is using. ShmemPublish makes the filled buffer the ready one and picks another
 * to write; ShmemGrab waits for a new ready buffer and ShmemRelease gives it up. ShmemAlloc comes
 * first, then ShmemGet, and ShmemDelete needs the reader to have released. An id joins a slot of
 * g_blocks with a role, and the calls that take one check it against the calling task. Table
 * changes go under g_table_lock, buffer states under the block's mutex.
 */
#include "useful/shmem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "useful/log.h"
#include "useful/mem.h"
#include "useful/strcase.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/vxd.h"

namespace {

// Role bits added to the slot: slot 2 is 0x20002 for the writer and 0x10002 for the reader.
constexpr int SHMEM_READER = 0x10000;
constexpr int SHMEM_WRITER = 0x20000;

// NEW is published and not yet taken, READING is held by the reader, READ is free for reuse.
enum { STATE_NEW = 0, STATE_READ = 1, STATE_READING = 2 };

struct BufferPair {
  int state;
  void* buffer;
};

struct shmem_block : MemObject {
  int slot;
  // The pointer is kept, not the text, so the caller's string must outlive the block.
  const char* name;
  // The lock covers the pair pointers and states; the condition wakes a
  // reader waiting for a publish (its predicate cannot miss one).
  std::mutex lock;
  std::condition_variable strobe;
  BufferPair* write;
  BufferPair* spare;
  BufferPair* ready;
  BufferPair pairs[3];
  // Null unless the reader holds a buffer. It points into pairs, so it stays right while
  // ShmemPublish moves the three role pointers.
  BufferPair* grabbed = nullptr;
  task_id reader = 0;
  task_id writer = 0;
};

SpinLock g_table_lock{0};
shmem_block* g_blocks[SHMEM_MAX_BLOCKS];
int g_high = 0;
std::atomic<int> g_wait_ms{0};

int WaitMs() {
  int ms = g_wait_ms.load(std::memory_order_relaxed);
  return ms > 0 ? ms : SHMEM_WAIT_S * 1000;
}

const char* OwnerName(task_id t) { return t ? TaskGetName(t) : "<nobody>"; }

shmem_block* Check(shmem_id id, int kind) {
  if (!(id & kind)) LogAssertMsg(false, "Invalid shmem_id");
  int i = id & 0xFFFF;
  // The upper bits must equal the role exactly: 0x30001 has both role bits, passes the first test
  // and fails here.
  if ((id & ~0xFFFF) != kind || i >= g_high) LogAssertMsg(false, "shmem_id out of range");
  shmem_block* b = g_blocks[i];
  if (!b) LogAssertMsg(false, "shmem_id refers to unallocated/deleted block");
  return b;
}

shmem_block* Writer(shmem_id id) {
  shmem_block* b = Check(id, SHMEM_WRITER);
  task_id me = TaskGetID();
  if (me != b->writer)
    LogPanic("shmem: Thread \"%s\" tried WR operation on \"%s\" owned by \"%s\"", TaskGetName(me), b->name,
             OwnerName(b->writer));
  return b;
}

shmem_block* Reader(shmem_id id) {
  shmem_block* b = Check(id, SHMEM_READER);
  task_id me = TaskGetID();
  if (me != b->reader)
    LogPanic("shmem: Thread \"%s\" tried RO operation on \"%s\" owned by \"%s\"", TaskGetName(me), b->name,
             OwnerName(b->reader));
  return b;
}

// Call with b->lock held, since ShmemPublish reads this state to decide whether the buffer may be
// written.
void* Take(shmem_block* b) {
  b->ready->state = STATE_READING;
  b->grabbed = b->ready;
  return b->ready->buffer;
}

}  // namespace

shmem_id ShmemAlloc(const char* name, int size) {
  ASSERT(name);
  ASSERT(size > 0);
  shmem_block* b = new shmem_block;
  if (!b) LogPanic("Can't alloc shmem_block for \"%s\"!", name);
  b->name = name;
  b->writer = TaskGetID();
  for (BufferPair& p : b->pairs) {
    // Not NEW, so the first ShmemGrab waits for a real publish instead of returning zeros.
    p.state = STATE_READ;
    p.buffer = MemAlloc((size_t)size);
    memset(p.buffer, 0, (size_t)size);
  }
  b->write = &b->pairs[0];
  b->spare = &b->pairs[1];
  b->ready = &b->pairs[2];

  SyncSpinLock(&g_table_lock);
  int slot = -1;
  for (int i = 0; i < g_high; i++) {
    if (!g_blocks[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0 && g_high < SHMEM_MAX_BLOCKS) slot = g_high++;
  if (slot >= 0) g_blocks[slot] = b;
  SyncSpinUnlock(&g_table_lock);
  if (slot < 0) LogPanic("Can't alloc shmem_block for \"%s\"! (all %d blocks in use)", name, SHMEM_MAX_BLOCKS);
  b->slot = slot;
  return slot + SHMEM_WRITER;
}

shmem_id ShmemGet(const char* name) {
  ASSERT(name);
  SyncSpinLock(&g_table_lock);
  shmem_block* found = nullptr;
  // Case is ignored, and of two blocks with equal names the lower slot is found.
  for (int i = 0; i < g_high && !found; i++)
    if (g_blocks[i] && StrCaseCmp(g_blocks[i]->name, name) == 0) found = g_blocks[i];
  if (found) {
    // The block's mutex is taken inside g_table_lock. ShmemDelete drops the first before taking
    // the second, so the two orders cannot deadlock. A later caller replaces the earlier reader.
    std::lock_guard<std::mutex> g(found->lock);
    found->reader = TaskGetID();
  }
  SyncSpinUnlock(&g_table_lock);
  if (!found) LogPanic("ShmemGet: \"%.*s\" has not been allocated", LOG_CLIP, name);
  return found->slot + SHMEM_READER;
}

// Ask again after each ShmemPublish, because the write buffer changes. It still holds an older
// record or the initial zeros, so fill in the whole record.
void* ShmemGetWriteBuffer(shmem_id w) {
  shmem_block* b = Writer(w);
  std::lock_guard<std::mutex> g(b->lock);
  return b->write->buffer;
}

void ShmemPublish(shmem_id w) {
  shmem_block* b = Writer(w);
  {
    std::lock_guard<std::mutex> g(b->lock);
    b->write->state = STATE_NEW;
    MemValidateBlock(b->write->buffer);
    BufferPair* t = b->write;
    b->write = b->ready;
    b->ready = t;
    // The old ready buffer is still being read, so the writer takes the spare. With A written, B
    // spare and C being read, the result is A ready, B to write and C spare. The reader holds one
    // buffer at most, so B is free. An untaken ready buffer is simply reused, which is how the
    // reader skips to the newest record.
    if (b->write->state == STATE_READING) {
      t = b->write;
      b->write = b->spare;
      b->spare = t;
    }
  }
  b->strobe.notify_all();
}

bool ShmemHasNew(shmem_id r) {
  shmem_block* b = Reader(r);
  std::lock_guard<std::mutex> g(b->lock);
  return b->ready->state == STATE_NEW;
}

void* ShmemGrab(shmem_id r) {
  shmem_block* b = Reader(r);
  if (b->grabbed) LogPanic("Task \"%s\" re-grabbed shmem \"%s\"", TaskGetName(TaskGetID()), b->name);
  void* buf;
  {
    std::unique_lock<std::mutex> g(b->lock);
    // The state is tested before sleeping and after each wake, so an earlier publish returns at
    // once. The mutex is free during the wait, letting the writer publish.
    if (!b->strobe.wait_for(g, std::chrono::milliseconds(WaitMs()), [b] { return b->ready->state == STATE_NEW; })) {
      g.unlock();
      LogPanic("Physics has not dropped off a packet in %d seconds. (eip == 0x%x)", SHMEM_WAIT_S,
               (unsigned)vxdGetEip());
    }
    buf = Take(b);
  }
  if (!buf) LogPanic("Shmem \"%s\" would have returned NULL", b->name);
  return buf;
}

void ShmemRelease(shmem_id r) {
  shmem_block* b = Reader(r);
  if (!b->grabbed) LogPanic("Task \"%s\" read-released un-grabbed shmem \"%s\"", TaskGetName(TaskGetID()), b->name);
  std::lock_guard<std::mutex> g(b->lock);
  // Set through grabbed, because publishes since the grab may have moved this pair from ready to
  // spare.
  b->grabbed->state = STATE_READ;
  b->grabbed = nullptr;
}

void ShmemDelete(shmem_id w) {
  shmem_block* b = Writer(w);
  {
    std::lock_guard<std::mutex> g(b->lock);
    if (b->grabbed)
      LogPanic("shmem \"%s\" was deleted while task \"%s\" was still reading.", b->name,
               b->reader ? TaskGetName(b->reader) : "<none>");
    b->reader = 0;
    b->writer = 0;
  }
  // The slot is emptied before the memory goes, so ShmemGet cannot find a block that is being
  // freed.
  SyncSpinLock(&g_table_lock);
  g_blocks[b->slot] = nullptr;
  SyncSpinUnlock(&g_table_lock);
  for (BufferPair& p : b->pairs) MemFree(p.buffer);
  delete b;
}

void ShmemSetWaitLimit(int ms) { g_wait_ms.store(ms, std::memory_order_relaxed); }
