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
  static constexpr bool kFixedStates = false;  // 32 registers hold every state's values
  static constexpr bool kLoads16 = false;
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
  template <int K>
  static I srli(I a) {
    return _mm512_srli_epi32(a, K);
  }
  template <int K>
  static I slli(I a) {
    return _mm512_slli_epi32(a, K);
  }
  template <int K>
  static I srai(I a) {
    return _mm512_srai_epi32(a, K);
  }
  static I sra(I a, __m128i n) { return _mm512_sra_epi32(a, n); }
  static I sll(I a, __m128i n) { return _mm512_sll_epi32(a, n); }
  // on the 16-bit halves
  static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
  template <int K>
  static I srli16(I a) {
    return _mm512_srli_epi16(a, K);
  }
  static I min_epu16(I a, I b) { return _mm512_min_epu16(a, b); }
  static I mulhi_epu16(I a, I b) { return _mm512_mulhi_epu16(a, b); }
  // masks
  static M gt(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
  static M mor(M a, M b) { return (M)(a | b); }
  static M keep_le(M keep, I a, I b) { return _mm512_mask_cmple_epi32_mask(keep, a, b); }
  static M keep_ne(M keep, I a, I b) { return _mm512_mask_cmpneq_epi32_mask(keep, a, b); }
  static bool none(M m) { return m == 0; }
  static unsigned bits(M m) { return m; }
  static M first(int n) { return n >= 16 ? (M)0xFFFF : (M)((1u << n) - 1u); }
  static I select(M m, I a, I b) { return _mm512_mask_mov_epi32(b, m, a); }
  template <int K>
  static I slli16(I a) {
    return _mm512_slli_epi16(a, K);
  }
  template <int K>
  static I srai16(I a) {
    return _mm512_srai_epi16(a, K);
  }
  static I andnot(I a, I b) { return _mm512_andnot_si512(a, b); }
  // bits of a where m is set, of b elsewhere
  static I bitsel(I m, I a, I b) { return _mm512_ternarylogic_epi32(m, a, b, 0xCA); }
  static I eq16(I a, I b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
  static I madd16(I a, I b) { return _mm512_madd_epi16(a, b); }
  // one 32-bit value per lane from a table
  static I gather(const int* base, I idx) { return _mm512_i32gather_epi32(idx, base, 4); }
  // 32 bits at each byte offset
  static I gather_bytes(const void* base, I off) { return _mm512_i32gather_epi32(off, base, 1); }
  // texture elements: the one at each index, and those at i and i + 1
  static I gather_texel(const uint32_t* base, I idx) { return _mm512_i32gather_epi32(idx, base, 4); }
  static void gather_pairs(const uint32_t* base, I idx, I* a, I* b) {
    const I g0 = _mm512_i32gather_epi64(_mm512_castsi512_si256(idx), base, 4);
    const I g1 = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(idx, 1), base, 4);
    split_pairs(g0, g1, a, b);
  }
  // 64-bit pairs of lanes 0 to 7 (g0) and 8 to 15 (g1) to their first and
  // second halves in lane order
  static void split_pairs(I g0, I g1, I* a, I* b) {
    const I even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    *a = _mm512_permutex2var_epi32(g0, even, g1);
    *b = _mm512_permutex2var_epi32(g0, _mm512_add_epi32(even, _mm512_set1_epi32(1)), g1);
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

// The same lanes reading texels and pixels with one load per lane instead
// of the gathers, which some processors run slowly.
struct Lanes16Loads : Lanes16 {
  static I gather(const int* base, I idx) {
    alignas(64) int32_t ix[16];
    _mm512_store_si512(ix, idx);
    return _mm512_setr_epi32(base[ix[0]], base[ix[1]], base[ix[2]], base[ix[3]], base[ix[4]], base[ix[5]], base[ix[6]],
                             base[ix[7]], base[ix[8]], base[ix[9]], base[ix[10]], base[ix[11]], base[ix[12]],
                             base[ix[13]], base[ix[14]], base[ix[15]]);
  }
  static I gather_bytes(const void* base, I off) {
    alignas(64) int32_t ix[16], v[16];
    _mm512_store_si512(ix, off);
    for (int k = 0; k < 16; ++k) memcpy(&v[k], (const uint8_t*)base + ix[k], 4);
    return _mm512_load_si512(v);
  }
  static I gather_texel(const uint32_t* base, I idx) { return gather((const int*)base, idx); }
  static void gather_pairs(const uint32_t* base, I idx, I* a, I* b) {
    alignas(64) int32_t ix[16];
    alignas(64) int64_t v[16];
    _mm512_store_si512(ix, idx);
    for (int k = 0; k < 16; ++k) memcpy(&v[k], base + ix[k], 8);
    split_pairs(_mm512_load_si512(v), _mm512_load_si512(v + 8), a, b);
  }
};

using namespace rasterx;

#include "platform/raster_simd.inl"

// A perspective span run by run with Span's arithmetic: the sixteen
// attribute planes are one vector (PerspRun8's steps on both halves at
// once), each run of up to sixteen pixels is one group of lanes.
template <class V>
void PerspSpan16(const DrawState& c, const Setup& s, float px, float py, float q, int n, int x, int y, uint16_t* row,
                 uint16_t* zrow, Run& r, VecList* keep) {
  using I = __m512i;
  const __m512 dpdx = _mm512_loadu_ps(s.dpdx), lo = _mm512_loadu_ps(s.lo), hi = _mm512_loadu_ps(s.hi);
  const __m512 bias = _mm512_loadu_ps(s.bias), k16 = _mm512_set1_ps(65536.0f);
  // plane values (attribute / w) and attributes at the run start
  float w = q > 0.0f ? 1.0f / q : 0.0f;
  __m512 p = _mm512_add_ps(_mm512_add_ps(_mm512_loadu_ps(s.p0), _mm512_mul_ps(dpdx, _mm512_set1_ps(px))),
                           _mm512_mul_ps(_mm512_loadu_ps(s.dpdy), _mm512_set1_ps(py)));
  __m512 a0 = _mm512_mul_ps(p, _mm512_set1_ps(w));
  const RasterTexture* tex = c.tex;
  const bool has_z = zrow != nullptr;
  const bool ztest = c.ztest && has_z && c.zfunc == RASTER_CMP_LESSEQUAL;
  const int width = c.target.width;
  static_assert(sizeof(VecState<V>) <= sizeof(keep->state) && alignof(VecState<V>) <= 64);
  const I zero = V::zero();
  int32_t z = r.z;
  const int32_t zs = r.zs;
  alignas(64) int32_t v[16], sv[16];
  for (int i = 0; i < n;) {
    const int m = n - i < RUN ? n - i : RUN;
    const float q1 = q + s.dqdx * (float)m;
    const float w1 = q1 > 0.0f ? 1.0f / q1 : 0.0f;
    const float au = _mm512_cvtss_f32(a0);
    const float av = _mm_cvtss_f32(_mm_movehdup_ps(_mm512_castps512_ps128(a0)));
    {
      const float fm = (float)m;
      const __m512 p1 = _mm512_add_ps(p, _mm512_mul_ps(dpdx, _mm512_set1_ps(fm)));
      const __m512 a1 = _mm512_mul_ps(p1, _mm512_set1_ps(w1));
      const __m512 v0 = _mm512_min_ps(_mm512_max_ps(a0, lo), hi);
      const __m512 v1 = _mm512_min_ps(_mm512_max_ps(a1, lo), hi);
      _mm512_store_si512(v, _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_add_ps(v0, bias), k16)));
      _mm512_store_si512(
          sv, _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(v1, v0), _mm512_set1_ps(1.0f / fm)), k16)));
      p = p1;
      a0 = a1;
    }
    const typename V::M in = V::first(m);
    // nothing more to do where every pixel of the run is hidden
    bool hidden = false;
    if (ztest) {
      const I zold = x + V::N <= width ? V::load16(zrow) : V::load16_masked(zrow, in);
      const I zz = V::template srai<15>(V::add(V::set1(z), V::mullo(V::lanes(), V::set1(zs))));
      hidden = V::none(V::keep_le(in, zz, zold));
    }
    if (!hidden) {
      int level;
      bool bilin;
      RunLevel(c, s, w, au, av, &level, &bilin);
      const bool fog = RunFogged(c, v, sv, m);
      if (RunKey(level, bilin, fog) != keep->key) {
        VecInit<V>(c, MakeSel(tex, level), bilin, has_z, fog, new (keep->state) VecState<V>);
        keep->key = RunKey(level, bilin, fog);
      }
      const VecState<V>& st = *std::launder(reinterpret_cast<const VecState<V>*>(keep->state));
      const VecAttr<V> at = RampAttrs<V>(st, v, sv, z, zs, V::lanes());
      I drb = zero, dg = zero;
      if (st.dither) DitherRow<V>(x, y, &drb, &dg);
      I zn;
      if (!st.blend) {
        // opaque: only the drawn lanes are written, so the colour is not read
        const I zold = has_z ? (x + V::N <= width ? V::load16(zrow) : V::load16_masked(zrow, in)) : zero;
        typename V::M kept;
        const I out = Shade<V>(st, at, in, zero, zold, drb, dg, &zn, &kept);
        V::store16_masked(row, kept, out);
        if (st.zwrite) V::store16_masked(zrow, kept, zn);
      } else if (x + V::N <= width) {
        const I zold = has_z ? V::load16(zrow) : zero;
        const I out = Shade<V>(st, at, in, V::load16(row), zold, drb, dg, &zn);
        V::store16(row, out);
        if (st.zwrite) V::store16(zrow, zn);
      } else {
        const I zold = has_z ? V::load16_masked(zrow, in) : zero;
        const I out = Shade<V>(st, at, in, V::load16_masked(row, in), zold, drb, dg, &zn);
        V::store16_masked(row, in, out);
        if (st.zwrite) V::store16_masked(zrow, in, zn);
      }
    }
    z = (int32_t)((uint32_t)z + (uint32_t)zs * (uint32_t)m);
    i += m;
    x += m;
    row += m;
    if (has_z) zrow += m;
    q = q1;
    w = w1;
  }
  r.z = z;
}

template <class V>
constexpr RasterVecOps Vec16Ops() {
  RasterVecOps o = VecOps<V>();
  o.persp_span = &PerspSpan16<V>;
  return o;
}

}  // namespace

namespace rasterx {

constinit const RasterVecOps kVec16 = Vec16Ops<Lanes16>();
constinit const RasterVecOps kVec16Loads = Vec16Ops<Lanes16Loads>();

}  // namespace rasterx
