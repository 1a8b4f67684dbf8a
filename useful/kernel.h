// Program entry and the kernel's lifecycle.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole run: the game, or the console dedicated server with
// "-dedicated[:port]" anywhere in the command line. Returns 0.
int WinMain(void* instance, void* prev_instance, const char* command_line, int show);

// The kernel services past those every run needs (the time base, locks,
// tasks, files and the log). The game begins them all; tools, tests and
// benchmarks leave out what they do not use.
struct KernelOptions {
  bool background = true;        // the background task
  bool exceptions = true;        // the crash report and the floating-point traps
  bool memory = true;            // the private heap
  size_t heap_bytes = 20971520;  // its initial size
  bool input = true;             // the main window, key queue, keyboard, mouse and joystick
};

// Begins the kernel services in order; true when all began (a service that
// cannot begin is a panic).
bool KernelBegin(const KernelOptions& options = KernelOptions());
// Ends what KernelBegin began, in reverse order.
void KernelEnd();
bool KernelIsBegun();

bool WinCheckSingleInstance();  // false when another copy runs (it was asked to restore)
void WinCloseSingleInstance();
// The key every copy started in the installation folder meets under.
uint64_t WinInstanceKey(const char* install_dir);
// The first copy's message pump asks this: true once per request of a second
// copy to restore and raise the main window.
bool WinRestoreRequested();

void WinShowSplash();
void WinDestroySplash();

bool WinFindConfigDir();        // on failure ends the process with exit code 6
const char* WinGetConfigDir();  // the user folder, ending with a separator
// Nothing in the game calls these two; kept with the rest of the interface.
void* WinGetInstance();
const char* WinGetCommandLine();
bool WinIsDedicated();

// "-dedicated" anywhere in the text: true, with the port that follows a colon
// (decimal 1 to 65535, leading blanks and a plus sign allowed), else 0. A
// colon followed by anything else is a bad port: *bad is set and port is 0.
bool WinParseDedicated(const char* command_line, uint16_t* port, bool* bad = nullptr);

// What the entry runs, handed in by the executable before WinMain: the game
// shell's command-line reader and game, and the dedicated server.
struct WinEntryPoints {
  bool (*ParseCommandLine)(const char* command_line);
  void (*GameRun)();
  void (*DedicatedServerMain)(uint16_t port);
};
// Installs the table (copied); an entry left empty stops the game, named.
void WinSetEntryPoints(const WinEntryPoints& entry);
