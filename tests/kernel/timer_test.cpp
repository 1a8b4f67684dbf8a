/*
 * Checks the millisecond clock, the duration texts and the section profiler. The clock is driven
 * first by a fake time source and then by real sleeps. The profiler tests share one global section
 * table, so each calls ProfReset before its first ProfEnter, and they read results back from the
 * kernel log.
 */
#include <gtest/gtest.h>

#include <string>

#include "death.h"
#include "fake_clock.h"
#include "useful/log.h"
#include "useful/task.h"
#include "useful/timer.h"

TEST(Timer, ClockStartsAtZeroAndAdvances) {
  {
    ztest::FakeClock clock;
    TimerBegin();
    EXPECT_EQ(TimerGetMs(), 0u);
    // Advance counts nanoseconds: 999999 is one short of a millisecond, and the next 1 completes
    // it.
    clock.Advance(999999);
    EXPECT_EQ(TimerGetMs(), 0u) << "whole milliseconds only";
    clock.Advance(1);
    EXPECT_EQ(TimerGetMs(), 1u);
    clock.AdvanceMs(30);
    EXPECT_EQ(TimerGetMs(), 31u);
    TimerEnd();
  }
  // The real clock: a sleep can only take longer than asked.
  TimerBegin();
  uint32_t t0 = TimerGetMs();
  TaskSleep(30);
  EXPECT_GE(TimerGetMs() - t0, 30u);
  TimerEnd();
}

TEST(Timer, TimeTexts) {
  // Units that are zero are dropped and the text is padded to 15 characters: 3723004 is 3600000 +
  // 2 * 60000 + 3004.
  struct {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {3723004, "01h 02m 03.004s"}, {5, "00.005s        "},       {0, "<no time>      "},
      {60000, "01m            "},   {3600000, "01h            "}, {61001, "01m 01.001s    "},
  };
  for (const auto& c : cases) EXPECT_STREQ(ProfFormatTime(c.ms), c.text) << c.ms;
  // Two texts can stand in one line.
  const char* a = ProfFormatTime(1);
  const char* b = ProfFormatTime(2);
  EXPECT_STRNE(a, b);
}

TEST(Timer, ProfileReport) {
  ztest::KernelScope k;
  ProfReset();
  for (int i = 0; i < 3; i++) {
    ProfOverheadBegin();
    int p = ProfEnter("physics_update_and_more");  // 23 characters, kept as 15
    ProfOverheadEnd();
    TaskSleep(2);
    ProfOverheadBegin();
    ProfLeave(p);
    ProfOverheadEnd();
  }
  // Finds the loop's section again at index 0; this entry is the fourth, hence N is 4 below.
  EXPECT_EQ(ProfEnter("physics_update_"), 0) << "the first 15 characters name the section";
  ProfLeave(0);
  ProfOverheadBegin();
  ProfEnter("AIBGUpdate");  // never left
  ProfOverheadEnd();
  ProfReport();
  std::string log = k.LogText();
  EXPECT_NE(log.find("\r\n=============================== Profile Report ================================\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("\r\nEstimated machine speed: 1000.000 MHz\r\n"), std::string::npos) << log;
  // Sorted by name: "AIBGUpdate" before "physics_update_".
  size_t ai = log.find("\r\n AIBGUpdate       : ");
  size_t ph = log.find("\r\n physics_update_  : ");
  ASSERT_NE(ai, std::string::npos) << log;
  ASSERT_NE(ph, std::string::npos) << log;
  EXPECT_LT(ai, ph);
  EXPECT_NE(log.find("N:         -1 ", ai), std::string::npos) << "an open section shows a negative count";
  EXPECT_NE(log.find("N:          4 ", ph), std::string::npos);
  EXPECT_NE(log.find("\r\n (prof overhead  : "), std::string::npos);
  // The report starts a new run with no sections.
  size_t len = log.size();
  ProfReport();
  EXPECT_EQ(k.LogText().size(), len);
}

TEST(Timer, SectionLimits) {
  ztest::KernelScope k;
  ProfReset();
  static const char* names[] = {"s0", "s1",  "s2",  "s3",  "s4",  "s5",  "s6",  "s7", "s8",
                                "s9", "s10", "s11", "s12", "s13", "s14", "s15", "s16"};
  // Leaving a section does not free its place, so 16 names fill the table.
  for (int i = 0; i < 16; i++) ProfLeave(ProfEnter(names[i]));
  EXPECT_EQ(ProfEnter(names[16]), -1);
  EXPECT_NE(k.LogText().find("\r\nERROR : Too many profiles! (s16 will not be profiled)\r\n"), std::string::npos);
  // The index of a refused section can be passed back without harm, so callers need no check.
  ProfLeave(-1);
  EXPECT_FATAL_LOGGED(k, ProfLeave(16), "\"p >= -1 && p < MAX_PROFS\"");
  ProfReset();
}
