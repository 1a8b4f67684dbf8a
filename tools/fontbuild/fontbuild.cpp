// fontbuild <face folder> <list file> <out folder>
// fontbuild --splash <face folder> <out.bmp>
//
// Rasterizes every font of the list with FreeType into a ".fnt" stamp: one
// frame per character (codes 32 to 126 and 160 to 255), all frames the
// height of the font's ascent plus descent with the baseline as hotspot,
// anti-aliased into the palette: index 0 is full coverage (the text colour
// of a text palette), higher indices fade towards the blend colour at 255.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/font_local.h"
#include "graphics/stamp.h"
#include "graphics/stamp_local.h"
#include "useful/textscan.h"

namespace {

// Ends the process with status 1, so the functions below return no error codes and their callers
// go on only after success.
[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "fontbuild: %s\n", why.c_str());
  exit(1);
}

// One rendered character, in whole pixels. left runs from the pen to the bitmap's first column,
// top from the baseline up to its first row, and cover holds w * h coverage bytes row by row with
// no padding.
struct Glyph {
  int code;
  int left, top, w, h, advance;
  std::vector<uint8_t> cover;
};

// Coverage below this is left transparent.
constexpr int kMinCover = 20;

std::vector<uint8_t> Build(FT_Library lib, const std::string& path, int px) {
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), 0, &face)) Fail("cannot open " + path);
  if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)px)) Fail("cannot size " + path);
  // FreeType gives these metrics in 1/64 pixel. Adding 63 before the shift rounds up, so 705 (just
  // over 11 pixels) becomes 12. The descender is negative below the baseline, hence the sign
  // change.
  int ascent = (int)((face->size->metrics.ascender + 63) >> 6);
  int descent = (int)((-face->size->metrics.descender + 63) >> 6);
  std::vector<Glyph> glyphs;
  // Starting at 1 keeps the frames from having no width when the glyphs are all blank, like the
  // space.
  int width = 1;
  for (int code = 32; code < 256; ++code) {
    if (code > 126 && code < 160) continue;
    // A character that fails to load gets neither a frame nor a user entry, so a frame's index
    // can't be taken as code minus 32. The code stored in the user entry is what identifies it.
    if (FT_Load_Char(face, (FT_ULong)code, FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = face->glyph;
    Glyph gl;
    gl.code = code;
    gl.left = g->bitmap_left;
    gl.top = g->bitmap_top;
    gl.w = (int)g->bitmap.width;
    gl.h = (int)g->bitmap.rows;
    // Rounds to the nearest pixel: an advance of 500/64 gives 532 >> 6 = 8.
    gl.advance = (int)((g->advance.x + 32) >> 6);
    gl.cover.resize((size_t)gl.w * gl.h);
    // The next load reuses the glyph slot, so the pixels must be copied now. Source rows are pitch
    // bytes apart, which can be more than the width.
    for (int y = 0; y < gl.h; ++y)
      for (int x = 0; x < gl.w; ++x) gl.cover[(size_t)y * gl.w + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
    // Glyphs may reach beyond the face's own metrics. Growing both values here keeps accents and
    // tails from being cut, and all glyphs must be measured before the first frame is laid out,
    // since the frames share one size.
    if (gl.top > ascent) ascent = gl.top;
    if (gl.h - gl.top > descent) descent = gl.h - gl.top;
    if (gl.w > width) width = gl.w;
    glyphs.push_back(std::move(gl));
  }
  FT_Done_Face(face);

  StampWriter w;
  w.width = width;
  w.height = ascent + descent;
  w.hot_x = 0;
  w.hot_y = ascent;
  // Own palette: white at full coverage fading to dark grey.
  for (int i = 0; i < 256; ++i) {
    // Falls from 255 at index 0 to 55 at index 255; index 128 gives 255 - 100 = 155.
    int v = 255 - (i * 200) / 255;
    w.SetColor(i, v, v, v);
  }
  for (const Glyph& g : glyphs) {
    // -1 marks a transparent pixel, so whatever the glyph does not cover stays see-through.
    std::vector<int> frame((size_t)w.width * w.height, -1);
    for (int y = 0; y < g.h; ++y) {
      // The baseline lies at row ascent and top counts upwards from it: with ascent 12 and top 9
      // the bitmap starts at row 3.
      int row = ascent - g.top + y;
      if (row < 0 || row >= w.height) continue;
      for (int x = 0; x < g.w && x < w.width; ++x) {
        int c = g.cover[(size_t)y * g.w + x];
        // Coverage 255 becomes index 0 and the weakest kept coverage, 20, becomes 235, so indices
        // 236 to 255 do not occur in a frame.
        if (c >= kMinCover) frame[(size_t)row * w.width + x] = 255 - c;
      }
    }
    w.frames.push_back(std::move(frame));
    // The bitmap is stored from column 0, so its left offset travels separately and left plus
    // spacing gives back the advance: 9 with left 1 leaves 8. Both must fit the range of a signed
    // byte, or the build stops.
    int spacing = g.advance - g.left;
    if (g.left < -128 || g.left > 127 || spacing < -128 || spacing > 127) Fail("glyph too wide");
    // Pushed in step with the frame above, so entry i describes frame i.
    w.user.push_back(FontUserData(g.code, g.left, spacing, 0));
  }
  return w.File();
}

// Draws text into an RGB picture with coverage blending.
void DrawText(FT_Library lib, const std::string& face_path, int px, const char* text, int cx, int baseline,
              const int rgb[3], std::vector<float>* img, int w, int h) {
  FT_Face face;
  if (FT_New_Face(lib, face_path.c_str(), 0, &face)) Fail("cannot open " + face_path);
  FT_Set_Pixel_Sizes(face, 0, (FT_UInt)px);
  int width = 0;
  // A first pass only adds up the advances, rounded as in the drawing pass, so that the text can
  // be centred on cx: a width of 100 around 147 starts at 97.
  for (const char* p = text; *p; ++p)
    if (!FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_DEFAULT))
      width += (int)((face->glyph->advance.x + 32) >> 6);
  int x = cx - width / 2;
  for (const char* p = text; *p; ++p) {
    if (FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = face->glyph;
    for (int r = 0; r < (int)g->bitmap.rows; ++r)
      for (int c = 0; c < (int)g->bitmap.width; ++c) {
        // bitmap_top counts up from the baseline while picture rows count down, hence the
        // subtraction. Pixels outside the picture are dropped, so long text is clipped.
        int X = x + g->bitmap_left + c, Y = baseline - g->bitmap_top + r;
        if (X < 0 || Y < 0 || X >= w || Y >= h) continue;
        float a = g->bitmap.buffer[r * g->bitmap.pitch + c] / 255.0f;
        for (int k = 0; k < 3; ++k) {
          float& d = (*img)[((size_t)Y * w + X) * 3 + k];
          // Coverage weighs the text colour against what is already there: half coverage of 240
          // over 40 gives 140. The background therefore has to be painted first.
          d = d * (1.0f - a) + (float)rgb[k] * a;
        }
      }
    x += (int)((g->advance.x + 32) >> 6);
  }
  FT_Done_Face(face);
}

// The loading picture: night-blue ground, the name, a chequered band.
void Splash(const std::string& faces, const std::string& out) {
  const int w = 294, h = 408;
  std::vector<float> img((size_t)w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = (float)y / (float)h;
      float* p = &img[((size_t)y * w + x) * 3];
      p[0] = 10 + 20 * t;
      p[1] = 16 + 24 * t;
      p[2] = 48 + 40 * (1.0f - t);
      // Dusk over the horizon below the band, then a road to it.
      if (y >= 232) {
        // The glow is full at row 232, half at 262 and gone from 292 on.
        float g = 1.0f - (float)(y - 232) / 60.0f;
        if (g > 0.0f) {
          p[0] += 90 * g;
          p[1] += 40 * g;
        }
        float depth = (float)(y - 232) / (float)(h - 232);
        // The road's half width grows from 6 pixels at the horizon to nearly 126 at the bottom;
        // row 320 has depth 0.5 and half width 66. Its light edge widens along with it, from 1
        // pixel to almost 6.
        float half = 6.0f + depth * 120.0f, off = std::fabs((float)x - w / 2.0f);
        if (off < half) {
          float v = 40 + 50 * depth;
          p[0] = p[1] = v;
          p[2] = v + 8;
          if (off > half - 1.0f - depth * 5.0f) p[0] = p[1] = p[2] = 220;
        }
      }
      // The chequered band.
      if (y >= 200 && y < 232) {
        bool white = (((x / 16) + ((y - 200) / 16)) & 1) != 0;
        p[0] = p[1] = p[2] = white ? 235.0f : 18.0f;
      }
    }
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) Fail("FreeType does not start");
  const int gold[3] = {255, 214, 60}, white[3] = {240, 240, 240}, grey[3] = {170, 180, 200};
  DrawText(lib, faces + "/DejaVuSans-Bold.ttf", 62, "ZORVO", w / 2, 140, gold, &img, w, h);
  DrawText(lib, faces + "/DejaVuSans-Bold.ttf", 30, "RACING", w / 2, 184, white, &img, w, h);
  DrawText(lib, faces + "/DejaVuSans.ttf", 14, "Loading...", w / 2, 380, grey, &img, w, h);
  FT_Done_FreeType(lib);
  // 24-bit BMP, rows bottom-up, each padded to 4 bytes.
  int row = (w * 3 + 3) & ~3;
  // 54 bytes are the 14-byte file header plus the 40-byte info header. A row holds 882 bytes of
  // pixels and is padded to 884; the zero fill supplies the padding and the header fields not set
  // below.
  std::vector<uint8_t> bmp(54 + (size_t)row * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) bmp[at + i] = (uint8_t)(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, (uint32_t)bmp.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)w);
  put32(22, (uint32_t)h);
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, (uint32_t)(row * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* p = &img[((size_t)y * w + x) * 3];
      // Picture row 0 goes to the last row of the file, and 2 - k turns red, green, blue into the
      // blue, green, red order of BMP.
      uint8_t* q = &bmp[54 + (size_t)(h - 1 - y) * row + (size_t)x * 3];
      for (int k = 0; k < 3; ++k) q[2 - k] = (uint8_t)(p[k] > 255.0f ? 255 : p[k] < 0.0f ? 0 : p[k]);
    }
  FILE* f = fopen(out.c_str(), "wb");
  // fclose is part of the test because buffered data may fail to reach the disk only then.
  if (!f || fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size() || fclose(f) != 0) Fail("cannot write " + out);
}

}  // namespace

int main(int argc, char** argv) {
  // Both forms take three arguments, so the option must be tested before argv[1] is used as a
  // folder.
  if (argc == 4 && std::string(argv[1]) == "--splash") {
    Splash(argv[2], argv[3]);
    return 0;
  }
  if (argc != 4) Fail("usage: fontbuild <face folder> <list file> <out folder>");
  std::string faces = argv[1], out = argv[3];
  std::ifstream file(argv[2]);
  if (!file) Fail(std::string("cannot read ") + argv[2]);
  std::stringstream text;
  text << file.rdbuf();
  std::string list_text = text.str();
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) Fail("FreeType does not start");
  TextScan list(list_text, TextComment::WholeLine);
  int n = 0;
  while (list.NextLine()) {
    std::string line(list.text());
    std::string name, face, size;
    double px = 0;
    // Each line holds the output name, the face file and the pixel size, in that order. The size
    // must be a whole number from 4 to 64; 12.5 fails the floor test and ends the build.
    if (!list.Word(&name) || !list.Word(&face) || !list.Word(&size) || !TextToDouble(size, &px) || px < 4 || px > 64 ||
        px != std::floor(px))
      Fail("bad line: " + line);
    std::vector<uint8_t> font = Build(lib, faces + "/" + face, (int)px);
    std::string path = out + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(font.data(), 1, font.size(), f) != font.size() || fclose(f) != 0) Fail("cannot write " + path);
    ++n;
  }
  FT_Done_FreeType(lib);
  printf("fontbuild: %d fonts\n", n);
  return 0;
}
