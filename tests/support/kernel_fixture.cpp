#include "kernel_fixture.h"

#include "useful/bg.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace ztest {

KernelScope::KernelScope(bool with_bg) {
  o_.bg = with_bg;
  Begin();
}

KernelScope::KernelScope(const KernelOptions& o) : o_(o) { Begin(); }

void KernelScope::Begin() {
  old_root_ = FileGetRoot();
  FileSetRoot(dir_.path().c_str());
  TimerBegin();
  SyncBegin();
  TaskBegin();
  FileBegin();
  LogBegin();
  if (o_.bg) BGBegin();
  if (o_.except) ExceptBegin();
  if (o_.mem) MemBegin(20971520);
}

KernelScope::~KernelScope() {
  if (o_.mem) MemEnd();
  if (o_.except) ExceptEnd();
  if (o_.bg) BGEnd();
  LogEnd();
  FileEnd();
  TaskEnd();
  SyncEnd();
  TimerEnd();
  FileSetRoot(old_root_.c_str());
}

std::string KernelScope::LogText() const { return ReadFile(dir_.file("log.log")); }

}  // namespace ztest
