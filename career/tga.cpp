// TGA reader and writer of the paint kit.
#include "career/tga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/log.h"

namespace {

// Converts between a 32-bit canvas and 24-bit TGA files. Writing builds header, pixels and footer
// in one buffer and hands that to a single save. Reading takes the header first, checks it against
// the one the writer would make for the canvas, then passes the remaining bytes to the decoder.
// Pack and unpack must keep the same byte offsets, since both directions depend on them.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
// Low byte first whatever the machine's own order: bytes 0x00 0x01 give 256.
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Rows are addressed as 32-bit pixels, so callers make sure the canvas is GX_8888 first.
uint32_t* Row(Canvas* c, int y) { return (uint32_t*)gx_pixel_address(c, 0, y); }

const char kFooterText[] = "TRUEVISION-XFILE.";

}  // namespace

void TgaHeaderPack(const TgaHeader& h, uint8_t out[TGA_HEADER_SIZE]) {
  out[0] = h.id_length;
  out[1] = h.color_map_type;
  out[2] = h.image_type;
  memcpy(out + 3, h.color_map_spec, 5);
  Put16(out + 8, h.x_origin);
  Put16(out + 10, h.y_origin);
  Put16(out + 12, h.width);
  Put16(out + 14, h.height);
  out[16] = h.pixel_depth;
  out[17] = h.descriptor;
}

TgaHeader TgaHeaderUnpack(const uint8_t in[TGA_HEADER_SIZE]) {
  TgaHeader h;
  h.id_length = in[0];
  h.color_map_type = in[1];
  h.image_type = in[2];
  memcpy(h.color_map_spec, in + 3, 5);
  h.x_origin = Get16(in + 8);
  h.y_origin = Get16(in + 10);
  h.width = Get16(in + 12);
  h.height = Get16(in + 14);
  h.pixel_depth = in[16];
  h.descriptor = in[17];
  return h;
}

// Everything but the size comes from the struct's defaults. Both sizes must fit 16 bits, as the
// casts keep only the low ones.
TgaHeader TgaExpectedHeader(int width, int height) {
  TgaHeader h;
  h.width = (uint16_t)width;
  h.height = (uint16_t)height;
  return h;
}

bool TgaCheckHeader(const TgaHeader& found, const TgaHeader& expected) {
  struct Field {
    const char* name;
    int found, expected;
  } fields[] = {
      {"width", found.width, expected.width},
      {"height", found.height, expected.height},
      {"pixel_depth", found.pixel_depth, expected.pixel_depth},
      {"color_map_type", found.color_map_type, expected.color_map_type},
      {"id_length", found.id_length, expected.id_length},
      {"x_origin", found.x_origin, expected.x_origin},
      {"y_origin", found.y_origin, expected.y_origin},
  };
  // image_type and descriptor are not in the list, so run-length and top-first files pass here;
  // the decoder handles both.
  for (const Field& f : fields)
    if (f.found != f.expected) {
      LogReport("TGA: bad %s (%d != %d)", f.name, f.found, f.expected);
      return false;
    }
  return true;
}

bool TgaDecodePixels(const TgaHeader& h, const uint8_t* data, size_t n, Canvas* canvas, std::string* err) {
  const int w = h.width, ht = h.height;
  // Pixels are stored straight into the canvas by the header's width and height, so a different
  // size would write outside its rows.
  if (canvas->format != GX_8888 || canvas->wid != w || canvas->hit != ht) {
    *err = "canvas does not match the image";
    return false;
  }
  const bool top_first = (h.descriptor & 0x20) != 0;
  const bool right_first = (h.descriptor & 0x10) != 0;
  const bool rle = h.image_type == 10;
  const size_t total = (size_t)w * ht;
  // at counts bytes used and pixel counts pixels stored in file order. at never passes n, which
  // keeps the n - at subtractions below from wrapping.
  size_t at = 0, pixel = 0;
  auto put = [&](const uint8_t* bgr) {
    int row = (int)(pixel / (size_t)w), col = (int)(pixel % (size_t)w);
    // Without bit 5 the file starts at the bottom: in an image 4 high, file row 0 lands on canvas
    // row 3.
    int y = top_first ? row : ht - 1 - row;
    if (right_first) col = w - 1 - col;
    // The file holds blue, green, red and no alpha, so alpha is set to opaque: bytes 10 20 30
    // (hex) become 0xFF302010.
    Row(canvas, y)[col] = 0xFF000000u | (uint32_t)bgr[2] << 16 | (uint32_t)bgr[1] << 8 | bgr[0];
    pixel++;
  };
  // A break means the data ran out; pixel is then below total and the check after the loop reports
  // it.
  while (pixel < total) {
    if (!rle) {
      if (n - at < 3) break;
      put(data + at);
      at += 3;
      continue;
    }
    if (at >= n) break;
    uint8_t packet = data[at++];
    // The low seven bits hold the count less one: 0x82 repeats one pixel 3 times, 0x02 is followed
    // by 3 separate pixels.
    size_t count = (size_t)(packet & 0x7F) + 1;
    if (count > total - pixel) {
      *err = "a run goes past the end of the image";
      return false;
    }
    if (packet & 0x80) {
      if (n - at < 3) break;
      for (size_t i = 0; i < count; i++) put(data + at);
      at += 3;
    } else {
      // Compares whole pixels left: 7 bytes hold 2, so a packet of 3 stops here.
      if ((n - at) / 3 < count) break;
      for (size_t i = 0; i < count; i++, at += 3) put(data + at);
    }
  }
  if (pixel < total) {
    *err = "short image data";
    return false;
  }
  return true;
}

bool TgaWrite(Canvas* canvas, const char* path) {
  ASSERT(canvas->format == GX_8888);
  // The whole image is made first and saved over the old file in one step:
  // a full disk leaves the old file as it was.
  std::vector<uint8_t> img(TGA_HEADER_SIZE + (size_t)canvas->wid * canvas->hit * 3 + TGA_FOOTER_SIZE);
  TgaHeaderPack(TgaExpectedHeader(canvas->wid, canvas->hit), img.data());
  uint8_t* out = img.data() + TGA_HEADER_SIZE;
  // Bottom row first, to match the default descriptor, whose bit 5 is clear.
  for (int y = canvas->hit - 1; y >= 0; y--) {
    const uint32_t* src = Row(canvas, y);
    for (int x = 0; x < canvas->wid; x++, out += 3) {
      out[0] = (uint8_t)src[x];
      out[1] = (uint8_t)(src[x] >> 8);
      out[2] = (uint8_t)(src[x] >> 16);
    }
  }
  // The 8 bytes before the text stay zero from the vector's initial fill.
  memcpy(out + 8, kFooterText, sizeof kFooterText - 1);
  if (!FileSaveAtomic(path, img.data(), img.size())) {
    LogReport("Can't create %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}

bool TgaRead(Canvas* canvas, const char* path) {
  file_id f = FileOpenRead(path);
  if (f == FILEID_INVALID) {
    LogReport("Can't open %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  uint8_t head[TGA_HEADER_SIZE];
  if (!FileReadUser(f, head, sizeof head)) {
    LogReport("Can't read TGA header");
    FileClose(&f);
    return false;
  }
  TgaHeader h = TgaHeaderUnpack(head);
  if (!TgaCheckHeader(h, TgaExpectedHeader(canvas->wid, canvas->hit))) {
    LogReport("Bad TGA header or format");
    FileClose(&f);
    return false;
  }
  // Run-length data never needs more than a packet byte and a pixel per pixel.
  size_t size = FileSize(f), most = (size_t)h.width * h.height * 4;
  // The size test keeps the subtraction from wrapping on a file no longer than its header.
  std::vector<uint8_t> data(size > TGA_HEADER_SIZE ? std::min(size - TGA_HEADER_SIZE, most) : 0);
  unsigned got = (unsigned)data.size();
  bool read_ok = data.empty() || FileReadSome(f, data.data(), &got);
  FileClose(&f);
  std::string err;
  // Decoding goes by the count in got after the read, not the buffer's size, so a short read ends
  // as short data.
  if (!read_ok || !TgaDecodePixels(h, data.data(), read_ok ? got : 0, canvas, &err)) {
    LogReport("Can't read TGA image bits");
    return false;
  }
  return true;
}
