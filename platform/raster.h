// Software rasterizer: transforms, clips and draws textured, shaded, fogged
// and blended triangles into a 16-bit colour buffer with a 16-bit z-buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Lit vertex: world-space position, colours already computed (32 bytes).
struct RasterLVertex {
  float x, y, z;
  uint32_t reserved;
  uint32_t color;     // 0xAARRGGBB
  uint32_t specular;  // rgb added when specular is on; alpha is the fog factor
  float u, v;
};
static_assert(sizeof(RasterLVertex) == 32);

// Screen-space vertex (32 bytes).
struct RasterTLVertex {
  float sx, sy, sz, rhw;
  uint32_t color;
  uint32_t specular;
  float u, v;
};
static_assert(sizeof(RasterTLVertex) == 32);

// Homogeneous result of a vertex transform (16 bytes).
struct RasterHVertex {
  uint32_t clip;  // RASTER_CLIP_* bits of the planes the point is outside
  float hx, hy, hz;
};
static_assert(sizeof(RasterHVertex) == 16);

enum : uint32_t {
  RASTER_CLIP_LEFT = 1,
  RASTER_CLIP_RIGHT = 2,
  RASTER_CLIP_TOP = 4,
  RASTER_CLIP_BOTTOM = 8,
  RASTER_CLIP_FRONT = 16,
  RASTER_CLIP_BACK = 32,
  RASTER_CLIP_ALL = 0x3F,
};

// Render-state numbers the rasterizer understands.
enum RasterState {
  RS_TEXTUREHANDLE = 1,
  RS_ANTIALIAS = 2,
  RS_TEXTUREADDRESS = 3,
  RS_TEXTUREPERSPECTIVE = 4,
  RS_WRAPU = 5,
  RS_WRAPV = 6,
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_TEXTUREMAG = 17,
  RS_TEXTUREMIN = 18,
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_TEXTUREMAPBLEND = 21,
  RS_CULLMODE = 22,
  RS_ZFUNC = 23,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_FOGCOLOR = 34,
  RS_COLORKEYENABLE = 41,
  RS_TEXTUREADDRESSU = 44,
  RS_TEXTUREADDRESSV = 45,
  RS_MIPMAPLODBIAS = 46,  // the bits of a float
  RS_COUNT = 64,
};

// Values of the states above.
enum {
  RASTER_ADDRESS_WRAP = 1,
  RASTER_ADDRESS_CLAMP = 3,
  RASTER_SHADE_FLAT = 1,
  RASTER_SHADE_GOURAUD = 2,
  RASTER_FILTER_NEAREST = 1,
  RASTER_FILTER_LINEAR = 2,
  RASTER_FILTER_MIPNEAREST = 3,
  RASTER_FILTER_MIPLINEAR = 4,
  RASTER_BLEND_ZERO = 1,
  RASTER_BLEND_ONE = 2,
  RASTER_BLEND_SRCCOLOR = 3,
  RASTER_BLEND_INVSRCCOLOR = 4,
  RASTER_BLEND_SRCALPHA = 5,
  RASTER_BLEND_INVSRCALPHA = 6,
  RASTER_BLEND_DESTALPHA = 7,
  RASTER_BLEND_INVDESTALPHA = 8,
  RASTER_BLEND_DESTCOLOR = 9,
  RASTER_BLEND_INVDESTCOLOR = 10,
  RASTER_TBLEND_DECAL = 1,
  RASTER_TBLEND_MODULATE = 2,
  RASTER_CULL_NONE = 1,
  RASTER_CULL_CW = 2,
  RASTER_CULL_CCW = 3,
  RASTER_CMP_NEVER = 1,
  RASTER_CMP_LESS = 2,
  RASTER_CMP_EQUAL = 3,
  RASTER_CMP_LESSEQUAL = 4,
  RASTER_CMP_GREATER = 5,
  RASTER_CMP_NOTEQUAL = 6,
  RASTER_CMP_GREATEREQUAL = 7,
  RASTER_CMP_ALWAYS = 8,
};

enum RasterTexFormat { RASTER_TEX_565, RASTER_TEX_555, RASTER_TEX_4444, RASTER_TEX_1555 };

constexpr int RASTER_MAX_LEVELS = 9;

// A texture with its mip chain, held as 16-bit texels of its format; each
// is widened to 0xAARRGGBB (RasterTexelArgb) where it is sampled.
struct RasterTexture {
  int size = 0;    // edge of level 0 (a power of two, 1 to 256)
  int levels = 0;  // 1 to RASTER_MAX_LEVELS, each half the edge of the one before
  int shift = 0;   // log2(size)
  RasterTexFormat fmt = RASTER_TEX_565;
  bool has_alpha = false;  // the format carries alpha (4444, 1555)
  bool keyed = false;      // texels equal to the key have alpha 0 (drop)
  uint16_t key = 0;
  // each element holds a texel in its low half and the one below it (the
  // first row's below the last) in its high half, so that one 64-bit read
  // gives the four texels a bilinear sample filters; rows are edge + 1
  // elements apart, each ending with a copy of its first
  uint32_t* level[RASTER_MAX_LEVELS] = {};
  uint32_t* store = nullptr;
};

// Builds a texture from 16-bit levels. `pix[i]` and `pitch[i]` (bytes) give
// level i, `size` >> i texels square. With `keyed`, texels equal to `key`
// are transparent. Returns false for a bad size or level count.
bool RasterTextureBuild(RasterTexture* t, int size, int levels, RasterTexFormat fmt, const uint16_t* const* pix,
                        const int* pitch, bool keyed, uint16_t key);
void RasterTextureFree(RasterTexture* t);
// Writes level `level`'s 16-bit texels into rows `pitch` bytes apart.
void RasterTextureTexels(const RasterTexture* t, int level, uint16_t* out, int pitch);

// The colour and depth buffers drawn into.
struct RasterTarget {
  uint16_t* pixels = nullptr;
  int pitch = 0;  // bytes per row
  int width = 0, height = 0;
  bool is555 = false;        // 5:5:5 instead of 5:6:5
  uint16_t* zbuf = nullptr;  // may be null: no depth test or write
  int zpitch = 0;            // bytes per row
};

struct RasterViewport {
  int x = 0, y = 0, width = 0, height = 0;
  float clip_x = -1.0f, clip_y = 1.0f, clip_w = 2.0f, clip_h = 2.0f;
  float min_z = 0.0f, max_z = 1.0f;
};

struct RasterStats {
  uint32_t triangles_drawn = 0;     // triangles that reached the rasterizer after culling
  uint32_t vertices_processed = 0;  // vertices transformed or set up
};

struct RasterContext;

RasterContext* RasterCreate();
void RasterDestroy(RasterContext* r);

void RasterSetTarget(RasterContext* r, const RasterTarget& t);
const RasterTarget& RasterGetTarget(const RasterContext* r);
void RasterSetViewport(RasterContext* r, const RasterViewport& vp);
const RasterViewport& RasterGetViewport(const RasterContext* r);
// kind: 1 world, 2 view, 3 projection; 16 floats, row vectors, translation in row 4.
void RasterSetTransform(RasterContext* r, int kind, const float* m);
void RasterGetTransform(const RasterContext* r, int kind, float* m);
void RasterSetState(RasterContext* r, int state, uint32_t value);
uint32_t RasterGetState(const RasterContext* r, int state);
// The texture drawn with (null: untextured); RS_TEXTUREHANDLE 0 also draws untextured.
void RasterSetTexture(RasterContext* r, const RasterTexture* t);
// Vector paths on or off (on by default where the processor has them).
void RasterSetSimd(RasterContext* r, bool on);
// The widest vector path allowed: 16 (the default), 8, or 1 for none. Every
// width gives the same pixels.
void RasterSetVectorLanes(RasterContext* r, int lanes);
// The widest vector code this processor runs: 16, 8, or 1 for none.
int RasterWidestLanes();
// How the vector code reads texels and the pixels of scattered pixels: with
// the processor's gathers, or one load per lane (faster where gathers are
// slow). Auto, the default, takes the one that drew a short test span faster
// when first asked. Every way gives the same pixels.
enum RasterFetch { RASTER_FETCH_AUTO, RASTER_FETCH_GATHER, RASTER_FETCH_LOADS };
void RasterSetFetch(RasterContext* r, RasterFetch f);
// What auto stands for on this processor (timed once, on first use).
RasterFetch RasterAutoFetch();

// Threads that draw, each a part of the target's bands at a time: n - 1
// workers, and the calling thread while it waits for them (1,
// the default: everything is drawn by the calling thread before each call
// returns). With more, the draw and clear calls queue their work, and the
// target and the textures in use must not be read or changed before
// RasterFinish (or RasterFinishAll) returned; building or freeing a texture
// finishes first by itself. Pictures are the same with any count.
void RasterSetThreads(RasterContext* r, int n);
int RasterThreads(const RasterContext* r);
// Waits until everything queued on r is drawn.
void RasterFinish(RasterContext* r);
// The same for every context that has workers.
void RasterFinishAll();
// A job over the rows [y0, y1) of a picture; arg is the job's own copy of
// what it was queued with.
typedef void (*RasterRowsFn)(const void* arg, int y0, int y1);
constexpr size_t kRasterRowsArg = 64;
// A queued row job.
struct RasterTicket {
  uint64_t workers = 0, n = 0;
};
// Queues fn over the rows [0, height) behind everything queued so far, on
// the one context that has workers: the rows of each band are given to fn
// by the thread that draws them, so that fn sees them drawn. The first
// `size` bytes of arg are copied. False, with nothing queued, when no
// context or more than one has workers or arg is too long; the caller then
// finishes and does the job itself.
bool RasterQueueRowsAll(RasterRowsFn fn, const void* arg, size_t size, int height, RasterTicket* t);
// Waits until the job of t is done (at once when its workers are gone).
void RasterWaitTicket(const RasterTicket& t);
// Processors this process may run on, and the thread count chosen from it
// when none is asked for.
int RasterProcessors();
int RasterAutoThreads();

// Fills the viewport-clipped rectangle [x1,x2) x [y1,y2): colour (0xAARRGGBB)
// when `target`, depth (0..1) when `zbuffer`.
void RasterClear(RasterContext* r, int x1, int y1, int x2, int y2, bool target, uint32_t color, bool zbuffer, float z);

// Triangle lists. `idx` null means vertices taken in order.
void RasterDrawLit(RasterContext* r, const RasterLVertex* v, int vcount, const uint16_t* idx, int icount);
void RasterDrawScreen(RasterContext* r, const RasterTLVertex* v, int vcount, const uint16_t* idx, int icount);

// Transforms points through world, view, projection and viewport. Returns the
// union of the clip flags (0 when every point is inside).
uint32_t RasterTransform(RasterContext* r, const RasterLVertex* in, int count, RasterTLVertex* out,
                         RasterHVertex* hout);

RasterStats RasterGetStats(const RasterContext* r);

// 16-bit pixel helpers.
inline uint16_t RasterPack(uint32_t argb, bool is555) {
  uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return is555 ? (uint16_t)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
               : (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline uint32_t RasterUnpack(uint16_t p, bool is555) {
  uint32_t r, g, b;
  if (is555) {
    r = (p >> 10) & 31;
    g = (p >> 5) & 31;
    b = p & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
  } else {
    r = p >> 11;
    g = (p >> 5) & 63;
    b = p & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
  }
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// A texel of a texture of format fmt as 0xAARRGGBB; with `keyed`, the key
// texel has alpha 0.
inline uint32_t RasterTexelArgb(RasterTexFormat fmt, bool keyed, uint16_t key, uint16_t s) {
  uint32_t o;
  switch (fmt) {
    case RASTER_TEX_565:
      o = RasterUnpack(s, false);
      break;
    case RASTER_TEX_555:
      o = RasterUnpack(s, true);
      break;
    case RASTER_TEX_1555:
      o = (RasterUnpack(s, true) & 0xFFFFFF) | ((s & 0x8000) ? 0xFF000000u : 0);
      break;
    default: {
      uint32_t a = (s >> 12) & 15, r = (s >> 8) & 15, g = (s >> 4) & 15, b = s & 15;
      o = (a * 17) << 24 | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    }
  }
  if (keyed && s == key) o &= 0x00FFFFFFu;
  return o;
}
