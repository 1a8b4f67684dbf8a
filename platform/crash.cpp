/*
 * Turns hardware fault signals into PlatFault records and maps code addresses to function names.
 * PlatCrashInstall hooks the signals; OnSignal then packs the signal and the saved registers into
 * a PlatFault, passes it to the registered handler and, if that returns, ends the process through
 * PlatCrashDefault. While the handler runs it can ask PlatCrashCallers for the call chain.
 * PlatSymbolFind answers only after PlatSymbolsLoad has succeeded, because it searches the sorted
 * table and the code range filled there. The handler, the saved actions and the symbol table are
 * process-wide.
 */
#include "platform/crash.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fpu.h"

namespace {

// previous[i] keeps the old action of kSignals[i], so the two arrays and the loops that count to 4
// must change together.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous[4];
bool installed = false;
PlatFaultHandler handler = nullptr;

uint32_t CodeOf(int sig, const siginfo_t* si, const ucontext_t* uc) {
  switch (sig) {
    case SIGSEGV: {
      // A touch just below the stack pointer is the stack running out.
      uintptr_t sp = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
      uintptr_t a = (uintptr_t)si->si_addr;
      // With sp at 0x20000 this accepts 0x10001 to 0x20FFF: nearly 64 KB below, since a large
      // frame can skip far down, and under one page above.
      if (a < sp + 4096 && a + 65536 > sp) return CRASH_STACK_OVERFLOW;
      return CRASH_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return si->si_code == BUS_ADRALN ? CRASH_DATATYPE_MISALIGNMENT : CRASH_IN_PAGE_ERROR;
    case SIGILL:
      return (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? CRASH_PRIV_INSTRUCTION
                                                                      : CRASH_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (si->si_code) {
        case FPE_INTDIV:
          return CRASH_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return CRASH_INT_OVERFLOW;
        case FPE_FLTDIV:
          return CRASH_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return CRASH_FLT_OVERFLOW;
        case FPE_FLTRES:
          return CRASH_FLT_INEXACT_RESULT;
        case FPE_FLTINV:
          return CRASH_FLT_INVALID_OPERATION;
        case FPE_FLTSUB:
          return CRASH_ARRAY_BOUNDS_EXCEEDED;
        case FPE_FLTUND: {
          // Denormal operands arrive with the same code: the flags tell.
          uint32_t csr = uc->uc_mcontext.fpregs ? uc->uc_mcontext.fpregs->mxcsr : 0;
          // A masked exception sets its flag too without raising a signal, so the flag counts only
          // while its mask bit is clear.
          bool denormal = (csr & FPU_FLAG_DENORMAL) && !(csr & FPU_MASK_DENORMAL);
          return denormal ? CRASH_FLT_DENORMAL_OPERAND : CRASH_FLT_UNDERFLOW;
        }
        default: {
          // An si_code not listed above still gets a float code: denormal if the flags show it,
          // otherwise invalid operation.
          uint32_t csr = uc->uc_mcontext.fpregs ? uc->uc_mcontext.fpregs->mxcsr : 0;
          if ((csr & FPU_FLAG_DENORMAL) && !(csr & FPU_MASK_DENORMAL)) return CRASH_FLT_DENORMAL_OPERAND;
          return CRASH_FLT_INVALID_OPERATION;
        }
      }
  }
  return 0;
}

void OnSignal(int sig, siginfo_t* si, void* ctx) {
  ucontext_t* uc = static_cast<ucontext_t*>(ctx);
  PlatFault f;
  f.signo = sig;
  f.code = CodeOf(sig, si, uc);
  f.pc = (void*)uc->uc_mcontext.gregs[REG_RIP];
  f.sp = (void*)uc->uc_mcontext.gregs[REG_RSP];
  f.addr = si->si_addr;
  f.context = ctx;
  // A handler that wants the process to go on must not return here, as the next call does not come
  // back.
  if (handler) handler(f);
  PlatCrashDefault(f);
}

// Symbols of the executable.
struct Sym {
  uintptr_t addr;
  const char* name;
};
std::vector<Sym>* symbols = nullptr;
bool symbols_loaded = false;
// Both stay 0 until PlatSymbolsLoad finds an executable segment, so until then no address counts
// as program code.
uintptr_t code_lo = 0, code_hi = 0;
char* demangle_buf = nullptr;
size_t demangle_len = 0;

int FindMain(dl_phdr_info* info, size_t, void* data) {
  // The first entry is the executable itself.
  auto* out = static_cast<dl_phdr_info*>(data);
  *out = *info;
  // Nonzero ends the walk, so later entries (the shared libraries) don't overwrite the copy.
  return 1;
}

}  // namespace

void PlatCrashInstall(PlatFaultHandler h) {
  handler = h;
  // A second install swaps the handler alone. Hooking again would save OnSignal itself in
  // previous, and restore could no longer reach the original actions.
  if (installed) return;
  struct sigaction sa {};
  sa.sa_sigaction = OnSignal;
  // SA_ONSTACK uses the thread's alternate stack if it has one, which a fault from an exhausted
  // stack needs. SA_NODEFER leaves the signal unblocked while its handler runs.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 4; i++) sigaction(kSignals[i], &sa, &previous[i]);
  installed = true;
}

void PlatCrashRestore() {
  if (!installed) return;
  for (int i = 0; i < 4; i++) sigaction(kSignals[i], &previous[i], nullptr);
  installed = false;
  handler = nullptr;
}

void PlatCrashDefault(const PlatFault& f) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  // The default action must be in place before the raise, or the signal would come back to
  // OnSignal.
  sigaction(f.signo, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, f.signo);
  // A blocked signal would stay pending after raise and the default action would not run.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(f.signo);
  // Reached only if the raise did not end the process; SIGSEGV (11) gives 139, the status a shell
  // reports for it.
  _exit(128 + f.signo);
}

void PlatCrashClearFpuFlags(const PlatFault& f) {
  ucontext_t* uc = static_cast<ucontext_t*>(f.context);
  if (uc && uc->uc_mcontext.fpregs) {
    // The saved state is loaded again when the signal handler returns, so flags left there would
    // come back; the last line clears the register in use now.
    uc->uc_mcontext.fpregs->mxcsr &= ~(uint32_t)FPU_FLAGS;
    uc->uc_mcontext.fpregs->swd = 0;
  }
  PlatFpuSetCsr(PlatFpuGetCsr() & ~(uint32_t)FPU_FLAGS);
}

int PlatCrashCallers(const PlatFault& f, void** out, int max) {
  void* frames[128];
  int n = backtrace(frames, 128);
  // The frames above the fault belong to the handler and the signal
  // trampoline; the faulting function's own frame is the fault address.
  int start = -1;
  for (int i = 0; i < n; i++) {
    // The fault may be listed as the exact pc or one past it, so both forms match.
    if (frames[i] == f.pc || (uintptr_t)frames[i] == (uintptr_t)f.pc + 1) {
      start = i + 1;
      break;
    }
  }
  // Without the fault address in the trace, handler frames can't be told from callers, so none are
  // reported.
  if (start < 0) return 0;
  int k = 0;
  for (int i = start; i < n && k < max; i++) out[k++] = frames[i];
  return k;
}

bool PlatExePath(char* buf, size_t n) {
  ssize_t len = readlink("/proc/self/exe", buf, n - 1);
  // readlink cuts a long path silently, so a full buffer is taken as cut: with n = 16, 14
  // characters pass and 15 fail.
  if (len <= 0 || (size_t)len >= n - 1) return false;
  buf[len] = 0;
  return true;
}

bool PlatSymbolsLoad(const char** why) {
  if (symbols_loaded) return true;
  *why = "open";
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < (off_t)sizeof(Elf64_Ehdr)) {
    close(fd);
    return false;
  }
  *why = "map";
  size_t size = (size_t)st.st_size;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  // The mapping stays for the rest of the run: the names point into it.
  const uint8_t* base = static_cast<const uint8_t*>(map);
  *why = "none";
  Elf64_Ehdr eh;
  memcpy(&eh, base, sizeof eh);
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 ||
      eh.e_shoff + (uint64_t)eh.e_shnum * sizeof(Elf64_Shdr) > size) {
    munmap(map, size);
    return false;
  }
  dl_phdr_info self{};
  dl_iterate_phdr(FindMain, &self);
  // File addresses need the load bias: bias 0x555555554000 and value 0x1139 give 0x555555555139.
  // It is 0 for an executable loaded at its linked address.
  uintptr_t bias = self.dlpi_addr;
  for (int i = 0; i < self.dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = self.dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
      code_lo = bias + ph.p_vaddr;
      code_hi = code_lo + ph.p_memsz;
    }
  }
  auto* syms = new std::vector<Sym>;
  // The dynamic symbols are read only if the full table gave nothing, as in a stripped executable.
  for (int pass = 0; pass < 2 && syms->empty(); pass++) {
    uint32_t want = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
    for (int i = 0; i < eh.e_shnum; i++) {
      Elf64_Shdr sh;
      memcpy(&sh, base + eh.e_shoff + (size_t)i * sizeof sh, sizeof sh);
      if (sh.sh_type != want || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_link >= eh.e_shnum) continue;
      Elf64_Shdr strs;
      memcpy(&strs, base + eh.e_shoff + (size_t)sh.sh_link * sizeof strs, sizeof strs);
      if (sh.sh_offset + sh.sh_size > size || strs.sh_offset + strs.sh_size > size || strs.sh_size == 0) continue;
      const char* strtab = reinterpret_cast<const char*>(base + strs.sh_offset);
      // With a final zero byte and st_name inside the table, every name kept below ends within the
      // mapping.
      if (strtab[strs.sh_size - 1] != 0) continue;
      size_t count = sh.sh_size / sizeof(Elf64_Sym);
      for (size_t k = 0; k < count; k++) {
        Elf64_Sym s;
        memcpy(&s, base + sh.sh_offset + k * sizeof s, sizeof s);
        // A zero value marks a function defined elsewhere, such as a library import.
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= strs.sh_size) continue;
        syms->push_back({bias + (uintptr_t)s.st_value, strtab + s.st_name});
      }
    }
  }
  if (syms->empty()) {
    delete syms;
    munmap(map, size);
    return false;
  }
  // The stable sort keeps table order among equal addresses, which the first-listed rule in
  // PlatSymbolFind relies on.
  std::stable_sort(syms->begin(), syms->end(), [](const Sym& a, const Sym& b) { return a.addr < b.addr; });
  demangle_len = 4096;
  // This must come from malloc, because __cxa_demangle may free or grow the buffer it is given.
  demangle_buf = static_cast<char*>(malloc(demangle_len));
  symbols = syms;
  symbols_loaded = true;
  return true;
}

bool PlatInProgramCode(uintptr_t addr) { return addr > code_lo && addr < code_hi; }

bool PlatSymbolFind(uintptr_t addr, const char** name, uintptr_t* offset) {
  if (!symbols_loaded || !PlatInProgramCode(addr)) return false;
  // The last symbol strictly below the address.
  auto it =
      std::lower_bound(symbols->begin(), symbols->end(), addr, [](const Sym& s, uintptr_t a) { return s.addr < a; });
  // Strictly below matters for return addresses: after a call that ends a function, the address is
  // the next function's start. With symbols at 0x1000 and 0x1200, 0x1200 gives the first one,
  // offset 0x200.
  if (it == symbols->begin()) return false;
  --it;
  // Of several symbols at one address, the first listed wins.
  while (it != symbols->begin() && (it - 1)->addr == it->addr) --it;
  *offset = addr - it->addr;
  *name = it->name;
  // A demangled name sits in the shared buffer and lasts until the next lookup; a name that can't
  // be demangled is returned as it stands in the table.
  int status = -1;
  size_t len = demangle_len;
  char* out = demangle_buf ? abi::__cxa_demangle(it->name, demangle_buf, &len, &status) : nullptr;
  if (status == 0 && out) {
    if (out != demangle_buf) {
      demangle_buf = out;
      demangle_len = len;
    }
    *name = out;
  }
  return true;
}
