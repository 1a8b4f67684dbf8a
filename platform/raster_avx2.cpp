// The rasterizer's eight-lane (AVX2) code: the vector pixel pipeline of
// raster_simd.inl over 256-bit lanes, and the eight-wide float setup that
// every path uses where the processor has AVX2. Built with -mavx2 (see the
// top CMakeLists.txt, with -ffp-contract=off: multiply-adds stay two roundings
// as in the scalar code) and called only after the processor said it has it.
#include <immintrin.h>

#include <cstring>
#include <new>

#include "platform/raster_core.h"

#if !defined(__AVX2__)
#error "raster_avx2.cpp must be built with -mavx2"
#endif

namespace {

// Eight 32-bit lanes; a mask is a vector of all-ones or zero lanes.
struct Lanes8 {
  static constexpr int N = 8;
  static constexpr bool kMaskedTail = false;
  static constexpr bool kFixedStates = true;  // common draws get code of their own (16 registers)
  static constexpr bool kLoads16 = false;     // 16-bit values come from 32-bit gathers
  using I = __m256i;
  using F = __m256;
  using M = __m256i;

  static I set1(int v) { return _mm256_set1_epi32(v); }
  static I zero() { return _mm256_setzero_si256(); }
  static I lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static I add(I a, I b) { return _mm256_add_epi32(a, b); }
  static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I mullo(I a, I b) { return _mm256_mullo_epi32(a, b); }
  static I and_(I a, I b) { return _mm256_and_si256(a, b); }
  static I or_(I a, I b) { return _mm256_or_si256(a, b); }
  static I min(I a, I b) { return _mm256_min_epi32(a, b); }
  static I max(I a, I b) { return _mm256_max_epi32(a, b); }
  template <int K>
  static I srli(I a) {
    return _mm256_srli_epi32(a, K);
  }
  template <int K>
  static I slli(I a) {
    return _mm256_slli_epi32(a, K);
  }
  template <int K>
  static I srai(I a) {
    return _mm256_srai_epi32(a, K);
  }
  static I sra(I a, __m128i n) { return _mm256_sra_epi32(a, n); }
  static I sll(I a, __m128i n) { return _mm256_sll_epi32(a, n); }
  // on the 16-bit halves
  static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  template <int K>
  static I srli16(I a) {
    return _mm256_srli_epi16(a, K);
  }
  static I min_epu16(I a, I b) { return _mm256_min_epu16(a, b); }
  static I mulhi_epu16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
  // masks
  static M gt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static M mor(M a, M b) { return _mm256_or_si256(a, b); }
  static M keep_le(M keep, I a, I b) { return _mm256_andnot_si256(_mm256_cmpgt_epi32(a, b), keep); }
  static M keep_ne(M keep, I a, I b) { return _mm256_andnot_si256(_mm256_cmpeq_epi32(a, b), keep); }
  static bool none(M m) { return _mm256_testz_si256(m, m); }
  static unsigned bits(M m) { return (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(m)); }
  static M first(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes()); }
  static I select(M m, I a, I b) { return _mm256_blendv_epi8(b, a, m); }
  template <int K>
  static I slli16(I a) {
    return _mm256_slli_epi16(a, K);
  }
  template <int K>
  static I srai16(I a) {
    return _mm256_srai_epi16(a, K);
  }
  static I andnot(I a, I b) { return _mm256_andnot_si256(a, b); }
  // bits of a where m is set, of b elsewhere
  static I bitsel(I m, I a, I b) { return _mm256_or_si256(_mm256_and_si256(m, a), _mm256_andnot_si256(m, b)); }
  static I eq16(I a, I b) { return _mm256_cmpeq_epi16(a, b); }
  static I madd16(I a, I b) { return _mm256_madd_epi16(a, b); }
  // one 32-bit value per lane from a table
  static I gather(const int* base, I idx) { return _mm256_i32gather_epi32(base, idx, 4); }
  // 32 bits at each byte offset
  static I gather_bytes(const void* base, I off) { return _mm256_i32gather_epi32((const int*)base, off, 1); }
  // texture elements: the one at each index, and those at i and i + 1
  static I gather_texel(const uint32_t* base, I idx) { return _mm256_i32gather_epi32((const int*)base, idx, 4); }
  static void gather_pairs(const uint32_t* base, I idx, I* a, I* b) {
    const I ip = _mm256_permute4x64_epi64(idx, 0xD8);  // lanes 0 1 4 5 2 3 6 7
    const I g0 = _mm256_i32gather_epi64((const long long*)base, _mm256_castsi256_si128(ip), 4);
    const I g1 = _mm256_i32gather_epi64((const long long*)base, _mm256_extracti128_si256(ip, 1), 4);
    split_pairs(g0, g1, a, b);
  }
  // 64-bit pairs of lanes 0 1 4 5 (g0) and 2 3 6 7 (g1) to their first and
  // second halves in lane order
  static void split_pairs(I g0, I g1, I* a, I* b) {
    const __m256 f0 = _mm256_castsi256_ps(g0), f1 = _mm256_castsi256_ps(g1);
    *a = _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)));
    *b = _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // floats
  static F setf(float v) { return _mm256_set1_ps(v); }
  static F addf(F a, F b) { return _mm256_add_ps(a, b); }
  static F subf(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mulf(F a, F b) { return _mm256_mul_ps(a, b); }
  static F minf(F a, F b) { return _mm256_min_ps(a, b); }
  static F maxf(F a, F b) { return _mm256_max_ps(a, b); }
  static F cvtf(I a) { return _mm256_cvtepi32_ps(a); }
  static I cvtt(F a) { return _mm256_cvttps_epi32(a); }
  // memory
  static I load(const int32_t* p) { return _mm256_load_si256((const __m256i*)p); }
  static void store(int32_t* p, I v) { _mm256_store_si256((__m256i*)p, v); }
  static void storeu(int32_t* p, I v) { _mm256_storeu_si256((__m256i*)p, v); }
  static I load16(const uint16_t* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)p)); }
  static void store16(uint16_t* p, I v) {
    _mm_storeu_si128((__m128i*)p, _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08)));
  }
};

// The same lanes reading texels and pixels with one load per lane instead
// of the gathers, which some processors run slowly.
struct Lanes8Loads : Lanes8 {
  static constexpr bool kLoads16 = true;
  // the lanes' indices through memory: one store and a load for each, not
  // two moves out of the vector for each lane
  static void indices(I idx, int32_t* ix) {
    _mm256_store_si256((__m256i*)ix, idx);
    asm("" : "+m"(*(int32_t(*)[8])ix));
  }
  // the 16-bit value at each byte offset
  static I gather16(const void* base, I off) {
    alignas(32) int32_t ix[8];
    indices(off, ix);
    auto at = [&](int k) {
      uint16_t v;
      memcpy(&v, (const uint8_t*)base + ix[k], 2);
      return (int)v;
    };
    return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
  }
  static I gather(const int* base, I idx) {
    alignas(32) int32_t ix[8];
    indices(idx, ix);
    return _mm256_setr_epi32(base[ix[0]], base[ix[1]], base[ix[2]], base[ix[3]], base[ix[4]], base[ix[5]], base[ix[6]],
                             base[ix[7]]);
  }
  static I gather_bytes(const void* base, I off) {
    alignas(32) int32_t ix[8], v[8];
    indices(off, ix);
    for (int k = 0; k < 8; ++k) memcpy(&v[k], (const uint8_t*)base + ix[k], 4);
    return _mm256_load_si256((const __m256i*)v);
  }
  static I gather_texel(const uint32_t* base, I idx) { return gather((const int*)base, idx); }
  static void gather_pairs(const uint32_t* base, I idx, I* a, I* b) {
    alignas(32) int32_t ix[8];
    indices(idx, ix);
    auto two = [&](int k, int l) {
      int64_t p, q;
      memcpy(&p, base + ix[k], 8);
      memcpy(&q, base + ix[l], 8);
      return _mm_set_epi64x(q, p);
    };
    const I g0 = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0, 1)), two(4, 5), 1);
    const I g1 = _mm256_inserti128_si256(_mm256_castsi128_si256(two(2, 3)), two(6, 7), 1);
    split_pairs(g0, g1, a, b);
  }
};

using namespace rasterx;

// Start values and steps of one perspective run, as PerspRun8 gives them.
__attribute__((always_inline)) inline void PerspRunAt(const Setup& s, float* p, float* a0, float w1, float m, Run& r) {
  const __m256 vm = _mm256_set1_ps(m), vw = _mm256_set1_ps(w1), vinv = _mm256_set1_ps(1.0f / m);
  const __m256 k16 = _mm256_set1_ps(65536.0f);
  for (int h = 0; h < 16; h += 8) {
    __m256 p1 = _mm256_add_ps(_mm256_load_ps(p + h), _mm256_mul_ps(_mm256_load_ps(s.dpdx + h), vm));
    __m256 a1 = _mm256_mul_ps(p1, vw);
    __m256 lo = _mm256_load_ps(s.lo + h), hi = _mm256_load_ps(s.hi + h);
    __m256 v0 = _mm256_min_ps(_mm256_max_ps(_mm256_load_ps(a0 + h), lo), hi);
    __m256 v1 = _mm256_min_ps(_mm256_max_ps(a1, lo), hi);
    _mm256_store_si256((__m256i*)(r.v + h),
                       _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(v0, _mm256_load_ps(s.bias + h)), k16)));
    _mm256_store_si256((__m256i*)(r.s + h),
                       _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(v1, v0), vinv), k16)));
    _mm256_store_ps(p + h, p1);
    _mm256_store_ps(a0 + h, a1);
  }
}

#include "platform/raster_simd.inl"

// Where a perspective span stands: the run to draw next, its values and
// the plane values at its start.
struct PerspWalk {
  alignas(32) float pv[16], a0[16];
  Run run;  // the run's start values and steps; its depth is z
  int32_t z;
  float q, w, q1, w1;  // the plane of 1/w and w at the run's start and end
  int i, n, m, x;      // pixels done of n, the run's length and column
  uint16_t* row;
  uint16_t* zrow;
  int level;  // the run's texture level, filter and fog
  bool bilin, fog;
  int32_t key;  // their RunKey
};

inline void WalkStep(PerspWalk& k) {
  k.z = (int32_t)((uint32_t)k.z + (uint32_t)k.run.zs * (uint32_t)k.m);
  k.i += k.m;
  k.x += k.m;
  k.row += k.m;
  if (k.zrow) k.zrow += k.m;
  k.q = k.q1;
  k.w = k.w1;
}

// Sets up the next run of the span with Span's arithmetic, passing over
// those whose every pixel fails the depth test; false at the span's end.
template <class V>
__attribute__((always_inline)) inline bool NextRun(const DrawState& c, const Setup& s, bool ztest, PerspWalk& k) {
  using I = typename V::I;
  for (; k.i < k.n; WalkStep(k)) {
    k.m = k.n - k.i < RUN ? k.n - k.i : RUN;
    k.q1 = k.q + s.dqdx * (float)k.m;
    k.w1 = k.q1 > 0.0f ? 1.0f / k.q1 : 0.0f;
    const float au = k.a0[A_U], av = k.a0[A_V];
    PerspRunAt(s, k.pv, k.a0, k.w1, (float)k.m, k.run);
    if (ztest) {
      const int32_t zs = k.run.zs;
      const I zz = V::template srai<15>(V::add(V::set1(k.z), V::mullo(V::lanes(), V::set1(zs))));
      bool hidden = V::none(V::keep_le(V::first(k.m), zz, V::load16(k.zrow)));
      if (hidden && k.m > V::N) {
        const I z8 = V::template srai<15>(
            V::add(V::set1((int32_t)((uint32_t)k.z + (uint32_t)zs * V::N)), V::mullo(V::lanes(), V::set1(zs))));
        hidden = V::none(V::keep_le(V::first(k.m - V::N), z8, V::load16(k.zrow + V::N)));
      }
      if (hidden) continue;
    }
    RunLevel(c, s, k.w, au, av, &k.level, &k.bilin);
    k.fog = RunFogged(c, k.run.v, k.run.s, k.m);
    k.key = RunKey(k.level, k.bilin, k.fog);
    return true;
  }
  return false;
}

// Draws the span's runs from the next one on with the shading state st, as
// long as they keep its level, filter and fog.
template <class V, class S>
__attribute__((always_inline)) inline void PerspRuns(const DrawState& c, const Setup& s, const S& st, bool ztest, int y,
                                                     const VecList& keep, PerspWalk& k) {
  do {
    k.run.z = k.z;
    VecSpanWith<V>(c, st, k.m, k.x, y, k.row, k.zrow, k.run);
    WalkStep(k);
  } while (NextRun<V>(c, s, ztest, k) && k.key == keep.key);
}

// A perspective span run by run with Span's arithmetic, in one call: the
// shading state, kept in `keep` for the triangle's next span, is set up
// again only when a run's level, filter or fog changes, and the runs in
// between are drawn by the code of that state in one loop, which keeps its
// values in registers from run to run. A run whose every pixel fails the
// depth test is skipped. Each run of up to sixteen pixels is two groups of
// lanes; the caller keeps the last group inside the row.
template <class V>
void PerspSpan8(const DrawState& c, const Setup& s, float px, float py, float q, int n, int x, int y, uint16_t* row,
                uint16_t* zrow, Run& r, VecList* keep) {
  PerspWalk k;
  k.q = q;
  k.w = q > 0.0f ? 1.0f / q : 0.0f;
  SpanStart8(s, px, py, k.w, k.pv, k.a0);
  k.run.zs = r.zs;
  k.z = r.z;
  k.i = 0;
  k.n = n;
  k.x = x;
  k.row = row;
  k.zrow = zrow;
  const RasterTexture* tex = c.tex;
  const bool has_z = zrow != nullptr;
  const bool ztest = c.ztest && has_z && c.zfunc == RASTER_CMP_LESSEQUAL;
  for (bool more = NextRun<V>(c, s, ztest, k); more; more = k.i < k.n) {
    if (k.key != keep->key) {
      (new (keep->state) AnyState<V>)->Init(c, MakeSel(tex, k.level), k.bilin, has_z, k.fog);
      keep->key = k.key;
    }
    ListState<V>(keep).With([&](const auto& ss) { PerspRuns<V>(c, s, ss, ztest, y, *keep, k); });
  }
  r.z = k.z;
}

template <class V>
constexpr RasterVecOps Vec8Ops() {
  RasterVecOps o = VecOps<V>();
  o.persp_span = &PerspSpan8<V>;
  return o;
}

}  // namespace

namespace rasterx {

constinit const RasterVecOps kVec8 = Vec8Ops<Lanes8>();
constinit const RasterVecOps kVec8Loads = Vec8Ops<Lanes8Loads>();

static inline __m256i FirstPixel8(__m256 x) {
  __m256i f = _mm256_sub_epi32(
      _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(16.0f)), _mm256_set1_ps(16384.0f))),
      _mm256_set1_epi32(16384));
  return _mm256_srai_epi32(_mm256_add_epi32(f, _mm256_set1_epi32(7)), 4);
}

// RowEnds of the eight rows from y, with the same arithmetic.
void RowEnds8(const RowEdges& e, int y, int32_t* xa, int32_t* xb) {
  const __m256 yc = _mm256_add_ps(
      _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(y), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
      _mm256_set1_ps(0.5f));
  const __m256 tx = _mm256_set1_ps(e.tx), dyt = _mm256_sub_ps(yc, _mm256_set1_ps(e.ty));
  const __m256 xl = _mm256_add_ps(tx, _mm256_mul_ps(dyt, _mm256_set1_ps(e.sl)));
  const __m256 xs1 = _mm256_add_ps(tx, _mm256_mul_ps(dyt, _mm256_set1_ps(e.s1)));
  const __m256 xs2 =
      _mm256_add_ps(_mm256_set1_ps(e.mx), _mm256_mul_ps(_mm256_sub_ps(yc, _mm256_set1_ps(e.my)), _mm256_set1_ps(e.s2)));
  const __m256 xs = _mm256_blendv_ps(xs2, xs1, _mm256_cmp_ps(yc, _mm256_set1_ps(e.my), _CMP_LT_OQ));
  __m256 a = e.long_left ? xl : xs, b = e.long_left ? xs : xl;
  // std::max(a, lo) and std::min(b, hi), not-a-number cases included
  a = _mm256_max_ps(_mm256_set1_ps(e.lo), a);
  b = _mm256_min_ps(_mm256_set1_ps(e.hi), b);
  _mm256_store_si256((__m256i*)xa, _mm256_max_epi32(FirstPixel8(a), _mm256_set1_epi32(e.x0)));
  _mm256_store_si256((__m256i*)xb, _mm256_min_epi32(FirstPixel8(b), _mm256_set1_epi32(e.x1)));
}

// Start values and steps of an affine span (see SpanAffine).
void AffineSetup8(const Setup& s, float px, float py, float len, float inv, Run& r) {
  const __m256 vpx = _mm256_set1_ps(px), vpy = _mm256_set1_ps(py), vlen = _mm256_set1_ps(len);
  const __m256 vinv = _mm256_set1_ps(inv), k16 = _mm256_set1_ps(65536.0f);
  for (int h = 0; h < 16; h += 8) {
    __m256 dx = _mm256_load_ps(s.dpdx + h);
    __m256 a = _mm256_add_ps(_mm256_add_ps(_mm256_load_ps(s.p0 + h), _mm256_mul_ps(dx, vpx)),
                             _mm256_mul_ps(_mm256_load_ps(s.dpdy + h), vpy));
    __m256 lo = _mm256_load_ps(s.lo + h), hi = _mm256_load_ps(s.hi + h);
    __m256 v0 = _mm256_min_ps(_mm256_max_ps(a, lo), hi);
    __m256 v1 = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(a, _mm256_mul_ps(dx, vlen)), lo), hi);
    _mm256_store_si256((__m256i*)(r.v + h),
                       _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(v0, _mm256_load_ps(s.bias + h)), k16)));
    _mm256_store_si256((__m256i*)(r.s + h),
                       _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(v1, v0), vinv), k16)));
  }
}

// The attribute planes of a triangle (see Triangle): of the attributes
// themselves, those held by their range left at zero, or with persp of the
// attributes / w.
void Planes8(const ScreenV& v0, const ScreenV& v1, const ScreenV& v2, bool persp, float x10, float y10, float x20,
             float y20, float ia, Setup* s) {
  static_assert(NA > 8 && NA <= 16);
  const __m256i rest = _mm256_cmpgt_epi32(_mm256_set1_epi32(NA - 8), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 vx10 = _mm256_set1_ps(x10), vy10 = _mm256_set1_ps(y10);
  const __m256 vx20 = _mm256_set1_ps(x20), vy20 = _mm256_set1_ps(y20), via = _mm256_set1_ps(ia);
  for (int h = 0; h < 16; h += 8) {
    __m256 a0, a1, a2;
    __m256 keep;
    if (h == 0) {
      a0 = _mm256_loadu_ps(v0.a);
      a1 = _mm256_loadu_ps(v1.a);
      a2 = _mm256_loadu_ps(v2.a);
      keep = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    } else {
      a0 = _mm256_maskload_ps(v0.a + 8, rest);
      a1 = _mm256_maskload_ps(v1.a + 8, rest);
      a2 = _mm256_maskload_ps(v2.a + 8, rest);
      keep = _mm256_castsi256_ps(rest);
    }
    if (persp) {
      a0 = _mm256_mul_ps(a0, _mm256_set1_ps(v0.q));
      a1 = _mm256_mul_ps(a1, _mm256_set1_ps(v1.q));
      a2 = _mm256_mul_ps(a2, _mm256_set1_ps(v2.q));
    } else {
      keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_load_ps(s->lo + h), _mm256_load_ps(s->hi + h), _CMP_NEQ_UQ));
    }
    const __m256 d1 = _mm256_sub_ps(a1, a0), d2 = _mm256_sub_ps(a2, a0);
    const __m256 dx = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d1, vy20), _mm256_mul_ps(d2, vy10)), via);
    const __m256 dy = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d2, vx10), _mm256_mul_ps(d1, vx20)), via);
    _mm256_store_ps(s->p0 + h, _mm256_and_ps(a0, keep));
    _mm256_store_ps(s->dpdx + h, _mm256_and_ps(dx, keep));
    _mm256_store_ps(s->dpdy + h, _mm256_and_ps(dy, keep));
  }
}

// Plane values (attribute / w) at (px, py) into p, and the attributes into
// a0; the planes past the last attribute are zero.
void SpanStart8(const Setup& s, float px, float py, float w, float* p, float* a0) {
  const __m256 vpx = _mm256_set1_ps(px), vpy = _mm256_set1_ps(py), vw = _mm256_set1_ps(w);
  for (int h = 0; h < 16; h += 8) {
    __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_load_ps(s.p0 + h), _mm256_mul_ps(_mm256_load_ps(s.dpdx + h), vpx)),
                             _mm256_mul_ps(_mm256_load_ps(s.dpdy + h), vpy));
    _mm256_store_ps(p + h, v);
    _mm256_store_ps(a0 + h, _mm256_mul_ps(v, vw));
  }
}

// Start values and steps of one perspective run of m pixels: p holds the
// plane values (attribute / w) at the run start and a0 the attributes there;
// both are moved to the run end.
void PerspRun8(const Setup& s, float* p, float* a0, float w1, float m, Run& r) { PerspRunAt(s, p, a0, w1, m, r); }

}  // namespace rasterx
