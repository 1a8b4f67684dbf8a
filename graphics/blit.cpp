// Blits, alpha blits, zoom, pixel doubling and the 5:5:5 reduction.
#include "graphics/blit.h"

#include <cstring>

#include "graphics/blit_local.h"
#include "graphics/canvas_local.h"
#include "graphics/color_local.h"
#include "graphics/gx_local.h"
#include "graphics/pixel.h"
#include "useful/log.h"

namespace {

// The common start: the source rectangle's checks and the clip against the
// destination. False when nothing is left.
bool copy_start(Canvas* src_canvas, int src_x1, int src_y1, int src_x2, int src_y2, Canvas* dest_canvas, int* dx,
                int* dy, int* sx, int* sy, int* w, int* h) {
  ASSERT(page_valid(src_canvas));
  ASSERT(page_valid(dest_canvas));
  // Both comparisons are strict, so an empty or reversed rectangle trips the assert instead of
  // counting as nothing to draw.
  ASSERT(src_x1 < src_x2);
  ASSERT(src_y1 < src_y2);
  // The right and bottom edges are exclusive, so they may equal the canvas size: 0 to 64 covers a
  // 64-wide canvas and gives w = 64.
  ASSERT(src_x1 >= 0 && src_x1 <= src_canvas->wid);
  ASSERT(src_x2 >= 0 && src_x2 <= src_canvas->wid);
  ASSERT(src_y1 >= 0 && src_y1 <= src_canvas->hit);
  ASSERT(src_y2 >= 0 && src_y2 <= src_canvas->hit);
  *sx = src_x1;
  *sy = src_y1;
  *w = src_x2 - src_x1;
  *h = src_y2 - src_y1;
  // The clip gets pointers to the destination corner, source corner and size, so callers must use
  // the values it leaves behind and not the rectangle they passed in.
  return gx_clip_blit(dest_canvas, dx, dy, sx, sy, w, h);
}

// Copies w pixels on each of h rows without conversion. The byte count comes from the source
// format, so both canvases need the same pixel size. memmove allows the two spans of a row to
// overlap.
void copy_rows_raw(const Canvas* s, int sx, int sy, Canvas* d, int dx, int dy, int w, int h) {
  size_t n = (size_t)w * BPP(s->format);
  for (int r = 0; r < h; ++r) memmove(gx_pixel_address(d, dx, dy + r), gx_pixel_address(s, sx, sy + r), n);
}

// 4-bit and 8-bit blends of one component.
inline int blend555(int s8, int d8, int a) { return (s8 * a + d8 * (15 - a)) / 120; }
// The divisor is 15 for the alpha weights times 4 to bring 8 bits down to 6. With s8 = 128, d8 =
// 128 and a = 5 it gives (640 + 1280) / 60 = 32. blend555 divides by 15 * 8 for 5 bits, so the
// same input gives 16.
inline int blend6(int s8, int d8, int a) { return (s8 * a + d8 * (15 - a)) / 60; }

// The 4:4:4:4 blends as tables, indexed by alpha, source nibble and the
// destination's 5- or 6-bit component (the same integer formulas).
struct AlphaTables {
  uint8_t five[16][16][32];
  uint8_t six[16][16][64];
  // Works out every combination once, so the blit does three lookups per pixel and no divisions.
  // The shifts widen each component to the 8-bit scale the blend formulas expect.
  AlphaTables() {
    for (int a = 0; a < 16; ++a)
      for (int s = 0; s < 16; ++s) {
        for (int d = 0; d < 32; ++d) five[a][s][d] = (uint8_t)blend555(s << 4, d << 3, a);
        for (int d = 0; d < 64; ++d) six[a][s][d] = (uint8_t)blend6(s << 4, d << 2, a);
      }
  }
};
const AlphaTables& alpha_tables() {
  // Built on the first call and shared by later ones.
  static const AlphaTables t;
  return t;
}

// Converts one 16-bit pixel for gxZoom. Any target other than GX_555 is handled as 5:6:5, which
// relies on gxZoom having checked the page format first.
uint16_t zoom16_pixel(uint16_t p, uint8_t from, uint8_t to) {
  if (from == GX_1555) return 0;
  if (to == GX_555) {
    if (from == GX_4444) return gx_4444_to_555(p);
    if (from == GX_565) return gx_565_to_555(p);
    return p;
  }
  if (from == GX_4444) return gx_4444_to_565(p);
  if (from == GX_555) return gx_555_to_565(p);
  return p;
}

}  // namespace

// Copies a source rectangle to (dx, dy), clipped to the destination, and picks a loop by the pixel
// sizes of the two formats. Formats are tested after the clip, so an unsupported pair goes
// unnoticed when nothing is visible.
void gx_copy(Canvas* src_canvas, int src_x1, int src_y1, int src_x2, int src_y2, Canvas* dest_canvas, int dx, int dy) {
  GX_CHECK();
  int sx, sy, w, h;
  if (!copy_start(src_canvas, src_x1, src_y1, src_x2, src_y2, dest_canvas, &dx, &dy, &sx, &sy, &w, &h)) return;
  uint8_t sf = src_canvas->format, df = dest_canvas->format;
  if (BPP(sf) == 2 && BPP(df) == 2) {
    // copy_16_to_16: raw rows; 5:6:5 into 5:5:5 is then reduced in place.
    if (sf != df && !(sf == GX_565 && df == GX_555)) LogPanic("copy_16_to_16: can't convert from %d to %d", sf, df);
    copy_rows_raw(src_canvas, sx, sy, dest_canvas, dx, dy, w, h);
    // Only the w by h pixels just copied are converted, since their neighbours in the destination
    // are already 5:5:5.
    if (sf != df) {
      for (int r = 0; r < h; ++r) {
        uint8_t* row = gx_pixel_address(dest_canvas, dx, dy + r);
        for (int i = 0; i < w; ++i) put16(row + i * 2, gx_565_to_555(get16(row + i * 2)));
      }
    }
  } else if (sf == GX_8888 && df == GX_8888) {
    // Whole 32-bit words are copied, so the source's alpha byte replaces the destination's.
    copy_rows_raw(src_canvas, sx, sy, dest_canvas, dx, dy, w, h);
  } else if (df == GX_8888) {
    if (sf != GX_565 && sf != GX_555) LogPanic("Can't copy from %d to %d", sf, df);
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = gx_pixel_address(src_canvas, sx, sy + r);
      uint8_t* d = gx_pixel_address(dest_canvas, dx, dy + r);
      for (int i = 0; i < w; ++i) {
        uint16_t p = get16(s + i * 2);
        put32(d + i * 4, sf == GX_565 ? gx_565_to_8888(p) : gx_555_to_8888(p));
      }
    }
  } else {
    if (df != GX_555 && df != GX_565) LogPanic("Unsupported copy format: %d -> %d", sf, df);
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = gx_pixel_address(src_canvas, sx, sy + r);
      uint8_t* d = gx_pixel_address(dest_canvas, dx, dy + r);
      for (int i = 0; i < w; ++i) {
        uint32_t p = get32(s + i * 4);
        put16(d + i * 2, df == GX_565 ? gx_8888_to_565(p) : gx_8888_to_555(p));
      }
    }
  }
}

// Blends a source rectangle over the destination, weighting colour by each source pixel's own
// alpha. The source colours must not be premultiplied, because the alpha is applied here.
void gx_alpha_copy(Canvas* src_canvas, int src_x1, int src_y1, int src_x2, int src_y2, Canvas* dest_canvas, int dx,
                   int dy) {
  GX_CHECK();
  int sx, sy, w, h;
  if (!copy_start(src_canvas, src_x1, src_y1, src_x2, src_y2, dest_canvas, &dx, &dy, &sx, &sy, &w, &h)) return;
  uint8_t sf = src_canvas->format, df = dest_canvas->format;
  if (BPP(sf) == 2 && BPP(df) == 2) {
    if (df != GX_555 && df != GX_565) LogPanic("unsupported alpha blit format");
    // A two-byte source must hold 4:4:4:4 words with alpha in the top nibble; that is how the loop
    // below takes them apart.
    const AlphaTables& t = alpha_tables();
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = gx_pixel_address(src_canvas, sx, sy + r);
      uint8_t* d = gx_pixel_address(dest_canvas, dx, dy + r);
      for (int i = 0; i < w; ++i) {
        uint16_t p = get16(s + i * 2);
        int a = p >> 12;
        // The tables would give back the same 5:6:5 pixel at alpha 0, so skipping only saves work.
        // A 5:5:5 pixel is still written, which keeps its colour but clears its unused top bit.
        if (a == 0 && df == GX_565) continue;  // leaves the pixel as it is
        int sr = (p >> 8) & 15, sg = (p >> 4) & 15, sb = p & 15;
        uint16_t q = get16(d + i * 2);
        uint16_t out;
        if (df == GX_555) {
          out = (uint16_t)(t.five[a][sr][(q >> 10) & 31] << 10 | t.five[a][sg][(q >> 5) & 31] << 5 |
                           t.five[a][sb][q & 31]);
        } else {
          out = (uint16_t)(t.five[a][sr][(q >> 11) & 31] << 11 | t.six[a][sg][(q >> 5) & 63] << 5 |
                           t.five[a][sb][q & 31]);
        }
        put16(d + i * 2, out);
      }
    }
  } else if (BPP(sf) == 2) {
    LogPanic("unsupported alpha blit (%d -> %d)", sf, df);
  } else if (BPP(df) == 2) {
    if (df != GX_555 && df != GX_565) LogPanic("unsupported alpha blit format");
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = gx_pixel_address(src_canvas, sx, sy + r);
      uint8_t* d = gx_pixel_address(dest_canvas, dx, dy + r);
      for (int i = 0; i < w; ++i) {
        uint32_t p = get32(s + i * 4);
        int a = (int)(p >> 24), na = 255 - a;
        int sr = (p >> 16) & 0xFF, sg = (p >> 8) & 0xFF, sb = p & 0xFF;
        uint16_t q = get16(d + i * 2);
        uint16_t out;
        if (df == GX_555) {
          int dr = ((q >> 10) & 31) << 3, dg = ((q >> 5) & 31) << 3, db = (q & 31) << 3;
          // 2040 is 255 * 8, removing the alpha scale and reducing 8 bits to 5 in one division;
          // 1020 is 255 * 4 for 6-bit green. With dr = 128, sr = 255 and a = 128, (128 * 127 + 255
          // * 128) / 2040 gives 23.
          out =
              (uint16_t)((dr * na + sr * a) / 2040 << 10 | (dg * na + sg * a) / 2040 << 5 | (db * na + sb * a) / 2040);
        } else {
          int dr = ((q >> 11) & 31) << 3, dg = ((q >> 5) & 63) << 2, db = (q & 31) << 3;
          out =
              (uint16_t)((dr * na + sr * a) / 2040 << 11 | (dg * na + sg * a) / 1020 << 5 | (db * na + sb * a) / 2040);
        }
        put16(d + i * 2, out);
      }
    }
  } else {
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = gx_pixel_address(src_canvas, sx, sy + r);
      uint8_t* d = gx_pixel_address(dest_canvas, dx, dy + r);
      for (int i = 0; i < w; ++i) {
        uint32_t p = get32(s + i * 4), q = get32(d + i * 4);
        uint32_t a = p >> 24, na = 255 - a;
        uint32_t rr = (((q >> 16) & 0xFF) * na + ((p >> 16) & 0xFF) * a) / 255;
        uint32_t gg = (((q >> 8) & 0xFF) * na + ((p >> 8) & 0xFF) * a) / 255;
        uint32_t bb = ((q & 0xFF) * na + (p & 0xFF) * a) / 255;
        // The destination keeps its own alpha byte; only the colours are blended.
        put32(d + i * 4, (q & 0xFF000000u) | rr << 16 | gg << 8 | bb);
      }
    }
  }
}

// Draws the whole canvas on the current page with its top left corner at (x, y). Parts outside the
// clip are dropped.
void gxBlit(Canvas* src, int x, int y) {
  GX_CHECK();
  ASSERT(page_valid(src));
  ASSERT(page_valid(gx_page));
  gx_copy(src, 0, 0, src->wid, src->hit, gx_page, x, y);
}

// The reverse of gxBlit: fills dest from the page, with dest's size setting the area. The area
// must lie wholly on the page, as gx_copy asserts its source rectangle: a 64-wide dest at x = 600
// on a 640-wide page reaches 664 and fails.
void gxCanvasGrab(Canvas* dest, int x, int y) {
  GX_CHECK();
  ASSERT(page_valid(dest));
  ASSERT(page_valid(gx_page));
  gx_copy(gx_page, x, y, x + dest->wid, y + dest->hit, dest, 0, 0);
}

void gxAlphaBlit(Canvas* src, int x, int y) {
  GX_CHECK();
  ASSERT(page_valid(src));
  ASSERT(page_valid(gx_page));
  gx_alpha_copy(src, 0, 0, src->wid, src->hit, gx_page, x, y);
}

// Draws src scaled, taking the nearest source pixel at or before each position, with no filtering.
// Source positions are 16.16 fixed point: the high half is the pixel index, and each page pixel
// advances it by 65536 / scale.
void gxZoom(Canvas* src, int x, int y, float xscale, float yscale) {
  GX_CHECK();
  ASSERT(page_valid(src));
  ASSERT(page_valid(gx_page));
  uint8_t sf = src->format, df = gx_page->format;
  // Unlike gx_copy, a two-byte source on a GX_8888 page is refused here.
  enum { Z16, Z32, Z32_32 } kind;
  if (BPP(sf) == 2 && BPP(df) == 2)
    kind = Z16;
  else if (sf == GX_8888 && BPP(df) == 2)
    kind = Z32;
  else if (sf == GX_8888 && df == GX_8888)
    kind = Z32_32;
  else
    LogPanic("Can't zoom from %d -> %d", sf, df);
  ASSERT(xscale > 0.0f);
  ASSERT(yscale > 0.0f);
  if (kind == Z16 && df != GX_555 && df != GX_565) LogPanic("Unsupported destination format: %x", df);
  if (kind == Z32 && df != GX_555 && df != GX_565) LogPanic("zoom32: can't convert %d to %d", sf, df);
  // At scale 2 the step is 32768, so each source pixel is used twice; at scale 0.5 it is 131072,
  // so every other one is skipped.
  uint32_t step_x = (uint32_t)(int)(65536.0f / xscale);
  uint32_t step_y = (uint32_t)(int)(65536.0f / yscale);
  const Canvas* pg = gx_page;
  // Counts the scaled pixels hidden left of and above the clip. They come off the size below and
  // also move the starting source position, so the visible part doesn't slide.
  int skip_x = pg->clip_x1 - x > 0 ? pg->clip_x1 - x : 0;
  int skip_y = pg->clip_y1 - y > 0 ? pg->clip_y1 - y : 0;
  int width = (int)(xscale * (float)src->wid) - skip_x;
  int rows = (int)(yscale * (float)src->hit) - skip_y;
  if (x + skip_x + width > pg->clip_x2) width = pg->clip_x2 - x - skip_x;
  if (y + skip_y + rows > pg->clip_y2) rows = pg->clip_y2 - y - skip_y;
  // Also catches an image wholly outside the clip, where the subtractions leave zero or a negative
  // size.
  if (width <= 0 || rows <= 0) return;
  // With x = 4, clip_x1 = 10 and scale 2, skip_x is 6 and col0 is 6 * 32768 = 3 << 16, so drawing
  // starts at source column 3.
  uint32_t col0 = step_x * (uint32_t)skip_x;
  // One loop per conversion, chosen once for the call.
  auto run = [&](auto convert, int sbpp, int dbpp) {
    for (int i = 0; i < rows; ++i) {
      // The row is computed afresh from i, while the column position accumulates in acc,
      // restarting from col0 on each row.
      uint32_t sr = (step_y * (uint32_t)skip_y + (uint32_t)i * step_y) >> 16;
      const uint8_t* s = src->bits + (size_t)sr * src->wrap;
      uint8_t* d = gx_pixel_address(pg, x + skip_x, y + skip_y + i);
      uint32_t acc = col0;
      for (int j = 0; j < width; ++j, acc += step_x) convert(s + (acc >> 16) * sbpp, d + j * dbpp);
    }
  };
  auto raw16 = [](const uint8_t* s, uint8_t* d) { memcpy(d, s, 2); };
  auto raw32 = [](const uint8_t* s, uint8_t* d) { memcpy(d, s, 4); };
  if (kind == Z32_32) {
    run(raw32, 4, 4);
  } else if (kind == Z32) {
    if (df == GX_565)
      run([](const uint8_t* s, uint8_t* d) { put16(d, gx_8888_to_565(get32(s))); }, 4, 2);
    else
      run([](const uint8_t* s, uint8_t* d) { put16(d, gx_8888_to_555(get32(s))); }, 4, 2);
  } else if (sf == df) {
    run(raw16, 2, 2);
  } else if (sf == GX_1555) {
    run([](const uint8_t*, uint8_t* d) { put16(d, 0); }, 2, 2);
  } else {
    uint8_t from = sf, to = df;
    run([from, to](const uint8_t* s, uint8_t* d) { put16(d, zoom16_pixel(get16(s), from, to)); }, 2, 2);
  }
}

// Draws each source pixel as a 2 by 2 block. The 16-bit words are copied unconverted, so src
// should share the page's format.
void gxBlitDouble(Canvas* src, int x, int y) {
  GX_CHECK();
  ASSERT(page_valid(src));
  ASSERT(page_valid(gx_page));
  ASSERT(BPP(gx_page->format) == 2);
  ASSERT(BPP(src->format) == 2);
  int x1 = x, y1 = y, x2 = x + 2 * src->wid, y2 = y + 2 * src->hit;
  if (!gx_clip_rect(gx_page, &x1, &y1, &x2, &y2)) return;
  for (int py = y1; py < y2; ++py) {
    // Measured from the unclipped y, and likewise x below, so clipping cannot shift the blocks:
    // with x = -3, page column 0 reads source column 3 / 2 = 1.
    const uint8_t* s = src->bits + (size_t)((py - y) / 2) * src->wrap;
    uint8_t* d = gx_pixel_address(gx_page, 0, py);
    for (int px = x1; px < x2; ++px) put16(d + px * 2, get16(s + ((px - x) / 2) * 2));
  }
}

// Turns 5:6:5 pixels into 5:5:5 in place. Call it once per image, since a second pass would read
// the reduced pixels as 5:6:5 again.
void gxCanvasReduce(Canvas* cp) {
  GX_CHECK();
  // Copies only the canvas description; its bits still point at cp's pixels, so the writes below
  // land there. The format field of cp is not changed here.
  Canvas reduce_canvas = *cp;
  ASSERT(page_valid(&reduce_canvas));
  ASSERT(is_16(&reduce_canvas));
  for (int y = 0; y < reduce_canvas.hit; ++y) {
    uint8_t* row = gx_pixel_address(&reduce_canvas, 0, y);
    for (int x = 0; x < reduce_canvas.wid; ++x) put16(row + x * 2, gx_565_to_555(get16(row + x * 2)));
  }
}
