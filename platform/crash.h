// Fault signals, stack traces and the executable's own symbols.
#pragma once

#include <cstddef>
#include <cstdint>

// Crash codes, numbered as the game's crash report names them.
enum : uint32_t {
  CRASH_GUARD_PAGE = 0x80000001,
  CRASH_DATATYPE_MISALIGNMENT = 0x80000002,
  CRASH_BREAKPOINT = 0x80000003,
  CRASH_SINGLE_STEP = 0x80000004,
  CRASH_ACCESS_VIOLATION = 0xC0000005,
  CRASH_IN_PAGE_ERROR = 0xC0000006,
  CRASH_ILLEGAL_INSTRUCTION = 0xC000001D,
  CRASH_NONCONTINUABLE = 0xC0000025,
  CRASH_INVALID_DISPOSITION = 0xC0000026,
  CRASH_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
  CRASH_FLT_DENORMAL_OPERAND = 0xC000008D,
  CRASH_FLT_DIVIDE_BY_ZERO = 0xC000008E,
  CRASH_FLT_INEXACT_RESULT = 0xC000008F,
  CRASH_FLT_INVALID_OPERATION = 0xC0000090,
  CRASH_FLT_OVERFLOW = 0xC0000091,
  CRASH_FLT_STACK_CHECK = 0xC0000092,
  CRASH_FLT_UNDERFLOW = 0xC0000093,
  CRASH_INT_DIVIDE_BY_ZERO = 0xC0000094,
  CRASH_INT_OVERFLOW = 0xC0000095,
  CRASH_PRIV_INSTRUCTION = 0xC0000096,
  CRASH_STACK_OVERFLOW = 0xC00000FD,
  CRASH_CONTROL_C_EXIT = 0xC000013A,
};

struct PlatFault {
  uint32_t code = 0;
  int signo = 0;
  void* pc = nullptr;    // the faulting instruction
  void* sp = nullptr;    // stack pointer at the fault
  void* addr = nullptr;  // the address a memory fault touched
  void* context = nullptr;
};

typedef void (*PlatFaultHandler)(const PlatFault& f);

// Installs the handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE, keeping the
// handlers that were there before; restore puts those back.
void PlatCrashInstall(PlatFaultHandler h);
void PlatCrashRestore();
// Hands the fault to the platform: default action, signal raised again.
[[noreturn]] void PlatCrashDefault(const PlatFault& f);
// Clears the pending floating-point flags of the faulting context.
void PlatCrashClearFpuFlags(const PlatFault& f);
// Return addresses of the callers of the faulting function, innermost
// first. Call on the faulting thread, inside the handler.
int PlatCrashCallers(const PlatFault& f, void** out, int max);

// The executable's path (longer than 260 characters is fine).
bool PlatExePath(char* buf, size_t n);

// The executable's symbol table, loaded once. Load returns false with a
// reason ("open", "map", "none").
bool PlatSymbolsLoad(const char** why);
// Inside the program's code: the nearest symbol strictly below the address,
// and the distance from it.
bool PlatSymbolFind(uintptr_t addr, const char** name, uintptr_t* offset);
bool PlatInProgramCode(uintptr_t addr);
