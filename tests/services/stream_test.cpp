/*
 * Tests the bounded memory stream: a fixed-size buffer and a separate cursor that reads and writes
 * it. An access that does not fit moves no data, leaves the cursor in place and sets an error flag
 * that stays until it is taken. The fixture supplies a 10-byte stream with one open cursor; the
 * file test makes its own streams of 16 bytes.
 */
#include <cmath>
#include <cstring>

#include "svc_fixture.h"
#include "useful/stream.h"

namespace {

class StreamTest : public svc::Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    // Ten bytes hold two ints and leave two over, so a third int fails while a two-byte write
    // still fits.
    s_ = MemStreamCreate(10);
    p_ = MemStreamOpen(s_);
  }
  void TearDown() override {
    MemStreamClose(p_);
    MemStreamFree(s_);
    Services::TearDown();
  }
  MemStream* s_ = nullptr;
  MemStreamPtr* p_ = nullptr;
};

TEST_F(StreamTest, FailedAccessSetsAStickyFlagAndMovesNothing) {
  MemStreamPutInt(p_, 1);
  MemStreamPutInt(p_, 2);
  EXPECT_EQ(MemStreamTell(p_), 8);
  MemStreamPutInt(p_, 3);
  EXPECT_EQ(MemStreamTell(p_), 8);
  MemStreamPutBytes(p_, "xy", 2);  // ends exactly at the size
  EXPECT_EQ(MemStreamTell(p_), 10);
  EXPECT_FALSE(MemStreamInBounds(p_));
  // The flag from the failed third int outlasts the good write after it, and taking it clears it.
  EXPECT_TRUE(MemStreamTakeError(p_));
  EXPECT_FALSE(MemStreamTakeError(p_));

  int32_t v = 77;
  MemStreamGetInt(p_, &v);
  EXPECT_EQ(v, 77);
  EXPECT_TRUE(MemStreamTakeError(p_));
  MemStreamRewind(p_);
  MemStreamGetInt(p_, &v);
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(MemStreamTakeError(p_));
}

TEST_F(StreamTest, BadLengthsAndPositionsAreRefused) {
  char buf[16] = "untouched";
  // "Too long" overshoots by one, as 2 + 9 is 11. In the "huge" case position + n overflows an
  // int, so a check built on that sum could wrap round and pass.
  struct Case {
    const char* what;
    int position;
    int n;
  } cases[] = {
      {"negative length", 0, -1},   {"very negative length", 8, -2000000000},
      {"too long", 2, 9},           {"huge", 4, 0x7fffffff},
      {"negative position", -1, 1}, {"poisoned position", MEMSTREAM_POISON, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemStreamSeek(p_, c.position);
    MemStreamGetBytes(p_, buf, c.n);
    EXPECT_TRUE(MemStreamTakeError(p_));
    MemStreamPutBytes(p_, buf, c.n);
    EXPECT_TRUE(MemStreamTakeError(p_));
    // Seek stores even a bad position unchanged; it is the access that gets refused.
    EXPECT_EQ(MemStreamTell(p_), c.position);
    EXPECT_STREQ(buf, "untouched");
  }
  MemStreamSeekEnd(p_);
  EXPECT_EQ(MemStreamTell(p_), 10);
}

TEST_F(StreamTest, StringsAreALengthThenTheCharacters) {
  MemStreamPutString(p_, "abc");
  EXPECT_EQ(MemStreamTell(p_), 7);
  const unsigned char want[7] = {3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(memcmp(s_->data, want, 7), 0);
  MemStreamRewind(p_);
  char out[8] = {};
  MemStreamGetString(p_, out, 7);
  EXPECT_STREQ(out, "abc");
  EXPECT_FALSE(MemStreamTakeError(p_));

  // A stored length below zero or above the caller's room takes nothing.
  for (int32_t len : {-5, 4, 6}) {
    MemStreamRewind(p_);
    MemStreamPutInt(p_, len);
    MemStreamRewind(p_);
    char small[4] = {'q', 'q', 'q', 'q'};
    MemStreamGetString(p_, small, 3);
    EXPECT_TRUE(MemStreamTakeError(p_)) << len;
    // The four length bytes had been read already, so a refused length also puts the cursor back
    // in front of them.
    EXPECT_EQ(MemStreamTell(p_), 0) << len;
    EXPECT_EQ(small[0], 'q');
  }
  // A length that fits the room but not the stream: the bytes are not read.
  MemStreamRewind(p_);
  // Seven fits the room of 8, but after the length only 6 of the 10 bytes are left.
  MemStreamPutInt(p_, 7);
  MemStreamRewind(p_);
  char room[8] = {};
  MemStreamGetString(p_, room, 8);
  EXPECT_TRUE(MemStreamTakeError(p_));
  EXPECT_EQ(room[0], 0);
}

TEST_F(StreamTest, ValuesRoundTripThroughAFile) {
  MemStream* s = MemStreamCreate(16);
  MemStreamPtr* p = MemStreamOpen(s);
  MemStreamPutInt(p, -123456);
  MemStreamPutWord(p, 0xDEADBEEFu);
  MemStreamPutWord(p, -0.0f);
  MemStreamPutWord(p, 3.25f);
  EXPECT_FALSE(MemStreamTakeError(p));
  // -123456 is 0xFFFE1DC0, stored with its lowest byte first.
  const unsigned char head[4] = {0xC0, 0x1D, 0xFE, 0xFF};  // little-endian
  EXPECT_EQ(memcmp(s->data, head, 4), 0);
  file_id f = FileCreate("c:\\stream.bin");
  EXPECT_TRUE(MemStreamWriteFile(s, f));
  FileClose(&f);

  MemStream* t = MemStreamCreate(16);
  f = FileOpenRead("c:\\stream.bin");
  EXPECT_TRUE(MemStreamReadFile(t, f));
  FileClose(&f);
  MemStreamPtr* q = MemStreamOpen(t);
  int32_t i = 0;
  uint32_t w = 0;
  // z starts at 1 so that a read that did nothing would be noticed.
  float z = 1, x = 0;
  MemStreamGetInt(q, &i);
  MemStreamGetWord(q, &w);
  MemStreamGetWord(q, &z);
  MemStreamGetWord(q, &x);
  EXPECT_EQ(i, -123456);
  EXPECT_EQ(w, 0xDEADBEEFu);
  // -0.0f equals 0.0f, so the sign bit needs its own check.
  EXPECT_TRUE(z == 0.0f && std::signbit(z));
  EXPECT_EQ(x, 3.25f);
  EXPECT_FALSE(MemStreamTakeError(q));
  MemStreamClose(q);
  MemStreamClose(p);
  MemStreamFree(t);
  MemStreamFree(s);
  MemStreamFree(nullptr);
  MemStreamClose(nullptr);
  EXPECT_EQ(MemStreamCreate(-1), nullptr);
}

}  // namespace
