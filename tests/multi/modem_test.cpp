/*
 * Two ModemLine objects, each opened on one side of an emulated modem pair, are driven through a
 * whole call and through calls that cannot succeed. Nothing here runs in the background: the
 * emulator moves when Poll() is called, and the tests step the lines by asking for their status.
 * Until() does both in turn, so a test starts an action and then steps the pair until the expected
 * status shows.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "modem_emu.h"
#include "multi/line.h"
#include "net_fixture.h"
#include "platform/serial.h"

namespace {

class ModemTest : public ztest::NetTest {
 protected:
  // Steps the modems and the emulator until the status is reached.
  bool Until(ModemLine* m, int status, ModemLine* other = nullptr) {
    // Gives up after 500 rounds of 2 ms sleep, so a status that never comes costs about a second
    // and returns false.
    for (int i = 0; i < 500; i++) {
      emu.Poll();
      if (other) other->GetStatus();
      if (m->GetStatus() == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  ztest::ModemPair emu;
};

TEST_F(ModemTest, CallAnswerTalkAndHangUp) {
  ModemLine a(emu.s[0].path), b(emu.s[1].path);
  ASSERT_TRUE(a.Ok() && b.Ok());
  EXPECT_TRUE(a.IsIdle());
  a.Dial("555;ATH&Z+++12");
  // The semicolon, A, H, & and Z are dropped, while T and + stay.
  EXPECT_STREQ(a.DialledNumber(), "555T+++12") << "only dialling characters reach the modem";
  EXPECT_EQ(a.GetStatus(), LDS_DIALING);
  ASSERT_TRUE(Until(&b, LDS_INCOMING, &a));
  EXPECT_TRUE(Until(&a, LDS_RINGBACK));
  b.Answer();
  EXPECT_EQ(b.GetStatus(), LDS_ANSWERING);
  ASSERT_TRUE(Until(&b, LDS_CONNECTED, &a));
  ASSERT_TRUE(Until(&a, LDS_CONNECTED));
  EXPECT_EQ(a.BytesPerSecond(), 1920);
  a.Send("hello", 5);
  // The line is a byte stream: the bytes may come over several reads.
  std::string got;
  // Ends at five bytes or after 500 rounds, so lost data fails the comparison below instead of
  // hanging.
  for (int i = 0; i < 500 && got.size() < 5; i++) {
    emu.Poll();
    char buf[16];
    int len = sizeof buf;
    if (b.Recv(buf, &len) && len > 0) got.append(buf, len);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got, "hello");
  a.Hangup();
  EXPECT_EQ(a.GetStatus(), LDS_UNCONNECTED);
  EXPECT_TRUE(Until(&b, LDS_UNCONNECTED)) << "the other side loses its carrier";
}

TEST_F(ModemTest, ABusyPeerAndAnswerWithoutACall) {
  ModemLine a(emu.s[0].path), b(emu.s[1].path);
  b.Answer();
  EXPECT_EQ(b.GetStatus(), LDS_UNCONNECTED);
  EXPECT_NE(Log().find("Answer() called, but status == LDS_UNCONNECTED"), std::string::npos);
  emu.s[1].state = 1;  // B is on another call
  a.Dial("123");
  EXPECT_TRUE(Until(&a, LDS_BUSY));
  a.Hangup();
  EXPECT_EQ(a.GetStatus(), LDS_UNCONNECTED);
}

}  // namespace
