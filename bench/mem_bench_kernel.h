// Brings up the kernel services a benchmark needs, once, with "c:\" in a
// temporary folder.
#pragma once

#include <stdlib.h>

#include "useful/file.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

inline void BenchKernelUp() {
  static bool up = [] {
    static char dir[] = "/tmp/zorvo-bench-XXXXXX";
    if (mkdtemp(dir)) FileSetRoot(dir);
    TimerBegin();
    SyncBegin();
    TaskBegin();
    FileBegin();
    LogBegin();
    MemBegin(20971520);
    return true;
  }();
  (void)up;
}
