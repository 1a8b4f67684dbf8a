// The AT-command modem driver: dial, answer and hang up by commands, and
// the line status from the modem's result lines.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "multi/line.h"
#include "platform/serial.h"
#include "useful/log.h"

// Keeps digits and the listed dialling characters, so "555-12x" becomes "555-12". A carriage
// return is dropped too and cannot end the dial command early. The size must be at least 1 to
// leave room for the terminator.
void ModemCleanNumber(const char* in, char* out, int size) {
  int n = 0;
  for (; *in && n < size - 1; in++) {
    char c = *in;
    if ((c >= '0' && c <= '9') || strchr(" +*#,-()PTWptw", c)) out[n++] = c;
  }
  out[n] = 0;
}

namespace {
int Open(const char* path) {
  int err = 0;
  bool in_use = false;
  int fd = PlatSerialOpen(path, &err, &in_use);
  if (fd < 0) LogReport("Can't open modem %.*s (%s)", LogClip(path), Win32ErrorName(err));
  return fd;
}
}  // namespace

ModemLine::ModemLine(const char* path) {
  snprintf(path_, sizeof path_, "%s", path);
  fd_ = Open(path_);
  if (fd_ < 0) return;
  status_ = LDS_UNCONNECTED;
  // Echo off, word results, hang up on DTR, 60 s to wait for carrier.
  Command("ATE0V1&D2S7=60\r");
}

ModemLine::~ModemLine() {
  if (in_call_ && fd_ >= 0 && data_mode_) {
    CloseFd();  // closing the port hangs up
  }
}

void ModemLine::Command(const char* text) {
  int err = 0;
  if (fd_ >= 0) PlatSerialWrite(fd_, text, strlen(text), &err);
}

// Hangup closes the port when a call was in data mode, so the next Dial may have to open it again.
bool ModemLine::Reopen() {
  if (fd_ >= 0) return true;
  fd_ = Open(path_);
  return fd_ >= 0;
}

void ModemLine::TakeResult(const char* raw) {
  char line[80];
  int n = 0;
  for (; *raw && n < (int)sizeof line - 1; raw++)
    if (*raw >= ' ' && *raw < 127) line[n++] = *raw;  // result text from outside: printable only
  line[n] = 0;
  if (!n || !strcmp(line, "OK")) return;
  // Only the prefix is compared because a speed may follow: "CONNECT 33600" gives 33600, while a
  // bare CONNECT, or a speed outside 1 to 1000000, leaves 300.
  if (!strncmp(line, "CONNECT", 7)) {
    if (status_ == LDS_UNCONNECTED) return;  // not ours to connect
    int bps = 300;
    if (line[7] == ' ') {
      char* end = nullptr;
      long v = strtol(line + 8, &end, 10);
      if (v > 0 && v <= 1000000) bps = (int)v;
    }
    bps_ = bps;
    status_ = LDS_CONNECTED;
    data_mode_ = true;
    in_call_ = true;
    LogReport("modem: CONNECT at %d bps", bps_);
  } else if (!strcmp(line, "RING")) {
    if (status_ == LDS_UNCONNECTED) {
      status_ = LDS_INCOMING;
      in_call_ = true;
    }
  } else if (!strcmp(line, "RINGING")) {
    if (status_ >= LDS_PREDIALTONE && status_ <= LDS_RINGWAITING) status_ = LDS_RINGBACK;
  } else if (!strcmp(line, "BUSY")) {
    if (in_call_) status_ = LDS_BUSY;
  } else if (!strcmp(line, "NO CARRIER") || !strcmp(line, "NO DIALTONE") || !strcmp(line, "NO ANSWER")) {
    if (in_call_) Hangup();
  } else if (!strcmp(line, "ERROR")) {
    LogReport("modem: ERROR in state %s", LineStatusName(status_));
    if (in_call_ && status_ != LDS_CONNECTED) Hangup();
  } else {
    LogReport("update_callstate : ignoring \"%.*s\"", LogClip(line));
  }
}

// Collects bytes into line_ across calls, so a result split between two reads is still taken
// whole. Characters beyond the buffer are dropped. In data mode nothing is read here, since the
// bytes then belong to the connection.
void ModemLine::ReadResults() {
  if (fd_ < 0 || data_mode_) return;
  char buf[64];
  for (;;) {
    int err = 0;
    long n = PlatSerialRead(fd_, buf, sizeof buf, &err);
    if (n <= 0) break;
    for (long i = 0; i < n; i++) {
      char c = buf[i];
      if (c == '\r' || c == '\n') {
        line_[line_n_] = 0;
        if (line_n_) TakeResult(line_);
        line_n_ = 0;
        if (data_mode_) return;  // what follows CONNECT is data
      } else if (line_n_ < (int)sizeof line_ - 1) {
        line_[line_n_++] = c;
      }
    }
  }
}

int ModemLine::GetStatus() {
  ASSERT(Ok());
  // This comes before ReadResults so that a result already waiting, such as BUSY, replaces the
  // dialing state instead of being overwritten by it.
  if (blind_) {
    blind_ = false;
    status_ = LDS_DIALING;  // blind dialling: no dial tone to wait for
  }
  ReadResults();
  // Carrier is tested only in data mode, because a call still being dialled or answered has none
  // yet.
  if (data_mode_ && !Carrier()) {
    LogReport("modem: carrier lost");
    Hangup();
  }
  return status_;
}

bool ModemLine::Recv(void* buf, int* len) {
  if (!data_mode_) return false;
  return LineDevice::Recv(buf, len);
}

void ModemLine::Dial(const char* number) {
  ASSERT(Ok());
  if (status_ != LDS_UNCONNECTED) {
    LogReport("Can't call, am not unconnected");
    return;
  }
  if (!Reopen()) return;
  ModemCleanNumber(number, number_, sizeof number_);
  char cmd[64];
  snprintf(cmd, sizeof cmd, "ATDT%s\r", number_);
  Command(cmd);
  status_ = LDS_PREDIALTONE;
  blind_ = true;
  // TakeResult acts on BUSY, NO CARRIER and the like only while this flag is set.
  in_call_ = true;
}

void ModemLine::Answer() {
  ASSERT(Ok());
  if (status_ != LDS_INCOMING) {
    LogReport("TAPILine::Answer() called, but status == %s", LineStatusName(status_));
    return;
  }
  Command("ATA\r");
  // The state stays here until CONNECT arrives and TakeResult switches to data mode.
  status_ = LDS_ANSWERING;
}

// In data mode a written ATH would go out as data, so the port is closed instead; before that the
// command works. The choice needs data_mode_ as it was, hence the flags are cleared afterwards.
// Emptying line_n_ keeps half a result of this call from joining the first one of the next.
void ModemLine::Hangup() {
  if (data_mode_) {
    CloseFd();  // dropping the port drops DTR and the call; reopened for the next one
  } else if (in_call_) {
    Command("ATH\r");
  }
  data_mode_ = false;
  in_call_ = false;
  bps_ = 0;
  line_n_ = 0;
  blind_ = false;
  if (status_ != LDS_BOGUS) status_ = LDS_UNCONNECTED;
}
