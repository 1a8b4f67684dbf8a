/*
 * Tests the fixed-size block pool, its checking variant, the node pool with its reservation count,
 * and the bag of pointers. A pool has to get its blocks back, or be reset, before it is destroyed,
 * which is why tests end with Free or Reset calls. Fatal cases run in a child process and leave
 * the parent's pool unchanged, so a test can go on using it afterwards.
 */
#include <cstring>

#include "svc_fixture.h"
#include "useful/bag.h"
#include "useful/node.h"
#include "useful/pool.h"

namespace {

class PoolTest : public svc::Services {};

TEST_F(PoolTest, BlocksComeInAddressOrderThenLastFreedFirst) {
  Pool p("wheels", 3, 24);
  const char* area = (const char*)p.Area();
  void* a = p.Alloc();
  void* b = p.Alloc();
  void* c = p.Alloc();
  EXPECT_EQ(a, area);
  EXPECT_EQ(b, area + 24);
  EXPECT_EQ(c, area + 48);
  EXPECT_EQ(p.Used(), 3);
  // With panic off, an empty pool returns null instead of stopping the program.
  p.SetPanic(false);
  EXPECT_EQ(p.Alloc(), nullptr);
  p.Free(b);
  EXPECT_EQ(p.Alloc(), b);
  p.Free(a);
  p.Free(c);
  // Freed blocks come back in reverse order: a then c went in, so c then a come out.
  EXPECT_EQ(p.Alloc(), c);
  EXPECT_EQ(p.Alloc(), a);
  // Reset forgets what is out and starts again from the area's start.
  p.Reset();
  EXPECT_EQ(p.Used(), 0);
  EXPECT_EQ(p.Alloc(), area);
  p.Reset();
}

TEST_F(PoolTest, OddBlockSizesKeepTheirSpacing) {
  Pool p("odd", 4, 13);
  const char* area = (const char*)p.Area();
  for (int k = 0; k < 4; k++) {
    char* b = (char*)p.Alloc();
    // Blocks lie exactly 13 bytes apart with no padding, so most of them are unaligned. Filling
    // each one shows that neighbours do not disturb the next address handed out.
    EXPECT_EQ(b, area + 13 * k);
    memset(b, 0x55, 13);
  }
  p.Reset();
}

TEST_F(PoolTest, MisuseIsFatal) {
  EXPECT_FATAL(
      {
        Pool p("tiny", 1, 16);
        p.Alloc();
        p.Alloc();
      },
      "Panic: out of memory in pool(tiny)");
  EXPECT_FATAL(
      {
        Pool* p = new Pool("kept", 2, 16);
        p->Alloc();
        delete p;
      },
      "Pool \"kept\" was destroyed before all blocks were freed.");
  EXPECT_FATAL(
      {
        Pool p("outside", 2, 16);
        int x;
        p.Free(&x);
      },
      "free_block >= pool");
  EXPECT_FATAL(Pool("empty", 0, 16), "block_num > 0");
  // A block must have room for a pointer, so 4 bytes are refused where pointers take 8.
  EXPECT_FATAL(Pool("small", 4, 4), "type_sz >= (int)sizeof(void*)");
}

TEST_F(PoolTest, DebugPoolChecksEveryRelease) {
  DebugPool d("dbg", 2, 40);
  void* a = d.Alloc();
  void* b = d.Alloc();
  EXPECT_TRUE(d.Contains(a) && d.Contains(b));
  EXPECT_EQ(d.Used(), 2);
  d.SetPanic(false);
  EXPECT_EQ(d.Alloc(), nullptr);
  d.Free(a);
  EXPECT_FALSE(d.Contains(a));
  EXPECT_FATAL(d.Free(a), "Pool \"dbg\" : trying to free unrecognized pointer!");
  d.SetPanic(true);
  // Takes the one block that was free again, so the next Alloc goes over the limit.
  d.Alloc();
  EXPECT_FATAL(d.Alloc(), "Overallocating from pool \"dbg\"");
  d.Reset();
  EXPECT_EQ(d.Used(), 0);
  EXPECT_FALSE(d.Contains(b));
  EXPECT_FATAL(
      {
        DebugPool* e = new DebugPool("left", 3, 8);
        e->Alloc();
        delete e;
      },
      "Pool \"left\" was destroyed before all elements were freed");
}

TEST_F(PoolTest, NodeReservationStaysBelowTheTotal) {
  NodeBegin(10000);
  svc::LogCapture cap;
  NodeReserve(9999);
  EXPECT_EQ(NodeReserved(), 9999);
  NodeRelease(9999);
  // A reservation must stay strictly below the total: 9999 of 10000 is accepted, while 10000 is
  // refused with a log line and changes nothing.
  NodeReserve(10000);
  EXPECT_EQ(NodeReserved(), 0);
  EXPECT_EQ(cap.Count("Too many nodes reserved!"), 1);
  NodeReserve(5);
  // Releasing 6 when 5 are held is refused as a whole, leaving 5.
  NodeRelease(6);
  EXPECT_EQ(NodeReserved(), 5);
  EXPECT_EQ(cap.Count("Too many nodes released!"), 1);
  NodeRelease(5);

  void* a = NodeGet();
  void* b = NodeGet();
  EXPECT_EQ((char*)b - (char*)a, NODE_SIZE);
  NodePut(b);
  EXPECT_EQ(NodeGet(), b);
  NodePut(a);
  NodePut(b);
  NodeEnd();
}

TEST_F(PoolTest, NodePoolRunningDryIsFatal) {
  NodeBegin(2);
  void* a = NodeGet();
  void* b = NodeGet();
  EXPECT_FATAL(NodeGet(), "Panic: out of memory in pool(nodes)");
  // Both nodes are still out here, yet the message is about the reservation, so that is checked
  // before the blocks.
  EXPECT_FATAL(
      {
        NodeReserve(1);
        NodeEnd();
      },
      "reserved_nodes == 0");
  EXPECT_FATAL(NodeEnd(), "Pool \"nodes\" was destroyed before all blocks were freed.");
  NodePut(a);
  NodePut(b);
  NodeEnd();
}

TEST_F(PoolTest, BagsFillUpAndRemoveByMovingTheLast) {
  int a, b, c, d;
  Bag<int> bag("sounds", 3);
  EXPECT_TRUE(bag.Add(&a));
  EXPECT_TRUE(bag.Add(&b));
  EXPECT_TRUE(bag.Add(&c));
  EXPECT_FATAL(bag.Add(&d), "Ran out of space in bag sounds");
  bag.SetWarn(false);
  EXPECT_FALSE(bag.Add(&d));
  // The last entry fills the gap: a, b, c becomes c, b. Order is not kept, so indexes do not
  // survive a Remove.
  bag.Remove(&a);
  ASSERT_EQ(bag.Count(), 2);
  EXPECT_EQ(bag[0], &c);
  EXPECT_EQ(bag[1], &b);
  EXPECT_FATAL(bag.Remove(&a), "Bag sounds: removing unknown object");
  bag.Clear();
  EXPECT_EQ(bag.Count(), 0);
  EXPECT_FATAL(bag.Remove(&b), "Bag sounds: removing unknown object");
}

}  // namespace
