// Two AT modems on a pty each that call each other: the test side of a
// modem line, polled by the test.
#pragma once

#include <string>

#include "platform/serial.h"

namespace ztest {

class ModemPair {
 public:
  struct Side {
    int m = -1;
    char path[128] = {};
    std::string line;
    int state = 0;        // 0 commands, 1 calling, 2 ringing, 3 data
    std::string dialled;  // the number of the last ATDT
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
      me.dialled = c.substr(4);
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

}  // namespace ztest
