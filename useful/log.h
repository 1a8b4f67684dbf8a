// Log, assertions and fatal reports; the mailslot logger records.
#pragma once

#include <cstdint>

bool LogBegin();
void LogEnd();
// True between LogBegin and LogEnd (LogReport may be called).
bool LogIsRunning();
void LogReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void LogPanic(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void LogHang(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// `file` may be a full path: the report names the unit (base name without extension).
[[noreturn]] void LogAssert(int line, const char* file, const char* expr);
int LogAssertMsg(bool cond, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogWrite(const char* text);
// The last line of a process about to end at once: written after any line
// being written, the log file then ended with a line break; no later line
// reaches the main output.
void LogLastLine(const char* text);

// The first word of the bytes of "log.cfg" (of at most 32 bytes read, all
// but the last are looked at): the computer the logger program runs on.
bool LogParseCfgWord(const char* data, unsigned n, char* word, unsigned len);

typedef int (*LogHook)(const char* text);
void LogInstallHook(LogHook f);
void LogUninstallHook(LogHook f);
const char* LogGetBuildString();

// Monochrome debug display: checks only.
void D(const char* fmt, ...);
void D_XY(int col, int row, const char* fmt, ...);
void D_Clear();
void D_Box(int c0, int r0, int c1, int r1);

// Names of platform error codes (errno here) for messages.
const char* Win32ErrorName(int code);
const char* Win32LastErrorName();

// Longest piece of outside text (paths, names, values) put into a log line;
// format such text with "%.*s", LOG_CLIP, text  or "%.*s", LogClip(text).
constexpr int LOG_CLIP = 160;
#define LogClip(text) LOG_CLIP, (text)

#define ASSERT(e) ((e) ? (void)0 : LogAssert(__LINE__, __FILE__, #e))
