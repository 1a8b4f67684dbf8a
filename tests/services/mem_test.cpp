/*
 * Tests the counted heap through its current and peak byte counters. Tests take the current count
 * as a base first and compare differences, since the running kernel may already hold blocks. Fatal
 * cases run in a child process, so the parent's heap and blocks stay as they were.
 */
#include <cstdint>
#include <cstring>

#include "svc_fixture.h"
#include "useful/task.h"

namespace {

using svc::Services;
constexpr long long H = MEM_HEADER_SIZE;

class MemTest : public Services {};

TEST_F(MemTest, CountersIncludeTheHeader) {
  long long base = MemGetCurrent();
  long long base_peak = MemGetPeak();
  void* z = MemAlloc(0);
  ASSERT_NE(z, nullptr);
  // Even a zero-byte request yields a real block and costs one header.
  EXPECT_EQ(MemGetCurrent() - base, H);
  MemFree(z);
  EXPECT_EQ(MemGetCurrent(), base);

  void* a = MemAlloc(10);
  void* b = MemAlloc(20);
  MemFree(a);
  EXPECT_EQ(MemGetCurrent() - base, 20 + H);
  // Both blocks were live at once, so the peak is 10 + 20 bytes plus two headers; freeing one does
  // not lower it.
  EXPECT_EQ(MemGetPeak() - std::max(base_peak, base), 30 + 2 * H);
  MemFree(b);
  MemFree(nullptr);
  EXPECT_EQ(MemGetCurrent(), base);
}

TEST_F(MemTest, BlocksAreAlignedAndFilled) {
  for (size_t n : {1u, 3u, 16u, 17u, 1000u, 65537u}) {
    auto* p = (unsigned char*)MemAlloc(n);
    EXPECT_EQ((uintptr_t)p % 16, 0u) << n;
    size_t bad = 0;
    for (size_t i = 0; i < n; i++) bad += p[i] != MEM_FILL_BYTE;
    EXPECT_EQ(bad, 0u) << n;
    memset(p, 0, n);
    MemValidateBlock(p);
    MemFree(p);
  }
}

struct Counted : MemObject {
  int v[5] = {1, 2, 3, 4, 5};
};

TEST_F(MemTest, OurClassesAllocateFromTheCountedHeap) {
  long long base = MemGetCurrent();
  Counted* c = new Counted;
  EXPECT_EQ(MemGetCurrent() - base, (long long)sizeof(Counted) + H);
  Counted* arr = new Counted[3];
  // One single object plus an array of three makes four objects in two blocks. Only a lower bound
  // is checked, because array new may store extra bytes.
  EXPECT_GE(MemGetCurrent() - base, (long long)(4 * sizeof(Counted)) + 2 * H);
  delete c;
  delete[] arr;
  Counted* none = nullptr;
  delete none;
  EXPECT_EQ(MemGetCurrent(), base);
  // The library's own allocations stay off our books.
  auto* plain = new std::string(100, 'x');
  EXPECT_EQ(MemGetCurrent(), base);
  delete plain;
}

TEST_F(MemTest, ALeakAtTheEndIsReportedAndFatal) {
  // The report includes the header: 24 requested bytes show up as 40.
  EXPECT_FATAL(
      {
        MemAlloc(24);
        MemEnd();
      },
      "Memory still allocated: 40 bytes");
  // Peak reported first; a clean end passes.
  svc::LogCapture cap;
  void* p = MemAlloc(3000);
  MemFree(p);
  MemReportPeak(0);
  EXPECT_EQ(cap.Count("Max alloc"), 0);
  MemReportPeak(1);
  MemEnd();
  // 3000 bytes are cut down to 2K. MemReportPeak(1) and MemEnd log the line once each.
  EXPECT_EQ(cap.Count("Max alloc: 2K"), 2) << cap.Text();
  ASSERT_TRUE(MemBegin(20971520));  // for the fixture's own end
}

void Churn() {
  void* live[16] = {};
  for (int i = 0; i < 20000; i++) {
    // 7 and 16 share no factor, so any 16 steps in a row visit all 16 slots. In the first round
    // the slots are still null.
    int k = (i * 7) % 16;
    MemFree(live[k]);
    live[k] = MemAlloc((size_t)(i % 300));
    memset(live[k], i & 0xFF, (size_t)(i % 300));
  }
  for (void* p : live) MemFree(p);
}

TEST_F(MemTest, CountersStayExactUnderConcurrentUse) {
  long long base = MemGetCurrent();
  task_id t[3];
  const char* names[3] = {"churn1", "churn2", "churn3"};
  for (int i = 0; i < 3; i++) t[i] = TaskCreate(names[i], Churn);
  Churn();
  // The count is comparable with the base only after the workers have finished, so they are
  // destroyed first.
  for (task_id id : t) TaskDestroy(id);
  EXPECT_EQ(MemGetCurrent(), base);
  EXPECT_GT(MemGetPeak(), base + 16 * (long long)MEM_HEADER_SIZE);
}

TEST_F(MemTest, NoBlocksOutsideTheHeapsLife) {
  void* p = MemAlloc(8);
  EXPECT_FATAL(
      {
        MemFree(p);
        MemEnd();
        MemFree(p);
      },
      "MemFree(");
  EXPECT_NE(LogText().find("the heap is not running"), std::string::npos);
  // The child freed only its own copy of the block, so here it is still live.
  MemFree(p);
  EXPECT_FATAL(
      {
        MemEnd();
        MemAlloc(1);
      },
      "MemAlloc(1): the heap is not running");
}

}  // namespace
