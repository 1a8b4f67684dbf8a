// The kernel services a physics benchmark needs, in a temporary folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "useful/file.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

struct PhysBenchKernel {
  PhysBenchKernel() {
    char tmpl[] = "/tmp/physbenchXXXXXX";
    dir = mkdtemp(tmpl);
    FileSetRoot(dir.c_str());
    TimerBegin();
    SyncBegin();
    TaskBegin();
    FileBegin();
    LogBegin();
    MemBegin(64 << 20);
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    if (chdir(dir.c_str()) != 0) abort();
  }
  // The process ends without taking the kernel down; only the folder goes.
  ~PhysBenchKernel() {
    if (cwd[0] && chdir(cwd) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  char cwd[4096];
};
