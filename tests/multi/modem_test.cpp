#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "multi/line.h"
#include "net_fixture.h"
#include "platform/serial.h"

namespace {

// Two AT modems on a pty each that call each other.
class ModemPair {
 public:
  struct Side {
    int m = -1;
    char path[128] = {};
    std::string line;
    int state = 0;  // 0 commands, 1 calling, 2 ringing, 3 data
  } s[2];
  ModemPair() {
    for (Side& x : s) x.m = PlatPtyOpen(x.path, sizeof x.path);
  }
  ~ModemPair() {
    for (Side& x : s) PlatSerialClose(x.m);
  }
  void Say(int i, const char* text) {
    std::string t = std::string("\r\n") + text + "\r\n";
    int err;
    PlatSerialWrite(s[i].m, t.data(), t.size(), &err);
  }
  void Command(int i, const std::string& c) {
    Side& me = s[i];
    Side& other = s[1 - i];
    if (c.rfind("ATDT", 0) == 0) {
      if (other.state != 0) {
        Say(i, "BUSY");
        return;
      }
      me.state = 1;
      other.state = 2;
      Say(1 - i, "RING");
      Say(i, "RINGING");
    } else if (c == "ATA" && me.state == 2) {
      me.state = other.state = 3;
      Say(0, "CONNECT 19200");
      Say(1, "CONNECT 19200");
    } else if (c == "ATH") {
      if (me.state == 1 || me.state == 2) other.state = 0;
      me.state = 0;
      Say(i, "OK");
    } else {
      Say(i, "OK");
    }
  }
  void Poll() {
    for (int i = 0; i < 2; i++) {
      Side& me = s[i];
      if (me.m < 0) continue;
      if (me.state == 3 && !PlatSerialCarrier(me.m)) {
        // This side dropped the call: the other loses its carrier.
        me.state = 0;
        Side& o = s[1 - i];
        PlatSerialClose(o.m);
        o.m = -1;
        o.state = 0;
        continue;
      }
      char buf[256];
      int err = 0;
      long n = PlatSerialRead(me.m, buf, sizeof buf, &err);
      for (long k = 0; k < n; k++) {
        if (me.state == 3) {
          PlatSerialWrite(s[1 - i].m, buf + k, 1, &err);
        } else if (buf[k] == '\r') {
          Command(i, me.line);
          me.line.clear();
        } else {
          me.line += buf[k];
        }
      }
    }
  }
};

class ModemTest : public ztest::NetTest {
 protected:
  // Steps the modems and the emulator until the status is reached.
  bool Until(ModemLine* m, int status, ModemLine* other = nullptr) {
    for (int i = 0; i < 500; i++) {
      emu.Poll();
      if (other) other->GetStatus();
      if (m->GetStatus() == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  ModemPair emu;
};

TEST_F(ModemTest, CallAnswerTalkAndHangUp) {
  ModemLine a(emu.s[0].path), b(emu.s[1].path);
  ASSERT_TRUE(a.Ok() && b.Ok());
  EXPECT_TRUE(a.IsIdle());
  a.Dial("555;ATH&Z+++12");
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
