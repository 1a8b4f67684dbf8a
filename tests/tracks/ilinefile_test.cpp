// Ideal-line files: the record layout, the reader's refusals, the ring links
// and the writer's round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../resources/res_fixture.h"
#include "ai/ilinefile.h"
#include "ai/ilinefile_local.h"

namespace {

// Checks ideal-line files byte by byte, from records built in memory to payloads and back. Seg and
// Line make a straight line of four 25 m segments, which the tests write out, parse, link into a
// ring and load as a resource. Fields that are reset on writing or linking get odd values here, so
// a missed reset shows. The record is zeroed before it is filled because the round trip compares
// whole records with memcmp.
ILSegRecord Seg(float x, float z, float len, uint8_t sector) {
  ILSegRecord s;
  memset(&s, 0, sizeof s);
  s.next = 0xDEADBEEFu;  // meaningless as stored
  s.x = x;
  s.z = z;
  s.tx = 0;
  s.tz = len;
  s.width = 12;
  s.speed = 40;
  s.length = len;
  s.sector = sector;
  s.index = 77;
  s.reserved43 = 0xA5;
  s.reserved64[0] = 1;
  s.reserved64[3] = 9;
  return s;
}

ILineFile Line() {
  ILineFile l;
  float d = 0;
  for (int i = 0; i < 4; i++) {
    // Integer division spreads the sectors: i * 3 / 4 is 0, 0, 1, 2, so the segments get sectors
    // 1, 1, 2 and 3.
    l.segs.push_back(Seg(0, d, 25.0f, (uint8_t)(1 + i * 3 / 4)));
    l.segs.back().distance = d;
    // "No offset" is a bit pattern kept in the float's place, so it is set and compared as bits.
    ILSegSetPassBits(&l.segs.back(), ILSEG_NO_PASS_OFFSET);
    d += 25.0f;
  }
  // One real offset among the empty ones lets the link step show that it replaces only the empty
  // ones.
  l.segs[2].pass_offset = 1.5f;
  return l;
}

TEST(ILineFile, PayloadLayoutAndRoundTrip) {
  ILineFile l = Line();
  std::vector<uint8_t> p = ILineFilePayload(l);
  // A header of three 32-bit words, then 68 bytes for each segment: 284 bytes here.
  ASSERT_EQ(p.size(), 12u + 68u * 4u);
  EXPECT_EQ(ResReadInt(&p[0]), -2);
  EXPECT_EQ(ResReadInt(&p[4]), 68);
  EXPECT_EQ(ResReadInt(&p[8]), 4);
  // the address word is written as 0; the rest as it lies in memory
  EXPECT_EQ(ResRead32(&p[12]), 0u);
  float z;
  memcpy(&z, &p[12 + 68 + 8], 4);
  EXPECT_EQ(z, 25.0f);
  EXPECT_EQ(p[12 + 42], 1);     // sector of the first segment
  EXPECT_EQ(p[12 + 43], 0xA5);  // reserved bytes kept
  EXPECT_EQ(p[12 + 67], 9);

  ILineFile back;
  std::string err;
  ASSERT_TRUE(ILineFileParse(p.data(), p.size(), ILIN_VERSION, &back, &err)) << err;
  ASSERT_EQ(back.segs.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    ILSegRecord want = l.segs[i];
    // Only the link word differs after parsing. The stored index of 77 is still there at this
    // point and is replaced by ILineFileLink.
    want.next = 0;
    EXPECT_EQ(memcmp(&want, &back.segs[i], sizeof want), 0) << i;
  }
  ILineFileLink(&back);
  for (size_t i = 0; i < 4; i++) {
    // Linking turns next into the index of the following segment, with the last pointing back to
    // 0, and numbers the segments by position.
    EXPECT_EQ(back.segs[i].next, (i + 1) % 4);
    EXPECT_EQ(back.segs[i].index, (int16_t)i);
  }
  // "none" becomes 0 except on the last segment; a real offset stays
  EXPECT_EQ(back.segs[0].pass_offset, 0.0f);
  EXPECT_EQ(back.segs[2].pass_offset, 1.5f);
  EXPECT_EQ(ILSegPassBits(back.segs[3]), ILSEG_NO_PASS_OFFSET);
}

TEST(ILineFile, RefusedPayloads) {
  std::vector<uint8_t> good = ILineFilePayload(Line());
  auto put_int = [](std::vector<uint8_t> p, size_t at, int32_t v) {
    ResPut32(&p[at], (uint32_t)v);
    return p;
  };
  auto put_float = [](std::vector<uint8_t> p, size_t at, float v) {
    memcpy(&p[at], &v, 4);
    return p;
  };
  std::vector<uint8_t> sector5 = good;
  // Skips the header and segment 0, then takes byte 42 of segment 1, where the sector lies.
  sector5[12 + 68 + 42] = 5;
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // In the header the internal version is at 0, the segment size at 4 and the count at 8; within a
  // segment the tangent starts at 12, the width is at 20 and the length at 32. The count of 40000
  // does not fit a signed 16-bit index, and its message shows that this is checked before the data
  // size.
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int version;
    const char* message;
  } cases[] = {
      {"resource version", good, 2, "bad IdealLineRes version (2 != 3)"},
      {"old internal version", put_int(good, 0, 1), 3,
       "IdealLineRes has invalid internal version: (1 != -2) (use mkili)"},
      {"other internal version", put_int(good, 0, -3), 3, "IdealLineRes has invalid internal version: (-3 != -2) "},
      {"segment size", put_int(good, 4, 64), 3, "IdealLineRes has different declared ILSeg size: (64 != 68)"},
      {"no segments", put_int(good, 8, 0), 3, "has 0 segments"},
      {"negative count", put_int(good, 8, -1), 3, "has -1 segments"},
      {"too many for 16-bit indices", put_int(good, 8, 40000), 3, "has 40000 segments"},
      {"count beyond the data", put_int(good, 8, 5), 3, "does not hold 5 segments"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), 3, "does not hold 4 segments"},
      {"trailing byte", longer, 3, "does not hold 4 segments"},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8), 3, "shorter than its header"},
      {"zero length", put_float(good, 12 + 68 + 32, 0.0f), 3, "segment 1 has no length"},
      {"NaN length", put_float(good, 12 + 32, NAN), 3, "segment 0 holds a value that is not a number"},
      {"infinite tangent", put_float(good, 12 + 2 * 68 + 12, INFINITY), 3, "segment 2 holds a value"},
      {"negative width", put_float(good, 12 + 3 * 68 + 20, -1.0f), 3, "segment 3 has a negative width"},
      {"sector 5", sector5, 3, "segment 1 has sector 5"},
  };
  for (const Case& c : cases) {
    ILineFile out;
    // One segment is put in beforehand, so a parse that cleared or filled the output before
    // refusing would change the count.
    out.segs.resize(1);
    std::string err;
    EXPECT_FALSE(ILineFileParse(c.payload.data(), c.payload.size(), c.version, &out, &err)) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(out.segs.size(), 1u) << c.what << ": a refused line leaves the output alone";
  }
}

class ILineFileRes : public rtest::ResFixture {};

TEST_F(ILineFileRes, LoadFromResources) {
  ILineFile l = Line();
  Put("track.ild", ILineFileImage(l));
  std::vector<uint8_t> bad = ILineFilePayload(l);
  // The header now claims 9 segments, which would need 12 + 9 x 68 = 624 bytes, while the data
  // still holds 4.
  ResPut32(&bad[8], 9);
  Put("bad.ild", ResourceSingleImage(ILIN_TYPE, ILIN_VERSION, bad.data(), bad.size()));

  ILineFile got;
  ASSERT_TRUE(ILineFileLoad("track.ild", &got));
  ASSERT_EQ(got.segs.size(), 4u);
  EXPECT_EQ(got.segs[3].next, 0u);
  EXPECT_EQ(got.segs[1].z, 25.0f);
  // loading again finds the same data (the resource was released)
  ASSERT_TRUE(ILineFileLoad("track.ild", &got));
  EXPECT_EQ(got.segs.size(), 4u);

  // A missing line returns false without a log entry, while a damaged one also returns false but
  // logs the file name and the reason.
  EXPECT_FALSE(ILineFileLoad("none.ild", &got));
  EXPECT_EQ(Log().find("none.ild"), std::string::npos) << "a missing line is not an error";
  EXPECT_FALSE(ILineFileLoad("bad.ild", &got));
  EXPECT_NE(Log().find("bad.ild: IdealLineRes of 284 bytes does not hold 9 segments"), std::string::npos) << Log();
}

}  // namespace
