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
  float p0[NA], dpdx[NA], dpdy[NA];
  float ox, oy;  // reference point of the planes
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
};

namespace {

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
  int32_t z;  // 16-bit depth << 15
  int32_t zs;
  int32_t v[NA];
  int32_t s[NA];
};

// Level and filter used for one run.
struct TexSel {
  const uint32_t* lev;
  int L, sh, m;
};

template <bool TEX, bool BILIN, int BLEND, bool FOG>
void Pixels(const RasterContext& c, const TexSel& ts, int n, int x, int y, uint16_t* dst,
            uint16_t* zp, Run& r) {
  const bool is555 = c.target.is555;
  const bool ztest = c.ztest && zp, zwrite = c.zwrite && zp;
  const bool keyed = TEX && c.colorkey && c.tex->keyed;
  const bool has_alpha = TEX && c.tex->has_alpha;
  for (int i = 0; i < n; ++i, ++x) {
    do {
      uint32_t zz = (uint32_t)(r.z >> 15);
      if (ztest && !Compare(c.zfunc, (int)zz, zp[i])) break;
      int cr = r.v[A_R] >> 16, cg = r.v[A_G] >> 16, cb = r.v[A_B] >> 16, ca = r.v[A_A] >> 16;
      if constexpr (TEX) {
        uint32_t t;
        if constexpr (BILIN) {
          int uu = (r.v[A_U] >> ts.L) - 0x8000, vv = (r.v[A_V] >> ts.L) - 0x8000;
          int x0 = uu >> 16, y0 = vv >> 16;
          uint32_t fx = (uint32_t)(uu >> 8) & 0xFF, fy = (uint32_t)(vv >> 8) & 0xFF;
          int x1 = Addr(x0 + 1, ts.m, c.wrap_u), y1 = Addr(y0 + 1, ts.m, c.wrap_v);
          x0 = Addr(x0, ts.m, c.wrap_u);
          y0 = Addr(y0, ts.m, c.wrap_v);
          const uint32_t* r0 = ts.lev + (y0 << ts.sh);
          const uint32_t* r1 = ts.lev + (y1 << ts.sh);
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
          int tx = Addr(r.v[A_U] >> (16 + ts.L), ts.m, c.wrap_u);
          int ty = Addr(r.v[A_V] >> (16 + ts.L), ts.m, c.wrap_v);
          t = ts.lev[(ty << ts.sh) + tx];
          if (keyed && (t >> 24) == 0) break;
        }
        int tr = (t >> 16) & 0xFF, tg = (t >> 8) & 0xFF, tb = t & 0xFF;
        if (c.decal) {
          cr = tr; cg = tg; cb = tb;
          ca = has_alpha ? (int)(t >> 24) : 255;
        } else {
          cr = Mul8(tr, cr); cg = Mul8(tg, cg); cb = Mul8(tb, cb);
          if (has_alpha) ca = (int)(t >> 24);
        }
      }
      if (c.specular) {
        cr = std::min(255, cr + (r.v[A_SR] >> 16));
        cg = std::min(255, cg + (r.v[A_SG] >> 16));
        cb = std::min(255, cb + (r.v[A_SB] >> 16));
      }
      if constexpr (FOG) {
        int f = r.v[A_F] >> 16, g = 255 - f;
        cr = Mul8(cr, f) + Mul8(c.fog_r, g);
        cg = Mul8(cg, f) + Mul8(c.fog_g, g);
        cb = Mul8(cb, f) + Mul8(c.fog_b, g);
      }
      if (c.atest && !Compare(c.afunc, ca, c.aref)) break;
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
          auto fac = [&](int f, int s, int dch, int* out) {
            switch (f) {
              case RASTER_BLEND_ZERO: *out = 0; break;
              case RASTER_BLEND_ONE: *out = 255; break;
              case RASTER_BLEND_SRCCOLOR: *out = s; break;
              case RASTER_BLEND_INVSRCCOLOR: *out = 255 - s; break;
              case RASTER_BLEND_SRCALPHA: *out = ca; break;
              case RASTER_BLEND_INVSRCALPHA: *out = 255 - ca; break;
              case RASTER_BLEND_DESTALPHA: *out = 255; break;
              case RASTER_BLEND_INVDESTALPHA: *out = 0; break;
              case RASTER_BLEND_DESTCOLOR: *out = dch; break;
              case RASTER_BLEND_INVDESTCOLOR: *out = 255 - dch; break;
              default: *out = 255; break;
            }
          };
          int sc[3] = {cr, cg, cb}, dc[3] = {dr, dg, db};
          for (int k = 0; k < 3; ++k) {
            int fs, fd;
            fac(c.srcf, sc[k], dc[k], &fs);
            fac(c.dstf, sc[k], dc[k], &fd);
            sc[k] = std::min(255, Mul8(sc[k], fs) + Mul8(dc[k], fd));
          }
          cr = sc[0]; cg = sc[1]; cb = sc[2];
        }
      }
      uint16_t out;
      if (c.dither) {
        int d = kBayer[y & 3][x & 3];
        int d5 = d >> 1, d6 = d >> 2;
        cr = std::min(255, cr + d5);
        cb = std::min(255, cb + d5);
        cg = std::min(255, cg + (is555 ? d5 : d6));
      }
      if (is555)
        out = (uint16_t)(((cr >> 3) << 10) | ((cg >> 3) << 5) | (cb >> 3));
      else
        out = (uint16_t)(((cr >> 3) << 11) | ((cg >> 2) << 5) | (cb >> 3));
      dst[i] = out;
      if (zwrite) zp[i] = (uint16_t)zz;
    } while (false);
    r.z += r.zs;
    for (int k = 0; k < NA; ++k) r.v[k] += r.s[k];
  }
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

inline int32_t Fix(float v) { return (int32_t)(int64_t)(v * 65536.0f); }

// Which attributes are needed for this draw.
struct Needs {
  bool uv, color, spec, fog;
};

// Draws one span [xa, xb) of row y.
void Span(const RasterContext& c, const Setup& s, const Needs& nd, int xa, int xb, int y) {
  float px = (float)xa + 0.5f - s.ox, py = (float)y + 0.5f - s.oy;
  float q = s.q0 + s.dqdx * px + s.dqdy * py;
  float p[NA];
  for (int k = 0; k < NA; ++k) p[k] = s.p0[k] + s.dpdx[k] * px + s.dpdy[k] * py;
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
  int bl = c.blend;
  bool fog = c.fog;
  const float lim = tex ? 30000.0f : 0.0f;

  // values at the run start
  float w = q > 0.0f ? 1.0f / q : 0.0f;
  float a0[NA];
  for (int k = 0; k < NA; ++k) a0[k] = p[k] * w;
  int x = xa;
  while (x < xb) {
    int m = std::min(RUN, xb - x);
    float q1 = q + s.dqdx * (float)m;
    float w1 = q1 > 0.0f ? 1.0f / q1 : 0.0f;
    float a1[NA];
    float p1[NA];
    for (int k = 0; k < NA; ++k) {
      p1[k] = p[k] + s.dpdx[k] * (float)m;
      a1[k] = p1[k] * w1;
    }
    float inv = 1.0f / (float)m;
    // colours are rounded (bias 0.5), texture coordinates truncated
    auto set = [&](int k, float lo, float hi, float bias = 0.5f) {
      float v0 = std::clamp(a0[k], lo, hi), v1 = std::clamp(a1[k], lo, hi);
      r.v[k] = Fix(v0 + bias);
      r.s[k] = (int32_t)(int64_t)((v1 - v0) * inv * 65536.0f);
    };
    if (nd.color) {
      set(A_R, 0.0f, 255.0f); set(A_G, 0.0f, 255.0f); set(A_B, 0.0f, 255.0f); set(A_A, 0.0f, 255.0f);
    } else {
      r.v[A_R] = r.v[A_G] = r.v[A_B] = r.v[A_A] = 255 << 16;
      r.s[A_R] = r.s[A_G] = r.s[A_B] = r.s[A_A] = 0;
    }
    if (nd.spec) {
      set(A_SR, 0.0f, 255.0f); set(A_SG, 0.0f, 255.0f); set(A_SB, 0.0f, 255.0f);
    } else {
      r.v[A_SR] = r.v[A_SG] = r.v[A_SB] = r.s[A_SR] = r.s[A_SG] = r.s[A_SB] = 0;
    }
    if (fog) set(A_F, 0.0f, 255.0f);
    else r.v[A_F] = r.s[A_F] = 0;
    TexSel ts{nullptr, 0, 0, 0};
    bool bilin = false;
    if (tex) {
      set(A_U, -lim, lim, 0.0f);
      set(A_V, -lim, lim, 0.0f);
      // level of detail from the screen derivatives at the run start
      int level = 0;
      int filt = c.mag;
      float dudx = w * (s.dpdx[A_U] - a0[A_U] * s.dqdx), dvdx = w * (s.dpdx[A_V] - a0[A_V] * s.dqdx);
      float dudy = w * (s.dpdy[A_U] - a0[A_U] * s.dqdy), dvdy = w * (s.dpdy[A_V] - a0[A_V] * s.dqdy);
      float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
      float rho2 = std::max(rx, ry);
      float lod = rho2 > 0.0f ? 0.5f * Log2(rho2) + c.lod_bias : -100.0f;
      if (lod > 0.0f) {
        filt = c.min;
        if (filt >= RASTER_FILTER_MIPNEAREST) {
          level = std::min(tex->levels - 1, (int)(lod + 0.5f));
          filt = filt == RASTER_FILTER_MIPNEAREST ? RASTER_FILTER_NEAREST : RASTER_FILTER_LINEAR;
        }
      }
      bilin = filt == RASTER_FILTER_LINEAR;
      ts.lev = tex->level[level];
      ts.L = level;
      ts.sh = tex->shift - level;
      ts.m = (tex->size >> level) - 1;
    } else {
      r.v[A_U] = r.v[A_V] = r.s[A_U] = r.s[A_V] = 0;
    }
    kPixel[tex != nullptr][bl][fog][bilin](c, ts, m, x, y, row, zrow, r);
    row += m;
    if (zrow) zrow += m;
    x += m;
    q = q1;
    w = w1;
    memcpy(p, p1, sizeof p);
    memcpy(a0, a1, sizeof a0);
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
  s.q0 = v0.q;
  plane(v0.q, v1.q, v2.q, &s.dqdx, &s.dqdy);
  for (int k = 0; k < NA; ++k) {
    float a0 = v0.a[k] * v0.q, a1 = v1.a[k] * v1.q, a2 = v2.a[k] * v2.q;
    s.p0[k] = a0;
    plane(a0, a1, a2, &s.dpdx[k], &s.dpdy[k]);
  }
  // sort by y
  const ScreenV* t = &v0;
  const ScreenV* m = &v1;
  const ScreenV* b = &v2;
  if (m->y < t->y) std::swap(t, m);
  if (b->y < t->y) std::swap(t, b);
  if (b->y < m->y) std::swap(m, b);
  float cross = (m->x - t->x) * (b->y - t->y) - (b->x - t->x) * (m->y - t->y);
  bool long_left = cross > 0.0f;
  int y0 = (int)std::ceil(t->y - 0.5f), y1 = (int)std::ceil(b->y - 0.5f);
  y0 = std::max(y0, c.sc_y0);
  y1 = std::min(y1, c.sc_y1);
  if (y0 >= y1) return;
  float sl = (b->x - t->x) / (b->y - t->y);
  float s1 = m->y > t->y ? (m->x - t->x) / (m->y - t->y) : 0.0f;
  float s2 = b->y > m->y ? (b->x - m->x) / (b->y - m->y) : 0.0f;
  for (int y = y0; y < y1; ++y) {
    float yc = (float)y + 0.5f;
    float xl = t->x + (yc - t->y) * sl;
    float xs = yc < m->y ? t->x + (yc - t->y) * s1 : m->x + (yc - m->y) * s2;
    float a = long_left ? xl : xs, e = long_left ? xs : xl;
    int xa = (int)std::ceil(a - 0.5f), xb = (int)std::ceil(e - 0.5f);
    xa = std::max(xa, c.sc_x0);
    xb = std::min(xb, c.sc_x1);
    if (xa < xb) Span(c, s, nd, xa, xb, y);
  }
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
  return nd;
}

// Scales texture coordinates to level-0 texels and moves wrapped
// coordinates of a triangle near the origin.
void TexelCoords(const RasterContext& c, float* a0, float* a1, float* a2) {
  float sz = (float)c.tex->size;
  for (int k = A_U; k <= A_V; ++k) {
    bool wrap = k == A_U ? c.wrap_u : c.wrap_v;
    float off = 0.0f;
    if (wrap) {
      float lo = std::min(a0[k], std::min(a1[k], a2[k]));
      if (std::isfinite(lo)) off = std::floor(lo);
      if (!(std::fabs(off) < 1e7f)) off = 0.0f;
    }
    a0[k] = (a0[k] - off) * sz;
    a1[k] = (a1[k] - off) * sz;
    a2[k] = (a2[k] - off) * sz;
  }
}

}  // namespace

bool RasterTextureBuild(RasterTexture* t, int size, int levels, RasterTexFormat fmt,
                        const uint16_t* const* pix, const int* pitch, bool keyed, uint16_t key) {
  RasterTextureFree(t);
  if (size < 1 || size > 256 || (size & (size - 1)) || levels < 1 || levels > RASTER_MAX_LEVELS ||
      (size >> (levels - 1)) < 1)
    return false;
  size_t total = 0;
  for (int l = 0; l < levels; ++l) total += (size_t)(size >> l) * (size >> l);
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
        p[y * e + x] = o;
      }
    }
    p += (size_t)e * e;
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
      std::fill(row + x1, row + x2, pc);
    }
    if (zbuffer && t.zbuf) {
      uint16_t* row = (uint16_t*)((uint8_t*)t.zbuf + (size_t)y * t.zpitch);
      std::fill(row + x1, row + x2, pz);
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
  for (int i = 0; i < vcount; ++i) {
    ClipV& c = r->cv[i];
    TransformOne(m, v[i], &c);
    FromColors(c.a, v[i].color, v[i].specular, v[i].u, v[i].v);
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
    bool fix = r->flat || r->textured;
    if (!(o0 | o1 | o2) && !fix) {
      ScreenV s[3] = {r->sv[i0], r->sv[i1], r->sv[i2]};
      Polygon(*r, nd, s, 3);
      continue;
    }
    ClipV c0 = r->cv[i0], c1 = r->cv[i1], c2 = r->cv[i2];
    if (r->flat)
      for (int k = A_R; k <= A_F; ++k) c1.a[k] = c2.a[k] = c0.a[k];
    if (r->textured) TexelCoords(*r, c0.a, c1.a, c2.a);
    if (!(o0 | o1 | o2)) {
      ScreenV s[3];
      Project(r->vp, c0, &s[0]);
      Project(r->vp, c1, &s[1]);
      Project(r->vp, c2, &s[2]);
      Polygon(*r, nd, s, 3);
    } else {
      ClipAndDraw(*r, nd, c0, c1, c2, o0 | o1 | o2);
    }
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
    if (r->textured) TexelCoords(*r, s[0].a, s[1].a, s[2].a);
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
