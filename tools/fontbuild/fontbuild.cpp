// fontbuild <face folder> <list file> <out folder>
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
#include "graphics/stamp.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "fontbuild: %s\n", why.c_str());
  exit(1);
}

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
  int ascent = (int)((face->size->metrics.ascender + 63) >> 6);
  int descent = (int)((-face->size->metrics.descender + 63) >> 6);
  std::vector<Glyph> glyphs;
  int width = 1;
  for (int code = 32; code < 256; ++code) {
    if (code > 126 && code < 160) continue;
    if (FT_Load_Char(face, (FT_ULong)code, FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = face->glyph;
    Glyph gl;
    gl.code = code;
    gl.left = g->bitmap_left;
    gl.top = g->bitmap_top;
    gl.w = (int)g->bitmap.width;
    gl.h = (int)g->bitmap.rows;
    gl.advance = (int)((g->advance.x + 32) >> 6);
    gl.cover.resize((size_t)gl.w * gl.h);
    for (int y = 0; y < gl.h; ++y)
      for (int x = 0; x < gl.w; ++x)
        gl.cover[(size_t)y * gl.w + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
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
    int v = 255 - (i * 200) / 255;
    w.SetColor(i, v, v, v);
  }
  for (const Glyph& g : glyphs) {
    std::vector<int> frame((size_t)w.width * w.height, -1);
    for (int y = 0; y < g.h; ++y) {
      int row = ascent - g.top + y;
      if (row < 0 || row >= w.height) continue;
      for (int x = 0; x < g.w && x < w.width; ++x) {
        int c = g.cover[(size_t)y * g.w + x];
        if (c >= kMinCover) frame[(size_t)row * w.width + x] = 255 - c;
      }
    }
    w.frames.push_back(std::move(frame));
    int spacing = g.advance - g.left;
    if (g.left < -128 || g.left > 127 || spacing < -128 || spacing > 127) Fail("glyph too wide");
    w.user.push_back(FontUserData(g.code, g.left, spacing, 0));
  }
  return w.File();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: fontbuild <face folder> <list file> <out folder>");
  std::string faces = argv[1], out = argv[3];
  std::ifstream list(argv[2]);
  if (!list) Fail(std::string("cannot read ") + argv[2]);
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) Fail("FreeType does not start");
  std::string line;
  int n = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, face;
    int px = 0;
    if (!(in >> name >> face >> px) || px < 4 || px > 64) Fail("bad line: " + line);
    std::vector<uint8_t> file = Build(lib, faces + "/" + face, px);
    std::string path = out + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0)
      Fail("cannot write " + path);
    ++n;
  }
  FT_Done_FreeType(lib);
  printf("fontbuild: %d fonts\n", n);
  return 0;
}
