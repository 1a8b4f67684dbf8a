/*
 * Wraps the kernel's begin and end round a temporary root folder.
 */
#include "kernel_fixture.h"

#include "useful/file.h"
#include "useful/kernel.h"

namespace ztest {

KernelScope::KernelScope(bool with_bg) {
  o_.bg = with_bg;
  Begin();
}

KernelScope::KernelScope(const KernelOptions& o) : o_(o) { Begin(); }

void KernelScope::Begin() {
  old_root_ = FileGetRoot();
  // Set before KernelBegin and put back only after KernelEnd, so that the log lies where LogText
  // reads it.
  FileSetRoot(dir_.path().c_str());
  ::KernelOptions k;
  k.background = o_.bg;
  k.exceptions = o_.except;
  k.memory = o_.mem;
  k.input = false;
  KernelBegin(k);
}

KernelScope::~KernelScope() {
  KernelEnd();
  FileSetRoot(old_root_.c_str());
}

std::string KernelScope::LogText() const { return ReadFile(dir_.file("log.log")); }

}  // namespace ztest
