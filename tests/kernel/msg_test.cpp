/*
 * Checks the fixed-size records that carry log text to another computer, first packed and unpacked
 * in memory, then sent through the local port. A record is a sequence number followed by a text
 * field. The receiver has to listen before the kernel comes up, because the log picks the network
 * or the file at its start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel_fixture.h"
#include "platform/mailslot.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/msg.h"

TEST(Msg, RecordAlwaysTerminated) {
  uint8_t rec[MSG_RECORD_SIZE];
  std::string longer(300, 'q');
  MsgPackRecord(rec, 0x01020304, longer.c_str());
  // The low byte of the number goes first: 0x01020304 is stored as 4, 3, 2, 1.
  EXPECT_EQ(rec[0], 4);
  EXPECT_EQ(rec[3], 1);
  // The text follows the 4 bytes of the number. Of the 300 q's 255 are kept, and the field's last
  // byte is the NUL.
  EXPECT_EQ(rec[4 + 254], 'q');
  EXPECT_EQ(rec[4 + 255], 0);
  char out[300];
  uint32_t seq = 0;
  ASSERT_TRUE(MsgUnpackRecord(rec, MSG_RECORD_SIZE, &seq, out, sizeof out));
  EXPECT_EQ(seq, 0x01020304u);
  EXPECT_EQ(strlen(out), 255u);
  // A received record without a NUL, and a small buffer, still give C text.
  memset(rec + 4, 'z', MSG_TEXT_SIZE);
  char small[10];
  ASSERT_TRUE(MsgUnpackRecord(rec, MSG_RECORD_SIZE, &seq, small, sizeof small));
  EXPECT_STREQ(small, "zzzzzzzzz");
  ASSERT_TRUE(MsgUnpackRecord(rec, MSG_RECORD_SIZE, &seq, out, sizeof out));
  // A full field without a NUL gives 256 characters, so out needs at least 257 bytes.
  EXPECT_EQ(strlen(out), 256u);
  EXPECT_FALSE(MsgUnpackRecord(rec, 259, &seq, out, sizeof out));
  EXPECT_FALSE(MsgUnpackRecord(rec, -1, &seq, out, sizeof out));
}

void ReceiverCalls() {
  // The receiver's own calls.
  ASSERT_TRUE(MsgListen("logger"));
  int tx = PlatMailslotConnect("127.0.0.1", MAILSLOT_PORT);
  ASSERT_GE(tx, 0);
  uint8_t rec[MSG_RECORD_SIZE];
  MsgPackRecord(rec, 7, "hello");
  ASSERT_EQ(PlatMailslotSend(tx, rec, sizeof rec), MSG_RECORD_SIZE);
  PlatMailslotSend(tx, rec, 100);  // a short datagram is no record
  char text[32];
  uint32_t seq = 0;
  bool ok = false;
  // A call can come back empty-handed, hence the few tries.
  for (int i = 0; i < 5 && !ok; i++) ok = MsgReceive(&seq, text, sizeof text);
  ASSERT_TRUE(ok);
  EXPECT_EQ(seq, 7u);
  EXPECT_STREQ(text, "hello");
  // This call takes the short datagram and refuses it; the next one finds nothing.
  EXPECT_FALSE(MsgReceive(&seq, text, sizeof text));
  EXPECT_FALSE(MsgReceive(&seq, text, sizeof text)) << "nothing more within the time-out";
  MsgStopListening();
  PlatMailslotClose(tx);
}

// The one test that uses the logger's fixed port: "log.cfg" naming this
// computer sends the log there while a receiver listens, and falls back to
// "c:\log.log" when nobody does.
TEST(Msg, LogGoesToTheLoggerNamedInLogCfg) {
  ztest::TempDir cwd;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  ztest::WriteFile(cwd.file("log.cfg"), "  localhost\n");
  int rx = PlatMailslotListen(MAILSLOT_PORT, 500);
  if (rx < 0) {
    // The working directory belongs to the whole process, so it is put back before the test
    // leaves.
    ASSERT_EQ(chdir(old), 0);
    GTEST_SKIP() << "port " << MAILSLOT_PORT << " is in use";
  }
  {
    ztest::KernelScope k;
    LogReport("over the wire");
    EXPECT_TRUE(k.LogText().empty()) << "the log file is not used";
    uint8_t rec[MSG_RECORD_SIZE];
    char text[MSG_TEXT_SIZE];
    uint32_t seq = 0, last = 0;
    std::string got;
    for (int i = 0; i < 10; i++) {
      long n = PlatMailslotReceive(rx, rec, sizeof rec);
      if (n == 0) continue;  // the connection probe
      ASSERT_TRUE(MsgUnpackRecord(rec, n, &seq, text, sizeof text)) << n;
      // Numbers start at 1 and have no gaps; a lost or repeated record would show here.
      EXPECT_EQ(seq, last + 1);
      last = seq;
      got += std::string(text) + "|";
      if (strcmp(text, "over the wire") == 0) break;
    }
    EXPECT_EQ(got, std::string(70, '=') + "|" + LogGetBuildString() + "|" + std::string(70, '=') + "|over the wire|");
  }
  // Frees the port, which MsgListen needs next.
  PlatMailslotClose(rx);
  ReceiverCalls();
  {
    ztest::KernelScope k;
    LogReport("to the file");
    // "log.cfg" still names this computer, but nobody listens now.
    EXPECT_NE(k.LogText().find("\r\nto the file"), std::string::npos);
  }
  ASSERT_EQ(chdir(old), 0);
}
