// Procedural sample textures.
#include "graphics/texgen.h"

#include <cmath>

#include "graphics/tex.h"
#include "graphics/tex_local.h"

namespace {

// Paints a fixed set of square pictures in code and packs each one as a texture payload.
// texGenSamples hands a pixel lambda to Solid or Alpha, which runs it over the largest level, has
// texMakeMips derive the smaller levels and passes the chain to texImagePayload. The randomness
// comes from hashing texel positions with a fixed seed, so the same car number gives the same
// pictures on each run.
uint16_t Rgb565(int r, int g, int b) {
  auto c = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  // Without the clamp a bright sum would spill into the next field: the clouds of sky.tex can push
  // blue to about 400. In range, 230, 230, 230 becomes 28, 57, 28 and packs to 0xE73C.
  return (uint16_t)((c(r) >> 3) << 11 | (c(g) >> 2) << 5 | (c(b) >> 3));
}

uint16_t Argb4444(int a, int r, int g, int b) {
  auto c = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  return (uint16_t)((c(a) >> 4) << 12 | (c(r) >> 4) << 8 | (c(g) >> 4) << 4 | (c(b) >> 4));
}

// Unsigned arithmetic wraps, so overflow in the products is well defined and part of the mixing.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t s) {
  uint32_t h = x * 374761393u + y * 668265263u + s * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise in 0..1 with a period of `size` texels.
float Noise(int x, int y, int cell, int size, uint32_t seed) {
  // The number of lattice cells across the picture. Taking lattice indices modulo n makes the
  // right edge blend into the left: with size 128 and cell 8, n is 16, and x = 127 lies between
  // columns 15 and 16 % 16 = 0. The cell must divide the size and not exceed it, as n = 0 would
  // divide by zero.
  int n = size / cell;
  float fx = (float)x / cell, fy = (float)y / cell;
  int x0 = (int)fx, y0 = (int)fy;
  float tx = fx - x0, ty = fy - y0;
  auto v = [&](int i, int j) { return (Hash((uint32_t)(i % n), (uint32_t)(j % n), seed) & 0xFFFF) / 65535.0f; };
  float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
  float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
  return a + (b - a) * ty;
}

// Seven-segment style digit: true inside a segment of `d` in a w x h box.
bool Digit(int d, float x, float y) {
  static const uint8_t seg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const float t = 0.18f;
  // Each stroke is 0.18 of the box thick, with y growing downwards. The order of these tests is
  // tied to the bits of seg: bit i switches on entry i.
  bool on[7] = {y<t, x> 1 - t && y<0.5f, x> 1 - t && y > 0.5f, y > 1 - t, x < t && y > 0.5f, x < t && y < 0.5f,
                std::fabs(y - 0.5f) < t / 2};
  for (int i = 0; i < 7; ++i)
    if ((seg[d % 10] >> i & 1) && on[i]) return true;
  return false;
}

// The lambda gets x, y and the edge and returns a finished 5:6:5 pixel. max_mip sets the edge too:
// 8 gives 128 texels.
template <class F>
TexGenItem Solid(const char* name, int max_mip, uint8_t wrap, uint8_t kind, F pixel) {
  int e = 1 << (max_mip - 1);
  std::vector<uint16_t> top((size_t)e * e);
  for (int y = 0; y < e; ++y)
    for (int x = 0; x < e; ++x) top[(size_t)y * e + x] = pixel(x, y, e);
  TexWriteInfo info;
  info.max_mip = max_mip;
  info.wrap = wrap;
  info.kind = kind;
  return TexGenItem{name, texImagePayload(info, texMakeMips(top, max_mip, false))};
}

// Like Solid, but the lambda must return 4:4:4:4 pixels, matching the true passed to texMakeMips.
template <class F>
TexGenItem Alpha(const char* name, int max_mip, F pixel) {
  int e = 1 << (max_mip - 1);
  std::vector<uint16_t> top((size_t)e * e);
  for (int y = 0; y < e; ++y)
    for (int x = 0; x < e; ++x) top[(size_t)y * e + x] = pixel(x, y, e);
  TexWriteInfo info;
  info.format = TEX_ALPHA;
  info.max_mip = max_mip;
  info.wrap = 3;
  info.kind = 1;
  return TexGenItem{name, texImagePayload(info, texMakeMips(top, max_mip, true))};
}

}  // namespace

std::vector<TexGenItem> texGenSamples(int car_number) {
  std::vector<TexGenItem> out;
  out.push_back(Solid("asphalt.tex", 8, 0, 0, [](int x, int y, int e) {
    float n = 0.6f * Noise(x, y, 8, e, 1) + 0.4f * (Hash((uint32_t)x, (uint32_t)y, 2) & 255) / 255.0f;
    int g = 70 + (int)(50 * n);
    return Rgb565(g, g, g + 4);
  }));
  out.push_back(Solid("grass.tex", 8, 0, 0, [](int x, int y, int e) {
    float n = 0.5f * Noise(x, y, 16, e, 3) + 0.5f * (Hash((uint32_t)x, (uint32_t)y, 4) & 255) / 255.0f;
    return Rgb565(40 + (int)(40 * n), 100 + (int)(70 * n), 30 + (int)(20 * n));
  }));
  out.push_back(Solid("kerb.tex", 7, 1, 0,
                      [](int x, int, int e) { return (x * 4 / e) % 2 ? Rgb565(230, 230, 230) : Rgb565(200, 30, 30); }));
  out.push_back(Solid("sky.tex", 8, 1, 1, [](int x, int y, int e) {
    float t = (float)y / e, c = Noise(x, y, 32, e, 5);
    // Noise below 0.6 leaves clear sky; above it the cloud brightens from 0 up to 160.
    int cloud = c > 0.6f ? (int)((c - 0.6f) * 400) : 0;
    return Rgb565(60 + (int)(100 * t) + cloud, 110 + (int)(90 * t) + cloud, 200 + (int)(40 * t) + cloud);
  }));
  out.push_back(Solid("paint.tex", 8, 0, 1, [car_number](int x, int y, int e) {
    float u = (float)x / e, v = (float)y / e;
    float dx = u - 0.5f, dy = v - 0.5f;
    float r = std::sqrt(dx * dx + dy * dy);
    if (r < 0.3f) {
      // The digit box spans 0.26 by 0.4 around the centre. Its corners lie about 0.24 from the
      // middle, so it fits inside the 0.3 disc.
      float bx = (u - 0.37f) / 0.26f, by = (v - 0.3f) / 0.4f;
      if (bx >= 0 && bx <= 1 && by >= 0 && by <= 1 && Digit(car_number, bx, by)) return Rgb565(20, 20, 20);
      return Rgb565(240, 240, 240);
    }
    if (std::fabs(v - 0.08f) < 0.03f || std::fabs(v - 0.92f) < 0.03f) return Rgb565(250, 200, 20);
    return Rgb565(200, 20, 30);
  }));
  out.push_back(Solid("wheel.tex", 7, 3, 1, [](int x, int y, int e) {
    float dx = (x + 0.5f) / e - 0.5f, dy = (y + 0.5f) / e - 0.5f;
    float r = std::sqrt(dx * dx + dy * dy);
    if (r > 0.48f) return Rgb565(20, 20, 20);
    if (r > 0.33f) return Rgb565(35, 35, 38);
    float a = std::atan2(dy, dx);
    // The sine is zero at five angles around the circle, 72 degrees apart, which gives five
    // spokes. At plus and minus pi it is at full size, so no spoke is cut where atan2 jumps.
    bool spoke = std::fabs(std::sin(a * 2.5f)) < 0.35f;
    return r < 0.06f || spoke ? Rgb565(190, 190, 200) : Rgb565(60, 60, 66);
  }));
  out.push_back(Solid("glass.tex", 6, 0, 0,
                      [](int x, int y, int) { return Rgb565(30 + (x + y) / 4, 40 + (x + y) / 4, 60 + (x + y) / 3); }));
  // The reflection pass adds this map over the shiny surfaces (times the
  // surface's light and the pass's alpha), so it holds the light a
  // reflection adds, not a picture of the sky: the upper half (rays going
  // up) a dim sky, brighter and whiter towards the horizon, with soft
  // clouds; the lower half (the ground) almost black.
  out.push_back(Solid("envmap.tex", 7, 3, 1, [](int x, int y, int e) {
    float t = (y + 0.5f) / e;
    if (t >= 0.5f) return Rgb565(10, 10, 8);
    float h = t * 2.0f;  // 0 straight up, 1 at the horizon
    float c = Noise(x, y, 16, e, 23);
    int cloud = c > 0.55f ? (int)((c - 0.55f) * 60) : 0;
    return Rgb565(14 + (int)(40 * h * h) + cloud, 18 + (int)(42 * h * h) + cloud, 30 + (int)(40 * h * h) + cloud);
  }));
  out.push_back(Alpha("smoke.tex", 6, [](int x, int y, int e) {
    float dx = (x + 0.5f) / e - 0.5f, dy = (y + 0.5f) / e - 0.5f;
    // Doubled so that 1 is reached at the middle of each side; the corners beyond it are fully
    // transparent.
    float r = std::sqrt(dx * dx + dy * dy) * 2;
    int a = r >= 1 ? 0 : (int)(200 * (1 - r) * (0.7f + 0.3f * Noise(x, y, 4, e, 9)));
    return Argb4444(a, 200, 200, 205);
  }));
  out.push_back(Alpha("sparks.tex", 5, [](int x, int y, int) {
    // About one texel in 32 is lit. The others have zero alpha but a similar colour, so averaging
    // them into smaller levels brings in no black.
    bool on = (Hash((uint32_t)x, (uint32_t)y, 11) & 31) == 0;
    return on ? Argb4444(255, 255, 220, 80) : Argb4444(0, 255, 200, 60);
  }));
  return out;
}
