/*
 * Reads and writes the calling thread's SSE control register, so a setting made here holds for
 * that thread alone; only the last function touches the x87 control word.
 */
#include "platform/fpu.h"

#include <xmmintrin.h>

uint32_t PlatFpuGetCsr() { return _mm_getcsr(); }

void PlatFpuSetCsr(uint32_t csr) { _mm_setcsr(csr); }

void PlatFpuTaskDefault() { _mm_setcsr(FPU_MASKS | FPU_FTZ | FPU_DAZ); }

void PlatFpuFlushDenormals() { _mm_setcsr(_mm_getcsr() | FPU_FTZ | FPU_DAZ); }

void PlatFpuSetTraps(bool divide_by_zero) {
  // Flags left over from earlier work must not count against the new traps.
  uint32_t csr = _mm_getcsr() & ~(uint32_t)FPU_FLAGS;
  csr &= ~(uint32_t)(FPU_MASK_DENORMAL | FPU_MASK_OVERFLOW);
  if (divide_by_zero)
    csr &= ~(uint32_t)FPU_MASK_DIVZERO;
  else
    csr |= FPU_MASK_DIVZERO;
  _mm_setcsr(csr | FPU_FTZ | FPU_DAZ);
}

uint32_t PlatFpuMaskAll() {
  uint32_t old = _mm_getcsr();
  _mm_setcsr((old | FPU_MASKS) & ~(uint32_t)FPU_FLAGS);
  return old;
}

void PlatFpuSetSinglePrecision(bool single) {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  // Precision sits in bits 8 and 9; clearing both first lets either value be ORed in and leaves
  // rounding and masks alone.
  cw &= ~0x0300;
  cw |= single ? 0x0000 : 0x0300;
  __asm__ volatile("fldcw %0" : : "m"(cw));
}
