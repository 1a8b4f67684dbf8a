// Crash reports and floating-point control.
#pragma once

#include <cstdint>

#include "platform/fpu.h"
#include "useful/file.h"

typedef void (*ExceptCleanup)();

void ExceptBegin();
void ExceptEnd();
void ExceptAddCleanup(ExceptCleanup h);
void ExceptRemoveCleanup(ExceptCleanup h);
[[noreturn]] void ExceptForceCrash();
// Floating-point traps of the calling task: denormal operands and overflow,
// and division by zero when asked. Denormal results and operands are
// flushed to zero on every task, so the denormal trap stays silent.
void ExceptSetFPUTraps(bool divide_by_zero);
void FPUSetSinglePrecision(bool single);
// Formats into the 80-character line and logs it; the file is not written.
void ExceptPrintf(file_id f, char* line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The fault name of a crash code, "<unknown>" for any other.
const char* ExceptCodeName(uint32_t code);

// Masks every floating-point trap for a scope (the platform's own scope).
using ExceptFPUMaskScope = PlatFpuMaskScope;
