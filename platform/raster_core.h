// Inside the software rasterizer: the triangle setup, the draw context and
// the vector shading code of each width, shared by raster.cpp (setup, clipping,
// the scalar reference pixels) and the files built for one vector width each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/raster.h"

namespace rasterx {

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
  // clamp range and rounding of each attribute: the draw's (Needs), which
  // outlives the setup
  const float* lo = nullptr;
  const float* hi = nullptr;
  const float* bias = nullptr;
  float ox, oy;  // reference point of the planes
  // affine: the planes are of the attributes themselves (small triangles
  // whose depth hardly changes), with one texture level for the triangle
  bool affine = false;
  int level = 0;
  bool bilin = false;
};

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

// Edges of a triangle's rows: the long edge from top to bottom, the short
// ones from top to middle and middle to bottom.
struct RowEdges {
  float tx, ty, mx, my, sl, s1, s2;
  bool long_left;
  float lo, hi;  // x limits before conversion
  int x0, x1;    // pixel limits
};

// Pixels gathered from several short spans of one affine triangle, shaded a
// vector at a time from the triangle's planes: up to 15 waiting pixels plus
// one row of up to 16.
struct PixelList {
  int n = 0;
  alignas(64) int32_t x[32], y[32];
};

// A run's texture level, filter and fog in one word (one store and one
// load, which the processor forwards, where three narrow stores read back
// as one wide load would wait for all of them).
inline int32_t RunKey(int level, bool bilin, bool fog) { return level << 2 | (int32_t)bilin << 1 | (int32_t)fog; }

// A pixel list with the shading state of the width that fills it. The
// perspective spans of a triangle keep there the state of their last run,
// set up for the RunKey `key` (-1: none yet).
struct VecList {
  PixelList pl;
  alignas(64) unsigned char state[512];
  int32_t key = -1;
};

// Which attributes are needed for this draw.
struct Needs {
  bool uv, color, spec, fog;
  // clamp range and rounding of each attribute
  alignas(32) float lo[16], hi[16], bias[16];
};

struct RasterVecOps;

// The processor runs the eight-pixel and the sixteen-pixel code.
extern const bool kHaveAvx2, kHaveAvx512;

}  // namespace rasterx

namespace rasterx {

// What the scan conversion reads: the target and the states of one draw,
// derived from the render states. Queued triangles keep a copy of it.
struct DrawState {
  RasterTarget target;
  const RasterTexture* tex = nullptr;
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
  bool vec_states = false;  // the states are ones the vector code handles
  // the vector code that draws this draw's textured pixels (null: scalar)
  const RasterVecOps* vec = nullptr;
};

// The rows one worker draws: those of every band of `height` rows whose
// number is `part` modulo `parts` (all rows when parts is 1).
struct Rows {
  int part = 0, parts = 1, height = 1 << 30;
  // Some row of [y0, y1) is one of these.
  bool Meets(int y0, int y1) const {
    if (parts == 1) return y0 < y1;
    if (y0 >= y1) return false;
    const int b0 = y0 / height, b1 = (y1 - 1) / height;
    return b1 - b0 + 1 >= parts || ((part - b0 % parts) + parts) % parts <= b1 - b0;
  }
};

struct Workers;  // worker threads of a context (raster_threads.cpp)

}  // namespace rasterx

struct RasterContext : rasterx::DrawState {
  RasterViewport vp;
  float xf[3][16];
  float wvp[16];
  bool wvp_dirty = true;
  uint32_t state[RS_COUNT] = {};
  RasterStats stats;
  std::vector<rasterx::ClipV> cv;
  std::vector<rasterx::ScreenV> sv;
  std::vector<uint8_t> outcode;
  bool flat = false;
  int cull = RASTER_CULL_CCW;
  int max_lanes = 16;  // widest vector code allowed
  RasterFetch fetch = RASTER_FETCH_AUTO;
  // with more than one thread: the workers, and the draw being queued
  rasterx::Workers* workers = nullptr;
};

namespace rasterx {

// The vector shading of one width. Every function gives the pixels of the
// scalar code bit for bit.
struct RasterVecOps {
  int lanes;
  // the last group of a span may be masked; otherwise it reads and writes
  // whole groups, and the caller keeps them inside the row
  bool masked_tail;
  // Shades a span of n pixels from the values in r.
  void (*span)(const DrawState& c, const TexSel& ts, bool bilin, int n, int x, int y, uint16_t* dst, uint16_t* zp,
               const Run& r);
  // Pixel lists of one affine triangle: begin (fog: PlaneFogged), add
  // pixels [xa, xa + n) of row y (n below 16), shade what is left.
  void (*list_begin)(const DrawState& c, const TexSel& ts, bool bilin, bool has_z, bool fog, VecList* l);
  void (*list_push)(const DrawState& c, const Setup& s, VecList* l, int xa, int n, int y);
  void (*list_end)(const DrawState& c, const Setup& s, VecList* l);
  // Rows y to y + n - 1 (n up to 8), row i pixels [xa[i], xb[i]): adds
  // those below 16 pixels to the list; the others' bits are returned, for
  // list_span.
  unsigned (*list_rows)(const DrawState& c, const Setup& s, VecList* l, const int32_t* xa, const int32_t* xb, int n,
                        int y);
  // Shades a span of n pixels from the values in r with the list's state
  // (its level and filter are the span's, its fog covers the span's).
  void (*list_span)(const DrawState& c, const VecList* l, int n, int x, int y, uint16_t* dst, uint16_t* zp,
                    const Run& r);
  // Shades a perspective span of n pixels from x as Span does, run by run:
  // (px, py) is its first pixel centre from the planes' reference point, q
  // the plane of 1/w there; r holds its depth and depth step; the spans of
  // one triangle share `keep`. Null where the width leaves the runs to Span.
  void (*persp_span)(const DrawState& c, const Setup& s, float px, float py, float q, int n, int x, int y,
                     uint16_t* row, uint16_t* zrow, Run& r, VecList* keep) = nullptr;
};

extern const RasterVecOps kVec8;   // eight lanes (AVX2), raster_avx2.cpp
extern const RasterVecOps kVec16;  // sixteen lanes (AVX-512), raster_avx512.cpp
// The same widths reading texels and pixels one load per lane, no gathers.
extern const RasterVecOps kVec8Loads, kVec16Loads;

// Eight-wide float setup (AVX2), the same arithmetic as the scalar setup.
void Planes8(const ScreenV& v0, const ScreenV& v1, const ScreenV& v2, bool persp, float x10, float y10, float x20,
             float y20, float ia, Setup* s);
void SpanStart8(const Setup& s, float px, float py, float w, float* p, float* a0);
void PerspRun8(const Setup& s, float* p, float* a0, float w1, float m, Run& r);
void AffineSetup8(const Setup& s, float px, float py, float len, float inv, Run& r);
void RowEnds8(const RowEdges& e, int y, int32_t* xa, int32_t* xb);

// Scan converts the rows `rows` of a triangle of screen vertices (raster_span.cpp).
void Triangle(const DrawState& c, const Needs& nd, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2,
              const Rows& rows = Rows{});
// A triangle set up once for the threads that draw its rows: its planes,
// its edges and the rows [y0, y1) it covers.
struct TriSetup {
  Setup s;
  RowEdges e;
  int y0, y1;
};
// Triangle in two steps; the first is false when the triangle draws nothing.
bool TriangleSetup(const DrawState& c, const Needs& nd, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2,
                   TriSetup* t);
void TriangleDraw(const DrawState& c, const Needs& nd, const TriSetup& t, const Rows& rows = Rows{});
// The rows [*y0, *y1) a triangle covers; false when none.
bool TriangleRows(const DrawState& c, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2, int* y0, int* y1);
// Fills rows `rows` of the clipped rectangle [x1,x2) x [y1,y2) of the target.
void ClearRows(const RasterTarget& t, int x1, int y1, int x2, int y2, bool color, uint16_t pc, bool depth, uint16_t pz,
               const Rows& rows = Rows{});

// Queueing for the workers (raster_threads.cpp): the draw's states, then its
// triangles and clears; Publish lets the workers go on with what is queued.
void QueueDraw(RasterContext& c, const Needs& nd);
void QueueTriangle(RasterContext& c, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2);
void QueueClear(RasterContext& c, int x1, int y1, int x2, int y2, bool color, uint16_t pc, bool depth, uint16_t pz);
void Publish(RasterContext& c);
void WorkersFinish(RasterContext& c);
void WorkersStop(RasterContext& c);
// Called by worker `worker` (1 to n - 1) when it has taken part `part` and
// before it draws it; for tests that hold a worker there. Null by default.
extern void (*g_claim_hook)(int worker, int part);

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

// Texture level and filter for a level of detail.
inline void SelectLevel(const DrawState& c, const RasterTexture* tex, float rho2, int* level, bool* bilin) {
  int filt = c.mag;
  *level = 0;
  // without a bias the level of detail is above zero exactly when rho2 is
  // above one (the logarithm's sign), so magnified runs skip it
  if (c.lod_bias == 0.0f && !(rho2 > 1.0f)) {
    *bilin = filt == RASTER_FILTER_LINEAR;
    return;
  }
  float lod = rho2 > 0.0f ? 0.5f * Log2(rho2) + c.lod_bias : -100.0f;
  if (lod > 0.0f) {
    filt = c.min;
    if (filt >= RASTER_FILTER_MIPNEAREST) {
      *level = std::min(tex->levels - 1, (int)(lod + 0.5f));
      filt = filt == RASTER_FILTER_MIPNEAREST ? RASTER_FILTER_NEAREST : RASTER_FILTER_LINEAR;
    }
  }
  *bilin = filt == RASTER_FILTER_LINEAR;
}

// Level and filter of a perspective run from the screen derivatives at its
// start: w there, and the attributes u and v there (au, av).
inline void RunLevel(const DrawState& c, const Setup& s, float w, float au, float av, int* level, bool* bilin) {
  const float dudx = w * (s.dpdx[A_U] - au * s.dqdx), dvdx = w * (s.dpdx[A_V] - av * s.dqdx);
  const float dudy = w * (s.dpdy[A_U] - au * s.dqdy), dvdy = w * (s.dpdy[A_V] - av * s.dqdy);
  const float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
  SelectLevel(c, c.tex, std::max(rx, ry), level, bilin);
}

// Fog changes the colour only where the fog factor is below 255. Some of n
// pixels of a run are fogged: the factor (16.16, pixel i at v + i s) is
// below 255 at its first or its last pixel.
inline bool RunFogged(const DrawState& c, const int32_t* v, const int32_t* s, int n) {
  if (!c.fog) return false;
  const int32_t a = v[A_F], b = (int32_t)((uint32_t)a + (uint32_t)s[A_F] * (uint32_t)(n - 1));
  return (a >> 16) != 255 || (b >> 16) != 255;
}

// Some pixel of an affine triangle is fogged: its fog plane slopes, or its
// level, held by its range as the pixel lists hold it, is below 255.
inline bool PlaneFogged(const DrawState& c, const Setup& s) {
  if (!c.fog) return false;
  if (s.dpdx[A_F] != 0.0f || s.dpdy[A_F] != 0.0f) return true;
  float a = s.p0[A_F] > s.lo[A_F] ? s.p0[A_F] : s.lo[A_F];
  a = a < s.hi[A_F] ? a : s.hi[A_F];
  return ((int32_t)((a + s.bias[A_F]) * 65536.0f) >> 16) != 255;
}

inline TexSel MakeSel(const RasterTexture* tex, int level) {
  return TexSel{tex->level[level], level, tex->shift - level, (tex->size >> level) - 1};
}

// 4x4 ordered dither, in 1/16 of a step of the 5-bit channel.
inline constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace rasterx
