// Fuzzes the paint kit's TGA reader: the header is checked against a canvas
// of the size it claims (up to 64 x 64), the pixel data decoded into it;
// nothing may be touched outside the canvas or the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "career/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < TGA_HEADER_SIZE) return 0;
  TgaHeader h = TgaHeaderUnpack(data);
  uint8_t again[TGA_HEADER_SIZE];
  TgaHeaderPack(h, again);
  for (int i = 0; i < TGA_HEADER_SIZE; i++)
    if (again[i] != data[i]) abort();
  if (h.width == 0 || h.height == 0 || h.width > 64 || h.height > 64) return 0;
  TgaHeader want = TgaExpectedHeader(h.width, h.height);
  if (!TgaCheckHeader(h, want)) return 0;
  std::vector<uint32_t> px((size_t)h.width * h.height + 1, 0xDEADBEEFu);
  Canvas c;
  c.format = GX_8888;
  c.info = GX_VALID;
  c.bits = (uint8_t*)px.data();
  c.wid = h.width;
  c.hit = h.height;
  c.wrap = h.width * 4;
  std::string err;
  bool ok = TgaDecodePixels(h, data + TGA_HEADER_SIZE, size - TGA_HEADER_SIZE, &c, &err);
  if (!ok && err.empty()) abort();
  if (px.back() != 0xDEADBEEFu) abort();  // the word past the canvas
  if (ok)
    for (size_t i = 0; i + 1 < px.size(); i++)
      if ((px[i] >> 24) != 0xFF) abort();  // every pixel written, opaque
  return 0;
}
