// The kernel services a benchmark needs (timer, locks, tasks, files, log and
// the counted heap), brought up once per program with "c:\" in a new
// temporary folder. The process ends without taking the kernel down; only
// the folder goes.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>

#include "useful/file.h"
#include "useful/kernel.h"

// build/Data beside the folder of this program (build/bench).
inline std::string BenchDataDir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "Data";
  exe[n] = 0;
  std::string p = exe;
  p = p.substr(0, p.rfind('/'));
  return p.substr(0, p.rfind('/')) + "/Data";
}

struct BenchKernel {
  // With enter, the temporary folder is also the current folder until exit.
  BenchKernel(size_t heap_bytes, bool enter) {
    char tmpl[] = "/tmp/zorvo-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      perror("bench: no temporary folder");
      abort();
    }
    dir = tmpl;
    FileSetRoot(dir.c_str());
    KernelOptions k;
    k.background = false;
    k.exceptions = false;
    k.heap_bytes = heap_bytes;
    k.input = false;
    KernelBegin(k);
    if (enter) {
      if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
      if (chdir(dir.c_str()) != 0) abort();
    }
  }
  ~BenchKernel() {
    if (cwd[0] && chdir(cwd) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  BenchKernel(const BenchKernel&) = delete;
  BenchKernel& operator=(const BenchKernel&) = delete;

  std::string dir;
  char cwd[4096] = {};
};

// The program's kernel, brought up by the first call (its arguments count).
inline BenchKernel& BenchKernelUp(size_t heap_bytes = 64u << 20, bool enter = false) {
  static BenchKernel k(heap_bytes, enter);
  return k;
}
