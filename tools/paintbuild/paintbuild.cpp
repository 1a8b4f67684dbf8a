// paintbuild <out dir>: writes the paint kit's set as resource
// payloads: the nine built-in paintings of the default car ("paint0.cvs" ..
// "paint8.cvs", 256 x 256, 32 bits), the shading blended over them
// ("shade.cvs"), the export mask ("mask.cvs"), the four brushes, the colour
// bar, the decal sets and their table, the templates, and the screen's buttons
// and cursors; and the liveries of the computer drivers for the race's set,
// "zorvo1.tex" .. "zorvo16.tex", one for each driver of a level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "career/paintjob.h"
#include "graphics/canvas.h"
#include "graphics/canvas_local.h"
#include "graphics/stamp.h"
#include "graphics/stamp_local.h"
#include "graphics/tex.h"
#include "useful/resource.h"
#include "useful/strtab.h"

namespace {

// Computes the paint kit's images from formulas and saves them. Pictures come from functions that
// map a pixel position to a colour: main hands them to Write or WriteCanvas, which fill a buffer
// row by row, wrap it as a Canvas and store its image. Templates, icons and the background are
// instead frames of palette indices in a StampWriter, stored by WriteStamp. WriteLiveryTexture
// combines PaintPixel and ShadePixel in one 16-bit texture. The first failed livery, painting,
// shade or mask ends the run at once, while later failures are gathered in a flag and decide the
// exit code at the end.
constexpr int kSize = 256;

// A stream that could not be opened is already in a failed state, so the write does nothing and
// the test after it catches this too. The stream does not create folders, so the output folder
// must exist beforehand.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  if (!out) {
    fprintf(stderr, "paintbuild: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Colours are 0xRRGGBB with the top byte zero; whoever needs alpha must add it. PaintPixel treats
// a style other than 0 and 1 as the sash.
struct Livery {
  uint32_t body, stripe, roundel;
  int style;  // 0 bands at the sills, 1 centre stripes, 2 diagonal sash
};

// The index is the number in the file name "paint<i>.cvs", so reordering the rows renumbers the
// paintings.
const Livery kLiveries[9] = {
    {0xC81420, 0xFAC814, 0xF0F0F0, 0}, {0x1030B0, 0xF0F0F0, 0xF0F0F0, 1}, {0x107830, 0xF0D020, 0xF0F0F0, 2},
    {0xF0F0F0, 0xC81420, 0x202020, 1}, {0x202020, 0xF07010, 0xF0F0F0, 0}, {0xF0C010, 0x202020, 0xF0F0F0, 2},
    {0x70A0E0, 0x1030B0, 0xF0F0F0, 1}, {0x802080, 0xF0F0F0, 0xF0F0F0, 0}, {0xB0B0B8, 0xC81420, 0x202020, 2},
};

// Works on pixel centres scaled to 0..1, which keeps the sheet symmetrical. The order sets the
// layers: roundel over stripe over body. The result carries no alpha.
uint32_t PaintPixel(const Livery& l, int x, int y) {
  float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
  float dx = u - 0.5f, dy = v - 0.5f;
  // A radius of 0.3 is 76.8 pixels on the 256-pixel sheet. Returning here hides the stripes
  // beneath the disc.
  if (std::sqrt(dx * dx + dy * dy) < 0.3f) return l.roundel;
  bool stripe = false;
  switch (l.style) {
    case 0:
      // The bands are 0.06 high: rows 13 to 27 near the top and, mirrored, rows 228 to 242 near
      // the bottom.
      stripe = std::fabs(v - 0.08f) < 0.03f || std::fabs(v - 0.92f) < 0.03f;
      break;
    case 1:
      // Two stripes, columns 106 to 118 and 137 to 149, leave a gap of body colour along the
      // centre line.
      stripe = std::fabs(u - 0.44f) < 0.025f || std::fabs(u - 0.56f) < 0.025f;
      break;
    default:
      // 0.06 of the sheet is 15.36 pixels, so the sash covers the pixels where x and y differ by
      // 15 at most.
      stripe = std::fabs(u - v) < 0.06f;
      break;
  }
  return stripe ? l.stripe : l.body;
}

// The computer drivers' liveries: driver d of any level wears number d + 1.
// None is the plain red of the player's first paint job.
const Livery kDriverLiveries[16] = {
    {0x1030B0, 0xF0F0F0, 0xF0F0F0, 0}, {0x107830, 0xF0D020, 0xF0F0F0, 1}, {0xF0F0F0, 0x1030B0, 0x202020, 2},
    {0x202020, 0xF0C010, 0xF0F0F0, 1}, {0xF07010, 0x202020, 0xF0F0F0, 0}, {0x70A0E0, 0xF0F0F0, 0x1030B0, 2},
    {0x802080, 0xF0C010, 0xF0F0F0, 1}, {0xB0B0B8, 0x107830, 0x202020, 0}, {0xF0C010, 0x1030B0, 0xF0F0F0, 2},
    {0x30C0B0, 0x202020, 0xF0F0F0, 1}, {0x701818, 0xF0F0F0, 0xF0F0F0, 0}, {0x90D030, 0x202020, 0x202020, 2},
    {0xF080B0, 0x802080, 0xF0F0F0, 1}, {0x103048, 0xF07010, 0xF0F0F0, 0}, {0x806040, 0xF0E0C0, 0xF0F0F0, 2},
    {0xF0F0F0, 0x107830, 0x202020, 0},
};

// Darker towards the edges of the sheet: the sides of the body in shade.
uint32_t ShadePixel(int x, int y) {
  float u = (x + 0.5f) / kSize - 0.5f, v = (y + 0.5f) / kSize - 0.5f;
  // 0.7071 is the distance from centre to corner on a sheet of side 1, so r runs from about 0 to
  // just under 1.
  float r = std::sqrt(u * u + v * v) / 0.7071f;
  // Squaring r keeps the middle light: the alpha is 0 at the centre, 44 halfway along an edge and
  // 89 in a corner. The colour bits stay zero, so the shade is black.
  int a = (int)(90.0f * r * r);
  return (uint32_t)a << 24;
}

// The parts of the sheet that no body panel uses, greyed in an export.
uint32_t MaskPixel(int x, int y) {
  // The border is 4 pixels wide on each side; inside it the mask is fully transparent.
  bool edge = x < 4 || y < 4 || x >= kSize - 4 || y >= kSize - 4;
  return edge ? 0xC0808080u : 0x00000000u;
}

// ---- Brushes, colour bar, decals -------------------------------------------------

template <class F>
bool WriteCanvas(const std::string& dir, const std::string& name, int w, int h, F pixel) {
  // The size_t cast makes the product, and the index below, be computed in the wider type.
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = pixel(x, y);
  Canvas c;
  // The last argument is the length of a row in bytes, 4 for each 32-bit pixel.
  gxCanvasWrap(&c, GX_8888, px.data(), w, h, w * 4);
  std::vector<uint8_t> img = CanvasImage(&c, false);
  return WriteBytes(dir + "/" + name, img);
}

// A round brush of radius r with a soft edge (white: the kit recolours it).
uint32_t RoundBrush(int x, int y, int size, float soft) {
  // The centre is a whole pixel for odd sizes: size 3 gives c = 1.
  float c = (size - 1) / 2.0f, dx = x - c, dy = y - c;
  float d = std::sqrt(dx * dx + dy * dy) / (size / 2.0f);
  // soft is the part of the radius that stays fully opaque; beyond it alpha falls in a straight
  // line to 0 at the rim. With size 3 and soft 0.7, a side pixel has d = 0.67 and alpha 255, while
  // a corner has d = 0.94 and alpha 48.
  float a = d >= 1 ? 0 : d < soft ? 1 : (1 - d) / (1 - soft);
  return (uint32_t)(a * 255) << 24 | 0xFFFFFF;
}

// The colour bar: a strip of base colours (columns 2..11), an opaque panel
// of shades (17..47) to be tinted by the base colour through its alpha.
uint32_t ColourBarPixel(int x, int y) {
  if (x >= 2 && x <= 11) {
    // 162 is the bar's height in main, and the two must agree. The rows split into six hue sectors
    // of 27 rows: i is the sector and f the position within it. Red at row 0 passes through
    // yellow, green, cyan, blue and magenta, and the last sector heads back to red.
    float h = y / 162.0f * 6;
    int i = (int)h;
    float f = h - i;
    float r = 0, g = 0, b = 0;
    switch (i % 6) {
      case 0:
        r = 1, g = f;
        break;
      case 1:
        r = 1 - f, g = 1;
        break;
      case 2:
        g = 1, b = f;
        break;
      case 3:
        g = 1 - f, b = 1;
        break;
      case 4:
        r = f, b = 1;
        break;
      default:
        r = 1, b = 1 - f;
        break;
    }
    return 0xFF000000u | (uint32_t)(r * 255) << 16 | (uint32_t)(g * 255) << 8 | (uint32_t)(b * 255);
  }
  if (x >= 17 && x <= 47) {
    // Top: the base colour to white; bottom: to black.
    float t = y / 161.0f;
    // White fades out towards the middle: alpha is 255 in row 0 and 1 in row 80. Below that, black
    // grows from alpha 1 in row 81 to 255 in row 161, so the middle shows the base colour almost
    // unchanged.
    if (t < 0.5f) return (uint32_t)((0.5f - t) * 2 * 255) << 24 | 0xFFFFFF;
    return (uint32_t)((t - 0.5f) * 2 * 255) << 24;
  }
  // The columns between and beside the two strips are opaque dark grey.
  return 0xFF202020u;
}

// Seven-segment digits, for the number decals.
bool Segment(int digit, float u, float v) {
  // digit indexes this table directly, so it must be 0 to 9.
  static const int kSegs[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  int m = kSegs[digit];
  float t = 0.14f;
  // Strokes are 0.14 of the digit box thick. The outer ones lie inside the box edge, and the
  // middle one is centred on v = 0.5.
  bool top = v<t, mid = std::fabs(v - 0.5f) < t / 2, bot = v> 1 - t;
  bool left = u<t, right = u> 1 - t, up = v < 0.5f;
  // From the lowest bit up, the bits switch on top, upper right, lower right, bottom, lower left,
  // upper left and middle. One lit stroke is enough to ink the point.
  return ((m & 1) && top) || ((m & 2) && right && up) || ((m & 4) && right && !up) || ((m & 8) && bot) ||
         ((m & 16) && left && !up) || ((m & 32) && left && up) || ((m & 64) && mid);
}

// The sheet is a column of 64-pixel tiles, one for each digit. Its height of 640 in main keeps d
// within Segment's range.
uint32_t NumberDecal(int x, int y) {
  int d = y / 64, ly = y % 64;
  // The digit box starts at (14, 6) in the tile and spans 36 by 52 pixels.
  float u = (x - 14) / 36.0f, v = (ly - 6) / 52.0f;
  float cx = x - 31.5f, cy = ly - 31.5f;
  if (u >= 0 && u <= 1 && v >= 0 && v <= 1 && Segment(d, u, v)) return 0xFF101010u;
  // The digit was tested first, so it lies over the disc. Outside both, the pixel is transparent.
  return cx * cx + cy * cy < 31 * 31 ? 0xFFF8F8F8u : 0;
}

// Four 64-pixel tiles, chosen by k as in NumberDecal; the last one is opaque right into its
// corners.
uint32_t BadgeDecal(int x, int y) {
  int k = y / 64, ly = y % 64;
  float cx = x - 31.5f, cy = ly - 31.5f, r = std::sqrt(cx * cx + cy * cy);
  static const uint32_t kCol[4] = {0xFFC81420u, 0xFF1030B0u, 0xFFF0C010u, 0xFF107830u};
  switch (k) {
    case 0:
      return r < 30 ? (r < 20 ? 0xFFF0F0F0u : kCol[0]) : 0;  // roundel
    case 1:
      return std::fabs(cx) + std::fabs(cy) < 30 ? kCol[1] : 0;  // diamond
    case 2:
      // The half width grows by 0.6 a row, from 0.6 at row 9 to 28.2 at row 55, so the point is at
      // the top.
      return ly > 8 && ly < 56 && std::fabs(cx) < (ly - 8) * 0.6f ? kCol[2] : 0;  // triangle
    default:
      return ((x / 8 + ly / 8) % 2 ? 0xFF101010u : 0xFFF0F0F0u);  // chequers
  }
}

// ---- Templates: masks of up to three regions, index = alpha ----------------------

StampWriter Template(int kind) {
  StampWriter w;
  w.width = w.height = kSize;
  // Colour i is the grey level i, so an index can be read directly as a strength.
  for (int i = 0; i < 256; i++) w.SetColor(i, i, i, i);
  // This must match the region numbers produced below: kind 2 yields just 0 and 1.
  int regions = kind == 2 ? 2 : 3;
  for (int f = 0; f < regions; f++) {
    // -1 marks a pixel outside this frame's region. A pixel has one region number, so the frames
    // do not overlap and together cover the sheet.
    std::vector<int> idx((size_t)kSize * kSize, -1);
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
        int region;
        switch (kind) {
          case 0:
            // The horizontal band is tested first, so it runs unbroken across the vertical bar.
            region = std::fabs(v - 0.5f) < 0.12f ? 1 : std::fabs(u - 0.5f) < 0.05f ? 2 : 0;
            break;
          case 1:
            region = u + v < 0.8f ? 0 : u + v < 1.2f ? 1 : 2;
            break;
          default:
            // Six horizontal bands alternate between the two regions: v = 0.2 gives band 1, region
            // 1, and v = 0.4 gives band 2, region 0.
            region = (int)(v * 6) % 2;
            break;
        }
        if (region == f) idx[(size_t)y * kSize + x] = 255;
      }
    w.frames.push_back(idx);
  }
  return w;
}

// ---- Buttons and cursors ---------------------------------------------------------

// A 20 x 20 button (or a cursor of that size) from a glyph function: 1 ink,
// 2 light ink, 0 background (buttons) or transparent (cursors).
template <class F>
StampWriter Icon(bool cursor, F glyph, int hot_x = 0, int hot_y = 0) {
  StampWriter w;
  w.width = w.height = 20;
  // The hot spot is the pixel of a cursor that does the pointing; buttons keep the default 0, 0.
  w.hot_x = hot_x, w.hot_y = hot_y;
  w.SetColor(0, 70, 72, 80);
  w.SetColor(1, 250, 250, 250);
  w.SetColor(2, 240, 172, 44);
  w.SetColor(3, 20, 20, 24);
  w.SetColor(4, 110, 84, 40);
  // Buttons: frame 0 plain, frame 1 chosen or pressed (amber edge, warm face).
  for (int f = 0; f < (cursor ? 1 : 2); f++) {
    std::vector<int> idx(400);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) {
        int g = glyph(x, y);
        bool edge = x == 0 || y == 0 || x == 19 || y == 19;
        // Glyph ink wins over edge and face. The glyph's value is used as the palette index
        // itself, so it may also return 3 for a dark outline, as the hand cursor does. In a
        // cursor, 0 becomes -1.
        idx[(size_t)y * 20 + x] = g ? g : cursor ? -1 : edge ? (f ? 2 : 3) : (f ? 4 : 0);
      }
    w.frames.push_back(idx);
  }
  return w;
}

// Tests the distance from (x, y) to a line segment, with width as half the stroke's thickness. t
// is the nearest point along the segment, and clamping it gives round ends. For (4, 16) to (16, 4)
// and width 1.2, pixel (11, 10) has squared distance 0.5, below 1.44, and is inked; (12, 10) has 2
// and is not.
bool Near(float ax, float ay, float bx, float by, int x, int y, float width) {
  float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  // A segment of zero length would divide by zero, so it is treated as a dot at its start.
  float t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0f, 1.0f) : 0;
  float px = ax + t * dx - x, py = ay + t * dy - y;
  return px * px + py * py <= width * width;
}

bool WriteStamp(const std::string& dir, const std::string& name, const StampWriter& w) {
  return WriteBytes(dir + "/" + name, w.File());
}

// Does for a kSize square what WriteCanvas does for other sizes. The pixel function must supply
// the alpha in the top byte.
template <class F>
bool Write(const std::string& dir, const std::string& name, F pixel) {
  std::vector<uint32_t> px((size_t)kSize * kSize);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) px[(size_t)y * kSize + x] = pixel(x, y);
  Canvas c;
  gxCanvasWrap(&c, GX_8888, px.data(), kSize, kSize, kSize * 4);
  std::vector<uint8_t> img = CanvasImage(&c, false);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write((const char*)img.data(), (std::streamsize)img.size());
  if (!out) {
    fprintf(stderr, "paintbuild: cannot write %s/%s\n", dir.c_str(), name.c_str());
    return false;
  }
  return true;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and cuts off the rest: 0xF07010 gives 30,
// 28 and 2, packed as 0xF382. Bits above red are ignored.
uint16_t To565(uint32_t rgb) {
  return (uint16_t)(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
}

// A livery as the game's paint texture, shaded as the installed paint jobs are.
bool WriteLiveryTexture(const std::string& path, const Livery& l) {
  std::vector<uint16_t> px((size_t)kSize * kSize);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      uint32_t c = PaintPixel(l, x, y);
      // The share of colour left under the black shade. ShadePixel's alpha is 89 at most, so keep
      // stays at 166 or more; a negative value would turn huge in the unsigned products below.
      int keep = 255 - (int)(ShadePixel(x, y) >> 24);
      // In a corner a channel of 240 becomes 240 * 166 / 255 = 156.
      uint32_t r = ((c >> 16) & 0xFF) * keep / 255, g = ((c >> 8) & 0xFF) * keep / 255, b = (c & 0xFF) * keep / 255;
      px[(size_t)y * kSize + x] = To565(r << 16 | g << 8 | b);
    }
  Canvas c;
  // A row takes 2 bytes a pixel here, not 4.
  gxCanvasWrap(&c, GX_565, px.data(), kSize, kSize, kSize * 2);
  std::vector<uint8_t> rec = PaintTexRecord(&c);
  return WriteBytes(path, ResourceSingleImage(TEX_TYPE, TEX_VERSION, rec.data(), rec.size()));
}

}  // namespace

// Returns 2 for a wrong call, 1 when something could not be made and 0 on success. Files written
// before a failure stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: paintbuild <out dir>\n");
    return 2;
  }
  std::string dir = argv[1];
  for (int d = 0; d < 16; d++)
    if (!WriteLiveryTexture(dir + "/zorvo" + std::to_string(d + 1) + ".tex", kDriverLiveries[d])) return 1;
  for (int i = 0; i < 9; i++) {
    const Livery& l = kLiveries[i];
    // PaintPixel leaves alpha at zero, so the lambda sets it to opaque.
    if (!Write(dir, "paint" + std::to_string(i) + ".cvs",
               [&l](int x, int y) { return 0xFF000000u | PaintPixel(l, x, y); }))
      return 1;
  }
  if (!Write(dir, "shade.cvs", ShadePixel) || !Write(dir, "mask.cvs", MaskPixel)) return 1;
  // From here on, &= still evaluates its right side after a failure, so the remaining files are
  // tried and each write error is reported.
  bool ok = true;
  const int kBrush[4] = {3, 7, 15, 31};
  for (int i = 0; i < 4; i++)
    ok &= WriteCanvas(dir, "brush" + std::to_string(i) + ".cvs", kBrush[i], kBrush[i],
                      [&](int x, int y) { return RoundBrush(x, y, kBrush[i], i == 3 ? 0.2f : 0.7f); });
  ok &= WriteCanvas(dir, "colorbar.cvs", 50, 162, ColourBarPixel);
  // The tile counts here, 10 and 4, appear again in the table below; adding a decal means changing
  // both.
  ok &= WriteCanvas(dir, "decals0.cvs", 64, 64 * 10, NumberDecal);
  ok &= WriteCanvas(dir, "decals1.cvs", 64, 64 * 4, BadgeDecal);
  std::vector<uint8_t> tab;
  std::string err;
  if (!StringTableBuild({{"10", "Numbers"}, {"4", "Badges"}}, 2, &tab, &err)) {
    fprintf(stderr, "paintbuild: %s\n", err.c_str());
    return 1;
  }
  ok &= WriteBytes(dir + "/decals.tab", tab);
  for (int t = 0; t < 3; t++) ok &= WriteStamp(dir, "templt" + std::to_string(t) + ".stp", Template(t));
  // The screen's background: a dark panel with the areas of the views.
  {
    StampWriter w;
    w.width = 640, w.height = 480;
    w.SetColor(0, 28, 30, 36);
    w.SetColor(1, 12, 12, 16);
    w.SetColor(2, 46, 48, 56);
    std::vector<int> idx((size_t)640 * 480);
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
        // The left view is 262 pixels square and the right one 272, both starting at row 107.
        bool view = (x >= 12 && x < 274 && y >= 107 && y < 369) || (x >= 302 && x < 574 && y >= 107 && y < 379);
        idx[(size_t)y * 640 + x] = view ? 1 : (y < 60 ? 2 : 0);
      }
    w.frames.push_back(idx);
    ok &= WriteStamp(dir, "paintkit.stp", w);
  }
  struct Glyph {
    const char* name;
    // std::function lets lambdas of different types, with and without captures, share one array.
    std::function<int(int, int)> f;
  };
  auto line = [](float ax, float ay, float bx, float by, float wd = 1.2f) {
    // The end points are captured by value because the returned lambda outlives this call.
    return [=](int x, int y) { return Near(ax, ay, bx, by, x, y, wd) ? 1 : 0; };
  };
  const Glyph buttons[] = {
      {"brush.stp",
       [](int x, int y) { return Near(5, 15, 13, 6, x, y, 2.2f) ? 1
                                 : Near(13, 6, 15, 4, x, y, 1)  ? 2
                                                                : 0; }},
      {"line.stp", line(4, 16, 16, 4)},
      {"rect.stp",
       [](int x, int y) {
         return (x >= 4 && x <= 15 && y >= 5 && y <= 14) ? ((x == 4 || x == 15 || y == 5 || y == 14) ? 1 : 0) : 0;
       }},
      {"eyedrop.stp",
       [](int x, int y) { return Near(5, 15, 12, 8, x, y, 1.2f) ? 1
                                 : Near(13, 7, 15, 5, x, y, 2)  ? 2
                                                                : 0; }},
      {"selrect.stp",
       [](int x, int y) {
         // Dropping the pixels where x + y divides by 3 dashes the outline: on row 5, x = 4 is a
         // gap, 5 and 6 are ink and 7 is a gap.
         return (x >= 4 && x <= 15 && y >= 5 && y <= 14 && (x == 4 || x == 15 || y == 5 || y == 14) && (x + y) % 3 != 0)
                    ? 1
                    : 0;
       }},
      {"zoom.stp",
       [](int x, int y) {
         float dx = x - 8.5f, dy = y - 8.5f, r = std::sqrt(dx * dx + dy * dy);
         return std::fabs(r - 4.5f) < 1.1f ? 1 : Near(12, 12, 16, 16, x, y, 1.5f) ? 1 : 0;
       }},
      {"paste.stp",
       [](int x, int y) {
         return (x >= 5 && x <= 14 && y >= 4 && y <= 15) ? ((x == 5 || x == 14 || y == 4 || y == 15) ? 1
                                                            : (y > 7 && y < 12 && x > 7 && x < 12)   ? 2
                                                                                                     : 0)
                                                         : 0;
       }},
      {"mirror.stp",
       [](int x, int y) {
         // The axis is light ink; the two arrowheads have their tips at x = 4 and x = 16 and point
         // away from it.
         return x == 10 ? 2
                : Near(4, 10, 8, 6, x, y, 1) || Near(4, 10, 8, 14, x, y, 1) || Near(16, 10, 12, 6, x, y, 1) ||
                        Near(16, 10, 12, 14, x, y, 1)
                    ? 1
                    : 0;
       }},
      {"flip.stp",
       [](int x, int y) {
         return y == 10 ? 2
                : Near(10, 4, 6, 8, x, y, 1) || Near(10, 4, 14, 8, x, y, 1) || Near(10, 16, 6, 12, x, y, 1) ||
                        Near(10, 16, 14, 12, x, y, 1)
                    ? 1
                    : 0;
       }},
      {"rotl.stp",
       [](int x, int y) {
         float dx = x - 10, dy = y - 10, r = std::sqrt(dx * dx + dy * dy);
         // A ring without its upper right quarter, with an arrowhead at the open top end pointing
         // left.
         return (std::fabs(r - 5.5f) < 1 && !(x > 10 && y < 10)) || Near(10, 4.5f, 13, 2, x, y, 1) ||
                        Near(10, 4.5f, 13, 7, x, y, 1)
                    ? 1
                    : 0;
       }},
      {"rotr.stp",
       [](int x, int y) {
         float dx = x - 10, dy = y - 10, r = std::sqrt(dx * dx + dy * dy);
         return (std::fabs(r - 5.5f) < 1 && !(x < 10 && y < 10)) || Near(10, 4.5f, 7, 2, x, y, 1) ||
                        Near(10, 4.5f, 7, 7, x, y, 1)
                    ? 1
                    : 0;
       }},
      {"undo.stp",
       [](int x, int y) {
         float dx = x - 11, dy = y - 11, r = std::sqrt(dx * dx + dy * dy);
         // The upper half of a ring, ending on the left in an arrowhead that points down.
         return (std::fabs(r - 5) < 1 && y <= 11 + 0 * dx) || Near(6, 11, 3, 8, x, y, 1) || Near(6, 11, 9, 8, x, y, 1)
                    ? 1
                    : 0;
       }},
  };
  for (const Glyph& g : buttons) ok &= WriteStamp(dir, g.name, Icon(false, g.f));
  const int kDot[4] = {1, 2, 4, 7};
  for (int i = 0; i < 4; i++)
    ok &= WriteStamp(dir, "tbrush" + std::to_string(i) + ".stp", Icon(false, [&](int x, int y) {
                       // The centre lies between pixels, so the dots are even in size: radius 1
                       // inks a 2 x 2 block.
                       float dx = x - 9.5f, dy = y - 9.5f;
                       return dx * dx + dy * dy <= kDot[i] * kDot[i] ? 1 : 0;
                     }));
  // The hot spot is the stroke's lower end, the pencil's point.
  ok &= WriteStamp(dir, "c_pencil.stp", Icon(true, line(1, 18, 12, 7, 1.3f), 1, 18));
  ok &= WriteStamp(
      dir, "c_drop.stp",
      Icon(
          true, [](int x, int y) { return Near(1, 18, 10, 9, x, y, 1.1f) ? 1
                                          : Near(11, 8, 15, 4, x, y, 2)  ? 2
                                                                         : 0; },
          1, 18));
  ok &= WriteStamp(dir, "c_zoom.stp",
                   Icon(
                       true,
                       [](int x, int y) {
                         float dx = x - 7.5f, dy = y - 7.5f, r = std::sqrt(dx * dx + dy * dy);
                         return std::fabs(r - 5) < 1.1f ? 1 : Near(11, 11, 17, 17, x, y, 1.5f) ? 1 : 0;
                       },
                       7, 7));
  ok &= WriteStamp(dir, "c_hand.stp",
                   Icon(
                       true,
                       [](int x, int y) {
                         // Leaving out columns 7, 10 and 13 above row 8 separates the fingers.
                         return (x >= 5 && x <= 14 && y >= 8 && y <= 17) ||
                                        (x >= 5 && x <= 14 && y >= 3 && y < 8 && x % 3 != 1)
                                    ? ((x == 5 || x == 14 || y == 17) ? 3 : 1)
                                    : 0;
                       },
                       9, 9));
  // The pixel at the hot spot stays clear, so the point being aimed at remains visible.
  ok &= WriteStamp(dir, "cross.stp",
                   Icon(
                       true, [](int x, int y) { return (x == 9 && y != 9) || (y == 9 && x != 9) ? 1 : 0; }, 9, 9));
  if (!ok) return 1;
  printf("paintbuild: the paint kit's set\n");
  return 0;
}
