// The background task "BGTask": hooks called every 16 ms in priority order.
#pragma once

typedef void (*BGHookFn)();

void BGBegin();
void BGEnd();
void BGHook(BGHookFn f, int priority);  // priority 0..2, lowest first
void BGUnHook(BGHookFn f);
