/*
 * Tests named shared blocks that pass data from one writer to one reader. The writer fills a
 * buffer and publishes it; the reader grabs the newest one and releases it when done, while the
 * writer carries on in other buffers. Allocating gives a write id and looking up the name gives a
 * read id, and operations refuse the wrong kind. The last test runs the two sides as real tasks,
 * steered by atomic flags.
 */
#include <atomic>
#include <cstring>

#include "svc_fixture.h"
#include "useful/shmem.h"
#include "useful/task.h"

namespace {

class ShmemTest : public svc::Services {
 protected:
  void TearDown() override {
    // The wait limit outlives a single test, so it is set back to 0 here, even when a test has
    // failed.
    ShmemSetWaitLimit(0);
    Services::TearDown();
  }
};

int* Buf(void* p) { return static_cast<int*>(p); }

TEST_F(ShmemTest, ReaderGetsTheNewestAndWriterNeverTouchesTheHeldBuffer) {
  shmem_id w = ShmemAlloc("shm_Test", 64);
  // The name lookup ignores case.
  shmem_id r = ShmemGet("SHM_test");
  EXPECT_EQ(w & 0x20000, 0x20000);
  EXPECT_EQ(r & 0x10000, 0x10000);
  EXPECT_FALSE(ShmemHasNew(r));
  int* first = Buf(ShmemGetWriteBuffer(w));
  EXPECT_EQ(first[15], 0);  // buffers start cleared
  first[0] = 1;
  ShmemPublish(w);
  Buf(ShmemGetWriteBuffer(w))[0] = 2;
  ShmemPublish(w);
  EXPECT_TRUE(ShmemHasNew(r));
  // Two publishes came before this grab, so the reader gets 2 and never sees 1.
  int* held = Buf(ShmemGrab(r));
  EXPECT_EQ(held[0], 2);
  EXPECT_FALSE(ShmemHasNew(r));
  // While the reader holds a buffer, no write buffer is that buffer.
  for (int k = 3; k < 10; k++) {
    int* wb = Buf(ShmemGetWriteBuffer(w));
    EXPECT_NE(wb, held);
    wb[0] = k;
    ShmemPublish(w);
    EXPECT_EQ(held[0], 2);
  }
  ShmemRelease(r);
  int* next = Buf(ShmemGrab(r));
  EXPECT_EQ(next[0], 9);
  ShmemRelease(r);
  ShmemDelete(w);
}

TEST_F(ShmemTest, MisuseIsFatal) {
  shmem_id w = ShmemAlloc("shm_Misuse", 16);
  shmem_id r = ShmemGet("shm_misuse");
  EXPECT_FATAL(ShmemRelease(r), "read-released un-grabbed shmem \"shm_Misuse\"");
  EXPECT_FATAL(ShmemHasNew(w), "Invalid shmem_id");
  EXPECT_FATAL(ShmemPublish(r), "Invalid shmem_id");
  // The kind of id is checked before its range: w + 5 fails as a write id, while r + 5 below has
  // the right kind and gets as far as the range check.
  EXPECT_FATAL(ShmemGrab(w + 5), "Invalid shmem_id");
  EXPECT_FATAL(ShmemHasNew(r + 5), "shmem_id out of range");
  EXPECT_FATAL(ShmemGet("shm_Nothing"), "ShmemGet: \"shm_Nothing\" has not been allocated");
  // Without a published buffer the grab on the next line would have nothing to return and would
  // wait.
  ShmemPublish(w);
  ShmemGrab(r);
  EXPECT_FATAL(ShmemGrab(r), "re-grabbed shmem \"shm_Misuse\"");
  EXPECT_FATAL(ShmemDelete(w), "shmem \"shm_Misuse\" was deleted while task \"<main>\" was still reading.");
  ShmemRelease(r);
  // Nothing new has been published since the last grab, so the next one waits until this short
  // limit runs out.
  ShmemSetWaitLimit(50);
  EXPECT_FATAL(ShmemGrab(r), "Physics has not dropped off a packet in 15 seconds. (eip == 0x12345678)");
  ShmemDelete(w);
  EXPECT_FATAL(ShmemHasNew(r), "shmem_id refers to unallocated/deleted block");
}

TEST_F(ShmemTest, TableHoldsEightBlocksAndReusesFreedSlots) {
  static const char* names[9] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"};
  shmem_id ids[8];
  for (int i = 0; i < 8; i++) ids[i] = ShmemAlloc(names[i], 4);
  // This fails in the child, so the parent's table still holds its eight blocks.
  EXPECT_FATAL(ShmemAlloc(names[8], 4), "Can't alloc shmem_block for \"b8\"!");
  shmem_id freed = ids[3];
  ShmemDelete(ids[3]);
  ids[3] = ShmemAlloc(names[8], 4);
  EXPECT_EQ(ids[3], freed);
  for (shmem_id id : ids) ShmemDelete(id);
}

std::atomic<int> g_step{0};
// Looking up the block makes this task its reader. It then stays alive until step 2, so that the
// main task can run its checks against an existing owner.
void SecondReader() {
  ShmemGet("shm_Owner");
  g_step.store(1);
  while (g_step.load() != 2) TaskSleep(1);
}

TEST_F(ShmemTest, ASecondReaderTakesTheBlockOver) {
  shmem_id w = ShmemAlloc("shm_Owner", 16);
  shmem_id r = ShmemGet("shm_Owner");
  EXPECT_FALSE(ShmemHasNew(r));
  g_step.store(0);
  task_id t = TaskCreate("reader2", SecondReader);
  while (g_step.load() != 1) TaskSleep(1);
  EXPECT_FATAL(ShmemHasNew(r), "shmem: Thread \"<main>\" tried RO operation on \"shm_Owner\" owned by \"reader2\"");
  EXPECT_FATAL(ShmemPublish(r), "Invalid shmem_id");
  g_step.store(2);
  TaskDestroy(t);
  ShmemDelete(w);
}

// Two real tasks: a writer that publishes as fast as it can and a reader
// that grabs; every grabbed buffer must be whole and newer than the last.
std::atomic<int> g_phase{0};
// Serial number of the last buffer the reader has released. In lockstep mode the writer waits for
// it before publishing the next.
std::atomic<int> g_acked{0};
std::atomic<bool> g_lockstep{false};
constexpr int WORDS = 256;

void WriterTask() {
  shmem_id w = ShmemAlloc("shm_Load", WORDS * 4);
  g_phase.store(1);
  int serial = 0;
  while (!TaskStopRequested()) {
    // The first pass goes through, as 0 < 0 is false. After publishing 1 the writer spins until 1
    // is acknowledged, so no serial is skipped.
    if (g_lockstep.load() && g_acked.load() < serial) continue;
    int* b = Buf(ShmemGetWriteBuffer(w));
    ++serial;
    // Every word carries the same serial, so a buffer mixed from two writes shows up as unequal
    // words.
    for (int i = 0; i < WORDS; i++) b[i] = serial;
    ShmemPublish(w);
  }
  while (g_phase.load() != 2) TaskSleep(1);
  ShmemDelete(w);
}

TEST_F(ShmemTest, PublishAndGrabAcrossTwoTasks) {
  for (bool lockstep : {false, true}) {
    SCOPED_TRACE(lockstep ? "lockstep" : "free running");
    g_phase.store(0);
    g_acked.store(0);
    g_lockstep.store(lockstep);
    // A wait that missed a publish would stop the run here.
    ShmemSetWaitLimit(60000);
    task_id t = TaskCreate("writer", WriterTask);
    ASSERT_NE(t, TASKID_INVALID);
    while (g_phase.load() != 1) TaskSleep(1);
    shmem_id r = ShmemGet("shm_Load");
    int last = 0, torn = 0, stale = 0;
    for (int k = 0; k < 3000; k++) {
      int* b = Buf(ShmemGrab(r));
      int v = b[0];
      for (int i = 1; i < WORDS; i++) torn += b[i] != v;
      stale += v <= last;
      last = v;
      ShmemRelease(r);
      // Acknowledged only after the release, so the writer never moves on while the reader still
      // holds the buffer.
      g_acked.store(v);
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(stale, 0);
    if (lockstep) {
      // With no serial skipped, 3000 grabs must end at exactly 3000. Free running may skip some,
      // so only the rising order is checked there.
      EXPECT_EQ(last, 3000);
    }
    // Set before TaskDestroy, because the writer waits for phase 2 before it deletes the block and
    // ends.
    g_phase.store(2);
    TaskDestroy(t);
  }
}

}  // namespace
