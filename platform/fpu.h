// Floating-point control of the calling thread (SSE control and status
// register; the x87 unit only for its precision control).
#pragma once

#include <cstdint>

uint32_t PlatFpuGetCsr();
void PlatFpuSetCsr(uint32_t csr);
// Fresh task: every trap masked, denormals flushed to zero (FTZ and DAZ).
void PlatFpuTaskDefault();
// Sets FTZ and DAZ, keeping everything else.
void PlatFpuFlushDenormals();
// Traps on denormal operands and on overflow; on division by zero when
// asked. Invalid operation, underflow and inexact keep their masks.
void PlatFpuSetTraps(bool divide_by_zero);
// Masks every trap; returns the previous register for PlatFpuSetCsr.
uint32_t PlatFpuMaskAll();
// x87 precision control: 24 bits when true, 64 bits when false.
void PlatFpuSetSinglePrecision(bool single);

// Control and status register bits.
enum : uint32_t {
  FPU_FLAG_INVALID = 1u << 0,
  FPU_FLAG_DENORMAL = 1u << 1,
  FPU_FLAG_DIVZERO = 1u << 2,
  FPU_FLAG_OVERFLOW = 1u << 3,
  FPU_FLAG_UNDERFLOW = 1u << 4,
  FPU_FLAG_INEXACT = 1u << 5,
  FPU_FLAGS = 0x3f,
  FPU_DAZ = 1u << 6,
  FPU_MASK_INVALID = 1u << 7,
  FPU_MASK_DENORMAL = 1u << 8,
  FPU_MASK_DIVZERO = 1u << 9,
  FPU_MASK_OVERFLOW = 1u << 10,
  FPU_MASK_UNDERFLOW = 1u << 11,
  FPU_MASK_INEXACT = 1u << 12,
  FPU_MASKS = 0x1f80,
  FPU_FTZ = 1u << 15,
};

// Masks every trap for a scope: wrap calls that may create threads of a
// library (SDL audio, video, joystick) so those threads run untrapped.
class PlatFpuMaskScope {
 public:
  PlatFpuMaskScope() : saved_(PlatFpuMaskAll()) {}
  ~PlatFpuMaskScope() { PlatFpuSetCsr(saved_); }
  PlatFpuMaskScope(const PlatFpuMaskScope&) = delete;
  PlatFpuMaskScope& operator=(const PlatFpuMaskScope&) = delete;

 private:
  uint32_t saved_;
};
