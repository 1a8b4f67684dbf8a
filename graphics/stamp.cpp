// Stamps: loading, checking, drawing, masks, user data, dual palettes, and
// the stamp writer.
#include "graphics/stamp.h"

#include <cstring>
#include <map>

#include "graphics/canvas_local.h"
#include "graphics/color_local.h"
#include "graphics/gx_local.h"
#include "graphics/pixel.h"
#include "graphics/stamp_local.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"

namespace {

// Turns a stamp resource into a checked Stamp and draws it by decoding its run-length rows
// straight into a canvas. gxStampGet shares one Stamp per payload through g_stamps, StampParse
// verifies each row it records before anything is drawn, and gxStampRelease undoes one fetch. Both
// drawing functions clip first and then hand decode_row a column range and a callback that stores
// the pixel. StampWriter produces the same format that StampParse reads.
constexpr uint32_t kStampType = RES_TAG("STMP");
constexpr int kMaxEdge = 4096;

// Parsed stamps by payload, with their fetches not yet released. A stamp of
// a discardable resource is freed by its own count: the resource keeps none.
struct HeldStamp {
  Stamp* stamp;
  int uses;
};
// The key is the payload's address, which gxStampRelease finds again in the Stamp.
std::map<const void*, HeldStamp> g_stamps;

uint16_t read16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Runs one row's runs to the width; false when the data ends first.
bool row_complete(const uint8_t* data, uint32_t size, uint32_t at, int width) {
  // A code byte with the high bit set is followed by that many palette indices; without it, the
  // byte is a count of transparent pixels. So 03 82 10 11 skips three columns and then draws two.
  int t = 0;
  while (t < width) {
    if (at >= size) return false;
    uint8_t c = data[at++];
    int n = c & 0x7F;
    if (c & 0x80) {
      // Both zero-length codes, 0x80 and 0, end the row early and leave its remaining columns
      // transparent.
      if (n == 0) return true;  // ends the row
      if ((uint64_t)at + (uint64_t)n > size) return false;
      at += (uint32_t)n;
    } else if (c == 0) {
      return true;
    } else {
      n = c;
    }
    t += n;
  }
  return true;
}

// Decodes columns [skip, limit) of one row; literal pixels go to put(column,
// index). Stops at the end of the data and on a length-0 run.
template <typename Put>
void decode_row(const Stamp* s, int row, int skip, int limit, Put put) {
  // The row number counts through all frames, so frame 2, row 3 of a stamp 10 high is entry 23.
  uint32_t at = s->row_start[(size_t)row];
  const uint8_t* d = s->data;
  uint32_t size = s->data_size;
  int t = 0;
  while (t < limit && at < size) {
    uint8_t c = d[at++];
    if (c & 0x80) {
      int n = c & 0x7F;
      if (n == 0) break;
      // v is the part of the run before limit and k the part left of skip. With skip 5, limit 10,
      // t 3 and n 4, v is 4 and k is 2, so columns 5 and 6 are put.
      int v = limit - t < n ? limit - t : n;
      int k = skip - t;
      if (k < 0) k = 0;
      if (k > v) k = v;
      for (int i = k; i < v && at + (uint32_t)i < size; ++i) put(t + i, d[at + (uint32_t)i]);
      // Advancing by v instead of n is enough: when the run was cut short, t has reached limit and
      // the loop ends.
      at += (uint32_t)v;
      t += v;
    } else {
      if (c == 0) break;
      int v = limit - t < c ? limit - t : c;
      t += v;
    }
  }
}

}  // namespace

bool StampParse(const uint8_t* p, int size, Stamp* out, const char** why) {
  const char* dummy;
  // Lets the failure paths below write a reason even if the caller passed null.
  if (!why) why = &dummy;
  if (!p || size < STAMP_HEADER_SIZE) {
    *why = "shorter than its header";
    return false;
  }
  int width = ResReadInt(p), height = ResReadInt(p + 4), frames = ResReadInt(p + 16);
  // These bounds keep the later products small: a table is at most 4 * 4096 * 65536 bytes, and a
  // row index fits an int.
  if (width <= 0 || height <= 0 || frames <= 0 || width > kMaxEdge || height > kMaxEdge || frames > 65536) {
    *why = "bad size or frame count";
    return false;
  }
  // Uses the frame count from the payload, before it is capped below, because the run data starts
  // after the whole table. With 300 frames of 10 rows the table takes 12000 bytes, though only
  // 2560 rows are kept.
  uint64_t table = 4ull * (uint64_t)height * (uint64_t)frames;
  if (table > (uint64_t)(size - STAMP_HEADER_SIZE)) {
    *why = "row table beyond the end";
    return false;
  }
  // From here on out is filled in as checks continue, so after a false return its contents must
  // not be used.
  out->payload = p;
  out->size = size;
  out->width = width;
  out->height = height;
  out->hot_x = ResReadInt(p + 8);
  out->hot_y = ResReadInt(p + 12);
  // One user-data word per frame exists: frames beyond it are not used.
  out->frames = frames > STAMP_MAX_USERDATA ? STAMP_MAX_USERDATA : frames;
  for (int i = 0; i < 256; ++i) {
    out->pal555[i] = read16(p + 20 + i * 2);
    out->pal565[i] = read16(p + 532 + i * 2);
    out->user[i] = ResRead32(p + 1044 + i * 4);
  }
  // data points into the payload, which has to outlive the Stamp; the palettes, user words and row
  // offsets are copies.
  out->data = p + STAMP_HEADER_SIZE + table;
  out->data_size = (uint32_t)((uint64_t)size - STAMP_HEADER_SIZE - table);
  size_t rows = (size_t)out->frames * (size_t)height;
  out->row_start.assign(rows, 0);
  for (size_t r = 0; r < rows; ++r) {
    uint32_t off = ResRead32(p + STAMP_HEADER_SIZE + r * 4);
    // Checking each kept row here means a damaged payload is refused at load time instead of being
    // found while drawing.
    if (off >= out->data_size || !row_complete(out->data, out->data_size, off, width)) {
      *why = "a row's runs lie outside the data";
      return false;
    }
    out->row_start[r] = off;
  }
  return true;
}

Stamp* gxStampGet(const char* name) {
  int version = 0, size = 0;
  bool not_in_use = false, first = false;
  const void* data = ResourceGet(name, kStampType, &version, &size, &not_in_use, &first);
  if (!data) {
    LogReport("Empty stamp: %.*s", LOG_CLIP, name);
    return nullptr;
  }
  if (version != (int)STAMP_VERSION)
    LogPanic("Wrong stamp version in \"%.*s\": %x (expecting %x)", LOG_CLIP, name, version, STAMP_VERSION);
  auto it = g_stamps.find(data);
  // A repeated fetch shares the parsed Stamp and raises its count, so each gxStampGet needs its
  // own gxStampRelease.
  if (it != g_stamps.end() && !first) {
    it->second.uses++;
    return it->second.stamp;
  }
  // On a first fetch, an entry left under the same address is dropped and the payload is parsed
  // again.
  if (it != g_stamps.end()) {
    delete it->second.stamp;
    g_stamps.erase(it);
  }
  auto* s = new Stamp;
  const char* why = "";
  if (!StampParse((const uint8_t*)data, size, s, &why)) LogPanic("Bad stamp \"%.*s\": %s", LOG_CLIP, name, why);
  g_stamps[data] = HeldStamp{s, 1};
  return s;
}

void gxStampRelease(Stamp* s) {
  if (!s) return;
  const void* payload = s->payload;
  // One resource fetch is given back per release, whether or not the parsed Stamp is freed below.
  // After two gets, the first release leaves uses at 1 and the second deletes the Stamp.
  ResourceForget(payload);
  auto it = g_stamps.find(payload);
  if (it != g_stamps.end() && it->second.stamp == s && --it->second.uses == 0) {
    delete it->second.stamp;
    g_stamps.erase(it);
  }
}

// Counts distinct payloads, not fetches: one stamp fetched three times counts as one.
int gxStampsHeld() { return (int)g_stamps.size(); }

void gxStampDraw(Stamp* s, int x, int y, int id, DualPalette* pal) {
  GX_CHECK();
  ASSERT(page_valid(gx_page));
  ASSERT(is_16(gx_page));
  if (!s) return;
  ASSERT(id >= 0);
  // A frame past the end draws nothing, while a negative one fails the assertion above.
  if (id >= s->frames) return;
  Canvas* pg = gx_page;
  int left = x - s->hot_x, top = y - s->hot_y;
  // Converts the clip rectangle to stamp columns and rows. With x 5, hot_x 8 and clip_x1 0, left
  // is -3 and skip is 3, so the first drawn column lands on canvas column 0.
  int skip = pg->clip_x1 - left > 0 ? pg->clip_x1 - left : 0;
  int limit = pg->clip_x2 - left < s->width ? pg->clip_x2 - left : s->width;
  int r0 = pg->clip_y1 - top > 0 ? pg->clip_y1 - top : 0;
  int r1 = pg->clip_y2 - top < s->height ? pg->clip_y2 - top : s->height;
  if (skip >= limit || r0 >= r1) return;
  // A DualPalette holds the 5:5:5 colours first and the 5:6:5 ones from entry 256; a page that is
  // not GX_555 uses the second set.
  const uint16_t* table;
  if (pal)
    table = pg->format == GX_555 ? pal->entry : pal->entry + 256;
  else
    table = pg->format == GX_555 ? s->pal555 : s->pal565;
  for (int r = r0; r < r1; ++r) {
    // The address is taken at column 0 because left can be negative; skip ensures that left + col
    // is never below clip_x1.
    uint8_t* row = gx_pixel_address(pg, 0, top + r);
    decode_row(s, id * s->height + r, skip, limit,
               [&](int col, uint8_t idx) { put16(row + (intptr_t)(left + col) * 2, table[idx]); });
  }
}

void gxStampDrawMask(Canvas* dest_cvs, Stamp* s, gxColor c, int id) {
  GX_CHECK();
  ASSERT(page_valid(dest_cvs));
  ASSERT(is_32(dest_cvs));
  // Clearing comes before the early returns, so a null stamp or a missing frame leaves an empty
  // mask, not old pixels.
  for (int y = dest_cvs->clip_y1; y < dest_cvs->clip_y2; ++y)
    memset(gx_pixel_address(dest_cvs, dest_cvs->clip_x1, y), 0, (size_t)(dest_cvs->clip_x2 - dest_cvs->clip_x1) * 4);
  if (!s) return;
  ASSERT(id >= 0);
  if (id >= s->frames) return;
  // The hot spot sits at the canvas origin: with hot_x 8 and clip_x1 0, drawing starts at column
  // 8, which lands on x 0.
  int c0 = s->hot_x + dest_cvs->clip_x1 > 0 ? s->hot_x + dest_cvs->clip_x1 : 0;
  int c1 = s->hot_x + dest_cvs->clip_x2 < s->width ? s->hot_x + dest_cvs->clip_x2 : s->width;
  int r0 = s->hot_y + dest_cvs->clip_y1 > 0 ? s->hot_y + dest_cvs->clip_y1 : 0;
  int r1 = s->hot_y + dest_cvs->clip_y2 < s->height ? s->hot_y + dest_cvs->clip_y2 : s->height;
  if (c0 >= c1 || r0 >= r1) return;
  uint32_t rgb = gx_color32(c) & 0x00FFFFFF;
  for (int r = r0; r < r1; ++r) {
    uint8_t* row = gx_pixel_address(dest_cvs, 0, r - s->hot_y);
    decode_row(s, id * s->height + r, c0, c1, [&](int col, uint8_t idx) {
      // The palette index itself becomes the top byte and no palette is read: index 128 with
      // colour 0x102030 stores 0x80102030.
      uint32_t v = rgb | (uint32_t)idx << 24;
      memcpy(row + (intptr_t)(col - s->hot_x) * 4, &v, 4);
    });
  }
}

bool gxStampContains(Stamp* s, int px, int py) {
  if (!s) return false;
  int cx = px - s->hot_x, cy = py - s->hot_y;
  return cx >= 0 && cx < s->width && cy >= 0 && cy < s->height;
}

int gxStampWidth(Stamp* s) { return s ? s->width : 0; }
int gxStampHeight(Stamp* s) { return s ? s->height : 0; }
int gxStampFrames(Stamp* s) { return s ? s->frames : 0; }

void gxStampHotspot(Stamp* s, int* px, int* py) {
  ASSERT(px && py);
  *px = s ? s->hot_x : 0;
  *py = s ? s->hot_y : 0;
}

uint32_t gxStampUserData(Stamp* s, int id) {
  ASSERT(id >= 0);
  ASSERT(id < STAMP_MAX_USERDATA);
  // Frames from the stamp's count up to 255 read as 0; only ids outside 0 to 255 fail the
  // assertions.
  if (!s || id >= s->frames) return 0;
  return s->user[id];
}

DualPalette* gxPaletteAlloc() { return (DualPalette*)MemAlloc(sizeof(DualPalette)); }

// Null fails the assertion here, unlike in gxStampRelease, which ignores it.
void gxPaletteFree(DualPalette* p) {
  ASSERT(p);
  MemFree(p);
}

// A gxColor carries both forms of a colour, 5:5:5 in the low half and 5:6:5 in the high half, and
// gxPaletteGet joins them again.
void gxPaletteSet(DualPalette* p, int id, gxColor c) {
  ASSERT(p);
  ASSERT(id >= 0);
  ASSERT(id < 256);
  p->entry[id] = (uint16_t)(c & 0xFFFF);
  p->entry[256 + id] = (uint16_t)(c >> 16);
}

gxColor gxPaletteGet(DualPalette* p, int id) {
  ASSERT(p);
  ASSERT(id >= 0);
  ASSERT(id < 256);
  return (gxColor)p->entry[256 + id] << 16 | p->entry[id];
}

void gxPaletteGradient(DualPalette* p, gxColor from, gxColor to) {
  // Only the 5:5:5 half of each end colour is read, widened to 8-bit steps of 8, so 31 becomes
  // 248.
  int fr = (int)((from >> 10) & 31) << 3, fg = (int)((from >> 5) & 31) << 3, fb = (int)(from & 31) << 3;
  int tr = (int)((to >> 10) & 31) << 3, tg = (int)((to >> 5) & 31) << 3, tb = (int)(to & 31) << 3;
  for (int i = 0; i < 256; ++i) {
    // The factor is about 1/255, so entry 0 is from and entry 255 is to. From black to white,
    // entry 128 has components of 124, packed as 15 in five bits and 31 in six.
    float t = (float)i * 0.003921569f;
    int r = (int)((float)fr + t * (float)(tr - fr) + 0.5f);
    int g = (int)((float)fg + t * (float)(tg - fg) + 0.5f);
    int b = (int)((float)fb + t * (float)(tb - fb) + 0.5f);
    gxColor hi = (gxColor)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    gxColor lo = (gxColor)((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    gxPaletteSet(p, i, hi << 16 | lo);
  }
}

// ---------------------------------------------------------------------------
// Writer.

void StampWriter::SetColor(int i, int r, int g, int b) {
  // The index wraps at 256, so writing colour 256 changes entry 0.
  gxColor c = gx_rgb(r, g, b);
  pal555[i & 255] = (uint16_t)(c & 0xFFFF);
  pal565[i & 255] = (uint16_t)(c >> 16);
}

std::vector<uint8_t> StampWriter::Payload() const {
  std::vector<uint8_t> rle;
  std::vector<uint32_t> offsets;
  for (const std::vector<int>& f : frames) {
    for (int y = 0; y < height; ++y) {
      offsets.push_back((uint32_t)rle.size());
      int x = 0;
      while (x < width) {
        size_t at = (size_t)y * width + x;
        int idx = at < f.size() ? f[at] : -1;
        // Negative, too large and absent pixels all count as transparent, so a short frame is
        // padded with skips.
        bool clear = idx < 0 || idx > 255;
        int n = 1;
        // A length has only seven bits, so long runs are split: 300 clear pixels become 127, 127
        // and 46.
        while (x + n < width && n < 127) {
          size_t a2 = (size_t)y * width + x + n;
          int j = a2 < f.size() ? f[a2] : -1;
          if ((j < 0 || j > 255) != clear) break;
          ++n;
        }
        // n is at least 1, so a zero-length code is never written, and no end mark is needed
        // because the runs add up to the width. The row -1 -1 5 6 7 -1 becomes 02 83 05 06 07 01.
        if (clear) {
          rle.push_back((uint8_t)n);
        } else {
          rle.push_back((uint8_t)(0x80 | n));
          for (int k = 0; k < n; ++k) rle.push_back((uint8_t)f[(size_t)y * width + x + k]);
        }
        x += n;
      }
    }
  }
  // Starts zeroed, so the eight header bytes after the user words, which nothing below fills, are
  // 0.
  std::vector<uint8_t> out(STAMP_HEADER_SIZE + offsets.size() * 4 + rle.size(), 0);
  uint8_t* p = out.data();
  ResPut32(p, (uint32_t)width);
  ResPut32(p + 4, (uint32_t)height);
  ResPut32(p + 8, (uint32_t)hot_x);
  ResPut32(p + 12, (uint32_t)hot_y);
  ResPut32(p + 16, (uint32_t)frames.size());
  for (int i = 0; i < 256; ++i) {
    put16(p + 20 + i * 2, pal555[i]);
    put16(p + 532 + i * 2, pal565[i]);
    ResPut32(p + 1044 + i * 4, (size_t)i < user.size() ? user[(size_t)i] : 0);
  }
  for (size_t i = 0; i < offsets.size(); ++i) ResPut32(p + STAMP_HEADER_SIZE + i * 4, offsets[i]);
  if (!rle.empty()) memcpy(p + STAMP_HEADER_SIZE + offsets.size() * 4, rle.data(), rle.size());
  return out;
}

// Uses the same type and version that gxStampGet asks for and checks.
std::vector<uint8_t> StampWriter::File() const {
  std::vector<uint8_t> payload = Payload();
  return ResourceSingleImage(kStampType, STAMP_VERSION, payload.data(), payload.size());
}
