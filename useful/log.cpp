// The log: one main output (logger program, "c:\log.log" or nothing) and
// up to ten hooks; the fatal reports end in the crash report.
#include "useful/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/msgbox.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/msg.h"
#include "useful/sync.h"

namespace {

constexpr int MAX_LOG_HOOKS = 10;
constexpr int LOG_LINE_MAX = 255;
constexpr unsigned LOG_FILE_LIMIT = 1000000;
constexpr const char* LOG_FILE = "c:\\log.log";
const char kBar70[] = "======================================================================";
const char kLimitMark[] = "<<< Maximum logfile size reached >>>";
static_assert(sizeof kBar70 == 71 && sizeof kLimitMark == 37, "fixed log texts");

#ifdef NDEBUG
#define BUILD_KIND "release"
#else
#define BUILD_KIND "debug"
#endif
const char kBuildString[] = "Zorvo Racing, built " __DATE__ " " __TIME__ " (" BUILD_KIND ")";

enum Output { OUT_NONE, OUT_MAILSLOT, OUT_FILE };
Output main_output = OUT_NONE;

LogHook hooks[MAX_LOG_HOOKS];
int hook_count = 0;

file_id logfile = FILEID_INVALID;
unsigned total = 0;
bool limit_reached = false;
bool last_line_written = false;  // LogLastLine ran: the main output takes no more
// Set while this thread writes to the log file: a report raised from inside
// that write (the file service's own panic) must not write there again.
thread_local bool in_file_write = false;

SyncCookie log_cookie = 0;
SyncCookie mono_cookie = 0;
bool log_began = false;  // LogBegin ran once: a later fatal report reaches the last-resort output

bool module_ok() { return log_cookie != 0 && mono_cookie != 0; }

void LogFileClose() {
  if (logfile != FILEID_INVALID) FileClose(&logfile);
  logfile = FILEID_INVALID;
  if (main_output == OUT_FILE) main_output = OUT_NONE;
}

void LogFileWrite(const char* text) {
  if (logfile == FILEID_INVALID) LogAssert(__LINE__, __FILE__, "logfile != FILEID_INVALID");
  if (in_file_write) {
    main_output = OUT_NONE;
    return;
  }
  in_file_write = true;
  if (total < LOG_FILE_LIMIT) {
    if (text[0] == '$')
      text++;
    else
      FileWrite(logfile, "\r\n", 2);
    size_t n = strlen(text);
    if (n) FileWrite(logfile, text, (unsigned)n);
    total += (unsigned)n;
  } else if (!limit_reached) {
    limit_reached = true;
    FileWrite(logfile, kLimitMark, sizeof kLimitMark - 1);
  } else {
    in_file_write = false;
    return;
  }
  if (main_output == OUT_FILE) FileFlush(logfile);
  in_file_write = false;
}

void OutputWrite(const char* text) {
  if (last_line_written) return;
  switch (main_output) {
    case OUT_MAILSLOT:
      MsgSend(text);
      break;
    case OUT_FILE:
      LogFileWrite(text);
      break;
    case OUT_NONE:
      break;
  }
}

void OutputClose() {
  switch (main_output) {
    case OUT_MAILSLOT:
      MsgDisconnect();
      break;
    case OUT_FILE:
      ExceptRemoveCleanup(LogFileClose);
      LogFileClose();
      break;
    case OUT_NONE:
      break;
  }
  main_output = OUT_NONE;
}

// The first word of "log.cfg": the logger's computer.
bool ReadLogCfg(char* word, unsigned n) {
  word[0] = 0;
  file_id f = FileOpenRead("log.cfg");
  if (f == FILEID_INVALID) return false;
  char buf[32];
  unsigned got = sizeof buf;
  if (!FileReadSome(f, buf, &got)) got = 0;
  FileClose(&f);
  return LogParseCfgWord(buf, got, word, n);
}

void LastResort(const char* text) {
  fprintf(stderr, "Last-Resort Log: %s\n", text);
  fflush(stderr);
  PlatWarningBox("Last-Resort Log", text);
}

[[noreturn]] void Fatal(const char* prefix, const char* fmt, va_list ap) {
  char buf[LOG_LINE_MAX + 1];
  int p = snprintf(buf, sizeof buf, "%s", prefix);
  // A text longer than the line is cut, not lost: it is why the program stops.
  vsnprintf(buf + p, sizeof buf - p, fmt, ap);
  if (module_ok()) {
    SyncSafeEnter(log_cookie, __FILE__, __LINE__);
    LogWrite(kBar70);
    LogWrite(buf);
    LogWrite(kBar70);
    SyncSafeLeave(log_cookie, __FILE__, __LINE__);
  } else if (log_began) {
    LastResort(buf);
  } else {
    // Before the log ever began there is no log and no crash report: the
    // reason goes to the standard error and the process ends at once.
    fprintf(stderr, "<before log module begins> %s\n", buf);
    fflush(stderr);
    std::_Exit(1);
  }
  ExceptForceCrash();
}

[[noreturn]] void FatalF(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void FatalF(const char* prefix, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Fatal(prefix, fmt, ap);
}

// Formats prefix + text; false when it does not fit in one line.
bool Format(char* buf, const char* prefix, const char* fmt, va_list ap) {
  int p = snprintf(buf, LOG_LINE_MAX + 1, "%s", prefix);
  int n = vsnprintf(buf + p, LOG_LINE_MAX + 1 - p, fmt, ap);
  return n >= 0 && p + n <= LOG_LINE_MAX;
}

}  // namespace

bool LogParseCfgWord(const char* data, unsigned n, char* word, unsigned len) {
  word[0] = 0;
  if (n > 32) n = 32;
  unsigned end = n ? n - 1 : 0;  // the last byte read is not looked at
  unsigned i = 0;
  while (i < end && isspace((unsigned char)data[i])) i++;
  unsigned k = 0;
  while (i < end && data[i] && !isspace((unsigned char)data[i]) && k + 1 < len) word[k++] = data[i++];
  word[k] = 0;
  return k > 0;
}

bool LogBegin() {
  hook_count = 0;
  log_began = true;
  log_cookie = SyncSafeBegin("Log");
  mono_cookie = SyncSafeBegin("Mono");
  total = 0;
  limit_reached = false;
  last_line_written = false;
  main_output = OUT_NONE;
  char word[32];
  if (ReadLogCfg(word, sizeof word) && MsgConnect("logger", word)) {
    main_output = OUT_MAILSLOT;
  } else {
    logfile = FileCreate(LOG_FILE);
    if (logfile != FILEID_INVALID) {
      main_output = OUT_FILE;
      ExceptAddCleanup(LogFileClose);
    }
  }
  LogWrite(kBar70);
  LogWrite(kBuildString);
  LogWrite(kBar70);
  return true;
}

void LogEnd() {
  ASSERT(module_ok());
  SyncSafeEnd(mono_cookie, __FILE__, __LINE__);
  mono_cookie = 0;
  SyncSafeEnd(log_cookie, __FILE__, __LINE__);
  log_cookie = 0;
  OutputClose();
}

bool LogIsRunning() { return module_ok(); }

void LogWrite(const char* text) {
  OutputWrite(text);
  for (int i = 0; i < hook_count; i++) hooks[i](text);
}

void LogLastLine(const char* text) {
  if (!module_ok()) return;
  SyncSafeEnter(log_cookie, __FILE__, __LINE__);
  LogWrite(text);
  if (main_output == OUT_FILE && !last_line_written) LogFileWrite("$\r\n");
  last_line_written = true;
  SyncSafeLeave(log_cookie, __FILE__, __LINE__);
}

namespace {

// A report line with its prefix, between two bars when `barred`, under one
// hold of the lock.
void Report(const char* prefix, bool barred, const char* fmt, va_list ap) {
  ASSERT(module_ok());
  char buf[LOG_LINE_MAX + 1];
  if (!Format(buf, prefix, fmt, ap)) LogPanic("Someone LogReport'd a message that was too long!");
  SyncSafeEnter(log_cookie, __FILE__, __LINE__);
  if (barred) LogWrite(kBar70);
  LogWrite(buf);
  if (barred) LogWrite(kBar70);
  SyncSafeLeave(log_cookie, __FILE__, __LINE__);
}

}  // namespace

void LogReport(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Report("", false, fmt, ap);
  va_end(ap);
}

void LogError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Report("ERROR : ", true, fmt, ap);
  va_end(ap);
}

void LogPanic(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Fatal("Panic : ", fmt, ap);
}

void LogHang(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Fatal("Hang! ", fmt, ap);
}

void LogAssert(int line, const char* file, const char* expr) {
  // The unit: the source file's base name without its extension.
  char unit[64] = "?";
  if (file) {
    const char* b = strrchr(file, '/');
    b = b ? b + 1 : file;
    const char* bs = strrchr(b, '\\');
    if (bs) b = bs + 1;
    size_t len = strcspn(b, ".");
    if (len >= sizeof unit) len = sizeof unit - 1;
    memcpy(unit, b, len);
    unit[len] = 0;
  }
  FatalF("ASSERTION FAILURE: ", "(%d/%s)\n\t\"%s\"", line, unit, expr ? expr : "");
}

int LogAssertMsg(bool cond, const char* fmt, ...) {
  if (cond) return 0;
  va_list ap;
  va_start(ap, fmt);
  Fatal("ASSERTION FAILURE: ", fmt, ap);
}

void LogInstallHook(LogHook f) {
  ASSERT(f != NULL);
  if (hook_count >= MAX_LOG_HOOKS) LogPanic("LogInstallHook: Increase hook capacity");
  hooks[hook_count++] = f;
}

void LogUninstallHook(LogHook f) {
  for (int i = 0; i < hook_count; i++) {
    if (hooks[i] == f) {
      hooks[i] = hooks[--hook_count];
      return;
    }
  }
  LogPanic("LogUninstallHook: 0 of %d funcs matches 0x%lx", hook_count, (unsigned long)(uintptr_t)f);
}

const char* LogGetBuildString() { return kBuildString; }

void D(const char* fmt, ...) { ASSERT(module_ok()); }
void D_XY(int col, int row, const char* fmt, ...) { ASSERT(module_ok()); }
void D_Clear() { ASSERT(module_ok()); }
void D_Box(int c0, int r0, int c1, int r1) { ASSERT(module_ok()); }
