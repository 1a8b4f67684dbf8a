// Frame capture to PNG through libpng.
#include "platform/capture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <unistd.h>

#include "platform/fs.h"

namespace {

// Turns 16-bit frames into 8-bit RGB PNGs and saves them as they are presented.
// CapturePresentedFrame drives this: it serves a one-off path first, then the numbered series that
// CaptureStart or CaptureFromEnv set up. The state here carries the series from frame to frame,
// and an empty g_pattern means no series is on. Encoding and decoding work on byte vectors in
// memory, so they can be called without any capture running.
std::string g_pattern;
int g_every = 1;
// Counts the frames offered to the series, kept or not; g_written counts the files saved and is
// also the number in the next file name.
int g_seen = 0;
int g_written = 0;
bool g_env_read = false;
std::string g_start_file;  // capturing waits until this file exists
int g_limit = 0;           // files to write at most (0: no limit), a run each with a start file
bool g_in_run = false;     // the start file was seen and its run is not whole
// The value of g_written at which the current run is whole.
int g_run_end = 0;
std::string g_next_path;

// Widens each channel to 8 bits by repeating its top bits below, so full scale stays full: 5-bit
// 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. Four-bit channels get the same from * 17 (15
// gives 255). Alpha bits are dropped.
void expand(uint16_t p, VideoFormat f, uint8_t* rgb) {
  int r, g, b;
  switch (f) {
    case VIDEO_FMT_565:
      r = (p >> 11) & 31;
      g = (p >> 5) & 63;
      b = p & 31;
      rgb[0] = (uint8_t)(r << 3 | r >> 2);
      rgb[1] = (uint8_t)(g << 2 | g >> 4);
      rgb[2] = (uint8_t)(b << 3 | b >> 2);
      return;
    case VIDEO_FMT_555:
    case VIDEO_FMT_1555:
      r = (p >> 10) & 31;
      g = (p >> 5) & 31;
      b = p & 31;
      rgb[0] = (uint8_t)(r << 3 | r >> 2);
      rgb[1] = (uint8_t)(g << 3 | g >> 2);
      rgb[2] = (uint8_t)(b << 3 | b >> 2);
      return;
    case VIDEO_FMT_4444:
      r = (p >> 8) & 15;
      g = (p >> 4) & 15;
      b = p & 15;
      rgb[0] = (uint8_t)(r * 17);
      rgb[1] = (uint8_t)(g * 17);
      rgb[2] = (uint8_t)(b * 17);
      return;
    default:
      rgb[0] = rgb[1] = rgb[2] = (uint8_t)(p >> 8);
      return;
  }
}

void write_to_vector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}
void flush_nothing(png_structp) {}

struct ReadCursor {
  const std::vector<uint8_t>* in;
  size_t pos;
};
void read_from_vector(png_structp png, png_bytep data, png_size_t n) {
  auto* c = (ReadCursor*)png_get_io_ptr(png);
  // png_error does not return: it jumps to the setjmp in CaptureDecodePng, so the memcpy never
  // runs past the input.
  if (c->pos + n > c->in->size()) png_error(png, "truncated");
  memcpy(data, c->in->data() + c->pos, n);
  c->pos += n;
}

// The pattern becomes the format string of an snprintf with a single int argument, so a second
// conversion would read an argument that isn't there. Even "%%" is refused. At most two digits may
// follow the percent sign: "%04d" passes, "%123d" does not.
bool valid_pattern(const std::string& p) {
  // Exactly one integer conversion: %d or %0Nd.
  size_t pct = p.find('%');
  if (pct == std::string::npos || p.find('%', pct + 1) != std::string::npos) return false;
  size_t i = pct + 1;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9' && i - pct < 3) ++i;
  return i < p.size() && p[i] == 'd';
}

}  // namespace

namespace {

// An 8-bit RGB PNG of width x height whose rows fill() writes (3 bytes a pixel).
bool EncodeRows(int width, int height, const std::function<void(int y, uint8_t* row)>& fill,
                std::vector<uint8_t>* out) {
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Made before the setjmp, so that a libpng error landing there still finds the row alive and the
  // return frees it.
  std::vector<uint8_t> row((size_t)width * 3);
  // libpng errors in the calls below come back here. The output may then hold part of a PNG, so
  // callers must go by the result.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, write_to_vector, flush_nothing);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool SizeOk(int width, int height) { return width > 0 && height > 0 && width <= 8192 && height <= 8192; }

}  // namespace

bool CaptureEncodePng(const uint8_t* pixels, int width, int height, int pitch, VideoFormat format,
                      std::vector<uint8_t>* out) {
  // Two bytes a pixel, so a row needs at least width * 2; this also turns away a negative pitch.
  if (!pixels || !out || !SizeOk(width, height) || pitch < width * 2) return false;
  if (format != VIDEO_FMT_565 && format != VIDEO_FMT_555 && format != VIDEO_FMT_1555 && format != VIDEO_FMT_4444)
    return false;
  return EncodeRows(
      width, height,
      [&](int y, uint8_t* row) {
        const uint8_t* src = pixels + (size_t)y * pitch;
        for (int x = 0; x < width; ++x) {
          uint16_t p;
          // Copied rather than cast, as the row may start at an odd address.
          memcpy(&p, src + x * 2, 2);
          expand(p, format, &row[(size_t)x * 3]);
        }
      },
      out);
}

// Pixels are 0xRRGGBB with the top byte ignored: 0xFF8000 gives 255, 128, 0. Rows are packed, with
// no pitch.
bool CaptureEncodeRgbPng(const std::vector<uint32_t>& rgb, int width, int height, std::vector<uint8_t>* out) {
  if (!out || !SizeOk(width, height) || rgb.size() != (size_t)width * (size_t)height) return false;
  return EncodeRows(
      width, height,
      [&](int y, uint8_t* row) {
        const uint32_t* src = rgb.data() + (size_t)y * width;
        for (int x = 0; x < width; ++x) {
          row[(size_t)x * 3] = (uint8_t)(src[x] >> 16);
          row[(size_t)x * 3 + 1] = (uint8_t)(src[x] >> 8);
          row[(size_t)x * 3 + 2] = (uint8_t)src[x];
        }
      },
      out);
}

// The PNG is encoded whole before the file is touched, so a failed encode leaves the disk alone. A
// short write makes the callback report failure.
bool CaptureWritePng(const char* path, const uint8_t* pixels, int width, int height, int pitch, VideoFormat format) {
  std::vector<uint8_t> png;
  if (!path || !CaptureEncodePng(pixels, width, height, pitch, format, &png)) return false;
  char host[PLAT_PATH_MAX];
  if (!FsResolve(path, host, sizeof host)) return false;
  int err = 0;
  return PlatFsSaveAtomic(
             host, [&png](int fd) { return PlatFileWrite(fd, png.data(), png.size()) == (long)png.size(); }, &err) ==
         PLAT_SAVE_OK;
}

// Accepts only what the loop below can unpack: 8-bit RGB or RGBA, not interlaced, up to 8192 a
// side. Alpha is dropped. Width and height are set only on success, but rgb may already be partly
// filled when a later row fails.
bool CaptureDecodePng(const std::vector<uint8_t>& data, int* width, int* height, std::vector<uint32_t>* rgb) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Starts at 0, not past the signature just checked, because libpng reads those 8 bytes again
  // itself.
  ReadCursor cur{&data, 0};
  std::vector<uint8_t> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &cur, read_from_vector);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  if (depth != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGBA) || w == 0 || h == 0 || w > 8192 ||
      h > 8192 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int ch = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
  row.resize((size_t)w * ch);
  rgb->assign((size_t)w * h, 0);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (png_uint_32 x = 0; x < w; ++x) {
      const uint8_t* p = &row[(size_t)x * ch];
      (*rgb)[(size_t)y * w + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  *width = (int)w;
  *height = (int)h;
  return true;
}

bool CaptureStart(const char* pattern, int every) {
  // A refused pattern leaves a running series as it was. The length limit keeps the name within
  // the 1024 bytes of CapturePresentedFrame: 900 characters plus a number padded to at most 99.
  if (!pattern || !valid_pattern(pattern) || strlen(pattern) > 900) return false;
  g_pattern = pattern;
  // At least 1, since the frame count is taken modulo this.
  g_every = every < 1 ? 1 : every;
  g_seen = 0;
  g_written = 0;
  return true;
}

void CaptureStop() { g_pattern.clear(); }

int CaptureCount() { return g_written; }

void CaptureFromEnv() {
  if (g_env_read) return;
  // Set before the checks, so an unset variable is not looked up again either.
  g_env_read = true;
  const char* p = getenv("ZORVO_CAPTURE");
  if (!p || !*p) return;
  const char* e = getenv("ZORVO_CAPTURE_EVERY");
  int every = e ? atoi(e) : 1;
  const char* start = getenv("ZORVO_CAPTURE_START");
  g_start_file = start ? start : "";
  const char* limit = getenv("ZORVO_CAPTURE_COUNT");
  // Text that is no number gives 0, which means no limit.
  g_limit = limit ? atoi(limit) : 0;
  if (!CaptureStart(p, every)) fprintf(stderr, "capture: ZORVO_CAPTURE needs one %%d in the file name: %.160s\n", p);
}

void CaptureNextFrame(const char* path) { g_next_path = path ? path : ""; }

bool CaptureActive() { return !g_next_path.empty() || !g_pattern.empty(); }

void CapturePresentedFrame(const uint8_t* pixels, int width, int height, int pitch, VideoFormat format) {
  if (!g_next_path.empty()) {
    std::string path;
    // Taken out before writing, so the request is used up even if the write fails. It does not
    // count towards the series.
    path.swap(g_next_path);
    CaptureWritePng(path.c_str(), pixels, width, height, pitch, format);
  }
  if (g_pattern.empty()) return;
  bool runs = !g_start_file.empty();
  if (runs && !g_in_run) {
    if (access(g_start_file.c_str(), F_OK) != 0) return;
    // Without a limit the file is left in place and the run never ends.
    if (g_limit > 0) unlink(g_start_file.c_str());  // made again, it starts the next run
    g_in_run = true;
    // With a limit of 3, the first run writes files 0 to 2 and the next 3 to 5: numbering goes on
    // across runs.
    g_run_end = g_written + g_limit;
  }
  int end = runs ? g_run_end : g_limit;
  if (g_limit > 0 && g_written >= end) return;
  int n = g_seen++;
  // With g_every at 3, frames 0, 3 and 6 are kept.
  if (n % g_every != 0) return;
  char path[1024];
  snprintf(path, sizeof path, g_pattern.c_str(), g_written);
  // A failed write keeps its number for the next kept frame, so the names have no gaps.
  if (CaptureWritePng(path, pixels, width, height, pitch, format)) ++g_written;
  // From the next frame on, the start file is waited for again.
  if (runs && g_limit > 0 && g_written >= g_run_end) g_in_run = false;
}
