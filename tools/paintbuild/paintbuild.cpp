// paintbuild <out dir>: writes the paint kit's canvases: the nine built-in
// paintings of the default car ("paint0.cvs" .. "paint8.cvs", 256 x 256,
// 32 bits), the shading canvas blended over them ("shade.cvs") and the
// export mask ("mask.cvs"), as canvas resource payloads.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/canvas.h"

namespace {

constexpr int kSize = 256;

struct Livery {
  uint32_t body, stripe, roundel;
  int style;  // 0 bands at the sills, 1 centre stripes, 2 diagonal sash
};

const Livery kLiveries[9] = {
    {0xC81420, 0xFAC814, 0xF0F0F0, 0}, {0x1030B0, 0xF0F0F0, 0xF0F0F0, 1}, {0x107830, 0xF0D020, 0xF0F0F0, 2},
    {0xF0F0F0, 0xC81420, 0x202020, 1}, {0x202020, 0xF07010, 0xF0F0F0, 0}, {0xF0C010, 0x202020, 0xF0F0F0, 2},
    {0x70A0E0, 0x1030B0, 0xF0F0F0, 1}, {0x802080, 0xF0F0F0, 0xF0F0F0, 0}, {0xB0B0B8, 0xC81420, 0x202020, 2},
};

uint32_t PaintPixel(const Livery& l, int x, int y) {
  float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
  float dx = u - 0.5f, dy = v - 0.5f;
  if (std::sqrt(dx * dx + dy * dy) < 0.3f) return l.roundel;
  bool stripe = false;
  switch (l.style) {
    case 0: stripe = std::fabs(v - 0.08f) < 0.03f || std::fabs(v - 0.92f) < 0.03f; break;
    case 1: stripe = std::fabs(u - 0.44f) < 0.025f || std::fabs(u - 0.56f) < 0.025f; break;
    default: stripe = std::fabs(u - v) < 0.06f; break;
  }
  return stripe ? l.stripe : l.body;
}

// Darker towards the edges of the sheet: the sides of the body in shade.
uint32_t ShadePixel(int x, int y) {
  float u = (x + 0.5f) / kSize - 0.5f, v = (y + 0.5f) / kSize - 0.5f;
  float r = std::sqrt(u * u + v * v) / 0.7071f;
  int a = (int)(90.0f * r * r);
  return (uint32_t)a << 24;
}

// The parts of the sheet that no body panel uses, greyed in an export.
uint32_t MaskPixel(int x, int y) {
  bool edge = x < 4 || y < 4 || x >= kSize - 4 || y >= kSize - 4;
  return edge ? 0xC0808080u : 0x00000000u;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: paintbuild <out dir>\n");
    return 2;
  }
  std::string dir = argv[1];
  for (int i = 0; i < 9; i++) {
    const Livery& l = kLiveries[i];
    if (!Write(dir, "paint" + std::to_string(i) + ".cvs",
               [&l](int x, int y) { return 0xFF000000u | PaintPixel(l, x, y); }))
      return 1;
  }
  if (!Write(dir, "shade.cvs", ShadePixel) || !Write(dir, "mask.cvs", MaskPixel)) return 1;
  printf("paintbuild: 11 canvases\n");
  return 0;
}
