// The rasterizer's scan conversion: triangle setup, spans in perspective
// or affine, and the scalar pixels, the reference that every vector width
// (raster_avx2.cpp, raster_avx512.cpp) matches.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/raster_core.h"

using namespace rasterx;

namespace {

// Fills n pixels with v.
void Fill16(uint16_t* p, size_t n, uint16_t v) {
  if ((v & 0xFF) == (v >> 8)) {
    memset(p, v & 0xFF, n * 2);
    return;
  }
  const uint64_t pat = v * 0x0001000100010001ull;
  size_t i = 0;
  for (; i < n && ((uintptr_t)(p + i) & 7); ++i) p[i] = v;
#if defined(__x86_64__)
  // a string store, as memset makes it: whole lines are written without
  // being read first
  if (n - i >= 64) {
    void* d = p + i;
    size_t q = (n - i) / 4;
    i += q * 4;
    asm volatile("rep stosq" : "+D"(d), "+c"(q) : "a"(pat) : "memory");
  }
#endif
  for (; i + 4 <= n; i += 4) memcpy(p + i, &pat, 8);
  for (; i < n; ++i) p[i] = v;
}

inline int Mul8(int a, int b) { return (a * (b + 1)) >> 8; }

inline bool Compare(int func, int a, int b) {
  switch (func) {
    case RASTER_CMP_NEVER:
      return false;
    case RASTER_CMP_LESS:
      return a < b;
    case RASTER_CMP_EQUAL:
      return a == b;
    case RASTER_CMP_LESSEQUAL:
      return a <= b;
    case RASTER_CMP_GREATER:
      return a > b;
    case RASTER_CMP_NOTEQUAL:
      return a != b;
    case RASTER_CMP_GREATEREQUAL:
      return a >= b;
    default:
      return true;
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

// The scalar pixels: the reference every vector width matches.
template <bool TEX, bool BILIN, int BLEND, bool FOG>
void Pixels(const DrawState& c, const TexSel& ts, int n, int x, int y, uint16_t* dst, uint16_t* zp, Run& r) {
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
  const RasterTexFormat fmt = TEX ? c.tex->fmt : RASTER_TEX_565;
  const bool tkeyed = TEX && c.tex->keyed;
  const uint16_t key = TEX ? c.tex->key : 0;
  auto texel = [&](uint16_t s) { return RasterTexelArgb(fmt, tkeyed, key, s); };
  const int L = ts.L, sh = ts.sh, tm = ts.m;
  int32_t z = r.z;
  const int32_t zs = r.zs;
  int32_t u = r.v[A_U], v = r.v[A_V], R = r.v[A_R], G = r.v[A_G], B = r.v[A_B], A = r.v[A_A];
  int32_t SR = r.v[A_SR], SG = r.v[A_SG], SB = r.v[A_SB], F = r.v[A_F];
  const int32_t du = r.s[A_U], dv = r.s[A_V], dR = r.s[A_R], dG = r.s[A_G], dB = r.s[A_B], dA = r.s[A_A],
                dSR = r.s[A_SR], dSG = r.s[A_SG], dSB = r.s[A_SB], dF = r.s[A_F];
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
          if (wu) {
            x1 = (x0 + 1) & tm;
            x0 &= tm;
          } else {
            x1 = Addr(x0 + 1, tm, false);
            x0 = Addr(x0, tm, false);
          }
          if (wv) {
            y1 = (y0 + 1) & tm;
            y0 &= tm;
          } else {
            y1 = Addr(y0 + 1, tm, false);
            y0 = Addr(y0, tm, false);
          }
          // each row's texels in the low halves
          const uint32_t* r0 = lev + (y0 << sh) + y0;
          const uint32_t* r1 = lev + (y1 << sh) + y1;
          uint32_t c00 = texel((uint16_t)r0[x0]), c10 = texel((uint16_t)r0[x1]), c01 = texel((uint16_t)r1[x0]),
                   c11 = texel((uint16_t)r1[x1]);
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
          t = texel((uint16_t)lev[(ty << sh) + ty + tx]);
          if (keyed && (t >> 24) == 0) break;
        }
        int tr = (t >> 16) & 0xFF, tg = (t >> 8) & 0xFF, tb = t & 0xFF;
        if (decal) {
          cr = tr;
          cg = tg;
          cb = tb;
          ca = has_alpha ? (int)(t >> 24) : 255;
        } else {
          cr = Mul8(tr, cr);
          cg = Mul8(tg, cg);
          cb = Mul8(tb, cb);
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
          cr = Mul8(cr, dr);
          cg = Mul8(cg, dg);
          cb = Mul8(cb, db);
        } else {
          // other factor pairs; destination alpha is 255 (no alpha in the target)
          auto fac = [&](int f, int sc, int dc) {
            switch (f) {
              case RASTER_BLEND_ZERO:
                return 0;
              case RASTER_BLEND_ONE:
                return 255;
              case RASTER_BLEND_SRCCOLOR:
                return sc;
              case RASTER_BLEND_INVSRCCOLOR:
                return 255 - sc;
              case RASTER_BLEND_SRCALPHA:
                return ca;
              case RASTER_BLEND_INVSRCALPHA:
                return 255 - ca;
              case RASTER_BLEND_DESTALPHA:
                return 255;
              case RASTER_BLEND_INVDESTALPHA:
                return 0;
              case RASTER_BLEND_DESTCOLOR:
                return dc;
              case RASTER_BLEND_INVDESTCOLOR:
                return 255 - dc;
              default:
                return 255;
            }
          };
          int sc[3] = {cr, cg, cb}, dc[3] = {dr, dg, db};
          for (int k = 0; k < 3; ++k)
            sc[k] = std::min(255, Mul8(sc[k], fac(srcf, sc[k], dc[k])) + Mul8(dc[k], fac(dstf, sc[k], dc[k])));
          cr = sc[0];
          cg = sc[1];
          cb = sc[2];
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
    if constexpr (TEX) {
      step(u, du);
      step(v, dv);
    }
    step(R, dR);
    step(G, dG);
    step(B, dB);
    step(A, dA);
    if (specular) {
      step(SR, dSR);
      step(SG, dSG);
      step(SB, dSB);
    }
    if constexpr (FOG) step(F, dF);
  }
  r.z = z;
}

typedef void (*PixelFn)(const DrawState&, const TexSel&, int, int, int, uint16_t*, uint16_t*, Run&);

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
  static void PutF() {
    Put<T, B, false>();
    Put<T, B, true>();
  }
  template <bool T>
  static void PutB() {
    PutF<T, 0>();
    PutF<T, 1>();
    PutF<T, 2>();
    PutF<T, 3>();
    PutF<T, 4>();
  }
  PixelTableInit() {
    PutB<false>();
    PutB<true>();
  }
} kPixelTableInit;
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

// (b - a) / n as the 64-bit quotient gives it, in 32 bits when both are
// depths of the valid range (then the difference cannot overflow).
inline int32_t DepthStep(int32_t a, int32_t b, int n) {
  if (a >= 0 && b >= 0) return (b - a) / n;
  return (int32_t)(((int64_t)b - a) / n);
}

// v + s * n as the pixel loops step it (wrapping).
inline int32_t Advance(int32_t v, int32_t s, int n) { return (int32_t)((uint32_t)v + (uint32_t)s * (uint32_t)n); }

// Draws n pixels, a vector at a time where it can. Without masked tails the
// last group may reach past the span (never past the row): those lanes are
// left as they are. With vl the vector code shades with the state of that
// pixel list, which is set up for ts and bilin.
inline void Draw(const DrawState& c, const TexSel& ts, bool tex, bool bilin, int n, int x, int y, uint16_t* row,
                 uint16_t* zrow, Run& r, const VecList* vl = nullptr) {
  if (c.vec && tex) {
    const RasterVecOps& vo = *c.vec;
    const int lm = vo.lanes - 1;
    auto span = [&](int k) {
      if (vl)
        vo.list_span(c, vl, k, x, y, row, zrow, r);
      else
        vo.span(c, ts, bilin, k, x, y, row, zrow, r);
    };
    if (vo.masked_tail || x + ((n + lm) & ~lm) <= c.target.width) {
      span(n);
      r.z = Advance(r.z, r.zs, n);  // the next run of the span goes on from here
      return;
    }
    int nw = n & ~lm;
    if (nw) {
      span(nw);
      r.z = Advance(r.z, r.zs, nw);
      for (int k = 0; k < NA; ++k) r.v[k] = Advance(r.v[k], r.s[k], nw);
      n -= nw;
      x += nw;
      row += nw;
      if (zrow) zrow += nw;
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
// Bounds as the vector min and max give them (the second value when either
// is not a number).
inline float MaxPs(float a, float b) { return a > b ? a : b; }
inline float MinPs(float a, float b) { return a < b ? a : b; }

// Draws pixels [xa, xb) of row y of an affine triangle, each with its values
// taken from the planes at its centre (as the vector pixel lists do).
void PixelsAt(const DrawState& c, const Setup& s, int xa, int xb, int y) {
  const TexSel ts = MakeSel(c.tex, s.level);
  const float py = ((float)y + 0.5f) - s.oy;
  uint16_t* row = (uint16_t*)((uint8_t*)c.target.pixels + (size_t)y * c.target.pitch);
  uint16_t* zrow = c.target.zbuf ? (uint16_t*)((uint8_t*)c.target.zbuf + (size_t)y * c.target.zpitch) : nullptr;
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

// Draws one span [xa, xb) of row y with affine interpolation; vl, where
// given, is the triangle's pixel list, whose state shades the span.
void SpanAffine(const DrawState& c, const Setup& s, const Needs& nd, int xa, int xb, int y,
                const VecList* vl = nullptr) {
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
  r.zs = n > 1 ? DepthStep(r.z, zfix(z + s.dzdx * len), n - 1) : 0;
  const RasterTexture* tex = c.textured ? c.tex : nullptr;
  const bool vec = kHaveAvx2;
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
  uint16_t* zrow = c.target.zbuf ? (uint16_t*)((uint8_t*)c.target.zbuf + (size_t)y * c.target.zpitch) + xa : nullptr;
  Draw(c, ts, tex != nullptr, s.bilin, n, xa, y, row, zrow, r, vl);
}

// Draws one span [xa, xb) of row y; the spans of one triangle share vl.
void Span(const DrawState& c, const Setup& s, const Needs& nd, int xa, int xb, int y, VecList* vl) {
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
  r.zs = n > 1 ? DepthStep(r.z, zfix(zend), n - 1) : 0;

  uint16_t* row = (uint16_t*)((uint8_t*)c.target.pixels + (size_t)y * c.target.pitch) + xa;
  uint16_t* zrow = c.target.zbuf ? (uint16_t*)((uint8_t*)c.target.zbuf + (size_t)y * c.target.zpitch) + xa : nullptr;
  const RasterTexture* tex = c.textured ? c.tex : nullptr;
  if (tex && c.vec && c.vec->persp_span &&
      (c.vec->masked_tail || xa + ((n + c.vec->lanes - 1) & ~(c.vec->lanes - 1)) <= c.target.width)) {
    c.vec->persp_span(c, s, px, py, q, n, xa, y, row, zrow, r, vl);
    return;
  }

  // values at the run start
  float w = q > 0.0f ? 1.0f / q : 0.0f;
  alignas(32) float pv[16], a0[16];
  const bool vec = kHaveAvx2;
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
      int level;
      RunLevel(c, s, w, au, av, &level, &bilin);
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

// Asks for the cache lines of pixels [xa, xb) of row y, colour and depth,
// up to eight of each (the processor streams longer spans by itself).
inline void PrefetchSpan(const RasterTarget& t, int xa, int xb, int y) {
  auto lines = [&](const void* row) {
    const uintptr_t a = ((uintptr_t)row + (uintptr_t)xa * 2) & ~(uintptr_t)63;
    const uintptr_t b = std::min((uintptr_t)row + (uintptr_t)xb * 2, a + 8 * 64);
    for (uintptr_t o = a; o < b; o += 64) __builtin_prefetch((const void*)o, 1, 3);
  };
  lines((const uint8_t*)t.pixels + (size_t)y * t.pitch);
  if (t.zbuf) lines((const uint8_t*)t.zbuf + (size_t)y * t.zpitch);
}

}  // namespace

namespace rasterx {

// Scan converts a triangle of screen vertices (top-left fill rule: a pixel
// is drawn when its centre lies inside, or on a left or top edge).
bool TriangleRows(const DrawState& c, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2, int* y0, int* y1) {
  const float top = std::min(v0.y, std::min(v1.y, v2.y)), bottom = std::max(v0.y, std::max(v1.y, v2.y));
  // rows far outside the target are cut before converting to int
  float ylo = std::max(top, (float)c.sc_y0 - 1.0f), yhi = std::min(bottom, (float)c.sc_y1 + 1.0f);
  if (!(ylo < yhi)) return false;
  *y0 = std::max(Ceil(ylo - 0.5f), c.sc_y0);
  *y1 = std::min(Ceil(yhi - 0.5f), c.sc_y1);
  return *y0 < *y1;
}

bool TriangleSetup(const DrawState& c, const Needs& nd, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2,
                   TriSetup* ts) {
  float area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
  if (!(std::fabs(area) > 1e-12f)) return false;
  if (!TriangleRows(c, v0, v1, v2, &ts->y0, &ts->y1)) return false;
  Setup& s = ts->s;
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
  s.lo = nd.lo;
  s.hi = nd.hi;
  s.bias = nd.bias;
  const bool vec = kHaveAvx2;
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
  float sl = (b->x - t->x) / (b->y - t->y);
  float s1 = m->y > t->y ? (m->x - t->x) / (m->y - t->y) : 0.0f;
  float s2 = b->y > m->y ? (b->x - m->x) / (b->y - m->y) : 0.0f;
  ts->e = RowEdges{t->x,    t->y,   m->x, m->y, sl, s1, s2, long_left, (float)c.sc_x0 - 1.0f, (float)c.sc_x1 + 1.0f,
                   c.sc_x0, c.sc_x1};
  return true;
}

void TriangleDraw(const DrawState& c, const Needs& nd, const TriSetup& ts, const Rows& rows) {
  const int y0 = ts.y0, y1 = ts.y1;
  if (!rows.Meets(y0, y1)) return;
  const Setup& s = ts.s;
  const bool vec = kHaveAvx2;
  // short spans of affine triangles are gathered and shaded a vector at a time
  const bool list = s.affine && c.vec_states;
  const RasterVecOps* lv = list ? c.vec : nullptr;
  alignas(64) VecList vl;
  if (lv) lv->list_begin(c, MakeSel(c.tex, s.level), s.bilin, c.target.zbuf != nullptr, PlaneFogged(c, s), &vl);
  const RowEdges& edges = ts.e;
  // the bands of `rows` that meet [y0, y1), eight rows at a time
  const int step = rows.parts == 1 ? y1 - y0 : rows.height;
  int band = rows.parts == 1 ? y0 : (y0 / rows.height) * rows.height;
  if (rows.parts > 1) band += ((rows.part - (y0 / rows.height) % rows.parts) + rows.parts) % rows.parts * rows.height;
  for (; band < y1; band += step * rows.parts) {
    const int ya = std::max(band, y0), ye = std::min(band + step, y1);
    for (int yb = ya; yb < ye; yb += 8) {
      alignas(32) int32_t xa8[8], xb8[8];
      const int n = std::min(8, ye - yb);
      if (vec)
        RowEnds8(edges, yb, xa8, xb8);
      else
        for (int i = 0; i < n; ++i) RowEnds(edges, yb + i, &xa8[i], &xb8[i]);
      // the rows' colour and depth lines are asked for before the first is drawn
      for (int i = 0; i < n; ++i)
        if (xa8[i] < xb8[i]) PrefetchSpan(c.target, xa8[i], xb8[i], yb + i);
      if (lv) {
        // short rows go to the list in one call, the others are spans
        for (unsigned w = lv->list_rows(c, s, &vl, xa8, xb8, n, yb); w; w &= w - 1) {
          const int i = __builtin_ctz(w);
          SpanAffine(c, s, nd, xa8[i], xb8[i], yb + i, c.textured ? &vl : nullptr);
        }
        continue;
      }
      for (int i = 0; i < n; ++i) {
        const int y = yb + i, xa = xa8[i], xb = xb8[i];
        if (xa >= xb) continue;
        if (list && xb - xa < 16) {
          if (lv)
            lv->list_push(c, s, &vl, xa, xb - xa, y);
          else
            PixelsAt(c, s, xa, xb, y);
        } else if (s.affine) {
          SpanAffine(c, s, nd, xa, xb, y);
        } else {
          Span(c, s, nd, xa, xb, y, &vl);
        }
      }
    }
  }
  if (lv) lv->list_end(c, s, &vl);
}

void Triangle(const DrawState& c, const Needs& nd, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2,
              const Rows& rows) {
  int y0, y1;
  if (rows.parts > 1 && (!TriangleRows(c, v0, v1, v2, &y0, &y1) || !rows.Meets(y0, y1))) return;
  TriSetup ts;
  if (TriangleSetup(c, nd, v0, v1, v2, &ts)) TriangleDraw(c, nd, ts, rows);
}

void ClearRows(const RasterTarget& t, int x1, int y1, int x2, int y2, bool color, uint16_t pc, bool depth, uint16_t pz,
               const Rows& rows) {
  for (int y = y1; y < y2; ++y) {
    if (rows.parts > 1 && (y / rows.height) % rows.parts != rows.part) continue;
    if (color && t.pixels) {
      uint16_t* row = (uint16_t*)((uint8_t*)t.pixels + (size_t)y * t.pitch);
      Fill16(row + x1, (size_t)(x2 - x1), pc);
    }
    if (depth && t.zbuf) {
      uint16_t* row = (uint16_t*)((uint8_t*)t.zbuf + (size_t)y * t.zpitch);
      Fill16(row + x1, (size_t)(x2 - x1), pz);
    }
  }
}

}  // namespace rasterx
