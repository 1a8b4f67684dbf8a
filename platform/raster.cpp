// Software rasterizer. Triangles are transformed to clip space, clipped
// against the six planes of the view volume, projected and drawn by
// scanlines. Attributes are interpolated perspective-correct: exactly at the
// ends of 16-pixel runs and linearly (fixed point) inside them.
// This file holds the interface, the states, clipping and projection; the
// scan conversion with the scalar reference pixels is raster_span.cpp, the
// vector code of each width raster_avx2.cpp and raster_avx512.cpp, chosen at
// run time by what the processor has.
#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include <emmintrin.h>

#include "platform/raster_core.h"

using namespace rasterx;

namespace {

bool HaveAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool HaveAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

}  // namespace

namespace rasterx {
// The processor runs the eight-pixel and the sixteen-pixel code.
const bool kHaveAvx2 = HaveAvx2();
const bool kHaveAvx512 = kHaveAvx2 && HaveAvx512();
}  // namespace rasterx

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

// The states the vector spans handle (colour-keyed textures included).
bool VecSpanStates(const RasterContext& c) {
  return c.textured && !c.target.is555 && (c.blend == 0 || c.blend == 1 || c.blend == 2) &&
         (!c.ztest || c.zfunc == RASTER_CMP_LESSEQUAL || c.zfunc == RASTER_CMP_ALWAYS) &&
         (!c.atest || c.afunc == RASTER_CMP_ALWAYS || (c.afunc == RASTER_CMP_NOTEQUAL && c.aref == 0));
}

// The states of the pixel lists. Short spans of affine triangles in these
// states take every value from the planes at the pixel centre, with or
// without the vector code, so that both give the same pixels. Keyed
// textures keep their spans, and so the pixels they always had.
bool VecStates(const RasterContext& c) { return VecSpanStates(c) && !(c.colorkey && c.tex->keyed); }

// This thread's processor time, in seconds: a thread that the scheduler
// holds back on a busy machine does not count the time it waits.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Seconds the fastest of a few rounds of `span` took over a short bilinear,
// depth-tested span walking a texture diagonally.
double TimeSpan(const RasterVecOps& ops, const DrawState& c, const TexSel& ts, uint16_t* row, uint16_t* zrow,
                int rounds) {
  Run r{};
  r.v[A_U] = 3 << 16;
  r.v[A_V] = 5 << 16;
  r.s[A_U] = 58000;  // texels per pixel, 16.16
  r.s[A_V] = 41000;
  r.v[A_R] = r.v[A_G] = r.v[A_B] = 200 << 16;
  r.z = 1 << 29;
  r.zs = -(1 << 12);
  double best = 1e9;
  for (int k = 0; k < rounds; ++k) {
    const double t0 = ThreadSeconds();
    for (int i = 0; i < 32; ++i) {
      zrow[0] = 0xFFFF;  // the first group always passes the depth test
      ops.span(c, ts, true, 64, 0, i & 3, row, zrow, r);
    }
    best = std::min(best, ThreadSeconds() - t0);
  }
  return best;
}

// Gathers or loads for one width, by which drew the test span faster here.
const RasterVecOps* TimedFetch(const RasterVecOps* gather, const RasterVecOps* loads) {
  // a 64-texel level laid out as a built one (rows one texel longer), made
  // here so that timing never waits for queued drawing
  std::vector<uint32_t> texels(64 * 65);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = (uint32_t)(i * 2654435761u);
  RasterTexture t;
  t.size = 64;
  t.levels = 1;
  t.shift = 6;
  t.level[0] = texels.data();
  DrawState c;
  c.tex = &t;
  c.textured = true;
  c.ztest = c.zwrite = true;
  c.zfunc = RASTER_CMP_LESSEQUAL;
  c.mag = c.min = RASTER_FILTER_LINEAR;
  std::vector<uint16_t> row(64, 0), zrow(64, 0xFFFF);
  c.target.pixels = row.data();
  c.target.width = 64;
  c.target.height = 1;
  c.target.pitch = c.target.zpitch = 64 * 2;
  c.target.zbuf = zrow.data();
  const TexSel ts = MakeSel(&t, 0);
  TimeSpan(*gather, c, ts, row.data(), zrow.data(), 1);  // warm up
  TimeSpan(*loads, c, ts, row.data(), zrow.data(), 1);
  double tg = 1e9, tl = 1e9;
  for (int k = 0; k < 5; ++k) {  // interleaved, against a loaded machine
    tg = std::min(tg, TimeSpan(*gather, c, ts, row.data(), zrow.data(), 3));
    tl = std::min(tl, TimeSpan(*loads, c, ts, row.data(), zrow.data(), 3));
  }
  return tl < tg ? loads : gather;
}

const RasterVecOps* AutoVec16() {
  static const RasterVecOps* const chosen = TimedFetch(&kVec16, &kVec16Loads);
  return chosen;
}
const RasterVecOps* AutoVec8() {
  static const RasterVecOps* const chosen = TimedFetch(&kVec8, &kVec8Loads);
  return chosen;
}

// The widest vector code the processor runs and the draw allows, for states
// it handles, reading texels as the context asks; null for the scalar pixels.
const RasterVecOps* VecFor(const RasterContext& c) {
  if (!VecSpanStates(c)) return nullptr;
  if (kHaveAvx512 && c.max_lanes >= 16) {
    if (c.fetch == RASTER_FETCH_AUTO) return AutoVec16();
    return c.fetch == RASTER_FETCH_LOADS ? &kVec16Loads : &kVec16;
  }
  if (kHaveAvx2 && c.max_lanes >= 8) {
    if (c.fetch == RASTER_FETCH_AUTO) return AutoVec8();
    return c.fetch == RASTER_FETCH_LOADS ? &kVec8Loads : &kVec8;
  }
  return nullptr;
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
  if (!st[RS_ALPHABLENDENABLE])
    c.blend = 0;
  else if (c.srcf == RASTER_BLEND_SRCALPHA && c.dstf == RASTER_BLEND_INVSRCALPHA)
    c.blend = 1;
  else if (c.srcf == RASTER_BLEND_SRCALPHA && c.dstf == RASTER_BLEND_ONE)
    c.blend = 2;
  else if (c.srcf == RASTER_BLEND_DESTCOLOR && c.dstf == RASTER_BLEND_ZERO)
    c.blend = 3;
  else if (c.srcf == RASTER_BLEND_ONE && c.dstf == RASTER_BLEND_ZERO)
    c.blend = 0;
  else
    c.blend = 4;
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
  c.vec = VecFor(c);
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
  // bytes b, g, r, a of both words to floats, then r, g, b, a (fog last)
  const __m128i z = _mm_setzero_si128();
  const __m128i w16 =
      _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)col), _mm_cvtsi32_si128((int)spec)), z);
  const __m128 c = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w16, z)), sp = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w16, z));
  _mm_storeu_ps(a + A_R, _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 1, 2)));
  _mm_storeu_ps(a + A_SR, _mm_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2)));
  static_assert(A_G == A_R + 1 && A_B == A_R + 2 && A_A == A_R + 3 && A_SG == A_SR + 1 && A_SB == A_SR + 2 &&
                A_F == A_SR + 3);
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

// PlaneDist's distances in two vectors, then a bit for each that is below
// zero or not a number.
inline uint8_t Outcode(const RasterViewport& vp, const ClipV& v) {
  const __m128 c = _mm_loadu_ps(&v.x);  // x, y, z, w
  const __m128 p = _mm_mul_ps(_mm_setr_ps(vp.clip_x, vp.clip_x + vp.clip_w, vp.clip_y, vp.clip_y - vp.clip_h),
                              _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3)));
  const __m128 xa = _mm_shuffle_ps(c, p, _MM_SHUFFLE(2, 1, 1, 0));                 // x, y, p1, p2
  const __m128 xb = _mm_shuffle_ps(p, c, _MM_SHUFFLE(1, 0, 3, 0));                 // p0, p3, x, y
  const __m128 d03 = _mm_sub_ps(_mm_shuffle_ps(xa, xa, _MM_SHUFFLE(1, 3, 2, 0)),   // x, p1, p2, y
                                _mm_shuffle_ps(xb, xb, _MM_SHUFFLE(1, 3, 2, 0)));  // p0, x, y, p3
  const __m128 zero = _mm_setzero_ps(), zw = _mm_movehl_ps(zero, c);               // z, w, 0, 0
  const __m128 d45 = _mm_sub_ps(zw, _mm_unpacklo_ps(zero, zw));                    // z, w - z
  const int lo = _mm_movemask_ps(_mm_cmpnge_ps(d03, zero));
  const int hi = _mm_movemask_ps(_mm_cmpnge_ps(d45, zero)) & 3;
  return (uint8_t)(lo | hi << 4);
}

// x = vp.x + (x q - clip_x) / clip_w * width, y = vp.y + (clip_y - y q) /
// clip_h * height, z = min_z + z q * (max_z - min_z), four lanes at once.
// Project without the attributes, which the caller gives s itself.
inline void ProjectPoint(const RasterViewport& vp, const ClipV& c, ScreenV* s) {
  const float q = c.w != 0.0f ? 1.0f / c.w : 0.0f;
  const __m128 cq = _mm_mul_ps(_mm_loadu_ps(&c.x), _mm_set1_ps(q));
  const __m128 xz = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0)), y = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
  const __m128 a = _mm_or_ps(_mm_and_ps(cq, xz), _mm_setr_ps(0.0f, vp.clip_y, 0.0f, 0.0f));
  const __m128 b = _mm_or_ps(_mm_and_ps(cq, y), _mm_setr_ps(vp.clip_x, 0.0f, 0.0f, 0.0f));
  __m128 t = _mm_div_ps(_mm_sub_ps(a, b), _mm_setr_ps(vp.clip_w, vp.clip_h, 1.0f, 1.0f));
  t = _mm_mul_ps(t, _mm_setr_ps((float)vp.width, (float)vp.height, vp.max_z - vp.min_z, 0.0f));
  t = _mm_add_ps(t, _mm_setr_ps((float)vp.x, (float)vp.y, vp.min_z, 0.0f));
  _mm_storeu_ps(&s->x, t);
  s->q = q;
}

inline void Project(const RasterViewport& vp, const ClipV& c, ScreenV* s) {
  ProjectPoint(vp, c, s);
  memcpy(s->a, c.a, sizeof s->a);
}

// x, y, z, w = in.x * row 1 + in.y * row 2 + in.z * row 3 + row 4.
// The same with the matrix rows in registers.
inline void TransformRows(const __m128* m, const RasterLVertex& in, ClipV* o) {
  const __m128 c =
      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(in.x), m[0]), _mm_mul_ps(_mm_set1_ps(in.y), m[1])),
                            _mm_mul_ps(_mm_set1_ps(in.z), m[2])),
                 m[3]);
  _mm_storeu_ps(&o->x, c);
}

void TransformOne(const float* m, const RasterLVertex& in, ClipV* o) {
  const __m128 rows[4] = {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
  TransformRows(rows, in, o);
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
  if (c.workers) {
    for (int i = 1; i + 1 < n; ++i) QueueTriangle(c, p[0], p[i], p[i + 1]);
  } else {
    for (int i = 1; i + 1 < n; ++i) Triangle(c, nd, p[0], p[i], p[i + 1]);
  }
}

// Clips a triangle against the planes in `mask` and draws the rest.
void ClipAndDraw(RasterContext& c, const Needs& nd, const ClipV& a, const ClipV& b, const ClipV& d, uint8_t mask) {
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
    if (k == A_U || k == A_V)
      used = c.textured;
    else if (k >= A_R && k <= A_A)
      used = nd.color;
    else if (k >= A_SR && k <= A_SB)
      used = nd.spec;
    else if (k == A_F)
      used = c.fog;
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

}  // namespace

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

void RasterDestroy(RasterContext* r) {
  WorkersStop(*r);
  delete r;
}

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

int RasterWidestLanes() { return kHaveAvx512 ? 16 : (kHaveAvx2 ? 8 : 1); }

void RasterSetFetch(RasterContext* r, RasterFetch f) { r->fetch = f; }

RasterFetch RasterAutoFetch() {
  if (kHaveAvx512) return AutoVec16() == &kVec16Loads ? RASTER_FETCH_LOADS : RASTER_FETCH_GATHER;
  if (kHaveAvx2) return AutoVec8() == &kVec8Loads ? RASTER_FETCH_LOADS : RASTER_FETCH_GATHER;
  return RASTER_FETCH_GATHER;
}

void RasterClear(RasterContext* r, int x1, int y1, int x2, int y2, bool target, uint32_t color, bool zbuffer, float z) {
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
  if (r->workers)
    QueueClear(*r, x1, y1, x2, y2, target, pc, zbuffer, pz);
  else
    ClearRows(t, x1, y1, x2, y2, target, pc, zbuffer, pz);
}

void RasterDrawLit(RasterContext* r, const RasterLVertex* v, int vcount, const uint16_t* idx, int icount) {
  if (!v || vcount <= 0 || !r->target.pixels) return;
  Derive(*r, true);
  if (r->sc_x0 >= r->sc_x1 || r->sc_y0 >= r->sc_y1 || r->vp.clip_w == 0.0f || r->vp.clip_h == 0.0f) return;
  Needs nd = NeedsFor(*r);
  if (r->workers) QueueDraw(*r, nd);
  r->stats.vertices_processed += (uint32_t)vcount;
  if ((int)r->cv.size() < vcount) {
    r->cv.resize(vcount);
    r->sv.resize(vcount);
    r->outcode.resize(vcount);
  }
  const float* m = r->wvp;
  const __m128 rows[4] = {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
  const float tsz = r->textured ? (float)r->tex->size : 1.0f;
  // everything the loop reads lives in locals, so that its stores cannot
  // force reloads; the screen vertex's attributes are made again rather
  // than read back from the stores just made
  auto transform = [&, vp = r->vp](int from, int to) {
    ClipV* const cv = r->cv.data();
    ScreenV* const sv = r->sv.data();
    uint8_t* const oc = r->outcode.data();
    for (int i = from; i < to; ++i) {
      ClipV& c = cv[i];
      const RasterLVertex& in = v[i];
      TransformRows(rows, in, &c);
      const float u = in.u * tsz, tv = in.v * tsz;
      FromColors(c.a, in.color, in.specular, u, tv);
      const uint8_t o = Outcode(vp, c);
      oc[i] = o;
      if (!o) {
        ProjectPoint(vp, c, &sv[i]);
        FromColors(sv[i].a, in.color, in.specular, u, tv);
      }
    }
  };
  // indexed triangles may use any vertex; unindexed ones are transformed a
  // block ahead of their triangles, so that other threads start drawing
  // the first while the rest are transformed
  constexpr int kBlock = 768;
  int ready = idx ? vcount : 0;
  transform(0, idx ? vcount : 0);
  int n = idx ? icount : vcount;
  for (int t = 0; t + 2 < n; t += 3) {
    int i0, i1, i2;
    if (idx) {
      i0 = idx[t];
      i1 = idx[t + 1];
      i2 = idx[t + 2];
      if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
    } else {
      i0 = t;
      i1 = t + 1;
      i2 = t + 2;
      if (i2 >= ready) {
        transform(ready, std::min(vcount, ready + kBlock));
        ready = std::min(vcount, ready + kBlock);
      }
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
  if (r->workers) Publish(*r);
}

void RasterDrawScreen(RasterContext* r, const RasterTLVertex* v, int vcount, const uint16_t* idx, int icount) {
  if (!v || vcount <= 0 || !r->target.pixels) return;
  Derive(*r, true);
  if (r->sc_x0 >= r->sc_x1 || r->sc_y0 >= r->sc_y1) return;
  Needs nd = NeedsFor(*r);
  if (r->workers) QueueDraw(*r, nd);
  r->stats.vertices_processed += (uint32_t)vcount;
  int n = idx ? icount : vcount;
  for (int t = 0; t + 2 < n; t += 3) {
    ScreenV s[3];
    bool bad = false;
    for (int k = 0; k < 3; ++k) {
      int i = idx ? idx[t + k] : t + k;
      if (i >= vcount) {
        bad = true;
        break;
      }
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
  if (r->workers) Publish(*r);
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
