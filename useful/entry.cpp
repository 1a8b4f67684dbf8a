// WinMain: the game or the dedicated server, one copy at a time.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/splash.h"
#include "useful/file.h"
#include "useful/hash.h"
#include "useful/imports.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/strcase.h"
#include "useful/vxd.h"

namespace {

constexpr int SPLASH_W = 294;
constexpr int SPLASH_H = 408;
// Only the threshold for a report in WinMain; a longer folder is still used.
constexpr size_t LONG_CONFIG_DIR = 200;
constexpr const char* SPLASH_FILE = "splash.bmp";

void* instance = nullptr;
// The caller's pointer, not a copy, so the text must outlive the users of WinGetCommandLine().
const char* command_line = nullptr;
bool dedicated = false;
uint16_t server_port = 0;
std::string config_dir;
WinEntryPoints entry_points{};

}  // namespace

void WinSetEntryPoints(const WinEntryPoints& e) {
  // Checked before the table is stored; WinMain tests the three entries again, in case this was
  // not called.
  ImportCheck("WinEntryPoints",
              {IMPORT_ENTRY(e, ParseCommandLine), IMPORT_ENTRY(e, GameRun), IMPORT_ENTRY(e, DedicatedServerMain)});
  entry_points = e;
}

// Returns whether the switch is present. The port stays 0 both when none is given and when it is
// malformed; `bad` tells the two apart. "-dedicated: +2500" gives 2500.
bool WinParseDedicated(const char* text, uint16_t* port, bool* bad) {
  *port = 0;
  if (bad) *bad = false;
  const char* p = text ? strstr(text, "-dedicated") : nullptr;
  if (!p) return false;
  p += 10;
  if (*p != ':') return true;
  p++;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '+') p++;
  // The loop below stops once the value passes 65535, so v cannot overflow: "99999999" ends at
  // 99999 after five digits.
  uint32_t v = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9' && v <= 65535u) v = v * 10u + (uint32_t)(*p++ - '0'), digits++;
  // The number must end at a blank or at the end of the text, so "80x" is malformed.
  bool ends = *p == 0 || *p == ' ' || *p == '\t';
  if (digits == 0 || !ends || v < 1 || v > 65535u) {
    if (bad) *bad = true;
    return true;
  }
  *port = (uint16_t)v;
  return true;
}

// Returns 1 for a missing entry point, 2 for a malformed port, and 0 after a run or when another
// copy is already running.
int WinMain(void* inst, void* prev_instance, const char* cmd, int show) {
  // Before the log exists a missing entry point can only be told on stderr.
  const char* missing = !entry_points.ParseCommandLine      ? "ParseCommandLine"
                        : !entry_points.GameRun             ? "GameRun"
                        : !entry_points.DedicatedServerMain ? "DedicatedServerMain"
                                                            : nullptr;
  if (missing) {
    fprintf(stderr, "WinMain: no %s entry point installed (WinSetEntryPoints)\n", missing);
    return 1;
  }
  // Main window's inactive flag: cleared here once the window module exists.
  instance = inst;
  command_line = cmd;
  bool bad_port = false;
  dedicated = WinParseDedicated(cmd, &server_port, &bad_port);
  if (dedicated && bad_port) {
    // bad_port is set only after a colon was seen, so this search finds the switch; 11 is the
    // length of "-dedicated:".
    const char* at = strstr(cmd, "-dedicated:") + 11;
    size_t n = strcspn(at, " \t");
    fprintf(stderr, "-dedicated: \"%.*s\" is not a port number (1 to 65535)\n", (int)(n > 40 ? 40 : n), at);
    return 2;
  }
  if (!WinCheckSingleInstance()) return 0;
  if (!dedicated) {
    WinShowSplash();
    vxdOpen();
    // A failed start skips the game and KernelEnd, but vxdClose and the release of the instance
    // still follow.
    if (KernelBegin()) {
      // Fills config_dir, which the sweep below needs, and ends the process if the folder cannot
      // be derived.
      WinFindConfigDir();
      if (config_dir.size() > LONG_CONFIG_DIR)
        LogReport("Long User Directory (%d), I am scared.", (int)config_dir.size());
      // One instance runs: a save's temporary file now is one a kill left.
      FileRemoveSaveTemps(config_dir.c_str(), true);
      FileRemoveSaveTemps(".", false);
      if (entry_points.ParseCommandLine(cmd)) {
        WinDestroySplash();
        entry_points.GameRun();
      }
      KernelEnd();
    }
    vxdClose();
  } else {
    // This branch does not look for the config folder, so config_dir is still empty when the
    // server's main starts.
    if (KernelBegin()) {
      entry_points.DedicatedServerMain(server_port);
      KernelEnd();
    }
  }
  WinCloseSingleInstance();
  return 0;
}

bool WinCheckSingleInstance() {
  // The lock lies in the installation folder, known before the user folder.
  switch (PlatInstanceAcquire(FileGetRoot(), WinInstanceKey(FileGetRoot()))) {
    case INSTANCE_FIRST:
      return true;
    case INSTANCE_OTHER_RUNS:
      return false;
    case INSTANCE_ERROR:
      break;
  }
  // LogPanic does not return, so no value is needed here.
  LogPanic("CreateSemaphore failed");
}

uint64_t WinInstanceKey(const char* install_dir) {
  // The key is hashed from the resolved path, not from the spelling passed in.
  std::string real = PlatInstanceRealPath(install_dir);
  return Fnv1a64(real.data(), real.size());
}

void WinCloseSingleInstance() { PlatInstanceRelease(); }

bool WinRestoreRequested() { return PlatInstanceRestoreRequested(); }

void WinShowSplash() {
  // The picture lies beside the executable.
  char exe[PLAT_PATH_MAX];
  // A failure here costs only the picture; startup goes on.
  if (!PlatExePath(exe, sizeof exe)) return;
  char* slash = strrchr(exe, '/');
  if (!slash) return;
  // The length includes the slash: "/opt/x/Data/game" gives "/opt/x/Data/splash.bmp".
  std::string pic = std::string(exe, slash + 1 - exe) + SPLASH_FILE;
  PlatSplashShow("KTZ", pic.c_str(), SPLASH_W, SPLASH_H);
}

void WinDestroySplash() { PlatSplashDestroy(); }

// Cuts the path twice: "/opt/x/Data/game" becomes "/opt/x/Data", then "/opt/x", and the result is
// "/opt/x/Config/". It returns true or not at all.
bool WinFindConfigDir() {
  char exe[PLAT_PATH_MAX];
  if (!PlatExePath(exe, sizeof exe)) {
    LogReport("Can't get module file name");
  } else {
    char* slash = strrchr(exe, '/');
    if (slash) {
      *slash = 0;  // the executable's folder
      char* last = strrchr(exe, '/');
      if (last && StrCaseCmp(last, "/Data") == 0) {
        *last = 0;
        // The trailing slash matters: FileMakePath creates only folders that a separator follows.
        config_dir = std::string(exe) + "/Config/";
        if (!FileMakePath(config_dir.c_str()))
          LogReport("Can't create the user folder %.*s (%s)", LogClip(config_dir.c_str()), Win32LastErrorName());
        LogReport("Config Dir: %.*s", LogClip(config_dir.c_str()));
        return true;
      }
    }
    LogReport("Can't derive config path (%.*s)", LogClip(exe));
  }
  LogReport("Game not installed properly--can't find registry information");
  // _Exit runs no destructors or atexit handlers, so nothing is closed on this path.
  std::_Exit(6);
}

// The pointer holds until config_dir is next assigned.
const char* WinGetConfigDir() { return config_dir.c_str(); }
void* WinGetInstance() { return instance; }
const char* WinGetCommandLine() { return command_line; }
bool WinIsDedicated() { return dedicated; }
