/*
 * Checks the small shared helpers against known values, round trips and range limits: random
 * numbers, CRC, base64, local time, FNV hashes and the common start-up. The random tests bracket
 * their draws with RandomBegin and RandomEnd, while the start-up test relies on UsefulBegin alone
 * to make random numbers and nodes usable.
 */
#include <time.h>

#include <cstring>
#include <set>
#include <string>

#include "svc_fixture.h"
#include "useful/base64.h"
#include "useful/crc.h"
#include "useful/hash.h"
#include "useful/localtime.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/useful.h"

namespace {

class UtilTest : public svc::Services {};

TEST_F(UtilTest, RandomSequenceIsThePublishedOne) {
  RandomBegin();
  RandomSeed(1802, 9373);
  for (int i = 0; i < 20000; i++) RandomUniform();
  const float want[6] = {6533892.0f, 14220222.0f, 7275067.0f, 6172232.0f, 8354498.0f, 10633180.0f};
  // Scaling by 4096 * 4096 = 2^24 is exact in a float, so the draws can be compared for equality.
  for (float w : want) EXPECT_EQ(RandomUniform() * 4096.0f * 4096.0f, w);

  RandomSeed(17, 4242);
  float first[50];
  for (float& f : first) f = RandomUniform();
  RandomSeed(17, 4242);
  for (float f : first) EXPECT_EQ(RandomUniform(), f);
  RandomEnd();
}

TEST_F(UtilTest, RandomRangesStayInside) {
  RandomBegin();
  std::set<int> seen;
  for (int i = 0; i < 20000; i++) {
    float u = RandomUniform();
    ASSERT_TRUE(u >= 0.0f && u < 1.0f);
    // Upper bounds are exclusive, so a range of one value leaves no choice.
    ASSERT_EQ(RandomInt(1), 0);
    ASSERT_EQ(RandomRange(5, 6), 5);
    int r = RandomRange(-3, 4);
    ASSERT_TRUE(r >= -3 && r < 4);
    seen.insert(r);
    int big = RandomInt(0x7fffffff);
    ASSERT_TRUE(big >= 0 && big < 0x7fffffff);
  }
  // The values -3 to 3 make seven, and each must have turned up.
  EXPECT_EQ(seen.size(), 7u);
  RandomEnd();
}

TEST(Crc, Xmodem) {
  struct Case {
    std::string bytes;
    uint16_t crc;
  } cases[] = {
      {"", 0}, {std::string("\x01", 1), 0x1021}, {"123456789", 0x31C3}, {std::string(4, '\0'), 0}, {"A", 0x58E5},
  };
  // The CRC starts at 0 and zero bytes leave it there, so four NULs give the same as no bytes at
  // all.
  for (const Case& c : cases) EXPECT_EQ(Crc16(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
}

TEST(Base64, EncodesGroupsOfThreeWithoutPadding) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {std::string(3, '\0'), "aaaa"},
      {"\xff\xff\xff", "$$$$"},
      {std::string("\0\0\x01", 3), "aaab"},
      {"\x01", "aqaa"},
      {"", ""},
      {std::string("\x04\x20\xc4\x00", 4), "bcdeaaaa"},
  };
  // The digits run from a for 0 to $ for 63, and a short last group is filled up with zero bits:
  // the byte 01 becomes 0, 16, 0, 0, thus "aqaa". The text does not tell how many bytes went in,
  // so the decoder has to be given the count.
  for (const Case& c : cases) {
    char out[64];
    EXPECT_TRUE(Base64Encode(out, sizeof out, c.bytes.data(), c.bytes.size()));
    EXPECT_STREQ(out, c.text);
    unsigned char back[64] = {};
    EXPECT_TRUE(Base64Decode(back, c.bytes.size(), c.text));
    EXPECT_EQ(memcmp(back, c.bytes.data(), c.bytes.size()), 0) << c.text;
  }
}

TEST(Base64, CameraLocationRoundTripAndBadTexts) {
  float place[6] = {1.5f, -2.0f, 1000.25f, 0.1f, -0.2f, 3.0f};
  // 24 bytes make eight groups of four characters, and the NUL is the 33rd.
  char text[33];
  EXPECT_TRUE(Base64Encode(text, sizeof text, place, sizeof place));
  EXPECT_EQ(strlen(text), 32u);
  float back[6] = {};
  EXPECT_TRUE(Base64Decode(back, sizeof back, text));
  EXPECT_EQ(memcmp(back, place, sizeof place), 0);

  unsigned char out[8];
  // The last text holds bytes above 0x7f, which are negative where char is signed.
  for (const char* bad : {"aaaab", "aa=a", "aa+a", "abc", "aaaa\xe9\xe9\xe9\xe9"})
    EXPECT_FALSE(Base64Decode(out, sizeof out, bad)) << bad;
  // Stops after the room given; the rest of the text is not looked at.
  memset(out, 0x77, sizeof out);
  EXPECT_TRUE(Base64Decode(out, 2, "aaabaa=="));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0x77);
  // An output that cannot hold every group and the NUL is a failure.
  char small[32];
  EXPECT_FALSE(Base64Encode(small, sizeof small, place, sizeof place));
  // Groups are written whole or not at all: 32 bytes have room for seven groups and the NUL, and 4
  // bytes for none.
  EXPECT_EQ(strlen(small), 28u);
  EXPECT_FALSE(Base64Encode(small, 4, "abc", 3));
  EXPECT_STREQ(small, "");
}

TEST(LocalTimeTest, MatchesTheSystemClock) {
  LocalTime t;
  time_t before = time(nullptr);
  TimeGetLocal(&t);
  tm now;
  localtime_r(&before, &now);
  EXPECT_EQ(t.year, now.tm_year + 1900);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.minute, 60);
  EXPECT_LT(t.second, 61);
  EXPECT_LT(t.millisecond, 1000);
  EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
  // The clock may move on between the two readings, and at midnight that changes the day, so day
  // and weekday are compared only when the seconds agree.
  if (t.second == now.tm_sec) {
    EXPECT_EQ(t.day, now.tm_mday);
    EXPECT_EQ(t.weekday, now.tm_wday);
  }
}

TEST_F(UtilTest, UsefulBeginStartsRandomNodesAndResources) {
  ASSERT_TRUE(UsefulBegin());
  int r = RandomInt(10);
  EXPECT_TRUE(r >= 0 && r < 10);
  void* n = NodeGet();
  EXPECT_NE(n, nullptr);
  NodePut(n);
  NodeReserve(NODE_COUNT - 1);
  NodeRelease(NODE_COUNT - 1);
  EXPECT_EQ(UsefulEnd(), 0);
}

}  // namespace

// The published FNV-1a values, and a hash continued over two pieces.
TEST(Hash, FnvOneAOfKnownTexts) {
  struct Case {
    const char* text;
    uint64_t h64;
    uint32_t h32;
  } cases[] = {
      {"", 0xcbf29ce484222325ull, 0x811c9dc5u},
      {"a", 0xaf63dc4c8601ec8cull, 0xe40c292cu},
      {"foobar", 0x85944171f73967e8ull, 0xbf9cf968u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fnv1a64(c.text, strlen(c.text)), c.h64) << c.text;
    EXPECT_EQ(Fnv1a32(c.text, strlen(c.text)), c.h32) << c.text;
  }
  // FNV-1a has no closing step, so the hash of "foo" can serve as the starting state for "bar" and
  // gives the value of "foobar".
  EXPECT_EQ(Fnv1a64("bar", 3, Fnv1a64("foo", 3)), 0x85944171f73967e8ull);
}
