// Sample and engine description files: writers, readers and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/ensfile.h"
#include "sound/sfxfile.h"

namespace {

// The sample tests build or fake a sample image in memory, pass it to SfxParse and check either
// the decoded fields or that a refusal leaves a message. Sfx makes the faked images: a zeroed
// header whose first four bytes hold the claimed data size, low byte first, then actual_bytes of
// silence, so claim and content can disagree. The engine tests send an EngineSFX through EnsBuild
// and EnsParse, and single layers through the text reader and writer. Each test stands alone and
// shares no state.
std::vector<uint8_t> Sfx(uint32_t data_size, uint32_t actual_bytes) {
  std::vector<uint8_t> v(SFX_HEADER_SIZE + actual_bytes, 0);
  for (int i = 0; i < 4; i++) v[size_t(i)] = uint8_t(data_size >> (8 * i));
  return v;
}

}  // namespace

TEST(SfxFile, WrittenSamplesReadBack) {
  int16_t s[5] = {0, 1000, -1000, 32767, -32768};
  std::vector<uint8_t> v = SfxBuild(s, 5);
  ASSERT_EQ(v.size(), 22u + 10u);
  SfxInfo info;
  char err[96];
  ASSERT_TRUE(SfxParse(v.data(), uint32_t(v.size()), SFX_VERSION, &info, err, sizeof err)) << err;
  EXPECT_EQ(info.data_size, 10u);
  EXPECT_EQ(info.sample_len, 5);
  EXPECT_EQ(info.fmt.format_tag, 1);
  EXPECT_EQ(info.fmt.channels, 1);
  EXPECT_EQ(info.fmt.samples_per_sec, 22050u);
  EXPECT_EQ(info.fmt.avg_bytes_per_sec, 44100u);
  EXPECT_EQ(info.fmt.block_align, 2);
  EXPECT_EQ(info.fmt.bits_per_sample, 16);
  EXPECT_EQ(info.fmt.extra_size, 0);
  int16_t back[5];
  memcpy(back, info.bytes, sizeof back);
  EXPECT_EQ(0, memcmp(back, s, sizeof s));
  // Little-endian on disk.
  EXPECT_EQ(v[22 + 2], 0xE8);
  // The second sample is 1000, or 0x03E8, so its low byte E8 sits at offset 24 and its high byte
  // 03 at 25.
  EXPECT_EQ(v[22 + 3], 0x03);
}

TEST(SfxFile, SizesAndVersions) {
  // Two bytes make a sample, so 101 bytes give 50. Version 0 takes 2048 off the size first: 2148
  // leaves 100 bytes or 50 samples, 2049 leaves one byte and no sample. The huge size guards
  // against wrapping: 0xFFFFFFF0 plus the 22 header bytes is 6 in 32 bits, which would seem to
  // fit.
  struct Case {
    const char* what;
    uint32_t data_size, actual;
    int version;
    bool ok;
    int sample_len;
  } cases[] = {
      {"exact", 100, 100, 1, true, 50},
      {"room to spare", 100, 120, 1, true, 50},
      {"odd size drops the last byte", 101, 101, 1, true, 50},
      {"data beyond the resource", 101, 100, 1, false, 0},
      {"huge size", 0xFFFFFFF0u, 100, 1, false, 0},
      {"no samples", 0, 0, 1, false, 0},
      {"one byte is no sample", 1, 1, 1, false, 0},
      {"old format: 2048 less", 2148, 2148, 0, true, 50},
      {"old format with nothing left", 2048, 2048, 0, false, 0},
      {"old format 2049", 2049, 2049, 0, false, 0},
      {"old format shorter than 2048", 100, 100, 0, false, 0},
      {"unknown version", 100, 100, 2, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = Sfx(c.data_size, c.actual);
    SfxInfo info{};
    // Starts empty, so a non-empty text after a refusal must have come from SfxParse.
    char err[96] = "";
    EXPECT_EQ(SfxParse(v.data(), uint32_t(v.size()), c.version, &info, err, sizeof err), c.ok) << c.what;
    if (c.ok)
      EXPECT_EQ(info.sample_len, c.sample_len) << c.what;
    else
      EXPECT_NE(err[0], 0) << c.what;
  }
  // A resource shorter than the header.
  uint8_t tiny[10] = {};
  SfxInfo info;
  char err[96];
  EXPECT_FALSE(SfxParse(tiny, sizeof tiny, 1, &info, err, sizeof err));
  EXPECT_FALSE(SfxParse(nullptr, 0, 1, &info, err, sizeof err));
}

TEST(EnsFile, RecordRoundTrip) {
  EngineSFX e;
  e.count = 3;
  for (int i = 0; i < 3; i++) e.layer[i] = {1000.0f * float(i + 1), 0.1f, 0.2f, 10, 20, 30, 40.5f};
  std::vector<uint8_t> v = EnsBuild(e);
  // The record has a fixed size whatever the count: 4 bytes of count and 224 for layers, where one
  // layer is seven floats, 28 bytes.
  ASSERT_EQ(v.size(), 228u);
  EngineSFX back;
  // Starts true so that the check for false proves EnsParse wrote it.
  bool clamped = true;
  std::string err;
  ASSERT_TRUE(EnsParse(v.data(), 228, &back, &clamped, &err)) << err;
  EXPECT_FALSE(clamped);
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(back.layer[2].base_rpm, 3000.0f);
  EXPECT_EQ(back.layer[2].rpm_hi, 40.5f);
  EXPECT_EQ(back.layer[1].vol_hi, 0.2f);
  // Field order in the file: base_rpm, vol_lo, vol_hi, rpm_lo, rpm_full_lo, rpm_full_hi, rpm_hi.
  float f;
  // Offset 44 skips the count (4), the whole first layer (28) and three floats of the second (12),
  // landing on its rpm_lo, set to 10 above.
  memcpy(&f, v.data() + 4 + 28 + 12, 4);
  EXPECT_EQ(f, 10.0f);
}

TEST(EnsFile, CountAndSizeChecks) {
  // A count outside 0..7 is no failure: EnsParse succeeds, pulls it to the nearer end and reports
  // it through clamped.
  struct Case {
    int32_t count;
    int32_t read;
    bool clamped;
  } cases[] = {{0, 0, false}, {7, 7, false}, {8, 7, true}, {1000, 7, true}, {-1, 0, true}, {INT32_MIN, 0, true}};
  for (const Case& c : cases) {
    EngineSFX e;
    e.count = c.count;
    // EnsBuild has to write the count as given; if it corrected 8 to 7 itself, EnsParse would have
    // nothing to clamp.
    std::vector<uint8_t> v = EnsBuild(e);
    EngineSFX back;
    bool clamped = false;
    std::string err;
    ASSERT_TRUE(EnsParse(v.data(), 228, &back, &clamped, &err));
    EXPECT_EQ(back.count, c.read) << c.count;
    EXPECT_EQ(clamped, c.clamped) << c.count;
  }
  std::vector<uint8_t> v = EnsBuild(EngineSFX{});
  EngineSFX back;
  bool clamped;
  std::string err;
  EXPECT_FALSE(EnsParse(v.data(), 227, &back, &clamped, &err));
  EXPECT_NE(err.find("228"), std::string::npos);
  // One byte too many is refused like one too few: the size must match exactly.
  v.push_back(0);
  EXPECT_FALSE(EnsParse(v.data(), 229, &back, &clamped, &err));
}

TEST(EnsFile, TextLines) {
  // base and hi are the first and seventh numbers on the line, so a skipped or shifted field shows
  // up in one of them. Text after the seventh number is ignored.
  struct Case {
    const char* line;
    bool ok;
    float base, hi;
  } cases[] = {
      {"3000 0.4 0.5 0 1000 6000 7000", true, 3000, 7000},
      {"  2500\t0.3 0.6 100 900 5000 6500\r\n", true, 2500, 6500},
      {"3000 0.4 0.5 0 1000 6000", false, 0, 0},
      {"3000 0.4 0.5 x 1000 6000 7000", false, 0, 0},
      {"", false, 0, 0},
      {"1e3 .5 .5 0 1 2 3 extra", true, 1000, 3},
  };
  for (const Case& c : cases) {
    EngineLayer l;
    EXPECT_EQ(EngineTxtParseLine(c.line, &l), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(l.base_rpm, c.base);
      EXPECT_EQ(l.rpm_hi, c.hi);
    }
  }
  // Only the second base_rpm is changed; the other numbers in the expected text are the defaults
  // of EngineLayer.
  EngineLayer ls[2];
  ls[1].base_rpm = 4500;
  std::string text = EngineTxtFormat(ls, 2);
  EXPECT_EQ(text, "3000 0.4 0.5 0 1000 6000 7000\r\n4500 0.4 0.5 0 1000 6000 7000\r\n");
  EngineLayer back;
  // Starts just past the first line feed, since the reader takes one line at a time.
  ASSERT_TRUE(EngineTxtParseLine(text.c_str() + text.find('\n') + 1, &back));
  EXPECT_EQ(back.base_rpm, 4500.0f);
}
