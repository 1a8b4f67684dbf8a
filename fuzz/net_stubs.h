// The few kernel services the network code calls, for the network fuzzers:
// a clock the fuzzer moves, one task, texts as their keys and fixed "random"
// numbers.
#pragma once

#include <cstdint>

// The milliseconds TimerGetMs answers.
extern uint32_t fuzz_now;
