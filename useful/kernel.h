// Program entry and the kernel's lifecycle.
#pragma once

#include <cstdint>

// The whole run: the game, or the console dedicated server with
// "-dedicated[:port]" anywhere in the command line. Returns 0.
int WinMain(void* instance, void* prev_instance, const char* command_line, int show);

// Begins the kernel services in order; true when all began (a service that
// cannot begin is a panic).
bool KernelBegin();
void KernelEnd();
bool KernelIsBegun();

bool WinCheckSingleInstance();  // false when another copy runs (it was asked to restore)
void WinCloseSingleInstance();
// The first copy's message pump asks this: true once per request of a second
// copy to restore and raise the main window.
bool WinRestoreRequested();

void WinShowSplash();
void WinDestroySplash();
bool WinSplashShown();

bool WinFindConfigDir();        // on failure ends the process with exit code 6
const char* WinGetConfigDir();  // the user folder, ending with a separator
void* WinGetInstance();
const char* WinGetCommandLine();
bool WinIsDedicated();
uint16_t WinGetServerPort();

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
void WinSetEntryPoints(const WinEntryPoints& entry);
