// Time base and profiler.
#pragma once

#include <cstdint>

bool TimerBegin();
void TimerEnd();
uint32_t TimerGetMs();

constexpr int MAX_PROFS = 16;

// The counter the profiler counts in ("cycles": monotonic nanoseconds) and
// how many of them make a millisecond.
uint64_t TimerCycles();
uint32_t TimerCyclesPerMs();
// A duration as the profile report shows it: 15 characters, blank-padded.
// Two buffers are used in turn.
const char* ProfFormatTime(uint32_t ms);

int ProfEnter(const char* name);
void ProfLeave(int index);
void ProfReset();
void ProfReport();
void ProfRunStart();
void ProfRunStop();
void ProfOverheadBegin();
void ProfOverheadEnd();
