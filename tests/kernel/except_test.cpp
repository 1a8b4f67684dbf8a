/*
 * Provokes real faults, panics and full tables in forked children, then reads in the parent what
 * the dying child logged. The parent brings the kernel up first, so a child starts with the open
 * log, the fault handler and the clean-up table as they stood at the fork. What a child changes in
 * memory is lost with it, and just its exit code and its files come back. That is why the clean-up
 * tests prove a call by a marker file, and why they set marker_dir before the fork.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "death.h"
#include "useful/bg.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/task.h"

namespace {

// bg stays off by default: a background thread started by the parent would not exist in the forked
// child.
ztest::KernelOptions WithCrashReport(bool bg = false) {
  ztest::KernelOptions o;
  o.except = true;
  o.bg = bg;
  return o;
}

// Real faults, not the sanitizers' reports of them.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() {
  // The pointer itself is volatile, so it has to be loaded at run time and the compiler can't
  // treat the store as a known null write.
  static int* volatile p = nullptr;
  *p = 1;
}

// Kept out of line so that it has a frame of its own in the trace. The empty asm after the call
// prevents a tail call, which would replace this frame and lose the second trace entry.
__attribute__((noinline)) void CallerOfTheFault() {
  WriteThroughNull();
  asm volatile("");
}

// Volatile operands keep the arithmetic from being folded at compile time, and storing to sink
// keeps its result from being dropped.
volatile float zero = 0.0f;
volatile float big = 3e38f;
volatile int izero = 0;
volatile float sink;

std::string marker_dir;
void MarkB() {
  FILE* f = fopen((marker_dir + "/B").c_str(), "w");
  if (f) fclose(f);
}
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() { sink = (float)(10 / izero); }

void MarkA() {
  FILE* f = fopen((marker_dir + "/A").c_str(), "w");
  if (f) fclose(f);
}
void FaultingCleanup() { WriteThroughNull(); }

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(Except, NullWriteReportWithTrace) {
  ztest::KernelScope k(WithCrashReport());
  EXPECT_TRUE(Exists(k.file("except.log")));
  EXPECT_EXIT(CallerOfTheFault(), testing::ExitedWithCode(1), "");
  std::string log = k.LogText();
  const std::string bar60 = "\r\n" + Bar('=', 60) + "\r\n";
  // The function names may have anything around them inside the quotes, such as a namespace or a
  // parameter list. The order is fixed: the faulting function first, then its caller.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(bar60 + "EXCEPTION: Task \"<main>\" @ 0x[0-9a-f]+ : EXCEPTION_ACCESS_VIOLATION\r\n"
                              "DEBUG\r\n\\( 0x[0-9a-f]+ , none , my_handler \\)\r\n"
                              "\\( 0x[0-9a-f]+ , EXCEPTION_ACCESS_VIOLATION , \\? \\)\r\n"
                              "trace: byte 0x[0-9a-f]+ of \"[^\"]*WriteThroughNull[^\"]*\"\r\n"
                              "\\( 0x[0-9a-f]+, call-stack , \\? \\)\r\n"
                              "trace: byte 0x[0-9a-f]+ of \"[^\"]*CallerOfTheFault")))
      << log;
  // 62 is the line break plus 60 characters: the closing bar ends the log with no break after it.
  EXPECT_EQ(log.substr(log.size() - 62), "\r\n" + Bar('=', 60));
}

TEST(Except, WithoutExceptLogOnlyHeaderAndClosing) {
  ztest::TempDir d;
  // A folder where the file should be: it cannot be created.
  ztest::KernelOptions o;
  ztest::KernelScope k(o);
  // Made after the scope has its root and before ExceptBegin, which must already find the name
  // taken.
  mkdir(k.file("except.log").c_str(), 0755);
  ExceptBegin();
  EXPECT_EXIT(CallerOfTheFault(), testing::ExitedWithCode(1), "");
  ExceptEnd();
  std::string log = k.LogText();
  EXPECT_NE(log.find("EXCEPTION: Task \"<main>\""), std::string::npos) << log;
  EXPECT_EQ(log.find("DEBUG"), std::string::npos) << log;
  EXPECT_EQ(log.find("trace:"), std::string::npos) << log;
}

TEST(Except, PanicIsQuiet) {
  ztest::KernelScope k(WithCrashReport());
  EXPECT_EXIT(LogPanic("stop %d", 9), testing::ExitedWithCode(1), "");
  std::string log = k.LogText();
  // A panic frames its text with bars of 70 and goes straight on to the DEBUG part.
  EXPECT_NE(log.find("\r\n" + Bar('=', 70) + "\r\nPanic : stop 9\r\n" + Bar('=', 70) + "\r\nDEBUG\r\n"),
            std::string::npos)
      << log;
  // The panic ends in a forced access violation, so the code and ExceptForceCrash show up in the
  // details although the usual fault header is left out.
  EXPECT_NE(log.find(", EXCEPTION_ACCESS_VIOLATION , ? )"), std::string::npos);
  EXPECT_NE(log.find("ExceptForceCrash"), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\n" + Bar('=', 60) + "\r\n"), std::string::npos) << "no 60-character lines";
  EXPECT_EQ(log.find("EXCEPTION: Task"), std::string::npos);
}

// Division by zero traps in timer tasks, not on "<main>"; overflow traps on
// both; denormals are flushed to zero everywhere.
TEST(Except, FloatingPointTrapsPerTask) {
  ztest::KernelScope k(WithCrashReport());
  // Runs in the parent itself: a trap here would end the whole test program.
  sink = 1.0f / zero;
  EXPECT_TRUE(std::isinf(sink));
  volatile float tiny = 1e-38f;
  // 1e-38 / 1e6 is 1e-44, which a float could still hold as a denormal (the smallest is about
  // 1.4e-45), so a zero shows the flushing.
  sink = tiny / 1e6f;
  EXPECT_EQ(sink, 0.0f);
  // 3e38 * 10 is 3e39, above the largest float of about 3.4e38.
  EXPECT_EXIT(sink = big * 10.0f, testing::ExitedWithCode(1), "");
  EXPECT_NE(k.LogText().find("EXCEPTION: Task \"<main>\" @ "), std::string::npos);
  EXPECT_NE(k.LogText().find(" : EXCEPTION_FLT_OVERFLOW"), std::string::npos);
  // The child's own background task: a forked child has no other threads.
  EXPECT_EXIT(
      {
        BGBegin();
        BGHook([] { sink = 1.0f / zero; }, 0);
        while (true) TaskSleep(10);
      },
      testing::ExitedWithCode(1), "");
  // The child's main loop never ends by itself; the fault in the hook ends the process.
  EXPECT_NE(k.LogText().find("EXCEPTION: Task \"BGTask\" @ "), std::string::npos) << k.LogText();
  EXPECT_NE(k.LogText().find(" : EXCEPTION_FLT_DIVIDE_BY_ZERO"), std::string::npos);
}

TEST(Except, IntegerDivideAndUnlistedThread) {
  ztest::KernelScope k(WithCrashReport());
  EXPECT_EXIT(DivideByZero(), testing::ExitedWithCode(1), "");
  EXPECT_NE(k.LogText().find(" : EXCEPTION_INT_DIVIDE_BY_ZERO"), std::string::npos);
  // A thread that is not a task is named as such, not a second fault.
  EXPECT_EXIT(
      {
        std::thread t(CallerOfTheFault);
        t.join();
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(k.LogText().find("EXCEPTION: Task \"<unlisted>\" @ "), std::string::npos) << k.LogText();
}

TEST(Except, CleanupTable) {
  ztest::KernelScope k(WithCrashReport());
  marker_dir = k.root();
  // The log's own close holds one slot; three more fit.
  ExceptAddCleanup(MarkA);
  ExceptAddCleanup(MarkB);
  ExceptAddCleanup(MarkA);
  EXPECT_FATAL_LOGGED(k, ExceptAddCleanup(MarkB), "Panic : Not enough slots in exception handler table.");
  // The child that panicked ran the clean-ups; start again without markers.
  unlink(k.file("A").c_str());
  unlink(k.file("B").c_str());
  ExceptRemoveCleanup(MarkA);  // both of its slots
  // MarkB is now the one marker function left in the table, so B must appear again and A must not.
  EXPECT_EXIT(CallerOfTheFault(), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(Exists(k.file("B")));
  EXPECT_FALSE(Exists(k.file("A")));
  // The child ran its own copy of the table; the parent's still holds this entry.
  ExceptRemoveCleanup(MarkB);
}

// A fault inside a clean-up is reported again and the other clean-ups still run.
TEST(Except, FaultInACleanup) {
  ztest::KernelScope k(WithCrashReport());
  marker_dir = k.root();
  ExceptAddCleanup(MarkB);
  // In the other order B would exist before the fault and prove nothing about the clean-ups that
  // follow it.
  ExceptAddCleanup(FaultingCleanup);  // runs first: the last slot goes first
  EXPECT_EXIT(CallerOfTheFault(), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(Exists(k.file("B")));
  std::string log = k.LogText();
  size_t first = log.find("EXCEPTION: Task");
  ASSERT_NE(first, std::string::npos);
  // The second header belongs to the fault in the clean-up.
  EXPECT_NE(log.find("EXCEPTION: Task", first + 1), std::string::npos) << log;
  ExceptRemoveCleanup(MarkB);
  ExceptRemoveCleanup(FaultingCleanup);
}

TEST(Except, CodeNames) {
  struct {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      {0x80000003, "EXCEPTION_BREAKPOINT"},
      {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      {0xC000013A, "CONTROL_C_EXIT"},
      {0x12345678, "<unknown>"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ExceptCodeName(c.code), c.name);
}
