// Time base and profiler.
#pragma once

#include <cstdint>

bool TimerBegin();
void TimerEnd();
uint32_t TimerGetMs();

int ProfEnter(const char* name);
void ProfLeave(int index);
void ProfReset();
void ProfReport();
void ProfRunStart();
void ProfRunStop();
void ProfOverheadBegin();
void ProfOverheadEnd();
