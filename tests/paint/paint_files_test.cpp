// The paint kit's files: TGA exchange images, paint textures and the
// installation of the built-in paint jobs.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "career/career_api.h"
#include "career/paintjob.h"
#include "career/tga.h"
#include "graphics/tex.h"
#include "graphics/tex_local.h"
#include "special_files.h"
#include "tests/graphics/gfx_fixture.h"

namespace gtest_gfx {
namespace {

constexpr int N = PAINT_TEX_SIZE;

uint32_t Pattern(int x, int y) {
  return 0xFF000000u | (uint32_t)(x * 7 & 255) << 16 | (uint32_t)(y * 3 & 255) << 8 | (uint32_t)((x ^ y) & 255);
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutBytes(const std::string& path, const std::vector<uint8_t>& b) {
  ztest::WriteFile(path, std::string(b.begin(), b.end()));
}

// A TGA image of the pattern, built by hand: any type, depth and origin.
std::vector<uint8_t> HandTga(int w, int h, int type, int depth, bool top_first, int id_length = 0,
                             bool right_first = false) {
  TgaHeader hd = TgaExpectedHeader(w, h);
  hd.image_type = (uint8_t)type;
  hd.pixel_depth = (uint8_t)depth;
  hd.id_length = (uint8_t)id_length;
  if (top_first) hd.descriptor |= 0x20;
  if (right_first) hd.descriptor |= 0x10;
  std::vector<uint8_t> out(TGA_HEADER_SIZE);
  TgaHeaderPack(hd, out.data());
  out.insert(out.end(), (size_t)id_length, 'x');
  for (int r = 0; r < h; r++) {
    int y = top_first ? r : h - 1 - r;
    // The pixel stored at place i of the row.
    auto at = [&](int i) { return Pattern(right_first ? w - 1 - i : i, y); };
    for (int i = 0; i < w;) {
      uint32_t p = at(i);
      if (type == 10) {
        // Runs of equal pixels where the pattern repeats, raw packets of one otherwise.
        int run = 1;
        while (i + run < w && run < 128 && at(i + run) == p) run++;
        out.push_back((uint8_t)(run > 1 ? 0x80 | (run - 1) : 0));
        i += run;
      } else {
        i++;
      }
      out.push_back((uint8_t)p);
      out.push_back((uint8_t)(p >> 8));
      out.push_back((uint8_t)(p >> 16));
      if (depth == 32) out.push_back(0xFF);
    }
  }
  return out;
}

class PaintFiles : public GfxFixture {
 protected:
  // The pattern with its alpha halved: an import must make it opaque.
  static void Paint(Canvas* c) {
    for (int y = 0; y < c->hit; y++)
      for (int x = 0; x < c->wid; x++) Set(c, x, y, Pattern(x, y) & 0x7FFFFFFFu);
  }
  static void ExpectPattern(const Canvas* c) {
    int bad = 0;
    for (int y = 0; y < c->hit; y++)
      for (int x = 0; x < c->wid; x++) bad += At(c, x, y) != Pattern(x, y);
    EXPECT_EQ(bad, 0) << "pixels that differ from the pattern";
  }
};

TEST_F(PaintFiles, TgaExportThenImportGivesTheColoursBackOpaque) {
  Canvas* c = Make(N, N, GX_8888);
  Paint(c);
  ASSERT_TRUE(TgaWrite(c, "paint.tga"));
  std::vector<uint8_t> file = Bytes(Root() + "/paint.tga");
  ASSERT_EQ(file.size(), 18u + N * N * 3 + 28);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[16], 24);
  EXPECT_EQ(file[17], 8);
  EXPECT_EQ(std::string((const char*)&file[file.size() - 20], 17), "TRUEVISION-XFILE.");
  // Bottom row first, blue green red.
  EXPECT_EQ(file[18], (uint8_t)Pattern(0, N - 1));
  EXPECT_EQ(file[20], (uint8_t)(Pattern(0, N - 1) >> 16));
  Canvas* back = Make(N, N, GX_8888);
  ASSERT_TRUE(TgaRead(back, "paint.tga"));
  ExpectPattern(back);
}

TEST_F(PaintFiles, TgaImportReadsEveryLayoutThePaintKitTakes) {
  struct Case {
    const char* what;
    int type;
    bool top_first, right_first;
  } cases[] = {{"uncompressed, bottom first", 2, false, false},
               {"uncompressed, top first", 2, true, false},
               {"run-length, bottom first", 10, false, false},
               {"run-length, top first", 10, true, false},
               {"uncompressed, bottom first, right to left", 2, false, true},
               {"uncompressed, top first, right to left", 2, true, true},
               {"run-length, top first, right to left", 10, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PutBytes(Root() + "/in.tga", HandTga(N, N, k.type, 24, k.top_first, 0, k.right_first));
    Canvas* c = Make(N, N, GX_8888);
    ASSERT_TRUE(TgaRead(c, "in.tga"));
    ExpectPattern(c);
  }
}

TEST_F(PaintFiles, TgaImportRefusesWhatItCannotTake) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* field;  // the field message, or the failure line
  } cases[] = {
      {"too short a picture", HandTga(N, N - 1, 2, 24, false), "TGA: bad height (255 != 256)"},
      {"too narrow", HandTga(16, N, 2, 24, false), "TGA: bad width (16 != 256)"},
      {"32 bits", HandTga(N, N, 2, 32, false), "TGA: bad pixel_depth (32 != 24)"},
      {"an image id", HandTga(N, N, 2, 24, false, 3), "TGA: bad id_length (3 != 0)"},
      {"no header", std::vector<uint8_t>(10, 0), "Can't read TGA header"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LogLines().clear();
    PutBytes(Root() + "/bad.tga", k.file);
    Canvas* c = Make(N, N, GX_8888);
    EXPECT_FALSE(TgaRead(c, "bad.tga"));
    EXPECT_TRUE(Logged(k.field));
  }
  // Pixels cut short, a run past the end, and a missing file.
  std::vector<uint8_t> cut = HandTga(N, N, 2, 24, false);
  cut.resize(cut.size() - 100);
  std::vector<uint8_t> runs(TGA_HEADER_SIZE);
  TgaHeaderPack(TgaExpectedHeader(N, N), runs.data());
  runs[2] = 10;
  for (int i = 0; i < N * N / 128 - 1; i++) runs.insert(runs.end(), {0xFF, 1, 2, 3});
  runs.insert(runs.end(), {0xFE, 1, 2, 3, 0x81, 1, 2, 3});  // the last run crosses the end
  for (auto* f : {&cut, &runs}) {
    LogLines().clear();
    PutBytes(Root() + "/bad.tga", *f);
    Canvas* c = Make(N, N, GX_8888);
    EXPECT_FALSE(TgaRead(c, "bad.tga"));
    EXPECT_TRUE(Logged("Can't read TGA image bits"));
  }
  LogLines().clear();
  Canvas* c = Make(N, N, GX_8888);
  EXPECT_FALSE(TgaRead(c, "none.tga"));
  EXPECT_TRUE(Logged("Can't open " + Root() + "/none.tga")) << "named by this machine's path";
}

// Images written by an ordinary image tool open in the paint kit. (This
// tool's version writes a bottom-first image top row first, so the test
// asks it for a top-first one.)
TEST_F(PaintFiles, TgaFromAnImageToolImports) {
  if (system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // The pattern as a binary PPM, top row first.
  std::string ppm = "P6\n256 256\n255\n";
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      uint32_t p = Pattern(x, y);
      ppm += (char)(p >> 16);
      ppm += (char)(p >> 8);
      ppm += (char)p;
    }
  ztest::WriteFile(Root() + "/in.ppm", ppm);
  for (const char* compress : {"None", "RLE"}) {
    SCOPED_TRACE(compress);
    std::string cmd = "convert '" + Root() + "/in.ppm' -orient TopLeft -type TrueColor -compress " + compress + " '" +
                      Root() + "/tool.tga' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Canvas* c = Make(N, N, GX_8888);
    ASSERT_TRUE(TgaRead(c, "tool.tga"));
    ExpectPattern(c);
  }
}

TEST_F(PaintFiles, PaintTextureHoldsEveryLevelSampledFromThePainting) {
  Canvas* c = Make(N, N, GX_565);
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) Set(c, x, y, (uint16_t)(y * N + x));
  ASSERT_TRUE(PaintTexWrite(c, "p.tex"));
  std::vector<uint8_t> f = Bytes(Root() + "/p.tex");
  ASSERT_EQ(f.size(), PAINT_TEX_FILE_SIZE);
  EXPECT_EQ(std::string((const char*)f.data(), 4), "0SER");
  EXPECT_EQ(std::string((const char*)f.data() + 16, 4), "!ZTK");
  const uint8_t* rec = f.data() + 20;
  EXPECT_EQ(rec[0] | rec[1] << 8 | rec[2] << 16, 0);
  EXPECT_EQ(rec[3], 1);
  EXPECT_EQ(rec[8], 9);
  auto px = [&](size_t off) { return (uint16_t)(rec[off] | rec[off + 1] << 8); };
  EXPECT_EQ(px(12), 0);  // 1 x 1: the top-left pixel
  // 128 x 128: every second pixel of every second row.
  EXPECT_EQ(px(10988 + 2 * (1 * 128 + 3)), (uint16_t)(2 * N + 6));
  EXPECT_EQ(px(43756 + 2 * (255 * 256 + 255)), (uint16_t)(255 * N + 255));
  // The texture reader takes it.
  TexImage img;
  std::string err;
  ASSERT_TRUE(texParse(rec, PAINT_TEX_RECORD_SIZE, false, &img, &err)) << err;
  EXPECT_EQ(img.max_mip, 9);
}

TEST_F(PaintFiles, InstallWritesOnlyTheMissingPaintJobs) {
  std::vector<uint8_t> set = Bytes(std::string(ZORVO_DATA_DIR) + "/paintkit.res");
  ASSERT_FALSE(set.empty());
  PutBytes(Root() + "/paintkit.res", set);
  ASSERT_EQ(mkdir((Root() + "/Config").c_str(), 0755), 0);
  auto tex = [&](int i) { return Root() + "/Config/paint" + std::to_string(i) + ".tex"; };
  PaintKitInstall();
  EXPECT_TRUE(Logged("Installing paint jobs..."));
  for (int i = 0; i < PAINT_SLOTS; i++) EXPECT_EQ(Bytes(tex(i)).size(), PAINT_TEX_FILE_SIZE) << i;
  // The paintings differ from slot to slot.
  EXPECT_NE(Bytes(tex(0)), Bytes(tex(1)));
  // All present: nothing logged, nothing written.
  PutBytes(tex(4), std::vector<uint8_t>(PAINT_TEX_FILE_SIZE, 7));
  LogLines().clear();
  PaintKitInstall();
  EXPECT_FALSE(Logged("Installing"));
  EXPECT_EQ(Bytes(tex(4)), std::vector<uint8_t>(PAINT_TEX_FILE_SIZE, 7));
  // One missing: only that one is written again; the player's own survives.
  std::vector<uint8_t> slot2 = Bytes(tex(2));
  ASSERT_EQ(remove(tex(2).c_str()), 0);
  PaintKitInstall();
  EXPECT_EQ(Bytes(tex(2)), slot2);
  EXPECT_EQ(Bytes(tex(4)), std::vector<uint8_t>(PAINT_TEX_FILE_SIZE, 7));
}

// A pipe, a folder or a link loop at a paint job's name is a missing paint
// job, found at once (a pipe is never waited on): the others are left, and
// it is written anew in its place, where a file can take it.
TEST_F(PaintFiles, WhatIsNotAFileAtAPaintJobsNameIsAMissingOne) {
  PutBytes(Root() + "/paintkit.res", Bytes(std::string(ZORVO_DATA_DIR) + "/paintkit.res"));
  ASSERT_EQ(mkdir((Root() + "/Config").c_str(), 0755), 0);
  auto tex = [&](int i) { return Root() + "/Config/paint" + std::to_string(i) + ".tex"; };
  PaintKitInstall();
  const std::vector<uint8_t> slot0 = Bytes(tex(0));
  ASSERT_EQ(slot0.size(), PAINT_TEX_FILE_SIZE);
  PutBytes(tex(4), std::vector<uint8_t>(PAINT_TEX_FILE_SIZE, 7));
  ztest::FifoRescue rescue(Root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    ASSERT_TRUE(ztest::PlaceSpecial(tex(0), kind));
    PaintKitInstall();
    if (kind == ztest::Special::Folder)
      EXPECT_TRUE(ztest::SpecialIntact(tex(0), kind));
    else
      EXPECT_EQ(Bytes(tex(0)), slot0);
    EXPECT_EQ(Bytes(tex(4)), std::vector<uint8_t>(PAINT_TEX_FILE_SIZE, 7));
  }
}

}  // namespace
}  // namespace gtest_gfx
