// The whole game begun once for a benchmark program, as the shell begins
// it: the built data folder as the current folder, the user files in a new
// temporary folder, SDL's dummy drivers unless others are asked for.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/shell.h"
#include "bench_kernel.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"

// The temporary folder that holds the benchmark's user files.
inline std::string& BenchGameRoot() {
  static std::string root;
  return root;
}

// Removes the folder of the user files when the program exits.
inline void BenchGameRemoveRoot() {
  std::error_code ec;
  if (!BenchGameRoot().empty()) std::filesystem::remove_all(BenchGameRoot(), ec);
}

// Begins the game the first time; false when it could not begin.
inline bool BenchGameUp() {
  static bool up = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char tmpl[] = "/tmp/zorvo-bench-game-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    BenchGameRoot() = tmpl;
    std::atexit(BenchGameRemoveRoot);
    std::filesystem::create_directories(std::string(tmpl) + "/Config");
    FileSetRoot(tmpl);
    KernelOptions k;
    k.heap_bytes = 64u << 20;
    KernelBegin(k);
    if (chdir(BenchDataDir().c_str()) != 0) return false;
    RandomBegin();
    NodeBegin(4096);
    if (!ResourceBegin(".", tmpl)) return false;
    AppInstallServices();
    ShellStateReset();
    GameBegin();
    return true;
  }();
  return up;
}
