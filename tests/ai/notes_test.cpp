// AI notes: the checked reader and writer, and which files a car accepts.
#include <cmath>
#include <cstring>
#include <limits>

#include "ai/drivers.h"
#include "ai/drivers_local.h"
#include "ai/notes.h"
#include "ai_fixture.h"
#include "useful/crc.h"

namespace {

using aitest::AIFixture;

// Checks that notes survive being written and parsed, that damaged bytes are refused, and that a
// car loads only notes made for its own driver and line. The format tests work on byte images in
// memory; the last test writes files and goes through the loader and its log. Refusals are
// provoked by small changes to a matching set, so that each points to its cause.
std::vector<ILSegRecord> Line(int n, float shift = 0) {
  std::vector<ILSegRecord> segs((size_t)n);
  for (int i = 0; i < n; i++) {
    memset(&segs[i], 0, sizeof segs[i]);
    segs[i].x = (float)i * 10 + shift;
    segs[i].z = (float)i;
  }
  return segs;
}

// The constructor body fills w once rec and line exist. It points into this same object, so a
// copied Want would still refer to the original's members.
struct Want {
  AIDriverRecord rec = AIDriverDefaults();
  std::vector<ILSegRecord> line = Line(12);
  AINotesWant w{};
  Want() { w = AINotesWant{3, 2, 9, "Zorvo", "329zorv", &rec, &line}; }
};

TEST(NotesFormat, CrcAndRoundTrip) {
  // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits.
  EXPECT_EQ(Crc16("123456789", 9), 0x31C3);
  Want want;
  AINotes n = AINotesMake(want.w);
  n.notes[4] = AINote{-1.5f, 0.25f};
  std::vector<uint8_t> img = AINotesPayload(n);
  ASSERT_EQ(img.size(), 64u + 12 * 8);
  EXPECT_EQ(ResReadInt(img.data() + 8), 9);
  EXPECT_EQ(ResReadInt(img.data() + 56), 12);
  EXPECT_EQ(ResReadInt(img.data() + 60), 96);
  uint16_t crc;
  ASSERT_TRUE(AINotesLineCrc(want.line, &crc));
  // The line's CRC covers only the x and z of the fourth start point, here 30 and 3, x first.
  // Hence a line of three segments has nothing to take it from.
  uint8_t b[8];
  memcpy(b, &want.line[3].x, 4);
  memcpy(b + 4, &want.line[3].z, 4);
  EXPECT_EQ(crc, Crc16(b, 8));
  EXPECT_EQ(img[54] | img[55] << 8, crc);
  AINotes back;
  std::string err;
  ASSERT_TRUE(AINotesParse(img.data(), img.size(), 7, &back, &err)) << err;
  EXPECT_FLOAT_EQ(back.notes[4].lateral, 0.25f);
  EXPECT_FALSE(AINotesLineCrc(Line(3), &crc)) << "a line of three segments carries no notes";
}

TEST(NotesFormat, BadFilesAreRefused) {
  Want want;
  std::vector<uint8_t> good = AINotesPayload(AINotesMake(want.w));
  // Patches a new copy of the good image each time, so the cases do not add up. Offsets 56 and 60
  // hold the count and the data size.
  auto with_int = [&](size_t off, int32_t v) {
    std::vector<uint8_t> b = good;
    ResPut32(b.data() + off, (uint32_t)v);
    return b;
  };
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint8_t> has_nan = good;
  // Byte 64 + 24 + 4 = 92 is the second float of note 3.
  memcpy(has_nan.data() + 64 + 8 * 3 + 4, &nan, 4);
  std::vector<uint8_t> no_nul = good;
  memset(no_nul.data() + 20, 'c', 32);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int version;
  } cases[] = {
      {"resource version 6", good, 6},
      {"header version 6", with_int(0, 6), 7},
      {"header size 60", with_int(4, 60), 7},
      {"count 0", with_int(56, 0), 7},
      {"data size 8 x count + 7", with_int(60, 8 * 12 + 7), 7},
      {"data size beyond the resource", with_int(60, 8 * 13), 7},
      {"short resource", std::vector<uint8_t>(good.begin(), good.end() - 1), 7},
      {"no header", std::vector<uint8_t>(good.begin(), good.begin() + 40), 7},
      {"a NaN note", has_nan, 7},
      {"a car name without NUL", no_nul, 7},
  };
  std::string err;
  for (const Case& c : cases)
    EXPECT_FALSE(AINotesParse(c.bytes.data(), c.bytes.size(), c.version, nullptr, &err)) << c.what;
}

using NotesTest = AIFixture;

TEST_F(NotesTest, CarAcceptsOnlyNotesOfItsDriverAndLine) {
  Want want;
  AINotes n = AINotesMake(want.w);
  n.notes[1].speed = 2.5f;
  auto put = [&](const AINotes& x) {
    std::vector<uint8_t> p = AINotesPayload(x);
    Put("329zorv.dnt", ResourceSingleImage(ADNT_TYPE, 7, p.data(), p.size()));
  };
  put(n);
  AINotes got;
  ASSERT_TRUE(AINotesLoad(want.w, &got));
  EXPECT_FLOAT_EQ(got.notes[1].speed, 2.5f);

  // Another driver: "redundant" fields differ.
  AINotes other = n;
  other.header.driver = 4;
  put(other);
  EXPECT_FALSE(AINotesLoad(want.w, &got));
  EXPECT_NE(Log().find("ainotes: vers, size, redundant didn't match"), std::string::npos);

  // An edited line: the fourth start point moved. The driver record CRC
  // alone is reported but decides nothing.
  put(n);
  // The shift moves all twelve points; the fourth goes from x 30 to 30.5, which turns the middle
  // figure of the log to 0.
  std::vector<ILSegRecord> edited = Line(12, 0.5f);
  AINotesWant w2 = want.w;
  w2.line = &edited;
  EXPECT_FALSE(AINotesLoad(w2, &got));
  EXPECT_NE(Log().find("ainotes: crc, nodes, or datasize didn't match 1 0 1"), std::string::npos);
  AIDriverRecord changed = want.rec;
  changed.patience = 9;
  AINotesWant w3 = want.w;
  w3.driver_record = &changed;
  EXPECT_TRUE(AINotesLoad(w3, &got));
  // A line with another count.
  std::vector<ILSegRecord> longer = Line(13);
  // The thirteen segments begin with the same twelve points, so the line's CRC still matches and
  // only the count, the last figure, turns to 0.
  AINotesWant w4 = want.w;
  w4.line = &longer;
  EXPECT_FALSE(AINotesLoad(w4, &got));
  EXPECT_NE(Log().find("didn't match 1 1 0"), std::string::npos);
}

}  // namespace
