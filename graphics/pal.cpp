// The built-in 256-colour palette, converted to the screen format, and the
// 5:6:5 to 5:5:5 palette reductions.
#include <cmath>
#include <cstring>

#include "graphics/color_local.h"
#include "graphics/gx_local.h"
#include "graphics/stamp_local.h"
#include "graphics/vid_local.h"
#include "useful/log.h"

namespace {

// Builds a 256-colour table of 6-bit components (0 to 63) once, then packs it into 16-bit screen
// pixels. palConvertBuiltin has to run before the table from palGrab holds colours, and again
// after vid_screen_format changes, because g_converted keeps the format it was last packed for.
// The reduction functions work on a table the caller passes and rewrite its 5:6:5 entries in
// place.
uint8_t g_rgb[256][3];
uint16_t g_converted[256];
bool g_built = false;

void set(int i, int r, int g, int b) {
  g_rgb[i][0] = (uint8_t)r;
  g_rgb[i][1] = (uint8_t)g;
  g_rgb[i][2] = (uint8_t)b;
}

// Fills the indices in blocks: 0-15 standard colours, 16-31 greys, 32-223 the ramps, 224-231
// black, 232-254 the hue ring, 255 white.
void build() {
  if (g_built) return;
  g_built = true;
  static const uint8_t kStandard[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, kStandard[i][0], kStandard[i][1], kStandard[i][2]);
  static const uint8_t kGrey[16] = {59, 55, 52, 48, 45, 42, 38, 35, 31, 28, 25, 21, 18, 14, 11, 8};
  for (int i = 0; i < 16; ++i) set(16 + i, kGrey[i], kGrey[i], kGrey[i]);
  // Twelve ramps from light to dark, each a hue given as fractions of full.
  static const float kHue[12][3] = {
      {1.0f, 0.0f, 0.0f},    // red
      {1.0f, 0.55f, 0.45f},  // pink and orange
      {1.0f, 1.0f, 0.0f},    // yellow
      {0.6f, 1.0f, 0.0f},    // yellow-green
      {0.0f, 1.0f, 0.0f},    // green
      {0.0f, 1.0f, 1.0f},    // cyan
      {0.35f, 0.7f, 1.0f},   // sky blue
      {0.0f, 0.0f, 1.0f},    // blue
      {0.6f, 0.3f, 1.0f},    // violet
      {1.0f, 0.0f, 1.0f},    // magenta
      {1.0f, 0.75f, 0.6f},   // flesh
      {0.75f, 0.45f, 0.2f},  // brown
  };
  for (int g = 0; g < 12; ++g) {
    for (int k = 0; k < 16; ++k) {
      // Adding 0.5 below rounds to nearest: the second hue at k = 0 gives 63, 35 (from 34.65) and
      // 28 (from 28.35).
      float v = 63.0f - (float)k * 47.0f / 15.0f;  // 63 down to 16
      set(32 + g * 16 + k, (int)(kHue[g][0] * v + 0.5f), (int)(kHue[g][1] * v + 0.5f), (int)(kHue[g][2] * v + 0.5f));
    }
  }
  for (int i = 224; i < 232; ++i) set(i, 0, 0, 0);
  // A ring of 23 saturated hues: one component at 49, the others near 10.
  for (int k = 0; k < 23; ++k) {
    // h stays below 6, so the default case is sector 5 alone. For k = 1, h is 0.26 and up is 20,
    // giving 49, 20, 10; k = 22 gives 49, 10, 20.
    float h = (float)k * 6.0f / 23.0f;
    int sector = (int)h;
    float f = h - (float)sector;
    int hi = 49, lo = 10, up = 10 + (int)(39.0f * f + 0.5f), down = 49 - (int)(39.0f * f + 0.5f);
    int r, g, b;
    switch (sector) {
      case 0:
        r = hi;
        g = up;
        b = lo;
        break;
      case 1:
        r = down;
        g = hi;
        b = lo;
        break;
      case 2:
        r = lo;
        g = hi;
        b = up;
        break;
      case 3:
        r = lo;
        g = down;
        b = hi;
        break;
      case 4:
        r = up;
        g = lo;
        b = hi;
        break;
      default:
        r = hi;
        g = lo;
        b = down;
        break;
    }
    set(232 + k, r, g, b);
  }
  set(255, 63, 63, 63);
}

}  // namespace

void palConvertBuiltin() {
  build();
  for (int i = 0; i < 256; ++i) {
    // Halving cuts a component to 5 bits; green keeps all 6 in 5:6:5. The entry 42, 21, 0 packs to
    // 0xAAA0 in 5:6:5 and to 0x5540 in 5:5:5.
    int r = g_rgb[i][0], g = g_rgb[i][1], b = g_rgb[i][2];
    if (vid_screen_format == GX_565)
      g_converted[i] = (uint16_t)((r >> 1) << 11 | g << 5 | b >> 1);
    else if (vid_screen_format == GX_555)
      g_converted[i] = (uint16_t)((r >> 1) << 10 | (g >> 1) << 5 | b >> 1);
    else
      LogPanic("Unknown screen format");
  }
}

// Returns the shared table itself, not a copy, so a write through the pointer changes it for every
// holder.
uint16_t* palGrab(short id) {
  GX_CHECK();
  ASSERT(id != PAL_NULL);
  if (id == PAL_BUILTIN) return g_converted;
  LogPanic("unable to grab unknown palette id");
}

// The entries must still be 5:6:5 on entry; converting a table to 5:5:5 twice would shift its bits
// twice.
void palReduceFormat(uint16_t* table, uint8_t format) {
  if (format == GX_565) return;
  if (format != GX_555) LogPanic("pal: NO CONVERSION FOR FORMAT!");
  for (int i = 0; i < 256; ++i) table[i] = gx_565_to_555(table[i]);
}

void palReduce(uint16_t* table) { palReduceFormat(table, vid_screen_format); }
