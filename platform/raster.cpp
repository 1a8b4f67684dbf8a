// Software rasterizer. Triangles are transformed to clip space, clipped
// against the six planes of the view volume, projected and drawn by
// scanlines. Attributes are interpolated perspective-correct: exactly at the
// ends of 16-pixel runs and linearly (fixed point) inside them.
#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <immintrin.h>

namespace {

constexpr int NA = 10;  // interpolated attributes
enum { A_U, A_V, A_R, A_G, A_B, A_A, A_SR, A_SG, A_SB, A_F };
constexpr int RUN = 16;  // pixels between exact perspective divides

struct ClipV {
  float x, y, z, w;
  float a[NA];
};

struct ScreenV {
  float x, y, z, q;
  float a[NA];
};

// Everything a span needs, fixed for one triangle.
struct Setup {
  // plane values at the span start are evaluated from these
  float z0, dzdx, dzdy;
  float q0, dqdx, dqdy;
  alignas(32) float p0[16], dpdx[16], dpdy[16];
  // affine: clamp range and rounding of each attribute
  alignas(32) float lo[16], hi[16], bias[16];
  float ox, oy;  // reference point of the planes
  // affine: the planes are of the attributes themselves (small triangles
  // whose depth hardly changes), with one texture level for the triangle
  bool affine = false;
  int level = 0;
  bool bilin = false;
};

}  // namespace

struct RasterContext {
  RasterTarget target;
  RasterViewport vp;
  float xf[3][16];
  float wvp[16];
  bool wvp_dirty = true;
  uint32_t state[RS_COUNT] = {};
  const RasterTexture* tex = nullptr;
  RasterStats stats;
  std::vector<ClipV> cv;
  std::vector<ScreenV> sv;
  std::vector<uint8_t> outcode;

  // per-draw derived values
  int sc_x0 = 0, sc_y0 = 0, sc_x1 = 0, sc_y1 = 0;
  bool textured = false;
  bool wrap_u = true, wrap_v = true;
  bool ztest = false, zwrite = false;
  int zfunc = RASTER_CMP_LESSEQUAL;
  bool atest = false;
  int afunc = RASTER_CMP_ALWAYS;
  int aref = 0;
  bool specular = false, fog = false, dither = false, decal = false, colorkey = false;
  int blend = 0;  // 0 off, 1 normal, 2 add, 3 multiply, 4 other factors
  int srcf = RASTER_BLEND_ONE, dstf = RASTER_BLEND_ZERO;
  int fog_r = 0, fog_g = 0, fog_b = 0;
  int mag = 1, min = 1;
  float lod_bias = 0.0f;
  bool flat = false;
  int cull = RASTER_CULL_CCW;
  int max_lanes = 16;     // widest vector code allowed
  bool simd_ok = false;   // the vector code draws this draw
  int lanes = 1;          // 16 or 8 when it does
  bool vec_states = false;
};

namespace {

bool HaveAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool HaveAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}
// The processor runs the eight-pixel and the sixteen-pixel code.
const bool kAvx2 = HaveAvx2();
const bool kAvx512 = kAvx2 && HaveAvx512();

void Identity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Mul(const float* a, const float* b, float* out) {
  float t[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      t[i * 4 + j] = s;
    }
  memcpy(out, t, sizeof t);
}

inline int Mul8(int a, int b) { return (a * (b + 1)) >> 8; }

inline bool Compare(int func, int a, int b) {
  switch (func) {
    case RASTER_CMP_NEVER: return false;
    case RASTER_CMP_LESS: return a < b;
    case RASTER_CMP_EQUAL: return a == b;
    case RASTER_CMP_LESSEQUAL: return a <= b;
    case RASTER_CMP_GREATER: return a > b;
    case RASTER_CMP_NOTEQUAL: return a != b;
    case RASTER_CMP_GREATEREQUAL: return a >= b;
    default: return true;
  }
}

inline uint32_t Lerp2(uint32_t c0, uint32_t c1, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((c0 & 0xFF00FFu) * g + (c1 & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
  uint32_t ag = (((c0 >> 8) & 0xFF00FFu) * g + ((c1 >> 8) & 0xFF00FFu) * f) & 0xFF00FF00u;
  return rb | ag;
}

inline int Addr(int i, int m, bool wrap) {
  if (wrap) return i & m;
  return i < 0 ? 0 : (i > m ? m : i);
}

// 4x4 ordered dither, in 1/16 of a step of the 5-bit channel.
const uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Fast log2 of a positive float (error below 0.09).
inline float Log2(float x) {
  uint32_t b;
  memcpy(&b, &x, 4);
  float e = (float)((int)((b >> 23) & 0xFF) - 127);
  b = (b & 0x007FFFFFu) | 0x3F800000u;
  float m;
  memcpy(&m, &b, 4);
  return e + (m - 1.0f) * (1.3465f - 0.3465f * m);
}

// Per-run interpolators (16.16 fixed).
struct Run {
  alignas(32) int32_t v[16];
  alignas(32) int32_t s[16];
  int32_t z;  // 16-bit depth << 15
  int32_t zs;
};

// Level and filter used for one run.
struct TexSel {
  const uint32_t* lev;
  int L, sh, m;
};

template <bool TEX, bool BILIN, int BLEND, bool FOG>
void Pixels(const RasterContext& c, const TexSel& ts, int n, int x, int y, uint16_t* dst,
            uint16_t* zp, Run& r) {
  // everything the loop reads lives in locals, so that stores to the
  // buffers cannot force reloads
  const bool is555 = c.target.is555;
  const bool ztest = c.ztest && zp, zwrite = c.zwrite && zp;
  const bool zle = c.zfunc == RASTER_CMP_LESSEQUAL;
  const int zfunc = c.zfunc;
  const bool keyed = TEX && c.colorkey && c.tex->keyed;
  const bool has_alpha = TEX && c.tex->has_alpha;
  const bool decal = c.decal, specular = c.specular, atest = c.atest, dither = c.dither;
  const int afunc = c.afunc, aref = c.aref;
  const bool wu = c.wrap_u, wv = c.wrap_v;
  const int fr = c.fog_r, fg = c.fog_g, fb = c.fog_b;
  const int srcf = c.srcf, dstf = c.dstf;
  const uint32_t* lev = ts.lev;
  const int L = ts.L, sh = ts.sh, tm = ts.m;
  int32_t z = r.z;
  const int32_t zs = r.zs;
  int32_t u = r.v[A_U], v = r.v[A_V], R = r.v[A_R], G = r.v[A_G], B = r.v[A_B], A = r.v[A_A];
  int32_t SR = r.v[A_SR], SG = r.v[A_SG], SB = r.v[A_SB], F = r.v[A_F];
  const int32_t du = r.s[A_U], dv = r.s[A_V], dR = r.s[A_R], dG = r.s[A_G], dB = r.s[A_B],
                dA = r.s[A_A], dSR = r.s[A_SR], dSG = r.s[A_SG], dSB = r.s[A_SB], dF = r.s[A_F];
  for (int i = 0; i < n; ++i, ++x) {
    do {
      const int zz = z >> 15;
      if (ztest) {
        if (zle) {
          if (zz > zp[i]) break;
        } else if (!Compare(zfunc, zz, zp[i])) {
          break;
        }
      }
      int cr = R >> 16, cg = G >> 16, cb = B >> 16, ca = A >> 16;
      if constexpr (TEX) {
        uint32_t t;
        if constexpr (BILIN) {
          int uu = (u >> L) - 0x8000, vv = (v >> L) - 0x8000;
          int x0 = uu >> 16, y0 = vv >> 16;
          uint32_t fx = (uint32_t)(uu >> 8) & 0xFF, fy = (uint32_t)(vv >> 8) & 0xFF;
          int x1, y1;
          if (wu) { x1 = (x0 + 1) & tm; x0 &= tm; }
          else { x1 = Addr(x0 + 1, tm, false); x0 = Addr(x0, tm, false); }
          if (wv) { y1 = (y0 + 1) & tm; y0 &= tm; }
          else { y1 = Addr(y0 + 1, tm, false); y0 = Addr(y0, tm, false); }
          const uint32_t* r0 = lev + (y0 << sh) + y0;
          const uint32_t* r1 = lev + (y1 << sh) + y1;
          uint32_t c00 = r0[x0], c10 = r0[x1], c01 = r1[x0], c11 = r1[x1];
          if (keyed) {
            // drop when the nearest texel is keyed; keyed neighbours take its colour
            uint32_t nt = fy >= 128 ? (fx >= 128 ? c11 : c01) : (fx >= 128 ? c10 : c00);
            if ((nt >> 24) == 0) break;
            if (!(c00 >> 24)) c00 = nt;
            if (!(c10 >> 24)) c10 = nt;
            if (!(c01 >> 24)) c01 = nt;
            if (!(c11 >> 24)) c11 = nt;
          }
          t = Lerp2(Lerp2(c00, c10, fx), Lerp2(c01, c11, fx), fy);
        } else {
          int tx = u >> (16 + L), ty = v >> (16 + L);
          tx = wu ? (tx & tm) : Addr(tx, tm, false);
          ty = wv ? (ty & tm) : Addr(ty, tm, false);
          t = lev[(ty << sh) + ty + tx];
          if (keyed && (t >> 24) == 0) break;
        }
        int tr = (t >> 16) & 0xFF, tg = (t >> 8) & 0xFF, tb = t & 0xFF;
        if (decal) {
          cr = tr; cg = tg; cb = tb;
          ca = has_alpha ? (int)(t >> 24) : 255;
        } else {
          cr = Mul8(tr, cr); cg = Mul8(tg, cg); cb = Mul8(tb, cb);
          if (has_alpha) ca = (int)(t >> 24);
        }
      }
      if (specular) {
        cr = std::min(255, cr + (SR >> 16));
        cg = std::min(255, cg + (SG >> 16));
        cb = std::min(255, cb + (SB >> 16));
      }
      if constexpr (FOG) {
        int f = F >> 16, g = 255 - f;
        cr = Mul8(cr, f) + Mul8(fr, g);
        cg = Mul8(cg, f) + Mul8(fg, g);
        cb = Mul8(cb, f) + Mul8(fb, g);
      }
      if (atest && !Compare(afunc, ca, aref)) break;
      if constexpr (BLEND != 0) {
        uint32_t d = RasterUnpack(dst[i], is555);
        int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
        if constexpr (BLEND == 1) {
          int ia = 255 - ca;
          cr = Mul8(cr, ca) + Mul8(dr, ia);
          cg = Mul8(cg, ca) + Mul8(dg, ia);
          cb = Mul8(cb, ca) + Mul8(db, ia);
        } else if constexpr (BLEND == 2) {
          cr = std::min(255, dr + Mul8(cr, ca));
          cg = std::min(255, dg + Mul8(cg, ca));
          cb = std::min(255, db + Mul8(cb, ca));
        } else if constexpr (BLEND == 3) {
          cr = Mul8(cr, dr); cg = Mul8(cg, dg); cb = Mul8(cb, db);
        } else {
          // other factor pairs; destination alpha is 255 (no alpha in the target)
          auto fac = [&](int f, int sc, int dc) {
            switch (f) {
              case RASTER_BLEND_ZERO: return 0;
              case RASTER_BLEND_ONE: return 255;
              case RASTER_BLEND_SRCCOLOR: return sc;
              case RASTER_BLEND_INVSRCCOLOR: return 255 - sc;
              case RASTER_BLEND_SRCALPHA: return ca;
              case RASTER_BLEND_INVSRCALPHA: return 255 - ca;
              case RASTER_BLEND_DESTALPHA: return 255;
              case RASTER_BLEND_INVDESTALPHA: return 0;
              case RASTER_BLEND_DESTCOLOR: return dc;
              case RASTER_BLEND_INVDESTCOLOR: return 255 - dc;
              default: return 255;
            }
          };
          int sc[3] = {cr, cg, cb}, dc[3] = {dr, dg, db};
          for (int k = 0; k < 3; ++k)
            sc[k] = std::min(255, Mul8(sc[k], fac(srcf, sc[k], dc[k])) +
                                      Mul8(dc[k], fac(dstf, sc[k], dc[k])));
          cr = sc[0]; cg = sc[1]; cb = sc[2];
        }
      }
      if (dither) {
        int d = kBayer[y & 3][x & 3];
        int d5 = d >> 1, d6 = d >> 2;
        cr = std::min(255, cr + d5);
        cb = std::min(255, cb + d5);
        cg = std::min(255, cg + (is555 ? d5 : d6));
      }
      if (is555)
        dst[i] = (uint16_t)(((cr >> 3) << 10) | ((cg >> 3) << 5) | (cb >> 3));
      else
        dst[i] = (uint16_t)(((cr >> 3) << 11) | ((cg >> 2) << 5) | (cb >> 3));
      if (zwrite) zp[i] = (uint16_t)zz;
    } while (false);
    // steps past the last pixel may leave the int range: wrap them
    auto step = [](int32_t& a, int32_t d) { a = (int32_t)((uint32_t)a + (uint32_t)d); };
    step(z, zs);
    if constexpr (TEX) { step(u, du); step(v, dv); }
    step(R, dR); step(G, dG); step(B, dB); step(A, dA);
    if (specular) { step(SR, dSR); step(SG, dSG); step(SB, dSB); }
    if constexpr (FOG) step(F, dF);
  }
  r.z = z;
}

typedef void (*PixelFn)(const RasterContext&, const TexSel&, int, int, int, uint16_t*, uint16_t*,
                        Run&);

template <bool TEX, int BLEND, bool FOG>
struct PixelPair {
  static constexpr PixelFn nearest = &Pixels<TEX, false, BLEND, FOG>;
  static constexpr PixelFn bilinear = &Pixels<TEX, true, BLEND, FOG>;
};

// [tex][blend][fog][bilinear]
PixelFn kPixel[2][5][2][2];

struct PixelTableInit {
  template <bool T, int B, bool F>
  static void Put() {
    kPixel[T][B][F][0] = PixelPair<T, B, F>::nearest;
    kPixel[T][B][F][1] = PixelPair<T, B, F>::bilinear;
  }
  template <bool T, int B>
  static void PutF() { Put<T, B, false>(); Put<T, B, true>(); }
  template <bool T>
  static void PutB() { PutF<T, 0>(); PutF<T, 1>(); PutF<T, 2>(); PutF<T, 3>(); PutF<T, 4>(); }
  PixelTableInit() { PutB<false>(); PutB<true>(); }
} kPixelTableInit;

// Eight pixels at a time for the common textured case (AVX2, chosen at run
// time). The results equal those of Pixels bit for bit.
// The states the vector code handles. Short spans of affine triangles in
// these states take every value from the planes at the pixel centre, with
// or without the vector code, so that both give the same pixels.
bool VecStates(const RasterContext& c) {
  return c.textured && !c.target.is555 && !(c.colorkey && c.tex->keyed) &&
         (c.blend == 0 || c.blend == 1 || c.blend == 2) &&
         (!c.ztest || c.zfunc == RASTER_CMP_LESSEQUAL || c.zfunc == RASTER_CMP_ALWAYS) &&
         (!c.atest || c.afunc == RASTER_CMP_ALWAYS ||
          (c.afunc == RASTER_CMP_NOTEQUAL && c.aref == 0));
}

bool SimdUsable(const RasterContext& c) {
  return kAvx2 && c.max_lanes >= 8 && VecStates(c);
}

// Edges of a triangle's rows: the long edge from top to bottom, the short
// ones from top to middle and middle to bottom.
struct RowEdges {
  float tx, ty, mx, my, sl, s1, s2;
  bool long_left;
  float lo, hi;  // x limits before conversion
  int x0, x1;    // pixel limits
};

// First pixel whose centre is not left of x: ceil(x - 0.5), with x taken
// to 1/16 pixel (x above -1000).
inline int FirstPixel(float x) {
  int f = (int)(x * 16.0f + 16384.0f) - 16384;
  return (f + 7) >> 4;
}

// Span of row y: pixels [*xa, *xb).
inline void RowEnds(const RowEdges& e, int y, int32_t* xa, int32_t* xb) {
  float yc = (float)y + 0.5f;
  float xl = e.tx + (yc - e.ty) * e.sl;
  float xs = yc < e.my ? e.tx + (yc - e.ty) * e.s1 : e.mx + (yc - e.my) * e.s2;
  float a = e.long_left ? xl : xs, b = e.long_left ? xs : xl;
  a = std::max(a, e.lo);
  b = std::min(b, e.hi);
  *xa = std::max(FirstPixel(a), e.x0);
  *xb = std::min(FirstPixel(b), e.x1);
}

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The states of one draw as the vector code of either width needs them.
struct VecFlags {
  bool ztest, zwrite, decal, has_alpha, spec, fog, atest, dither, wu, wv, bilin;
  bool use_rgb, use_a;  // the diffuse colour and alpha are read
  int blend;
};

inline void VecFlagsInit(const RasterContext& c, bool bilin, bool has_z, VecFlags* v) {
  v->ztest = c.ztest && has_z && c.zfunc == RASTER_CMP_LESSEQUAL;
  v->zwrite = c.zwrite && has_z;
  v->decal = c.decal;
  v->has_alpha = c.tex->has_alpha;
  v->spec = c.specular;
  v->fog = c.fog;
  v->atest = c.atest && c.afunc == RASTER_CMP_NOTEQUAL;
  v->dither = c.dither;
  v->blend = c.blend;
  v->wu = c.wrap_u;
  v->wv = c.wrap_v;
  v->bilin = bilin;
  v->use_rgb = !v->decal;
  v->use_a = !v->has_alpha && !v->decal && (v->atest || v->blend != 0);
}

struct Vec8State : VecFlags {
  __m128i Lc, shc, L16;
  __m256i m;
  const int* lev;
  __m256i fog_rb, fog_g;
};

inline void Vec8Init(const RasterContext& c, const TexSel& ts, bool bilin, bool has_z,
                     Vec8State* v) {
  VecFlagsInit(c, bilin, has_z, v);
  v->Lc = _mm_cvtsi32_si128(ts.L);
  v->shc = _mm_cvtsi32_si128(ts.sh);
  v->L16 = _mm_cvtsi32_si128(ts.L + 16);
  v->m = _mm256_set1_epi32(ts.m);
  v->lev = (const int*)ts.lev;
  const uint32_t fc = c.state[RS_FOGCOLOR];
  v->fog_rb = _mm256_set1_epi32((int)(fc & 0x00FF00FF));
  v->fog_g = _mm256_set1_epi32((int)((fc >> 8) & 0xFF));
}

// Interpolated values of eight pixels (16.16, depth << 15).
struct Vec8Attr {
  __m256i z, u, v, R, G, B, A, SR, SG, SB, F;
};

// Shades eight pixels: `keep` selects the lanes to draw; dold and zold are
// the pixels and depths there. Returns the new pixels in 32-bit lanes, and
// the new depths in *zn.
__attribute__((always_inline)) inline __m256i Vec8Shade(const Vec8State& st, const Vec8Attr& at, __m256i keep, __m256i dold,
                         __m256i zold, __m256i drb, __m256i dg, __m256i* zn) {
  const __m256i zero = _mm256_setzero_si256(), ff = _mm256_set1_epi32(0xFF);
  const __m256i m00ff = _mm256_set1_epi32(0x00FF00FF), one16 = _mm256_set1_epi32(0x00010001);
  const __m256i c256 = _mm256_set1_epi32(0x01000100), c257 = _mm256_set1_epi32(0x01010101);
  const __m256i hi16 = _mm256_set1_epi32((int)0xFFFF0000u);
  auto addr = [&](__m256i i, bool wrap) {
    return wrap ? _mm256_and_si256(i, st.m) : _mm256_min_epi32(_mm256_max_epi32(i, zero), st.m);
  };
  // (a * (256 - wb) + b * wb) >> 8 on the two 16-bit halves of each lane
  auto lerp = [&](__m256i a, __m256i b, __m256i wb) {
    __m256i wa = _mm256_sub_epi16(c256, wb);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb)), 8);
  };
  auto mul8 = [&](__m256i a, __m256i f1) {  // (a * f1) >> 8 per half, f1 = factor + 1
    return _mm256_srli_epi16(_mm256_mullo_epi16(a, f1), 8);
  };
  __m256i zz = _mm256_srai_epi32(at.z, 15);
  if (st.ztest) keep = _mm256_andnot_si256(_mm256_cmpgt_epi32(zz, zold), keep);
  if (_mm256_testz_si256(keep, keep)) {
    *zn = zold;
    return dold;
  }
  __m256i trb, tag;
  if (st.bilin) {
    __m256i uu = _mm256_sub_epi32(_mm256_sra_epi32(at.u, st.Lc), _mm256_set1_epi32(0x8000));
    __m256i vv = _mm256_sub_epi32(_mm256_sra_epi32(at.v, st.Lc), _mm256_set1_epi32(0x8000));
    __m256i x0 = _mm256_srai_epi32(uu, 16), y0 = _mm256_srai_epi32(vv, 16);
    __m256i fx = _mm256_and_si256(_mm256_srli_epi32(uu, 8), ff);
    __m256i fy = _mm256_and_si256(_mm256_srli_epi32(vv, 8), ff);
    fx = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 16));
    fy = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));
    if (!st.wu) {
      // clamped: at and beyond the edges both texels are the edge texel
      __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(zero, x0), _mm256_cmpgt_epi32(x0, _mm256_sub_epi32(st.m, _mm256_set1_epi32(1))));
      fx = _mm256_andnot_si256(out, fx);
    }
    x0 = addr(x0, st.wu);
    __m256i y1 = addr(_mm256_add_epi32(y0, _mm256_set1_epi32(1)), st.wv);
    y0 = addr(y0, st.wv);
    y0 = _mm256_add_epi32(_mm256_sll_epi32(y0, st.shc), y0);
    y1 = _mm256_add_epi32(_mm256_sll_epi32(y1, st.shc), y1);
    // texel pairs (x0, x0 + 1) of both rows, four pixels per gather
    const long long* lq = (const long long*)st.lev;
    __m256i i0 = _mm256_add_epi32(y0, x0), i1 = _mm256_add_epi32(y1, x0);
    // the gathers take dword indices scaled by 4 bytes
    __m256i p0a = _mm256_i32gather_epi64(lq, _mm256_castsi256_si128(i0), 4);
    __m256i p0b = _mm256_i32gather_epi64(lq, _mm256_extracti128_si256(i0, 1), 4);
    __m256i p1a = _mm256_i32gather_epi64(lq, _mm256_castsi256_si128(i1), 4);
    __m256i p1b = _mm256_i32gather_epi64(lq, _mm256_extracti128_si256(i1, 1), 4);
    auto even = [&](__m256i a, __m256i b) {
      return _mm256_permute4x64_epi64(
          _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88)), 0xD8);
    };
    auto odd = [&](__m256i a, __m256i b) {
      return _mm256_permute4x64_epi64(
          _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD)), 0xD8);
    };
    __m256i c00 = even(p0a, p0b), c10 = odd(p0a, p0b), c01 = even(p1a, p1b), c11 = odd(p1a, p1b);
    trb = lerp(lerp(_mm256_and_si256(c00, m00ff), _mm256_and_si256(c10, m00ff), fx),
               lerp(_mm256_and_si256(c01, m00ff), _mm256_and_si256(c11, m00ff), fx), fy);
    tag = lerp(lerp(_mm256_and_si256(_mm256_srli_epi32(c00, 8), m00ff),
                    _mm256_and_si256(_mm256_srli_epi32(c10, 8), m00ff), fx),
               lerp(_mm256_and_si256(_mm256_srli_epi32(c01, 8), m00ff),
                    _mm256_and_si256(_mm256_srli_epi32(c11, 8), m00ff), fx), fy);
  } else {
    __m256i tx = addr(_mm256_sra_epi32(at.u, st.L16), st.wu);
    __m256i ty = addr(_mm256_sra_epi32(at.v, st.L16), st.wv);
    __m256i t = _mm256_i32gather_epi32(
        st.lev, _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(ty, st.shc), ty), tx), 4);
    trb = _mm256_and_si256(t, m00ff);
    tag = _mm256_and_si256(_mm256_srli_epi32(t, 8), m00ff);
  }
  __m256i ca = st.has_alpha ? _mm256_srli_epi32(tag, 16) : _mm256_srli_epi32(at.A, 16);
  if (st.decal) {
    if (!st.has_alpha) ca = _mm256_set1_epi32(255);
  } else {
    __m256i mrb = _mm256_add_epi32(_mm256_or_si256(_mm256_and_si256(at.R, hi16), _mm256_srli_epi32(at.B, 16)), one16);
    __m256i mg = _mm256_add_epi32(_mm256_srli_epi32(at.G, 16), _mm256_set1_epi32(1));
    trb = mul8(trb, mrb);
    tag = mul8(tag, mg);
  }
  tag = _mm256_and_si256(tag, ff);
  if (st.spec) {
    __m256i srb = _mm256_or_si256(_mm256_and_si256(at.SR, hi16), _mm256_srli_epi32(at.SB, 16));
    trb = _mm256_min_epu16(_mm256_add_epi16(trb, srb), m00ff);
    tag = _mm256_min_epi32(_mm256_add_epi32(tag, _mm256_srli_epi32(at.SG, 16)), ff);
  }
  if (st.fog) {
    __m256i f = _mm256_srli_epi32(at.F, 16);
    __m256i f1 = _mm256_add_epi32(_mm256_or_si256(f, _mm256_slli_epi32(f, 16)), one16);
    __m256i g1 = _mm256_sub_epi16(c257, f1);  // 255 - f, plus one
    trb = _mm256_add_epi16(mul8(trb, f1), mul8(st.fog_rb, g1));
    tag = _mm256_add_epi16(mul8(tag, f1), mul8(st.fog_g, g1));
  }
  if (st.atest) keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(ca, zero), keep);
  if (st.blend) {
    // 5:6:5 to 8 bits per channel
    __m256i r5 = _mm256_srli_epi32(dold, 11);
    __m256i g6 = _mm256_and_si256(_mm256_srli_epi32(dold, 5), _mm256_set1_epi32(63));
    __m256i b5 = _mm256_and_si256(dold, _mm256_set1_epi32(31));
    __m256i dr = _mm256_or_si256(_mm256_slli_epi32(r5, 3), _mm256_srli_epi32(r5, 2));
    __m256i dgc = _mm256_or_si256(_mm256_slli_epi32(g6, 2), _mm256_srli_epi32(g6, 4));
    __m256i db = _mm256_or_si256(_mm256_slli_epi32(b5, 3), _mm256_srli_epi32(b5, 2));
    __m256i drbv = _mm256_or_si256(_mm256_slli_epi32(dr, 16), db);
    __m256i a1 = _mm256_add_epi32(_mm256_or_si256(ca, _mm256_slli_epi32(ca, 16)), one16);
    if (st.blend == 1) {
      __m256i ia1 = _mm256_sub_epi16(c257, a1);
      trb = _mm256_add_epi16(mul8(trb, a1), mul8(drbv, ia1));
      tag = _mm256_add_epi16(mul8(tag, a1), mul8(dgc, ia1));
    } else {
      trb = _mm256_min_epu16(_mm256_add_epi16(drbv, mul8(trb, a1)), m00ff);
      tag = _mm256_min_epi32(_mm256_add_epi32(dgc, mul8(tag, a1)), ff);
    }
  }
  if (st.dither) {
    trb = _mm256_min_epu16(_mm256_add_epi16(trb, drb), m00ff);
    tag = _mm256_min_epi32(_mm256_add_epi32(tag, dg), ff);
  }
  __m256i out = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(trb, 19), 11),
                      _mm256_slli_epi32(_mm256_srli_epi32(tag, 2), 5)),
      _mm256_srli_epi32(_mm256_and_si256(trb, ff), 3));
  *zn = st.zwrite ? _mm256_blendv_epi8(zold, zz, keep) : zold;
  return _mm256_blendv_epi8(dold, out, keep);
}

inline __m128i Pack16(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
}

// Dither offsets of eight pixels starting at x of row y (packed like rb and g).
inline void DitherRow(int x, int y, __m256i* drb, __m256i* dg) {
  alignas(32) int32_t orb[8], og[8];
  for (int k = 0; k < 8; ++k) {
    int d = kBayer[y & 3][(x + k) & 3];
    orb[k] = (d >> 1) << 16 | (d >> 1);
    og[k] = d >> 2;
  }
  *drb = _mm256_load_si256((const __m256i*)orb);
  *dg = _mm256_load_si256((const __m256i*)og);
}

// A span of n pixels from the values in r (lanes past n are left as they are;
// the row has room for them).
void Pixels8(const RasterContext& c, const TexSel& ts, bool bilin, int n, int x, int y,
             uint16_t* dst, uint16_t* zp, const Run& r) {
  Vec8State st;
  Vec8Init(c, ts, bilin, zp != nullptr, &st);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  auto ramp = [&](int32_t v, int32_t s) {
    return _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, _mm256_set1_epi32(s)));
  };
  // values the shading does not read stay at zero
  const __m256i zero = _mm256_setzero_si256();
  Vec8Attr at{ramp(r.z, r.zs), ramp(r.v[A_U], r.s[A_U]), ramp(r.v[A_V], r.s[A_V]), zero, zero, zero,
              zero, zero, zero, zero, zero};
  if (st.use_rgb) {
    at.R = ramp(r.v[A_R], r.s[A_R]);
    at.G = ramp(r.v[A_G], r.s[A_G]);
    at.B = ramp(r.v[A_B], r.s[A_B]);
  }
  if (st.use_a) at.A = ramp(r.v[A_A], r.s[A_A]);
  if (st.spec) {
    at.SR = ramp(r.v[A_SR], r.s[A_SR]);
    at.SG = ramp(r.v[A_SG], r.s[A_SG]);
    at.SB = ramp(r.v[A_SB], r.s[A_SB]);
  }
  if (st.fog) at.F = ramp(r.v[A_F], r.s[A_F]);
  __m256i drb = _mm256_setzero_si256(), dg = drb;
  if (st.dither) DitherRow(x, y, &drb, &dg);
  for (int i = 0; i < n; i += 8) {
    __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
    __m256i zold = zp ? _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)(zp + i)))
                      : _mm256_setzero_si256();
    __m256i dold = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)(dst + i)));
    __m256i zn;
    __m256i out = Vec8Shade(st, at, keep, dold, zold, drb, dg, &zn);
    _mm_storeu_si128((__m128i*)(dst + i), Pack16(out));
    if (st.zwrite) _mm_storeu_si128((__m128i*)(zp + i), Pack16(zn));
    auto step = [&](__m256i& a, int32_t s) { a = _mm256_add_epi32(a, _mm256_set1_epi32((int32_t)((uint32_t)s * 8u))); };
    step(at.z, r.zs);
    step(at.u, r.s[A_U]); step(at.v, r.s[A_V]);
    if (st.use_rgb) {
      step(at.R, r.s[A_R]); step(at.G, r.s[A_G]); step(at.B, r.s[A_B]);
    }
    if (st.use_a) step(at.A, r.s[A_A]);
    if (st.spec) {
      step(at.SR, r.s[A_SR]); step(at.SG, r.s[A_SG]); step(at.SB, r.s[A_SB]);
    }
    if (st.fog) step(at.F, r.s[A_F]);
  }
}

// Pixels gathered from several short spans of one affine triangle, shaded
// eight at a time from the triangle's planes.
// Up to 15 waiting pixels plus one row of up to 16.
struct PixelList {
  int n = 0;
  alignas(64) int32_t x[32], y[32];
};

// Shades the first min(n, 8) pixels of the list.
void ListShade(const RasterContext& c, const Setup& s, const Vec8State& st, PixelList& pl) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int n = std::min(pl.n, 8);
  __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
  for (int k = n; k < 8; ++k) {
    pl.x[k] = pl.x[0];
    pl.y[k] = pl.y[0];
  }
  __m256i xi = _mm256_load_si256((const __m256i*)pl.x), yi = _mm256_load_si256((const __m256i*)pl.y);
  __m256 px = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xi), _mm256_set1_ps(0.5f)), _mm256_set1_ps(s.ox));
  __m256 py = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(yi), _mm256_set1_ps(0.5f)), _mm256_set1_ps(s.oy));
  const __m256 k16 = _mm256_set1_ps(65536.0f);
  auto attr = [&](int k) {
    __m256 a = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(s.p0[k]), _mm256_mul_ps(_mm256_set1_ps(s.dpdx[k]), px)),
                             _mm256_mul_ps(_mm256_set1_ps(s.dpdy[k]), py));
    a = _mm256_min_ps(_mm256_max_ps(a, _mm256_set1_ps(s.lo[k])), _mm256_set1_ps(s.hi[k]));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(a, _mm256_set1_ps(s.bias[k])), k16));
  };
  __m256 zf = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(s.z0), _mm256_mul_ps(_mm256_set1_ps(s.dzdx), px)),
                            _mm256_mul_ps(_mm256_set1_ps(s.dzdy), py));
  zf = _mm256_min_ps(_mm256_max_ps(zf, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  Vec8Attr at;
  at.z = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(zf, _mm256_set1_ps(65535.0f * 32768.0f)),
                                           _mm256_set1_ps(16384.0f)));
  // values the shading does not read are left at zero
  const __m256i zero = _mm256_setzero_si256();
  at.u = attr(A_U); at.v = attr(A_V);
  at.R = st.use_rgb ? attr(A_R) : zero;
  at.G = st.use_rgb ? attr(A_G) : zero;
  at.B = st.use_rgb ? attr(A_B) : zero;
  at.A = st.use_a ? attr(A_A) : zero;
  at.SR = st.spec ? attr(A_SR) : zero;
  at.SG = st.spec ? attr(A_SG) : zero;
  at.SB = st.spec ? attr(A_SB) : zero;
  at.F = st.fog ? attr(A_F) : zero;
  alignas(32) int32_t dv[8], zv[8];
  const RasterTarget& t = c.target;
  uint16_t* pp[8];
  uint16_t* zpp[8];
  for (int k = 0; k < 8; ++k) {
    pp[k] = (uint16_t*)((uint8_t*)t.pixels + (size_t)pl.y[k] * t.pitch) + pl.x[k];
    dv[k] = *pp[k];
    zpp[k] = t.zbuf ? (uint16_t*)((uint8_t*)t.zbuf + (size_t)pl.y[k] * t.zpitch) + pl.x[k] : nullptr;
    zv[k] = zpp[k] ? *zpp[k] : 0;
  }
  __m256i drb = _mm256_setzero_si256(), dg = drb;
  if (st.dither) {
    alignas(32) int32_t orb[8], og[8];
    for (int k = 0; k < 8; ++k) {
      int d = kBayer[pl.y[k] & 3][pl.x[k] & 3];
      orb[k] = (d >> 1) << 16 | (d >> 1);
      og[k] = d >> 2;
    }
    drb = _mm256_load_si256((const __m256i*)orb);
    dg = _mm256_load_si256((const __m256i*)og);
  }
  __m256i zn;
  __m256i out = Vec8Shade(st, at, keep, _mm256_load_si256((const __m256i*)dv),
                          _mm256_load_si256((const __m256i*)zv), drb, dg, &zn);
  _mm256_store_si256((__m256i*)dv, out);
  _mm256_store_si256((__m256i*)zv, zn);
  for (int k = 0; k < n; ++k) {
    *pp[k] = (uint16_t)dv[k];
    if (st.zwrite) *zpp[k] = (uint16_t)zv[k];
  }
}

// Adds pixels [xa, xa + n) of row y (n below 16) to the list, shading each
// full eight.
void ListPush(const RasterContext& c, const Setup& s, const Vec8State& st, PixelList& pl, int xa,
              int n, int y) {
  const __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(xa), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i yv = _mm256_set1_epi32(y);
  _mm256_storeu_si256((__m256i*)(pl.x + pl.n), x0);
  _mm256_storeu_si256((__m256i*)(pl.x + pl.n + 8), _mm256_add_epi32(x0, _mm256_set1_epi32(8)));
  _mm256_storeu_si256((__m256i*)(pl.y + pl.n), yv);
  _mm256_storeu_si256((__m256i*)(pl.y + pl.n + 8), yv);
  pl.n += n;
  while (pl.n >= 8) {
    ListShade(c, s, st, pl);
    _mm256_store_si256((__m256i*)pl.x, _mm256_load_si256((const __m256i*)(pl.x + 8)));
    _mm256_store_si256((__m256i*)(pl.x + 8), _mm256_load_si256((const __m256i*)(pl.x + 16)));
    _mm256_store_si256((__m256i*)pl.y, _mm256_load_si256((const __m256i*)(pl.y + 8)));
    _mm256_store_si256((__m256i*)(pl.y + 8), _mm256_load_si256((const __m256i*)(pl.y + 16)));
    pl.n -= 8;
  }
}

inline __m256i FirstPixel8(__m256 x) {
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
  const __m256 xs2 = _mm256_add_ps(_mm256_set1_ps(e.mx),
                                   _mm256_mul_ps(_mm256_sub_ps(yc, _mm256_set1_ps(e.my)), _mm256_set1_ps(e.s2)));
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
void Planes8(const ScreenV& v0, const ScreenV& v1, const ScreenV& v2, bool persp, float x10,
             float y10, float x20, float y20, float ia, Setup* s) {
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
void PerspRun8(const Setup& s, float* p, float* a0, float w1, float m, Run& r) {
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

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Sixteen pixels at a time (AVX-512, chosen at run time), the same
// arithmetic as the eight-pixel code lane for lane. Masked loads and stores
// keep every lane past the span untouched.
// Multiply-adds must stay two roundings, as in the other paths.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))), apply_to = function)
#pragma STDC FP_CONTRACT OFF
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")
// the compiler's own AVX-512 headers leave pass-through values unset
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC optimize("fp-contract=off")
#endif

struct Vec16State : VecFlags {
  __m128i Lc, shc, L16;
  __m512i m;
  const int* lev;
  __m512i fog_rb, fog_g;
};

inline void Vec16Init(const RasterContext& c, const TexSel& ts, bool bilin, bool has_z,
                      Vec16State* v) {
  VecFlagsInit(c, bilin, has_z, v);
  v->Lc = _mm_cvtsi32_si128(ts.L);
  v->shc = _mm_cvtsi32_si128(ts.sh);
  v->L16 = _mm_cvtsi32_si128(ts.L + 16);
  v->m = _mm512_set1_epi32(ts.m);
  v->lev = (const int*)ts.lev;
  const uint32_t fc = c.state[RS_FOGCOLOR];
  v->fog_rb = _mm512_set1_epi32((int)(fc & 0x00FF00FF));
  v->fog_g = _mm512_set1_epi32((int)((fc >> 8) & 0xFF));
}

struct Vec16Attr {
  __m512i z, u, v, R, G, B, A, SR, SG, SB, F;
};

// Vec8Shade on sixteen lanes.
__attribute__((always_inline)) inline __m512i Vec16Shade(const Vec16State& st, const Vec16Attr& at,
                                                         __mmask16 keep, __m512i dold, __m512i zold,
                                                         __m512i drb, __m512i dg, __m512i* zn) {
  const __m512i zero = _mm512_setzero_si512(), ff = _mm512_set1_epi32(0xFF);
  const __m512i m00ff = _mm512_set1_epi32(0x00FF00FF), one16 = _mm512_set1_epi32(0x00010001);
  const __m512i c256 = _mm512_set1_epi32(0x01000100), c257 = _mm512_set1_epi32(0x01010101);
  const __m512i hi16 = _mm512_set1_epi32((int)0xFFFF0000u);
  auto addr = [&](__m512i i, bool wrap) {
    return wrap ? _mm512_and_si512(i, st.m) : _mm512_min_epi32(_mm512_max_epi32(i, zero), st.m);
  };
  auto lerp = [&](__m512i a, __m512i b, __m512i wb) {
    __m512i wa = _mm512_sub_epi16(c256, wb);
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(a, wa), _mm512_mullo_epi16(b, wb)), 8);
  };
  auto mul8 = [&](__m512i a, __m512i f1) { return _mm512_srli_epi16(_mm512_mullo_epi16(a, f1), 8); };
  __m512i zz = _mm512_srai_epi32(at.z, 15);
  if (st.ztest) keep = _mm512_mask_cmple_epi32_mask(keep, zz, zold);
  if (!keep) {
    *zn = zold;
    return dold;
  }
  __m512i trb, tag;
  if (st.bilin) {
    __m512i uu = _mm512_sub_epi32(_mm512_sra_epi32(at.u, st.Lc), _mm512_set1_epi32(0x8000));
    __m512i vv = _mm512_sub_epi32(_mm512_sra_epi32(at.v, st.Lc), _mm512_set1_epi32(0x8000));
    __m512i x0 = _mm512_srai_epi32(uu, 16), y0 = _mm512_srai_epi32(vv, 16);
    __m512i fx = _mm512_and_si512(_mm512_srli_epi32(uu, 8), ff);
    __m512i fy = _mm512_and_si512(_mm512_srli_epi32(vv, 8), ff);
    fx = _mm512_or_si512(fx, _mm512_slli_epi32(fx, 16));
    fy = _mm512_or_si512(fy, _mm512_slli_epi32(fy, 16));
    if (!st.wu) {
      __mmask16 out = _mm512_cmpgt_epi32_mask(zero, x0) |
                      _mm512_cmpgt_epi32_mask(x0, _mm512_sub_epi32(st.m, _mm512_set1_epi32(1)));
      fx = _mm512_mask_mov_epi32(fx, out, zero);
    }
    x0 = addr(x0, st.wu);
    __m512i y1 = addr(_mm512_add_epi32(y0, _mm512_set1_epi32(1)), st.wv);
    y0 = addr(y0, st.wv);
    y0 = _mm512_add_epi32(_mm512_sll_epi32(y0, st.shc), y0);
    y1 = _mm512_add_epi32(_mm512_sll_epi32(y1, st.shc), y1);
    const long long* lq = (const long long*)st.lev;
    __m512i i0 = _mm512_add_epi32(y0, x0), i1 = _mm512_add_epi32(y1, x0);
    __m512i p0a = _mm512_i32gather_epi64(_mm512_castsi512_si256(i0), lq, 4);
    __m512i p0b = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i0, 1), lq, 4);
    __m512i p1a = _mm512_i32gather_epi64(_mm512_castsi512_si256(i1), lq, 4);
    __m512i p1b = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i1, 1), lq, 4);
    const __m512i ev = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i od = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    __m512i c00 = _mm512_permutex2var_epi32(p0a, ev, p0b), c10 = _mm512_permutex2var_epi32(p0a, od, p0b);
    __m512i c01 = _mm512_permutex2var_epi32(p1a, ev, p1b), c11 = _mm512_permutex2var_epi32(p1a, od, p1b);
    trb = lerp(lerp(_mm512_and_si512(c00, m00ff), _mm512_and_si512(c10, m00ff), fx),
               lerp(_mm512_and_si512(c01, m00ff), _mm512_and_si512(c11, m00ff), fx), fy);
    tag = lerp(lerp(_mm512_and_si512(_mm512_srli_epi32(c00, 8), m00ff),
                    _mm512_and_si512(_mm512_srli_epi32(c10, 8), m00ff), fx),
               lerp(_mm512_and_si512(_mm512_srli_epi32(c01, 8), m00ff),
                    _mm512_and_si512(_mm512_srli_epi32(c11, 8), m00ff), fx), fy);
  } else {
    __m512i tx = addr(_mm512_sra_epi32(at.u, st.L16), st.wu);
    __m512i ty = addr(_mm512_sra_epi32(at.v, st.L16), st.wv);
    __m512i t = _mm512_i32gather_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_sll_epi32(ty, st.shc), ty), tx),
                                       st.lev, 4);
    trb = _mm512_and_si512(t, m00ff);
    tag = _mm512_and_si512(_mm512_srli_epi32(t, 8), m00ff);
  }
  __m512i ca = st.has_alpha ? _mm512_srli_epi32(tag, 16) : _mm512_srli_epi32(at.A, 16);
  if (st.decal) {
    if (!st.has_alpha) ca = _mm512_set1_epi32(255);
  } else {
    __m512i mrb = _mm512_add_epi32(_mm512_or_si512(_mm512_and_si512(at.R, hi16), _mm512_srli_epi32(at.B, 16)), one16);
    __m512i mg = _mm512_add_epi32(_mm512_srli_epi32(at.G, 16), _mm512_set1_epi32(1));
    trb = mul8(trb, mrb);
    tag = mul8(tag, mg);
  }
  tag = _mm512_and_si512(tag, ff);
  if (st.spec) {
    __m512i srb = _mm512_or_si512(_mm512_and_si512(at.SR, hi16), _mm512_srli_epi32(at.SB, 16));
    trb = _mm512_min_epu16(_mm512_add_epi16(trb, srb), m00ff);
    tag = _mm512_min_epi32(_mm512_add_epi32(tag, _mm512_srli_epi32(at.SG, 16)), ff);
  }
  if (st.fog) {
    __m512i f = _mm512_srli_epi32(at.F, 16);
    __m512i f1 = _mm512_add_epi32(_mm512_or_si512(f, _mm512_slli_epi32(f, 16)), one16);
    __m512i g1 = _mm512_sub_epi16(c257, f1);
    trb = _mm512_add_epi16(mul8(trb, f1), mul8(st.fog_rb, g1));
    tag = _mm512_add_epi16(mul8(tag, f1), mul8(st.fog_g, g1));
  }
  if (st.atest) keep = _mm512_mask_cmpneq_epi32_mask(keep, ca, zero);
  if (st.blend) {
    __m512i r5 = _mm512_srli_epi32(dold, 11);
    __m512i g6 = _mm512_and_si512(_mm512_srli_epi32(dold, 5), _mm512_set1_epi32(63));
    __m512i b5 = _mm512_and_si512(dold, _mm512_set1_epi32(31));
    __m512i dr = _mm512_or_si512(_mm512_slli_epi32(r5, 3), _mm512_srli_epi32(r5, 2));
    __m512i dgc = _mm512_or_si512(_mm512_slli_epi32(g6, 2), _mm512_srli_epi32(g6, 4));
    __m512i db = _mm512_or_si512(_mm512_slli_epi32(b5, 3), _mm512_srli_epi32(b5, 2));
    __m512i drbv = _mm512_or_si512(_mm512_slli_epi32(dr, 16), db);
    __m512i a1 = _mm512_add_epi32(_mm512_or_si512(ca, _mm512_slli_epi32(ca, 16)), one16);
    if (st.blend == 1) {
      __m512i ia1 = _mm512_sub_epi16(c257, a1);
      trb = _mm512_add_epi16(mul8(trb, a1), mul8(drbv, ia1));
      tag = _mm512_add_epi16(mul8(tag, a1), mul8(dgc, ia1));
    } else {
      trb = _mm512_min_epu16(_mm512_add_epi16(drbv, mul8(trb, a1)), m00ff);
      tag = _mm512_min_epi32(_mm512_add_epi32(dgc, mul8(tag, a1)), ff);
    }
  }
  if (st.dither) {
    trb = _mm512_min_epu16(_mm512_add_epi16(trb, drb), m00ff);
    tag = _mm512_min_epi32(_mm512_add_epi32(tag, dg), ff);
  }
  __m512i out = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi32(_mm512_srli_epi32(trb, 19), 11),
                      _mm512_slli_epi32(_mm512_srli_epi32(tag, 2), 5)),
      _mm512_srli_epi32(_mm512_and_si512(trb, ff), 3));
  *zn = st.zwrite ? _mm512_mask_mov_epi32(zold, keep, zz) : zold;
  return _mm512_mask_mov_epi32(dold, keep, out);
}

// 32-bit lanes to 16 bits, saturated as the eight-pixel code packs them.
inline __m256i Pack16x16(__m512i v) {
  return _mm512_cvtusepi32_epi16(_mm512_max_epi32(v, _mm512_setzero_si512()));
}

// Dither offsets of sixteen pixels starting at x of row y.
inline void DitherRow16(int x, int y, __m512i* drb, __m512i* dg) {
  alignas(64) int32_t orb[16], og[16];
  for (int k = 0; k < 16; ++k) {
    int d = kBayer[y & 3][(x + k) & 3];
    orb[k] = (d >> 1) << 16 | (d >> 1);
    og[k] = d >> 2;
  }
  *drb = _mm512_load_si512(orb);
  *dg = _mm512_load_si512(og);
}

inline __mmask16 FirstLanes(int n) { return n >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << n) - 1u); }

// A span of n pixels from the values in r.
void Pixels16(const RasterContext& c, const TexSel& ts, bool bilin, int n, int x, int y,
              uint16_t* dst, uint16_t* zp, const Run& r) {
  Vec16State st;
  Vec16Init(c, ts, bilin, zp != nullptr, &st);
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  auto ramp = [&](int32_t v, int32_t s) {
    return _mm512_add_epi32(_mm512_set1_epi32(v), _mm512_mullo_epi32(lane, _mm512_set1_epi32(s)));
  };
  const __m512i zero = _mm512_setzero_si512();
  Vec16Attr at{ramp(r.z, r.zs), ramp(r.v[A_U], r.s[A_U]), ramp(r.v[A_V], r.s[A_V]), zero, zero, zero,
               zero, zero, zero, zero, zero};
  if (st.use_rgb) {
    at.R = ramp(r.v[A_R], r.s[A_R]);
    at.G = ramp(r.v[A_G], r.s[A_G]);
    at.B = ramp(r.v[A_B], r.s[A_B]);
  }
  if (st.use_a) at.A = ramp(r.v[A_A], r.s[A_A]);
  if (st.spec) {
    at.SR = ramp(r.v[A_SR], r.s[A_SR]);
    at.SG = ramp(r.v[A_SG], r.s[A_SG]);
    at.SB = ramp(r.v[A_SB], r.s[A_SB]);
  }
  if (st.fog) at.F = ramp(r.v[A_F], r.s[A_F]);
  __m512i drb = zero, dg = zero;
  if (st.dither) DitherRow16(x, y, &drb, &dg);
  // whole groups where the row has room (lanes past the span are written
  // back as they were), masked ones at its end
  const int whole = x + ((n + 15) & ~15) <= c.target.width ? n : n & ~15;
  for (int i = 0; i < n; i += 16) {
    const __mmask16 in = FirstLanes(n - i);
    __m512i zn, out;
    if (i < whole) {
      __m512i zold = zp ? _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)(zp + i))) : zero;
      __m512i dold = _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)(dst + i)));
      out = Vec16Shade(st, at, in, dold, zold, drb, dg, &zn);
      _mm256_storeu_si256((__m256i*)(dst + i), Pack16x16(out));
      if (st.zwrite) _mm256_storeu_si256((__m256i*)(zp + i), Pack16x16(zn));
    } else {
      __m512i zold = zp ? _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(in, zp + i)) : zero;
      __m512i dold = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(in, dst + i));
      out = Vec16Shade(st, at, in, dold, zold, drb, dg, &zn);
      _mm256_mask_storeu_epi16(dst + i, in, Pack16x16(out));
      if (st.zwrite) _mm256_mask_storeu_epi16(zp + i, in, Pack16x16(zn));
    }
    auto step = [&](__m512i& a, int32_t s) {
      a = _mm512_add_epi32(a, _mm512_set1_epi32((int32_t)((uint32_t)s * 16u)));
    };
    step(at.z, r.zs);
    step(at.u, r.s[A_U]); step(at.v, r.s[A_V]);
    if (st.use_rgb) {
      step(at.R, r.s[A_R]); step(at.G, r.s[A_G]); step(at.B, r.s[A_B]);
    }
    if (st.use_a) step(at.A, r.s[A_A]);
    if (st.spec) {
      step(at.SR, r.s[A_SR]); step(at.SG, r.s[A_SG]); step(at.SB, r.s[A_SB]);
    }
    if (st.fog) step(at.F, r.s[A_F]);
  }
}

// ListShade on sixteen lanes: shades the first min(n, 16) pixels of the list.
void ListShade16(const RasterContext& c, const Setup& s, const Vec16State& st, PixelList& pl) {
  const int n = std::min(pl.n, 16);
  const __mmask16 in = FirstLanes(n);
  for (int k = n; k < 16; ++k) {
    pl.x[k] = pl.x[0];
    pl.y[k] = pl.y[0];
  }
  __m512i xi = _mm512_load_si512(pl.x), yi = _mm512_load_si512(pl.y);
  __m512 px = _mm512_sub_ps(_mm512_add_ps(_mm512_cvtepi32_ps(xi), _mm512_set1_ps(0.5f)), _mm512_set1_ps(s.ox));
  __m512 py = _mm512_sub_ps(_mm512_add_ps(_mm512_cvtepi32_ps(yi), _mm512_set1_ps(0.5f)), _mm512_set1_ps(s.oy));
  const __m512 k16 = _mm512_set1_ps(65536.0f);
  auto attr = [&](int k) {
    __m512 a = _mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(s.p0[k]), _mm512_mul_ps(_mm512_set1_ps(s.dpdx[k]), px)),
                             _mm512_mul_ps(_mm512_set1_ps(s.dpdy[k]), py));
    a = _mm512_min_ps(_mm512_max_ps(a, _mm512_set1_ps(s.lo[k])), _mm512_set1_ps(s.hi[k]));
    return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_add_ps(a, _mm512_set1_ps(s.bias[k])), k16));
  };
  __m512 zf = _mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(s.z0), _mm512_mul_ps(_mm512_set1_ps(s.dzdx), px)),
                            _mm512_mul_ps(_mm512_set1_ps(s.dzdy), py));
  zf = _mm512_min_ps(_mm512_max_ps(zf, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  Vec16Attr at;
  at.z = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(zf, _mm512_set1_ps(65535.0f * 32768.0f)),
                                           _mm512_set1_ps(16384.0f)));
  const __m512i zero = _mm512_setzero_si512();
  at.u = attr(A_U); at.v = attr(A_V);
  at.R = st.use_rgb ? attr(A_R) : zero;
  at.G = st.use_rgb ? attr(A_G) : zero;
  at.B = st.use_rgb ? attr(A_B) : zero;
  at.A = st.use_a ? attr(A_A) : zero;
  at.SR = st.spec ? attr(A_SR) : zero;
  at.SG = st.spec ? attr(A_SG) : zero;
  at.SB = st.spec ? attr(A_SB) : zero;
  at.F = st.fog ? attr(A_F) : zero;
  alignas(64) int32_t dv[16], zv[16], po[16], zo[16];
  const RasterTarget& t = c.target;
  uint8_t* const pb = (uint8_t*)t.pixels;
  uint8_t* const zb = (uint8_t*)t.zbuf;
  // byte offsets of the pixels and depths (buffers below 2 GB, see Derive)
  const __m512i x2 = _mm512_add_epi32(xi, xi);
  _mm512_store_si512(po, _mm512_add_epi32(_mm512_mullo_epi32(yi, _mm512_set1_epi32(t.pitch)), x2));
  _mm512_store_si512(zo, _mm512_add_epi32(_mm512_mullo_epi32(yi, _mm512_set1_epi32(t.zpitch)), x2));
  for (int k = 0; k < 16; ++k) {
    uint16_t p;
    memcpy(&p, pb + po[k], 2);
    dv[k] = p;
  }
  if (zb) {
    for (int k = 0; k < 16; ++k) {
      uint16_t z;
      memcpy(&z, zb + zo[k], 2);
      zv[k] = z;
    }
  } else {
    _mm512_store_si512(zv, zero);
  }
  __m512i drb = zero, dg = zero;
  if (st.dither) {
    alignas(64) int32_t orb[16], og[16];
    for (int k = 0; k < 16; ++k) {
      int d = kBayer[pl.y[k] & 3][pl.x[k] & 3];
      orb[k] = (d >> 1) << 16 | (d >> 1);
      og[k] = d >> 2;
    }
    drb = _mm512_load_si512(orb);
    dg = _mm512_load_si512(og);
  }
  __m512i zn;
  __m512i out = Vec16Shade(st, at, in, _mm512_load_si512(dv), _mm512_load_si512(zv), drb, dg, &zn);
  _mm512_store_si512(dv, out);
  _mm512_store_si512(zv, zn);
  for (int k = 0; k < n; ++k) {
    const uint16_t p = (uint16_t)dv[k];
    memcpy(pb + po[k], &p, 2);
  }
  if (st.zwrite) {
    for (int k = 0; k < n; ++k) {
      const uint16_t z = (uint16_t)zv[k];
      memcpy(zb + zo[k], &z, 2);
    }
  }
}

// Adds pixels [xa, xa + n) of row y (n below 16) to the list, shading each
// full sixteen.
void ListPush16(const RasterContext& c, const Setup& s, const Vec16State& st, PixelList& pl, int xa,
                int n, int y) {
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm512_storeu_si512(pl.x + pl.n, _mm512_add_epi32(_mm512_set1_epi32(xa), lane));
  _mm512_storeu_si512(pl.y + pl.n, _mm512_set1_epi32(y));
  pl.n += n;
  if (pl.n >= 16) {
    ListShade16(c, s, st, pl);
    _mm512_store_si512(pl.x, _mm512_load_si512(pl.x + 16));
    _mm512_store_si512(pl.y, _mm512_load_si512(pl.y + 16));
    pl.n -= 16;
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

// v + s * n as the pixel loops step it (wrapping).
inline int32_t Advance(int32_t v, int32_t s, int n) {
  return (int32_t)((uint32_t)v + (uint32_t)s * (uint32_t)n);
}

// Draws n pixels, sixteen or eight at a time where it can. The last group
// of eight may reach past the span (never past the row): those lanes are
// left as they are.
inline void Draw(const RasterContext& c, const TexSel& ts, bool tex, bool bilin, int n, int x,
                 int y, uint16_t* row, uint16_t* zrow, Run& r) {
  if (c.lanes == 16 && tex) {
    Pixels16(c, ts, bilin, n, x, y, row, zrow, r);
    r.z = Advance(r.z, r.zs, n);
    return;
  }
  if (c.simd_ok && tex) {
    int whole = ((n + 7) & ~7);
    if (x + whole <= c.target.width) {
      Pixels8(c, ts, bilin, n, x, y, row, zrow, r);
      r.z = Advance(r.z, r.zs, n);  // the next run of the span goes on from here
      return;
    }
    int n8 = n & ~7;
    if (n8) {
      Pixels8(c, ts, bilin, n8, x, y, row, zrow, r);
      r.z = Advance(r.z, r.zs, n8);
      for (int k = 0; k < NA; ++k) r.v[k] = Advance(r.v[k], r.s[k], n8);
      n -= n8;
      x += n8;
      row += n8;
      if (zrow) zrow += n8;
      if (!n) return;
    }
  }
  kPixel[tex][c.blend][c.fog][bilin](c, ts, n, x, y, row, zrow, r);
}

// Smallest integer not below v (v well inside the int range).
inline int Ceil(float v) {
  int i = (int)v;
  return i + (v > (float)i);
}

inline int32_t Fix(float v) { return (int32_t)(int64_t)(v * 65536.0f); }

// Which attributes are needed for this draw.
struct Needs {
  bool uv, color, spec, fog;
  // clamp range and rounding of each attribute
  alignas(32) float lo[16], hi[16], bias[16];
};

// Texture level and filter for a level of detail.
inline void SelectLevel(const RasterContext& c, const RasterTexture* tex, float rho2, int* level,
                        bool* bilin) {
  float lod = rho2 > 0.0f ? 0.5f * Log2(rho2) + c.lod_bias : -100.0f;
  int filt = c.mag;
  *level = 0;
  if (lod > 0.0f) {
    filt = c.min;
    if (filt >= RASTER_FILTER_MIPNEAREST) {
      *level = std::min(tex->levels - 1, (int)(lod + 0.5f));
      filt = filt == RASTER_FILTER_MIPNEAREST ? RASTER_FILTER_NEAREST : RASTER_FILTER_LINEAR;
    }
  }
  *bilin = filt == RASTER_FILTER_LINEAR;
}

inline TexSel MakeSel(const RasterTexture* tex, int level) {
  return TexSel{tex->level[level], level, tex->shift - level, (tex->size >> level) - 1};
}

// Bounds as the vector min and max give them (the second value when either
// is not a number).
inline float MaxPs(float a, float b) { return a > b ? a : b; }
inline float MinPs(float a, float b) { return a < b ? a : b; }

// Draws pixels [xa, xb) of row y of an affine triangle, each with its values
// taken from the planes at its centre (as ListShade does).
void PixelsAt(const RasterContext& c, const Setup& s, int xa, int xb, int y) {
  const TexSel ts = MakeSel(c.tex, s.level);
  const float py = ((float)y + 0.5f) - s.oy;
  uint16_t* row = (uint16_t*)((uint8_t*)c.target.pixels + (size_t)y * c.target.pitch);
  uint16_t* zrow = c.target.zbuf ? (uint16_t*)((uint8_t*)c.target.zbuf + (size_t)y * c.target.zpitch)
                                 : nullptr;
  const PixelFn fn = kPixel[1][c.blend][c.fog][s.bilin];
  for (int x = xa; x < xb; ++x) {
    const float px = ((float)x + 0.5f) - s.ox;
    Run r;
    for (int k = 0; k < NA; ++k) {
      float a = (s.p0[k] + s.dpdx[k] * px) + s.dpdy[k] * py;
      a = MinPs(MaxPs(a, s.lo[k]), s.hi[k]);
      r.v[k] = (int32_t)((a + s.bias[k]) * 65536.0f);
      r.s[k] = 0;
    }
    float z = (s.z0 + s.dzdx * px) + s.dzdy * py;
    z = MinPs(MaxPs(z, 0.0f), 1.0f);
    r.z = (int32_t)(z * (65535.0f * 32768.0f) + 16384.0f);
    r.zs = 0;
    fn(c, ts, 1, x, y, row + x, zrow ? zrow + x : nullptr, r);
  }
}

// Draws one span [xa, xb) of row y with affine interpolation.
void SpanAffine(const RasterContext& c, const Setup& s, const Needs& nd, int xa, int xb, int y) {
  float px = (float)xa + 0.5f - s.ox, py = (float)y + 0.5f - s.oy;
  int n = xb - xa;
  float len = (float)(n - 1);
  float inv = n > 1 ? 1.0f / len : 0.0f;
  auto zfix = [](float v) {
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return (int32_t)(v * 65535.0f * 32768.0f + 16384.0f);
  };
  Run r;
  float z = s.z0 + s.dzdx * px + s.dzdy * py;
  r.z = zfix(z);
  r.zs = n > 1 ? (int32_t)(((int64_t)zfix(z + s.dzdx * len) - r.z) / (n - 1)) : 0;
  const RasterTexture* tex = c.textured ? c.tex : nullptr;
  const bool vec = kAvx2;
  if (vec) {
    AffineSetup8(s, px, py, len, inv, r);
  } else {
    for (int k = 0; k < NA; ++k) {
      float a = s.p0[k] + s.dpdx[k] * px + s.dpdy[k] * py;
      float v0 = std::clamp(a, s.lo[k], s.hi[k]);
      float v1 = std::clamp(a + s.dpdx[k] * len, s.lo[k], s.hi[k]);
      r.v[k] = Fix(v0 + s.bias[k]);
      r.s[k] = (int32_t)(int64_t)((v1 - v0) * inv * 65536.0f);
    }
  }
  TexSel ts{nullptr, 0, 0, 0};
  if (tex) ts = MakeSel(tex, s.level);
  uint16_t* row = (uint16_t*)((uint8_t*)c.target.pixels + (size_t)y * c.target.pitch) + xa;
  uint16_t* zrow = c.target.zbuf
                       ? (uint16_t*)((uint8_t*)c.target.zbuf + (size_t)y * c.target.zpitch) + xa
                       : nullptr;
  Draw(c, ts, tex != nullptr, s.bilin, n, xa, y, row, zrow, r);
}

// Draws one span [xa, xb) of row y.
void Span(const RasterContext& c, const Setup& s, const Needs& nd, int xa, int xb, int y) {
  float px = (float)xa + 0.5f - s.ox, py = (float)y + 0.5f - s.oy;
  float q = s.q0 + s.dqdx * px + s.dqdy * py;
  float z = s.z0 + s.dzdx * px + s.dzdy * py;
  float zend = z + s.dzdx * (float)(xb - 1 - xa);
  auto zfix = [](float v) {
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return (int32_t)(v * 65535.0f * 32768.0f + 16384.0f);
  };
  Run r;
  int n = xb - xa;
  r.z = zfix(z);
  r.zs = n > 1 ? (int32_t)(((int64_t)zfix(zend) - r.z) / (n - 1)) : 0;

  uint16_t* row = (uint16_t*)((uint8_t*)c.target.pixels + (size_t)y * c.target.pitch) + xa;
  uint16_t* zrow = c.target.zbuf
                       ? (uint16_t*)((uint8_t*)c.target.zbuf + (size_t)y * c.target.zpitch) + xa
                       : nullptr;
  const RasterTexture* tex = c.textured ? c.tex : nullptr;

  // values at the run start
  float w = q > 0.0f ? 1.0f / q : 0.0f;
  alignas(32) float pv[16], a0[16];
  const bool vec = kAvx2;
  if (vec) {
    SpanStart8(s, px, py, w, pv, a0);
  } else {
    for (int k = 0; k < 16; ++k) {
      pv[k] = k < NA ? s.p0[k] + s.dpdx[k] * px + s.dpdy[k] * py : 0.0f;
      a0[k] = pv[k] * w;
    }
  }
  int x = xa;
  while (x < xb) {
    int m = std::min(RUN, xb - x);
    float q1 = q + s.dqdx * (float)m;
    float w1 = q1 > 0.0f ? 1.0f / q1 : 0.0f;
    // level of detail from the screen derivatives at the run start
    float au = a0[A_U], av = a0[A_V];
    if (vec) {
      PerspRun8(s, pv, a0, w1, (float)m, r);
    } else {
      float inv = 1.0f / (float)m;
      for (int k = 0; k < NA; ++k) {
        float p1 = pv[k] + s.dpdx[k] * (float)m, a1 = p1 * w1;
        float v0 = std::clamp(a0[k], s.lo[k], s.hi[k]), v1 = std::clamp(a1, s.lo[k], s.hi[k]);
        r.v[k] = Fix(v0 + s.bias[k]);
        r.s[k] = (int32_t)(int64_t)((v1 - v0) * inv * 65536.0f);
        pv[k] = p1;
        a0[k] = a1;
      }
    }
    TexSel ts{nullptr, 0, 0, 0};
    bool bilin = false;
    if (tex) {
      float dudx = w * (s.dpdx[A_U] - au * s.dqdx), dvdx = w * (s.dpdx[A_V] - av * s.dqdx);
      float dudy = w * (s.dpdy[A_U] - au * s.dqdy), dvdy = w * (s.dpdy[A_V] - av * s.dqdy);
      float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
      int level;
      SelectLevel(c, tex, std::max(rx, ry), &level, &bilin);
      ts = MakeSel(tex, level);
    }
    Draw(c, ts, tex != nullptr, bilin, m, x, y, row, zrow, r);
    row += m;
    if (zrow) zrow += m;
    x += m;
    q = q1;
    w = w1;
  }
}

// Scan converts a triangle of screen vertices (top-left fill rule: a pixel
// is drawn when its centre lies inside, or on a left or top edge).
void Triangle(RasterContext& c, const Needs& nd, const ScreenV& v0, const ScreenV& v1,
              const ScreenV& v2) {
  float area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
  if (!(std::fabs(area) > 1e-12f)) return;
  Setup s;
  s.ox = v0.x;
  s.oy = v0.y;
  float x10 = v1.x - v0.x, y10 = v1.y - v0.y, x20 = v2.x - v0.x, y20 = v2.y - v0.y;
  float ia = 1.0f / area;
  auto plane = [&](float a0, float a1, float a2, float* dx, float* dy) {
    float d1 = a1 - a0, d2 = a2 - a0;
    *dx = (d1 * y20 - d2 * y10) * ia;
    *dy = (d2 * x10 - d1 * x20) * ia;
  };
  s.z0 = v0.z;
  plane(v0.z, v1.z, v2.z, &s.dzdx, &s.dzdy);
  {
    float qmin = std::min(v0.q, std::min(v1.q, v2.q)), qmax = std::max(v0.q, std::max(v1.q, v2.q));
    float ext = std::max(std::max(v0.x, std::max(v1.x, v2.x)) - std::min(v0.x, std::min(v1.x, v2.x)),
                         std::max(v0.y, std::max(v1.y, v2.y)) - std::min(v0.y, std::min(v1.y, v2.y)));
    // affine error stays below about a quarter of a texel or colour step
    s.affine = (qmax - qmin) * ext < 0.5f * qmin;
  }
  memcpy(s.lo, nd.lo, sizeof s.lo);
  memcpy(s.hi, nd.hi, sizeof s.hi);
  memcpy(s.bias, nd.bias, sizeof s.bias);
  const bool vec = kAvx2;
  if (vec) {
    Planes8(v0, v1, v2, !s.affine, x10, y10, x20, y20, ia, &s);
  } else {
    for (int k = 0; k < 16; ++k) s.p0[k] = s.dpdx[k] = s.dpdy[k] = 0.0f;
    for (int k = 0; k < NA; ++k) {
      if (s.affine) {
        // the planes are of the attributes themselves; held ones stay zero
        if (s.lo[k] == s.hi[k]) continue;
        s.p0[k] = v0.a[k];
        plane(v0.a[k], v1.a[k], v2.a[k], &s.dpdx[k], &s.dpdy[k]);
      } else {
        float a0 = v0.a[k] * v0.q, a1 = v1.a[k] * v1.q, a2 = v2.a[k] * v2.q;
        s.p0[k] = a0;
        plane(a0, a1, a2, &s.dpdx[k], &s.dpdy[k]);
      }
    }
  }
  if (s.affine) {
    s.level = 0;
    s.bilin = false;
    if (c.textured) {
      float rx = s.dpdx[A_U] * s.dpdx[A_U] + s.dpdx[A_V] * s.dpdx[A_V];
      float ry = s.dpdy[A_U] * s.dpdy[A_U] + s.dpdy[A_V] * s.dpdy[A_V];
      SelectLevel(c, c.tex, std::max(rx, ry), &s.level, &s.bilin);
    }
  }
  s.q0 = v0.q;
  plane(v0.q, v1.q, v2.q, &s.dqdx, &s.dqdy);
  // sort by y
  const ScreenV* t = &v0;
  const ScreenV* m = &v1;
  const ScreenV* b = &v2;
  if (m->y < t->y) std::swap(t, m);
  if (b->y < t->y) std::swap(t, b);
  if (b->y < m->y) std::swap(m, b);
  float cross = (m->x - t->x) * (b->y - t->y) - (b->x - t->x) * (m->y - t->y);
  bool long_left = cross > 0.0f;
  // rows far outside the target are cut before converting to int
  float ylo = std::max(t->y, (float)c.sc_y0 - 1.0f), yhi = std::min(b->y, (float)c.sc_y1 + 1.0f);
  if (!(ylo < yhi)) return;
  int y0 = Ceil(ylo - 0.5f), y1 = Ceil(yhi - 0.5f);
  y0 = std::max(y0, c.sc_y0);
  y1 = std::min(y1, c.sc_y1);
  if (y0 >= y1) return;
  float sl = (b->x - t->x) / (b->y - t->y);
  float s1 = m->y > t->y ? (m->x - t->x) / (m->y - t->y) : 0.0f;
  float s2 = b->y > m->y ? (b->x - m->x) / (b->y - m->y) : 0.0f;
  // short spans of affine triangles are shaded eight pixels at a time
  const bool list = s.affine && c.vec_states;
  alignas(32) Vec8State st;
  PixelList pl;
  Vec16State st16;
  if (list && c.lanes == 8) Vec8Init(c, MakeSel(c.tex, s.level), s.bilin, c.target.zbuf != nullptr, &st);
  if (list && c.lanes == 16) Vec16Init(c, MakeSel(c.tex, s.level), s.bilin, c.target.zbuf != nullptr, &st16);
  const RowEdges edges{t->x, t->y, m->x, m->y, sl, s1, s2, long_left,
                       (float)c.sc_x0 - 1.0f, (float)c.sc_x1 + 1.0f, c.sc_x0, c.sc_x1};
  for (int yb = y0; yb < y1; yb += 8) {
    alignas(32) int32_t xa8[8], xb8[8];
    const int rows = std::min(8, y1 - yb);
    if (vec) RowEnds8(edges, yb, xa8, xb8);
    else
      for (int i = 0; i < rows; ++i) RowEnds(edges, yb + i, &xa8[i], &xb8[i]);
    for (int i = 0; i < rows; ++i) {
      const int y = yb + i, xa = xa8[i], xb = xb8[i];
      if (xa >= xb) continue;
      if (list && xb - xa < 16) {
        if (c.lanes == 16) ListPush16(c, s, st16, pl, xa, xb - xa, y);
        else if (c.lanes == 8) ListPush(c, s, st, pl, xa, xb - xa, y);
        else PixelsAt(c, s, xa, xb, y);
      } else if (s.affine) {
        SpanAffine(c, s, nd, xa, xb, y);
      } else {
        Span(c, s, nd, xa, xb, y);
      }
    }
  }
  if (pl.n && c.lanes == 16) ListShade16(c, s, st16, pl);
  else if (pl.n) ListShade(c, s, st, pl);
}

void Derive(RasterContext& c, bool with_tex) {
  const RasterTarget& t = c.target;
  c.sc_x0 = std::max(0, c.vp.x);
  c.sc_y0 = std::max(0, c.vp.y);
  c.sc_x1 = std::min(t.width, c.vp.x + c.vp.width);
  c.sc_y1 = std::min(t.height, c.vp.y + c.vp.height);
  const uint32_t* st = c.state;
  c.textured = with_tex && c.tex && c.tex->levels > 0;
  c.wrap_u = st[RS_TEXTUREADDRESSU] != RASTER_ADDRESS_CLAMP;
  c.wrap_v = st[RS_TEXTUREADDRESSV] != RASTER_ADDRESS_CLAMP;
  c.ztest = st[RS_ZENABLE] != 0;
  c.zwrite = c.ztest && st[RS_ZWRITEENABLE] != 0;
  c.zfunc = (int)st[RS_ZFUNC];
  c.atest = st[RS_ALPHATESTENABLE] != 0;
  c.afunc = (int)st[RS_ALPHAFUNC];
  c.aref = (int)(st[RS_ALPHAREF] & 0xFF);
  c.specular = st[RS_SPECULARENABLE] != 0;
  c.fog = st[RS_FOGENABLE] != 0;
  c.dither = st[RS_DITHERENABLE] != 0;
  c.decal = st[RS_TEXTUREMAPBLEND] == RASTER_TBLEND_DECAL;
  c.colorkey = st[RS_COLORKEYENABLE] != 0;
  c.srcf = (int)st[RS_SRCBLEND];
  c.dstf = (int)st[RS_DESTBLEND];
  if (!st[RS_ALPHABLENDENABLE]) c.blend = 0;
  else if (c.srcf == RASTER_BLEND_SRCALPHA && c.dstf == RASTER_BLEND_INVSRCALPHA) c.blend = 1;
  else if (c.srcf == RASTER_BLEND_SRCALPHA && c.dstf == RASTER_BLEND_ONE) c.blend = 2;
  else if (c.srcf == RASTER_BLEND_DESTCOLOR && c.dstf == RASTER_BLEND_ZERO) c.blend = 3;
  else if (c.srcf == RASTER_BLEND_ONE && c.dstf == RASTER_BLEND_ZERO) c.blend = 0;
  else c.blend = 4;
  uint32_t fc = st[RS_FOGCOLOR];
  c.fog_r = (fc >> 16) & 0xFF;
  c.fog_g = (fc >> 8) & 0xFF;
  c.fog_b = fc & 0xFF;
  c.mag = st[RS_TEXTUREMAG] == RASTER_FILTER_LINEAR ? RASTER_FILTER_LINEAR : RASTER_FILTER_NEAREST;
  c.min = (int)st[RS_TEXTUREMIN];
  if (c.min < RASTER_FILTER_NEAREST || c.min > RASTER_FILTER_MIPLINEAR)
    c.min = c.min > RASTER_FILTER_MIPLINEAR ? RASTER_FILTER_MIPLINEAR : RASTER_FILTER_NEAREST;
  float bias;
  memcpy(&bias, &st[RS_MIPMAPLODBIAS], 4);
  c.lod_bias = std::isfinite(bias) ? bias : 0.0f;
  c.flat = st[RS_SHADEMODE] == RASTER_SHADE_FLAT;
  c.cull = (int)st[RS_CULLMODE];
  c.vec_states = VecStates(c);
  c.simd_ok = SimdUsable(c);
  // the sixteen-pixel list shading addresses the buffers with 32-bit offsets
  const bool offsets32 = (int64_t)c.target.height * std::max(std::abs(c.target.pitch), std::abs(c.target.zpitch)) <
                         (int64_t)INT32_MAX;
  c.lanes = !c.simd_ok ? 1 : (kAvx512 && c.max_lanes >= 16 && offsets32 ? 16 : 8);
  if (c.wvp_dirty) {
    float t1[16];
    Mul(c.xf[0], c.xf[1], t1);
    Mul(t1, c.xf[2], c.wvp);
    c.wvp_dirty = false;
  }
}

inline void FromColors(float* a, uint32_t col, uint32_t spec, float u, float v) {
  a[A_U] = u;
  a[A_V] = v;
  a[A_R] = (float)((col >> 16) & 0xFF);
  a[A_G] = (float)((col >> 8) & 0xFF);
  a[A_B] = (float)(col & 0xFF);
  a[A_A] = (float)(col >> 24);
  a[A_SR] = (float)((spec >> 16) & 0xFF);
  a[A_SG] = (float)((spec >> 8) & 0xFF);
  a[A_SB] = (float)(spec & 0xFF);
  a[A_F] = (float)(spec >> 24);
}

// Signed distances to the six planes (inside when >= 0).
inline void PlaneDist(const RasterViewport& vp, const ClipV& v, float* d) {
  d[0] = v.x - vp.clip_x * v.w;
  d[1] = (vp.clip_x + vp.clip_w) * v.w - v.x;
  d[2] = vp.clip_y * v.w - v.y;
  d[3] = v.y - (vp.clip_y - vp.clip_h) * v.w;
  d[4] = v.z;
  d[5] = v.w - v.z;
}

inline uint8_t Outcode(const RasterViewport& vp, const ClipV& v) {
  float d[6];
  PlaneDist(vp, v, d);
  uint8_t oc = 0;
  for (int i = 0; i < 6; ++i)
    if (!(d[i] >= 0.0f)) oc |= (uint8_t)(1 << i);
  return oc;
}

inline void Project(const RasterViewport& vp, const ClipV& c, ScreenV* s) {
  float q = c.w != 0.0f ? 1.0f / c.w : 0.0f;
  s->x = (float)vp.x + (c.x * q - vp.clip_x) / vp.clip_w * (float)vp.width;
  s->y = (float)vp.y + (vp.clip_y - c.y * q) / vp.clip_h * (float)vp.height;
  s->z = vp.min_z + c.z * q * (vp.max_z - vp.min_z);
  s->q = q;
  memcpy(s->a, c.a, sizeof s->a);
}

void TransformOne(const float* m, const RasterLVertex& in, ClipV* o) {
  o->x = in.x * m[0] + in.y * m[4] + in.z * m[8] + m[12];
  o->y = in.x * m[1] + in.y * m[5] + in.z * m[9] + m[13];
  o->z = in.x * m[2] + in.y * m[6] + in.z * m[10] + m[14];
  o->w = in.x * m[3] + in.y * m[7] + in.z * m[11] + m[15];
}

bool Finite(const ScreenV& s) {
  return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.q);
}

// Culls, then draws a convex polygon of screen vertices as a fan.
void Polygon(RasterContext& c, const Needs& nd, const ScreenV* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!Finite(p[i])) return;
  float area = 0.0f;
  for (int i = 1; i + 1 < n; ++i)
    area += (p[i].x - p[0].x) * (p[i + 1].y - p[0].y) - (p[i + 1].x - p[0].x) * (p[i].y - p[0].y);
  // y grows downwards: a positive area is clockwise on screen
  if (c.cull == RASTER_CULL_CCW && area < 0.0f) return;
  if (c.cull == RASTER_CULL_CW && area > 0.0f) return;
  if (area == 0.0f) return;
  c.stats.triangles_drawn++;
  for (int i = 1; i + 1 < n; ++i) Triangle(c, nd, p[0], p[i], p[i + 1]);
}

// Clips a triangle against the planes in `mask` and draws the rest.
void ClipAndDraw(RasterContext& c, const Needs& nd, const ClipV& a, const ClipV& b, const ClipV& d,
                 uint8_t mask) {
  ClipV buf[2][12];
  int n = 3;
  buf[0][0] = a;
  buf[0][1] = b;
  buf[0][2] = d;
  int cur = 0;
  for (int pl = 0; pl < 6 && n >= 3; ++pl) {
    if (!(mask & (1 << pl))) continue;
    const ClipV* in = buf[cur];
    ClipV* out = buf[cur ^ 1];
    int m = 0;
    float dist[12];
    for (int i = 0; i < n; ++i) {
      float dd[6];
      PlaneDist(c.vp, in[i], dd);
      dist[i] = dd[pl];
    }
    for (int i = 0; i < n; ++i) {
      int j = (i + 1) % n;
      bool ii = dist[i] >= 0.0f, ij = dist[j] >= 0.0f;
      if (ii) out[m++] = in[i];
      if (ii != ij) {
        // always interpolate from the inside end so that shared edges agree
        const ClipV& pin = ii ? in[i] : in[j];
        const ClipV& pout = ii ? in[j] : in[i];
        float din = ii ? dist[i] : dist[j], dout = ii ? dist[j] : dist[i];
        float t = din / (din - dout);
        ClipV& o = out[m++];
        o.x = pin.x + (pout.x - pin.x) * t;
        o.y = pin.y + (pout.y - pin.y) * t;
        o.z = pin.z + (pout.z - pin.z) * t;
        o.w = pin.w + (pout.w - pin.w) * t;
        for (int k = 0; k < NA; ++k) o.a[k] = pin.a[k] + (pout.a[k] - pin.a[k]) * t;
      }
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return;
  ScreenV s[12];
  for (int i = 0; i < n; ++i) {
    if (!(buf[cur][i].w > 1e-20f)) return;
    Project(c.vp, buf[cur][i], &s[i]);
  }
  Polygon(c, nd, s, n);
}

Needs NeedsFor(const RasterContext& c) {
  Needs nd;
  nd.uv = c.textured;
  nd.color = !(c.textured && c.decal) || c.blend != 0 || c.atest;
  nd.spec = c.specular;
  nd.fog = c.fog;
  for (int k = 0; k < 16; ++k) {
    bool used = k < NA;
    if (k == A_U || k == A_V) used = c.textured;
    else if (k >= A_R && k <= A_A) used = nd.color;
    else if (k >= A_SR && k <= A_SB) used = nd.spec;
    else if (k == A_F) used = c.fog;
    bool uv = k == A_U || k == A_V;
    // unused attributes are held at white (colours) or zero by their range
    float cst = (k >= A_R && k <= A_A) ? 255.0f : 0.0f;
    nd.lo[k] = used ? (uv ? -30000.0f : 0.0f) : cst;
    nd.hi[k] = used ? (uv ? 30000.0f : 255.0f) : cst;
    nd.bias[k] = uv ? 0.0f : 0.5f;
  }
  return nd;
}

// Scales texture coordinates to level-0 texels and moves wrapped
// coordinates of a triangle near the origin.
void TexelCoords(const RasterContext& c, float* a0, float* a1, float* a2) {
  float sz = (float)c.tex->size;
  for (int k = A_U; k <= A_V; ++k) {
    a0[k] *= sz;
    a1[k] *= sz;
    a2[k] *= sz;
  }
}

// Moves the texel coordinates of a triangle by whole textures towards the
// origin where they wrap, so that fixed point holds them.
void WrapOffset(const RasterContext& c, float* a0, float* a1, float* a2) {
  float sz = (float)c.tex->size;
  for (int k = A_U; k <= A_V; ++k) {
    if (!(k == A_U ? c.wrap_u : c.wrap_v)) continue;
    float lo = std::min(a0[k], std::min(a1[k], a2[k]));
    if (!(lo < 0.0f || lo >= sz)) continue;
    float off = std::isfinite(lo) ? std::floor(lo / sz) * sz : 0.0f;
    if (!(std::fabs(off) < 1e9f)) continue;
    a0[k] -= off;
    a1[k] -= off;
    a2[k] -= off;
  }
}

// Fills n pixels with v, eight bytes at a time.
void Fill16(uint16_t* p, size_t n, uint16_t v) {
  if ((v & 0xFF) == (v >> 8)) {
    memset(p, v & 0xFF, n * 2);
    return;
  }
  const uint64_t pat = v * 0x0001000100010001ull;
  size_t i = 0;
  for (; i < n && ((uintptr_t)(p + i) & 7); ++i) p[i] = v;
  for (; i + 4 <= n; i += 4) memcpy(p + i, &pat, 8);
  for (; i < n; ++i) p[i] = v;
}

}  // namespace

bool RasterTextureBuild(RasterTexture* t, int size, int levels, RasterTexFormat fmt,
                        const uint16_t* const* pix, const int* pitch, bool keyed, uint16_t key) {
  RasterTextureFree(t);
  if (size < 1 || size > 256 || (size & (size - 1)) || levels < 1 || levels > RASTER_MAX_LEVELS ||
      (size >> (levels - 1)) < 1)
    return false;
  // each row carries a copy of its first texel after its last, so that
  // filtering can always read two neighbours at once
  size_t total = 0;
  for (int l = 0; l < levels; ++l) total += (size_t)(size >> l) * ((size >> l) + 1);
  t->store = new (std::nothrow) uint32_t[total];
  if (!t->store) return false;
  t->size = size;
  t->levels = levels;
  t->shift = 0;
  while ((1 << t->shift) < size) t->shift++;
  t->has_alpha = fmt == RASTER_TEX_4444 || fmt == RASTER_TEX_1555;
  t->keyed = keyed;
  uint32_t* p = t->store;
  for (int l = 0; l < levels; ++l) {
    int e = size >> l;
    t->level[l] = p;
    for (int y = 0; y < e; ++y) {
      const uint16_t* src = (const uint16_t*)((const uint8_t*)pix[l] + (size_t)y * pitch[l]);
      for (int x = 0; x < e; ++x) {
        uint16_t s = src[x];
        uint32_t o;
        switch (fmt) {
          case RASTER_TEX_565: o = RasterUnpack(s, false); break;
          case RASTER_TEX_555: o = RasterUnpack(s, true); break;
          case RASTER_TEX_1555: o = (RasterUnpack(s, true) & 0xFFFFFF) | ((s & 0x8000) ? 0xFF000000u : 0); break;
          default: {
            uint32_t a = (s >> 12) & 15, r = (s >> 8) & 15, g = (s >> 4) & 15, b = s & 15;
            o = (a * 17) << 24 | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
          }
        }
        if (keyed && s == key) o &= 0x00FFFFFFu;
        p[y * (e + 1) + x] = o;
      }
      p[y * (e + 1) + e] = p[y * (e + 1)];
    }
    p += (size_t)e * (e + 1);
  }
  return true;
}

void RasterTextureFree(RasterTexture* t) {
  delete[] t->store;
  *t = RasterTexture{};
}

RasterContext* RasterCreate() {
  RasterContext* r = new RasterContext;
  for (int i = 0; i < 3; ++i) Identity(r->xf[i]);
  uint32_t* s = r->state;
  s[RS_TEXTUREADDRESS] = RASTER_ADDRESS_WRAP;
  s[RS_TEXTUREADDRESSU] = RASTER_ADDRESS_WRAP;
  s[RS_TEXTUREADDRESSV] = RASTER_ADDRESS_WRAP;
  s[RS_TEXTUREPERSPECTIVE] = 1;
  s[RS_ZENABLE] = 1;
  s[RS_FILLMODE] = 3;
  s[RS_SHADEMODE] = RASTER_SHADE_GOURAUD;
  s[RS_ZWRITEENABLE] = 1;
  s[RS_TEXTUREMAG] = RASTER_FILTER_NEAREST;
  s[RS_TEXTUREMIN] = RASTER_FILTER_NEAREST;
  s[RS_SRCBLEND] = RASTER_BLEND_ONE;
  s[RS_DESTBLEND] = RASTER_BLEND_ZERO;
  s[RS_TEXTUREMAPBLEND] = RASTER_TBLEND_MODULATE;
  s[RS_CULLMODE] = RASTER_CULL_CCW;
  s[RS_ZFUNC] = RASTER_CMP_LESSEQUAL;
  s[RS_ALPHAFUNC] = RASTER_CMP_ALWAYS;
  return r;
}

void RasterDestroy(RasterContext* r) { delete r; }

void RasterSetTarget(RasterContext* r, const RasterTarget& t) { r->target = t; }
const RasterTarget& RasterGetTarget(const RasterContext* r) { return r->target; }
void RasterSetViewport(RasterContext* r, const RasterViewport& vp) { r->vp = vp; }
const RasterViewport& RasterGetViewport(const RasterContext* r) { return r->vp; }

void RasterSetTransform(RasterContext* r, int kind, const float* m) {
  if (kind < 1 || kind > 3) return;
  memcpy(r->xf[kind - 1], m, 16 * sizeof(float));
  r->wvp_dirty = true;
}

void RasterGetTransform(const RasterContext* r, int kind, float* m) {
  if (kind < 1 || kind > 3) return;
  memcpy(m, r->xf[kind - 1], 16 * sizeof(float));
}

void RasterSetState(RasterContext* r, int state, uint32_t value) {
  if (state <= 0 || state >= RS_COUNT) return;
  r->state[state] = value;
  if (state == RS_TEXTUREADDRESS) {
    r->state[RS_TEXTUREADDRESSU] = value;
    r->state[RS_TEXTUREADDRESSV] = value;
  }
}

uint32_t RasterGetState(const RasterContext* r, int state) {
  return (state > 0 && state < RS_COUNT) ? r->state[state] : 0;
}

void RasterSetTexture(RasterContext* r, const RasterTexture* t) { r->tex = t; }

void RasterSetSimd(RasterContext* r, bool on) { r->max_lanes = on ? 16 : 1; }

void RasterSetVectorLanes(RasterContext* r, int lanes) { r->max_lanes = lanes; }

void RasterClear(RasterContext* r, int x1, int y1, int x2, int y2, bool target, uint32_t color,
                 bool zbuffer, float z) {
  Derive(*r, false);
  x1 = std::max(x1, r->sc_x0);
  y1 = std::max(y1, r->sc_y0);
  x2 = std::min(x2, r->sc_x1);
  y2 = std::min(y2, r->sc_y1);
  if (x1 >= x2 || y1 >= y2) return;
  const RasterTarget& t = r->target;
  uint16_t pc = RasterPack(color, t.is555);
  float zc = std::clamp(std::isfinite(z) ? z : 1.0f, 0.0f, 1.0f);
  uint16_t pz = (uint16_t)(zc * 65535.0f + 0.5f);
  for (int y = y1; y < y2; ++y) {
    if (target && t.pixels) {
      uint16_t* row = (uint16_t*)((uint8_t*)t.pixels + (size_t)y * t.pitch);
      Fill16(row + x1, (size_t)(x2 - x1), pc);
    }
    if (zbuffer && t.zbuf) {
      uint16_t* row = (uint16_t*)((uint8_t*)t.zbuf + (size_t)y * t.zpitch);
      Fill16(row + x1, (size_t)(x2 - x1), pz);
    }
  }
}

void RasterDrawLit(RasterContext* r, const RasterLVertex* v, int vcount, const uint16_t* idx,
                   int icount) {
  if (!v || vcount <= 0 || !r->target.pixels) return;
  Derive(*r, true);
  if (r->sc_x0 >= r->sc_x1 || r->sc_y0 >= r->sc_y1 || r->vp.clip_w == 0.0f || r->vp.clip_h == 0.0f)
    return;
  Needs nd = NeedsFor(*r);
  r->stats.vertices_processed += (uint32_t)vcount;
  if ((int)r->cv.size() < vcount) {
    r->cv.resize(vcount);
    r->sv.resize(vcount);
    r->outcode.resize(vcount);
  }
  const float* m = r->wvp;
  const float tsz = r->textured ? (float)r->tex->size : 1.0f;
  for (int i = 0; i < vcount; ++i) {
    ClipV& c = r->cv[i];
    TransformOne(m, v[i], &c);
    FromColors(c.a, v[i].color, v[i].specular, v[i].u * tsz, v[i].v * tsz);
    r->outcode[i] = Outcode(r->vp, c);
    if (!r->outcode[i]) Project(r->vp, c, &r->sv[i]);
  }
  int n = idx ? icount : vcount;
  for (int t = 0; t + 2 < n; t += 3) {
    int i0, i1, i2;
    if (idx) {
      i0 = idx[t]; i1 = idx[t + 1]; i2 = idx[t + 2];
      if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
    } else {
      i0 = t; i1 = t + 1; i2 = t + 2;
    }
    uint8_t o0 = r->outcode[i0], o1 = r->outcode[i1], o2 = r->outcode[i2];
    if (o0 & o1 & o2) continue;
    if (!(o0 | o1 | o2)) {
      ScreenV s[3] = {r->sv[i0], r->sv[i1], r->sv[i2]};
      if (r->flat)
        for (int k = A_R; k <= A_F; ++k) s[1].a[k] = s[2].a[k] = s[0].a[k];
      if (r->textured) WrapOffset(*r, s[0].a, s[1].a, s[2].a);
      Polygon(*r, nd, s, 3);
      continue;
    }
    ClipV c0 = r->cv[i0], c1 = r->cv[i1], c2 = r->cv[i2];
    if (r->flat)
      for (int k = A_R; k <= A_F; ++k) c1.a[k] = c2.a[k] = c0.a[k];
    if (r->textured) WrapOffset(*r, c0.a, c1.a, c2.a);
    ClipAndDraw(*r, nd, c0, c1, c2, o0 | o1 | o2);
  }
}

void RasterDrawScreen(RasterContext* r, const RasterTLVertex* v, int vcount, const uint16_t* idx,
                      int icount) {
  if (!v || vcount <= 0 || !r->target.pixels) return;
  Derive(*r, true);
  if (r->sc_x0 >= r->sc_x1 || r->sc_y0 >= r->sc_y1) return;
  Needs nd = NeedsFor(*r);
  r->stats.vertices_processed += (uint32_t)vcount;
  int n = idx ? icount : vcount;
  for (int t = 0; t + 2 < n; t += 3) {
    ScreenV s[3];
    bool bad = false;
    for (int k = 0; k < 3; ++k) {
      int i = idx ? idx[t + k] : t + k;
      if (i >= vcount) { bad = true; break; }
      const RasterTLVertex& tv = v[i];
      s[k].x = tv.sx;
      s[k].y = tv.sy;
      s[k].z = std::isfinite(tv.sz) ? std::clamp(tv.sz, 0.0f, 1.0f) : 1.0f;
      s[k].q = (tv.rhw > 0.0f && std::isfinite(tv.rhw)) ? tv.rhw : 1.0f;
      FromColors(s[k].a, tv.color, tv.specular, tv.u, tv.v);
    }
    if (bad) continue;
    if (r->flat)
      for (int k = A_R; k <= A_F; ++k) s[1].a[k] = s[2].a[k] = s[0].a[k];
    if (r->textured) {
      TexelCoords(*r, s[0].a, s[1].a, s[2].a);
      WrapOffset(*r, s[0].a, s[1].a, s[2].a);
    }
    Polygon(*r, nd, s, 3);
  }
}

uint32_t RasterTransform(RasterContext* r, const RasterLVertex* in, int count, RasterTLVertex* out,
                         RasterHVertex* hout) {
  Derive(*r, false);
  uint32_t all = 0;
  for (int i = 0; i < count; ++i) {
    ClipV c;
    TransformOne(r->wvp, in[i], &c);
    FromColors(c.a, in[i].color, in[i].specular, in[i].u, in[i].v);
    uint32_t oc = Outcode(r->vp, c);
    all |= oc;
    if (hout) {
      hout[i].clip = oc;
      hout[i].hx = c.x;
      hout[i].hy = c.y;
      hout[i].hz = c.z;
    }
    if (out) {
      ScreenV s;
      Project(r->vp, c, &s);
      out[i].sx = s.x;
      out[i].sy = s.y;
      out[i].sz = s.z;
      out[i].rhw = s.q;
      out[i].color = in[i].color;
      out[i].specular = in[i].specular;
      out[i].u = in[i].u;
      out[i].v = in[i].v;
    }
  }
  r->stats.vertices_processed += (uint32_t)std::max(count, 0);
  return all;
}

RasterStats RasterGetStats(const RasterContext* r) { return r->stats; }
void RasterResetStats(RasterContext* r) { r->stats = RasterStats{}; }
