// KernelBegin and KernelEnd: the kernel services, begun in order and ended
// in reverse.
#include "useful/kernel.h"

#include "useful/bg.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/mouse.h"
#include "useful/scan.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

bool kernel_begun = false;
// The options KernelBegin was given, kept so that KernelEnd ends only the optional services that
// were begun.
KernelOptions kernel_options;

}  // namespace

bool KernelBegin(const KernelOptions& o) {
  // A panic does not return. Before LogBegin has run it prints its reason to the standard error
  // and exits, so the early steps can report failure without a log.
  if (kernel_begun) LogPanic("Kernel began twice.");
  if (!TimerBegin()) LogPanic("Can't start Pentium timer subsystem");
  if (!SyncBegin()) LogPanic("Can't start Synchronization subsystem.");
  TaskBegin();
  FileBegin();
  // LogBegin creates two locks and opens files, so it has to follow SyncBegin and FileBegin.
  if (!LogBegin()) LogPanic("Can't start Log subsystem.");
  if (o.background) BGBegin();
  if (o.exceptions) ExceptBegin();
  if (o.memory && !MemBegin(o.heap_bytes)) LogPanic("Can't start Memory subsystem");
  if (o.input) {
    WinBegin();
    KeyBegin();
    ScanBegin();
    MouseBegin();
    JoyBegin();
  }
  kernel_options = o;
  kernel_begun = true;
  return true;
}

void KernelEnd() {
  if (!kernel_begun) LogPanic("KernelEnd() called when kernel not active!");
  const KernelOptions& o = kernel_options;
  if (o.input) {
    JoyEnd();
    MouseEnd();
    ScanEnd();
    KeyEnd();
    WinEnd();
  }
  if (o.memory) MemEnd();
  if (o.exceptions) ExceptEnd();
  FileReportLeaks();
  if (o.background) BGEnd();
  // LogEnd ends its locks and closes its log file, so the file and lock services must outlive it.
  LogEnd();
  FileEnd();
  TaskEnd();
  SyncEnd();
  TimerEnd();
  kernel_begun = false;
}

bool KernelIsBegun() { return kernel_begun; }
