/*
 * Answers clock, task, text and random-number calls predictably: time moves only when a fuzzer
 * changes fuzz_now, and RandomRange(2, 8) gives 5 each time.
 */
#include "fuzz/net_stubs.h"

#include "useful/lang.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/task.h"
#include "useful/timer.h"

uint32_t fuzz_now = 1;

uint32_t TimerGetMs() { return fuzz_now; }
task_id TaskGetID() { return 1; }
const char* TaskGetName(task_id) { return "<main>"; }
const char* Xlat(const char* key) { return key; }
int RandomRange(int a, int b) { return a + (b - a) / 2; }
int RandomInt(int range) { return range / 3; }
const char* Win32ErrorName(int) { return "E"; }
