// The kernel brought up for a test: "c:\" is a fresh temporary folder, then
// the time base, locks, tasks, files and log begin (and on request the
// background task, the crash report and the heap); all end in reverse order.
#pragma once

#include <string>

#include "testutil.h"

namespace ztest {

struct KernelOptions {
  bool bg = false;      // the background task "BGTask"
  bool except = false;  // crash report and the floating-point traps of "<main>"
  bool mem = false;     // the counted heap
};

class KernelScope {
 public:
  explicit KernelScope(bool with_bg = false);
  explicit KernelScope(const KernelOptions& o);
  ~KernelScope();
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;

  // The host folder that "c:\" stands for.
  const std::string& root() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // What "c:\log.log" holds so far.
  std::string LogText() const;

 private:
  void Begin();
  TempDir dir_;
  KernelOptions o_;
  std::string old_root_;
};

}  // namespace ztest
