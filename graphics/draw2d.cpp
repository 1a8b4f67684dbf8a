// 2D drawing primitives on the current page.
#include "graphics/draw2d.h"

#include <cstdlib>
#include <cstring>

#include "graphics/blit.h"
#include "graphics/canvas_local.h"
#include "graphics/color_local.h"
#include "graphics/gx_local.h"
#include "graphics/pixel.h"
#include "useful/log.h"

namespace {

// Fills [x1, x2) of a 16-bit row, two pixels per 32-bit store when the
// width is even.
void fill_row16(uint8_t* row, int n, uint16_t v) {
  // Both halves of the 32-bit store hold the same pixel, so their order in memory does not matter:
  // 0x1234 becomes 0x12341234. An odd width falls back to single stores, so nothing is written
  // past the end of the row.
  if ((n & 1) == 0) {
    uint32_t two = (uint32_t)v | (uint32_t)v << 16;
    for (int i = 0; i < n; i += 2) put32(row + i * 2, two);
  } else {
    for (int i = 0; i < n; ++i) put16(row + i * 2, v);
  }
}

// Fills the first row, then copies it to the others.
void fill_rows(Canvas* c, int x1, int y1, int x2, int y2) {
  // The caller must already have painted row y1, which serves as the source. Only the bytes of the
  // span are copied, so pixels beside the rectangle stay as they were.
  size_t n = (size_t)(x2 - x1) * BPP(c->format);
  const uint8_t* first = gx_pixel_address(c, x1, y1);
  for (int y = y1 + 1; y < y2; ++y) memcpy(gx_pixel_address(c, x1, y), first, n);
}

// Does no clipping: the rectangle must already lie inside the canvas and be non-empty, as
// gxFillRect ensures.
void fill_rect_raw(Canvas* c, int x1, int y1, int x2, int y2, gxColor col) {
  int n = x2 - x1;
  if (c->format == GX_8888) {
    uint32_t v = gx_color32(col);
    uint8_t* row = gx_pixel_address(c, x1, y1);
    for (int i = 0; i < n; ++i) put32(row + i * 4, v);
    fill_rows(c, x1, y1, x2, y2);
  } else if (c->format == GX_4444) {
    uint16_t lo = (uint16_t)(col & 0xFFFF);
    // Reads the low half of the colour as three 5-bit channels and drops the lowest bit of each to
    // get 4 bits: 31 becomes 15, so 0x7FFF gives 0x0FFF.
    uint16_t rgb = (uint16_t)((((lo >> 10) & 31) >> 1) << 8 | (((lo >> 5) & 31) >> 1) << 4 | ((lo & 31) >> 1));
    // Each pixel keeps its own top four bits, so the rows may differ and cannot be copied from the
    // first one.
    for (int y = y1; y < y2; ++y) {
      uint8_t* row = gx_pixel_address(c, x1, y);
      for (int i = 0; i < n; ++i) put16(row + i * 2, (uint16_t)((get16(row + i * 2) & 0xF000) | rgb));
    }
  } else {
    fill_row16(gx_pixel_address(c, x1, y1), n, gx_color16(c->format, col));
    fill_rows(c, x1, y1, x2, y2);
  }
}

// Writes without a bounds check; callers test gx_in_clip first. The whole pixel is replaced, alpha
// bits included.
void put_pixel_raw(Canvas* c, int x, int y, gxColor col) {
  uint8_t* p = gx_pixel_address(c, x, y);
  if (c->format == GX_8888)
    put32(p, gx_color32(col));
  else
    put16(p, gx_color16(c->format, col));
}

// The points of a line, end point excluded.
template <typename Visit>
void line_points(int x1, int y1, int x2, int y2, Visit visit) {
  // Since the end point is left out, a line of no length visits nothing, and chained segments
  // visit each shared corner once.
  if (x1 == x2 && y1 == y2) return;
  if (x1 == x2) {
    int s = y2 > y1 ? 1 : -1;
    for (int y = y1; y != y2; y += s) visit(x1, y);
    return;
  }
  if (y1 == y2) {
    int s = x2 > x1 ? 1 : -1;
    for (int x = x1; x != x2; x += s) visit(x, y1);
    return;
  }
  int dx = x2 - x1, dy = y2 - y1;
  // Steps one pixel at a time along the longer axis, so the line has no gaps, and truncates the
  // other coordinate. From (0,0) to (4,2) the step is 0.5 and the points are (0,0), (1,0), (2,1),
  // (3,1).
  if (abs(dx) < abs(dy)) {
    float x = (float)x1;
    float step = (float)dx / (float)abs(dy);
    int s = dy > 0 ? 1 : -1;
    for (int y = y1; y != y2; y += s) {
      visit((int)x, y);
      x += step;
    }
  } else {
    float y = (float)y1;
    float step = (float)dy / (float)abs(dx);
    int s = dx > 0 ? 1 : -1;
    for (int x = x1; x != x2; x += s) {
      visit(x, (int)y);
      y += step;
    }
  }
}

void swap_bytes(uint8_t* a, uint8_t* b, size_t n) {
  // Works in blocks of up to 256 bytes so that rows of any length need no allocation. The two
  // ranges must not overlap.
  uint8_t tmp[256];
  while (n) {
    size_t k = n < sizeof tmp ? n : sizeof tmp;
    memcpy(tmp, a, k);
    memcpy(a, b, k);
    memcpy(b, tmp, k);
    a += k;
    b += k;
    n -= k;
  }
}

constexpr int kSpanRows = 1024;

// Records where one triangle edge crosses each row. Edges going down the page fill left and edges
// going up fill right, so the caller must pass the corners in the matching winding order. A
// horizontal edge crosses no row; the bottom row is excluded.
void trace_edge(int xa, int ya, int xb, int yb, int* left, int* right, int rows) {
  if (ya == yb) return;
  int* table = yb > ya ? left : right;
  int ytop, ybot, xtop;
  if (ya < yb) {
    ytop = ya;
    ybot = yb;
    xtop = xa;
  } else {
    ytop = yb;
    ybot = ya;
    xtop = xb;
  }
  // Both differences change sign with the direction, so the slope is right for either. From (0,0)
  // to (10,5) it is 2, and rows 0 to 4 get 0, 2, 4, 6, 8.
  float slope = (float)(xb - xa) / (float)(yb - ya);
  float x = (float)xtop;
  for (int y = ytop; y < ybot; ++y) {
    if (y >= 0 && y < rows) table[y] = (int)x;
    // Advances on rows outside the table too, so an edge starting above the page enters it at the
    // right x.
    x += slope;
  }
}

}  // namespace

void gxClear(gxColor c) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  int x1 = gx_page->clip_x1, y1 = gx_page->clip_y1, x2 = gx_page->clip_x2, y2 = gx_page->clip_y2;
  // Needed because the first row is painted unconditionally: a clip with no height would otherwise
  // still get one row.
  if (x1 >= x2 || y1 >= y2) return;
  if (gx_page->format == GX_8888) {
    uint32_t v = gx_color32(c);
    uint8_t* row = gx_pixel_address(gx_page, x1, y1);
    for (int i = 0; i < x2 - x1; ++i) put32(row + i * 4, v);
  } else {
    fill_row16(gx_pixel_address(gx_page, x1, y1), x2 - x1, gx_color16(gx_page->format, c));
  }
  fill_rows(gx_page, x1, y1, x2, y2);
}

void gxClearNoAlpha(gxColor c) {
  ASSERT(page_valid(gx_page));
  if (gx_page->format == GX_8888) {
    // Only the lower 24 bits are replaced; each pixel's top byte is read back and kept, so every
    // row is handled separately.
    uint32_t rgb = gx_color32(c) & 0x00FFFFFF;
    for (int y = gx_page->clip_y1; y < gx_page->clip_y2; ++y) {
      uint8_t* row = gx_pixel_address(gx_page, gx_page->clip_x1, y);
      for (int i = 0; i < gx_page->clip_x2 - gx_page->clip_x1; ++i)
        put32(row + i * 4, (get32(row + i * 4) & 0xFF000000u) | rgb);
    }
    return;
  }
  if (gx_page->format == GX_4444) LogPanic("clear_noalpha_16 not implemented");
  ASSERT(gx_page->format == GX_4444);
}

void gxPutPixel(int x, int y, gxColor c) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  if (gx_in_clip(gx_page, x, y)) put_pixel_raw(gx_page, x, y, c);
}

// Inverts all bits of the pixel, alpha included, so a second call at the same place restores it.
void gxInvertPixel(int x, int y) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  if (!gx_in_clip(gx_page, x, y)) return;
  uint8_t* p = gx_pixel_address(gx_page, x, y);
  if (gx_page->format == GX_8888)
    put32(p, ~get32(p));
  else
    put16(p, (uint16_t)~get16(p));
}

gxColor gxGetPixel(int x, int y) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  // Pixels outside the clip read as black even when they exist on the canvas.
  if (!gx_in_clip(gx_page, x, y)) return GX_BLACK;
  const uint8_t* p = gx_pixel_address(gx_page, x, y);
  if (gx_page->format == GX_8888) return gx_8888_to_color(get32(p));
  uint32_t v = get16(p);
  // The raw 16-bit pixel is put in both halves of the colour without conversion, so 0x1234 reads
  // as 0x12341234.
  return v << 16 | v;
}

void gxFillRect(int x1, int y1, int x2, int y2, gxColor c) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  // Empty rectangles are accepted quietly; only reversed ones reach the assertions. The right and
  // bottom edges are exclusive.
  if (x1 == x2 || y1 == y2) return;
  ASSERT(x2 > x1);
  ASSERT(y2 > y1);
  if (!gx_clip_rect(gx_page, &x1, &y1, &x2, &y2)) return;
  fill_rect_raw(gx_page, x1, y1, x2, y2, c);
}

void gxFillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, gxColor c) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  // Zeroed so that a row no edge touches has equal ends and is skipped when filling.
  int left[kSpanRows] = {}, right[kSpanRows] = {};
  // Only the first 1024 rows of a taller page can be filled.
  int rows = gx_page->hit < kSpanRows ? gx_page->hit : kSpanRows;
  // The sign of the cross product gives the winding, and the corners are walked so that left edges
  // go down. For (0,0), (0,10), (10,0) it compares 0 < 100, so the edge at x = 0 is traced
  // downward into left. The products are taken in 64 bits to avoid overflow.
  if ((int64_t)(y3 - y1) * (x2 - x1) < (int64_t)(x3 - x1) * (y2 - y1)) {
    trace_edge(x1, y1, x2, y2, left, right, rows);
    trace_edge(x2, y2, x3, y3, left, right, rows);
    trace_edge(x3, y3, x1, y1, left, right, rows);
  } else {
    trace_edge(x2, y2, x1, y1, left, right, rows);
    trace_edge(x3, y3, x2, y2, left, right, rows);
    trace_edge(x1, y1, x3, y3, left, right, rows);
  }
  int ymin = y1, ymax = y1;
  if (y2 < ymin) ymin = y2;
  if (y3 < ymin) ymin = y3;
  if (y2 > ymax) ymax = y2;
  if (y3 > ymax) ymax = y3;
  // Keeps the row index inside the tables; the horizontal extent and the clip are left to
  // gxFillRect.
  if (ymin < 0) ymin = 0;
  if (ymax > rows) ymax = rows;
  // Rows whose ends meet or cross are skipped, as a reversed span would trip the assertion in
  // gxFillRect.
  for (int y = ymin; y < ymax; ++y)
    if (left[y] < right[y]) gxFillRect(left[y], y, right[y], y + 1, c);
}

void gxLine(int x1, int y1, int x2, int y2, gxColor c) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  Canvas* pg = gx_page;
  line_points(x1, y1, x2, y2, [&](int x, int y) {
    if (gx_in_clip(pg, x, y)) put_pixel_raw(pg, x, y, c);
  });
}

void gxXorLine(int x1, int y1, int x2, int y2) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  // Drawing the same line again restores the page, because each point is visited once per line.
  line_points(x1, y1, x2, y2, [](int x, int y) { gxInvertPixel(x, y); });
}

void gxBrushLine(int x1, int y1, int x2, int y2, Canvas* brush) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  ASSERT(page_valid(brush));
  // Brushes in a format with alpha are blended, others are copied; the brush is drawn once for
  // every point of the line.
  bool alpha = brush->format == GX_4444 || brush->format == GX_8888;
  line_points(x1, y1, x2, y2, [&](int x, int y) {
    if (alpha)
      gxAlphaBlit(brush, x, y);
    else
      gxBlit(brush, x, y);
  });
}

void gxCircle(int cx, int cy, int r, gxColor c) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  // Walks one eighth of the circle and mirrors each point eight ways; the sign of e decides
  // whether r shrinks along with the step in i. For r = 3 the offsets are (0,3), (1,3), (2,2).
  // Radius 0 paints just the centre, and gxPutPixel does the clipping.
  int i = 0, e = 1 - r;
  for (;;) {
    gxPutPixel(cx + i, cy + r, c);
    gxPutPixel(cx - i, cy + r, c);
    gxPutPixel(cx + i, cy - r, c);
    gxPutPixel(cx - i, cy - r, c);
    gxPutPixel(cx + r, cy + i, c);
    gxPutPixel(cx - r, cy + i, c);
    gxPutPixel(cx + r, cy - i, c);
    gxPutPixel(cx - r, cy - i, c);
    if (e < 0) {
      e += 2 * i + 3;
    } else {
      e += 2 * (i - r) + 5;
      --r;
    }
    ++i;
    if (r < i) break;
  }
}

void gxCanvasMirror(Canvas* cp) {
  GX_CHECK();
  ASSERT(page_valid(cp));
  int bpp = BPP(cp->format);
  // Stops at half the width, so each pair is swapped once and the middle column of an odd width
  // stays put.
  for (int y = 0; y < cp->hit; ++y)
    for (int j = 0; j < cp->wid / 2; ++j)
      swap_bytes(gx_pixel_address(cp, j, y), gx_pixel_address(cp, cp->wid - 1 - j, y), (size_t)bpp);
}

void gxCanvasFlip(Canvas* cp) {
  GX_CHECK();
  ASSERT(page_valid(cp));
  size_t n = (size_t)cp->wid * BPP(cp->format);
  // Rows are swapped from the outside in; with an odd height the middle row is never swapped with
  // itself.
  for (int i = 0; i < cp->hit / 2; ++i)
    swap_bytes(gx_pixel_address(cp, 0, i), gx_pixel_address(cp, 0, cp->hit - 1 - i), n);
}

void gxCanvasRotate(Canvas* canvas) {
  GX_CHECK();
  ASSERT(page_valid(canvas));
  // Rows must be packed without padding, because the turned picture is written back into the same
  // pixel memory with a new row length.
  if (canvas->format == GX_8888)
    // clang-format off
    ASSERT(canvas->wrap == 4*canvas->wid);
  // clang-format on
  else
    // clang-format off
    ASSERT(canvas->wrap == 2*canvas->wid);
  // clang-format on
  Canvas temp;
  // Width and height change places. Pixel (x, y) goes to (hit - 1 - y, x), a clockwise quarter
  // turn: in a 3 by 2 canvas the top left pixel lands at (1, 0), the top right corner.
  gxCanvasCreate(&temp, canvas->hit, canvas->wid, canvas->format);
  Canvas* previous = gxSetPage(&temp);
  int bpp = BPP(canvas->format);
  for (int y = 0; y < canvas->hit; ++y)
    for (int x = 0; x < canvas->wid; ++x)
      memcpy(gx_pixel_address(&temp, canvas->hit - 1 - y, x), gx_pixel_address(canvas, x, y), (size_t)bpp);
  // The new shape has to be in place before the blit back, and the clip reset with it, since the
  // old clip describes the former width and height.
  canvas->wid = temp.wid;
  canvas->hit = temp.hit;
  canvas->wrap = temp.wrap;
  gxResetClip(canvas);
  gxSetPage(canvas);
  gxBlit(&temp, 0, 0);
  // The caller's page is put back before the temporary canvas is freed.
  gxSetPage(previous);
  gxCanvasFree(&temp);
}
