// The background task "BGTask": hooks called every 16 ms in priority order.
#pragma once

typedef void (*BGHookFn)();

constexpr int BG_PERIOD_MS = 16;  // the task's period

void BGBegin();
void BGEnd();
void BGHook(BGHookFn f, int priority);  // priority 0..2, lowest first
void BGUnHook(BGHookFn f);
