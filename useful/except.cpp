// Crash report: where every fatal path ends.
#include "useful/except.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/crash.h"
#include "platform/fpu.h"
#include "useful/log.h"
#include "useful/task.h"

namespace {

constexpr int MAX_CLEANUPS = 4;
constexpr int MAX_NESTING = 4;
constexpr int LINE_LEN = 80;

// A null entry is a free slot.
ExceptCleanup cleanups[MAX_CLEANUPS];
// While this is open the handler adds the call trace; the trace lines themselves go to the log
// through ExceptPrintf.
file_id except_file = FILEID_INVALID;
// Set by ExceptForceCrash: drops the bars and the task line, while the trace and the cleanups
// still run.
volatile bool quiet = false;
// Counts entries into my_handler and is not lowered there, since a handled fault ends the process.
volatile int nesting = 0;
bool begun = false;
bool map_found = false;

const char kBar60[] = "============================================================";

struct CodeName {
  uint32_t code;
  const char* name;
};
const CodeName kNames[] = {
    {CRASH_GUARD_PAGE, "EXCEPTION_GUARD_PAGE"},
    {CRASH_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {CRASH_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {CRASH_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {CRASH_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {CRASH_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {CRASH_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {CRASH_NONCONTINUABLE, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {CRASH_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {CRASH_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {CRASH_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {CRASH_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {CRASH_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {CRASH_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {CRASH_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {CRASH_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {CRASH_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {CRASH_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {CRASH_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {CRASH_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {CRASH_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
    {CRASH_CONTROL_C_EXIT, "CONTROL_C_EXIT"},
};

// Holds only while the CRASH_FLT_ codes lie in one unbroken range from denormal operand to
// underflow.
bool IsFloatCode(uint32_t c) { return c >= CRASH_FLT_DENORMAL_OPERAND && c <= CRASH_FLT_UNDERFLOW; }

void Trace(uintptr_t a) {
  if (!map_found) return;
  const char* name;
  uintptr_t off;
  if (PlatSymbolFind(a, &name, &off))
    LogReport("trace: byte 0x%lx of \"%.*s\"", (unsigned long)off, LogClip(name));
  else
    LogReport("trace: Can't find 0x%lx in mapfile", (unsigned long)a);
}

// Logs the fault and its callers, runs the cleanups and exits with status 1. A fault raised inside
// the handler may enter it again: four entries are handled, the fifth returns at once.
void my_handler(const PlatFault& f) {
  if (nesting >= MAX_NESTING) return;  // the platform takes it from here
  nesting = nesting + 1;
  const char* fault = ExceptCodeName(f.code);
  // Read once, so one pass keeps to a single answer.
  bool log = LogIsRunning();
  if (!quiet && log) {
    task_id t = TaskFindCurrent();
    LogReport("%s", kBar60);
    LogReport("EXCEPTION: Task \"%s\" @ %p : %s", t ? TaskGetName(t) : "<unlisted>", f.pc, fault);
  }
  if (except_file != FILEID_INVALID && log) {
    char line[LINE_LEN];
    // The heading belongs to the first fault; nested ones add only their own lines.
    if (nesting == 1) {
      ExceptPrintf(except_file, line, "DEBUG");
      ExceptPrintf(except_file, line, "( %p , none , my_handler )", (void*)&my_handler);
    }
    ExceptPrintf(except_file, line, "( %p , %s , ? )", f.pc, fault);
    Trace((uintptr_t)f.pc);
    void* callers[64];
    int n = PlatCrashCallers(f, callers, 64);
    for (int i = 0; i < n; i++) {
      // Addresses outside the program's own code are left out of the trace.
      if (!PlatInProgramCode((uintptr_t)callers[i])) continue;
      ExceptPrintf(except_file, line, "( %p, call-stack , ? )", callers[i]);
      Trace((uintptr_t)callers[i]);
    }
  }
  // Done before the cleanups, so they do not start with the fault's flags still set.
  if (IsFloatCode(f.code)) PlatCrashClearFpuFlags(f);
  if (!quiet && log) LogReport("%s", kBar60);
  for (int i = MAX_CLEANUPS - 1; i >= 0; i--) {
    ExceptCleanup h = cleanups[i];
    // The slot is emptied before its cleanup is called: if the cleanup faults, the nested pass
    // skips it and carries on with the others.
    cleanups[i] = nullptr;
    if (h) h();
  }
  // No destructors or atexit handlers run after a fault; whatever must be undone needs a cleanup
  // slot.
  std::_Exit(1);
}

}  // namespace

const char* ExceptCodeName(uint32_t code) {
  for (const auto& n : kNames)
    if (n.code == code) return n.name;
  return "<unknown>";
}

void ExceptBegin() {
  nesting = 0;
  quiet = false;
  PlatCrashInstall(my_handler);
  ExceptSetFPUTraps(false);
  except_file = FileCreate("c:\\except.log");
  char path[4096];
  // The failure is told by the first letter of the reason, 'o' or 'm', so PlatSymbolsLoad's texts
  // must keep those initials.
  const char* why = "";
  map_found = false;
  if (!PlatExePath(path, sizeof path)) {
    LogReport("Can't get module file name");
  } else if (PlatSymbolsLoad(&why)) {
    map_found = true;
  } else if (why[0] == 'o') {
    LogReport("Couldn't open exe: %.*s", LogClip(path));
  } else if (why[0] == 'm') {
    LogReport("Can't map view of file");
  } else {
    LogReport("No mapfile present");
  }
  begun = true;
}

void ExceptEnd() {
  // The handler comes out before the file and the cleanups it uses are taken away.
  PlatCrashRestore();
  if (except_file != FILEID_INVALID) FileClose(&except_file);
  except_file = FILEID_INVALID;
  for (auto& c : cleanups) c = nullptr;
  begun = false;
}

void ExceptAddCleanup(ExceptCleanup h) {
  ASSERT(h);
  // The first free slot is taken and the handler runs slots from last to first. With A, B, C added
  // and A then removed, D gets slot 0 and runs last.
  for (auto& c : cleanups) {
    if (!c) {
      c = h;
      return;
    }
  }
  LogPanic("Not enough slots in exception handler table.");
}

// Clears each slot that holds h; an unknown one is ignored.
void ExceptRemoveCleanup(ExceptCleanup h) {
  for (auto& c : cleanups)
    if (c == h) c = nullptr;
}

// Sanitizers are off here because they would report the deliberate null write in place of the
// plain fault.
__attribute__((no_sanitize("undefined", "address"))) void ExceptForceCrash() {
  quiet = true;
  // The volatile pointer keeps the compiler from seeing the null and dropping the write.
  static int* volatile nowhere = nullptr;
  *nowhere = 0;
  // The function is declared noreturn, so it must stop even if the write goes through.
  __builtin_trap();
}

void ExceptSetFPUTraps(bool divide_by_zero) { PlatFpuSetTraps(divide_by_zero); }

void FPUSetSinglePrecision(bool single) { PlatFpuSetSinglePrecision(single); }

void ExceptPrintf(file_id, char* line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // `line` must hold 80 bytes; longer text is cut to 79 characters and the NUL.
  vsnprintf(line, LINE_LEN, fmt, ap);
  va_end(ap);
  LogReport("%s", line);
}
