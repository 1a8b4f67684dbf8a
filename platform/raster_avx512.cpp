// The rasterizer's sixteen-lane (AVX-512) code: the vector pixel pipeline of
// raster_simd.inl over 512-bit lanes. Built with -mavx512f -mavx512bw
// -mavx512vl and -ffp-contract=off (see the top CMakeLists.txt: AVX-512
// brings FMA, and multiply-adds must stay two roundings as in the scalar
// code), and called only after the processor said it has them.
#include <immintrin.h>

#include <cstring>
#include <new>

#include "platform/raster_core.h"

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "raster_avx512.cpp must be built with -mavx512f -mavx512bw -mavx512vl"
#endif

// the compiler's own AVX-512 headers leave pass-through values unset
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// Sixteen 32-bit lanes with mask registers. Masked loads and stores keep
// every lane past a span untouched.
struct Lanes16 {
  static constexpr int N = 16;
  static constexpr bool kMaskedTail = true;
  using I = __m512i;
  using F = __m512;
  using M = __mmask16;

  static I set1(int v) { return _mm512_set1_epi32(v); }
  static I zero() { return _mm512_setzero_si512(); }
  static I lanes() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
  static I add(I a, I b) { return _mm512_add_epi32(a, b); }
  static I sub(I a, I b) { return _mm512_sub_epi32(a, b); }
  static I mullo(I a, I b) { return _mm512_mullo_epi32(a, b); }
  static I and_(I a, I b) { return _mm512_and_si512(a, b); }
  static I or_(I a, I b) { return _mm512_or_si512(a, b); }
  static I min(I a, I b) { return _mm512_min_epi32(a, b); }
  static I max(I a, I b) { return _mm512_max_epi32(a, b); }
  template <int K> static I srli(I a) { return _mm512_srli_epi32(a, K); }
  template <int K> static I slli(I a) { return _mm512_slli_epi32(a, K); }
  template <int K> static I srai(I a) { return _mm512_srai_epi32(a, K); }
  static I sra(I a, __m128i n) { return _mm512_sra_epi32(a, n); }
  static I sll(I a, __m128i n) { return _mm512_sll_epi32(a, n); }
  // on the 16-bit halves
  static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
  template <int K> static I srli16(I a) { return _mm512_srli_epi16(a, K); }
  static I min_epu16(I a, I b) { return _mm512_min_epu16(a, b); }
  // masks
  static M gt(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
  static M mor(M a, M b) { return (M)(a | b); }
  static M keep_le(M keep, I a, I b) { return _mm512_mask_cmple_epi32_mask(keep, a, b); }
  static M keep_ne(M keep, I a, I b) { return _mm512_mask_cmpneq_epi32_mask(keep, a, b); }
  static bool none(M m) { return m == 0; }
  static M first(int n) { return n >= 16 ? (M)0xFFFF : (M)((1u << n) - 1u); }
  static I select(M m, I a, I b) { return _mm512_mask_mov_epi32(b, m, a); }
  // texels: one per lane, or the pairs (i, i + 1) split into two vectors
  static I gather(const int* base, I idx) { return _mm512_i32gather_epi32(idx, base, 4); }
  static void gather_pairs(const int* base, I idx, I* first, I* second) {
    const long long* lq = (const long long*)base;
    __m512i a = _mm512_i32gather_epi64(_mm512_castsi512_si256(idx), lq, 4);
    __m512i b = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(idx, 1), lq, 4);
    const __m512i ev = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i od = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    *first = _mm512_permutex2var_epi32(a, ev, b);
    *second = _mm512_permutex2var_epi32(a, od, b);
  }
  // floats
  static F setf(float v) { return _mm512_set1_ps(v); }
  static F addf(F a, F b) { return _mm512_add_ps(a, b); }
  static F subf(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mulf(F a, F b) { return _mm512_mul_ps(a, b); }
  static F minf(F a, F b) { return _mm512_min_ps(a, b); }
  static F maxf(F a, F b) { return _mm512_max_ps(a, b); }
  static F cvtf(I a) { return _mm512_cvtepi32_ps(a); }
  static I cvtt(F a) { return _mm512_cvttps_epi32(a); }
  // memory
  static I load(const int32_t* p) { return _mm512_load_si512(p); }
  static void store(int32_t* p, I v) { _mm512_store_si512(p, v); }
  static void storeu(int32_t* p, I v) { _mm512_storeu_si512(p, v); }
  // 32-bit lanes to 16 bits, saturated as the eight-lane code packs them
  static __m256i pack(I v) { return _mm512_cvtusepi32_epi16(_mm512_max_epi32(v, _mm512_setzero_si512())); }
  static I load16(const uint16_t* p) { return _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)p)); }
  static void store16(uint16_t* p, I v) { _mm256_storeu_si256((__m256i*)p, pack(v)); }
  static I load16_masked(const uint16_t* p, M m) { return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(m, p)); }
  static void store16_masked(uint16_t* p, M m, I v) { _mm256_mask_storeu_epi16(p, m, pack(v)); }
};

using namespace rasterx;

#include "platform/raster_simd.inl"

}  // namespace

namespace rasterx {

constinit const RasterVecOps kVec16 = VecOps<Lanes16>();

}  // namespace rasterx
