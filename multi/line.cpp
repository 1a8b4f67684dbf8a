/*
 * Carries bytes over a serial descriptor and lists the ports and modems a player can choose. A
 * LineDevice keeps a status and a ring of write slots. Frames enter the ring only while the status
 * is LDS_CONNECTED, and queued bytes leave only when a later send or receive calls Flush, since
 * nothing here drains them in the background. DirectLine works out its status from the carrier
 * whenever it is polled or sends. LineEnumerate reads the table LineSetConfig stored in g_line, so
 * the table has to be set first; each entry carries a factory and the number to pass to it.
 */
#include "multi/line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "multi/netnames.h"
#include "platform/serial.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {
// Indexed by LineStatus, as is kStatusKeys below: a status added to the enum needs an entry at the
// same position in both.
const char* const kStatusNames[] = {"LDS_BOGUS",       "LDS_UNCONNECTED", "LDS_CONNECTED", "LDS_WAITING",
                                    "LDS_PREDIALTONE", "LDS_DIALTONE",    "LDS_DIALING",   "LDS_RINGWAITING",
                                    "LDS_RINGBACK",    "LDS_BUSY",        "LDS_INCOMING",  "LDS_ANSWERING"};
// LDS_RINGBACK and LDS_INCOMING share one key. Entry 0 is plain text and no language key, which is
// why LineStatusText returns it without translating.
const char* const kStatusKeys[] = {"*** invalid ***",
                                   "LineStatus:Unconnected",
                                   "LineStatus:Connected",
                                   "LineStatus:Waiting",
                                   "LineStatus:WaitingForDialtone",
                                   "LineStatus:DialtoneDetected",
                                   "LineStatus:Dialing",
                                   "LineStatus:WaitingForRing",
                                   "LineStatus:Ringing",
                                   "LineStatus:LineIsBusy",
                                   "LineStatus:Ringing",
                                   "LineStatus:Answering"};

struct LineState {
  bool begun = false;
  bool config_set = false;
  LineConfig config{};
  int32_t last_error = 0;
};
LineState g_line;
}  // namespace

const char* LineStatusName(int s) {
  LogAssertMsg(s >= 0 && s < LDS_COUNT, "status >= 0 && status < LDS_COUNT");
  return kStatusNames[s];
}
const char* LineStatusKey(int s) {
  LogAssertMsg(s >= LDS_BOGUS && s < LDS_COUNT, "t >= LDS_BOGUS && t < LDS_COUNT");
  return kStatusKeys[s];
}
const char* LineStatusText(int s) { return s == LDS_BOGUS ? kStatusKeys[0] : Xlat(LineStatusKey(s)); }

// ---- LineDevice: byte I/O through 16 write slots ----

LineDevice::~LineDevice() { CloseFd(); }

// Drops whatever is still queued. head_ may stay where it is, because a ring with used_ at 0 is
// empty from any starting slot.
void LineDevice::CloseFd() {
  PlatSerialClose(fd_);
  fd_ = -1;
  used_ = 0;
}

bool LineDevice::Carrier() { return PlatSerialCarrier(fd_); }

// Writes the oldest slot first and stops as soon as the line takes less than it was offered. If
// 100 bytes of a 226-byte frame go out, done becomes 100 and the next call offers the remaining
// 126, so frames never interleave.
void LineDevice::Flush() {
  while (used_ > 0 && fd_ >= 0) {
    Slot& s = slots_[head_];
    int err = 0;
    long n = PlatSerialWrite(fd_, s.data + s.done, (size_t)(s.len - s.done), &err);
    if (n < 0) {
      LogReport("LineDevice::Send fails (%s)", Win32ErrorName(err));
      // A write error discards the whole queue, including the unsent rest of a half-written frame.
      used_ = 0;
      return;
    }
    if (n == 0) return;  // the line is full: the rest waits
    s.done += (int)n;
    if (s.done < s.len) return;
    head_ = (head_ + 1) % LINE_WRITE_SLOTS;
    used_--;
  }
}

// Copies into the first free slot after the queued ones: with head_ 14 and used_ 3 that is slot 17
// % 16 = 1. The caller keeps len within LINE_SLOT_BYTES; nothing checks it here.
bool LineDevice::Queue(const void* data, int len) {
  if (used_ >= LINE_WRITE_SLOTS) return false;
  Slot& s = slots_[(head_ + used_) % LINE_WRITE_SLOTS];
  memcpy(s.data, data, (size_t)len);
  s.len = len;
  s.done = 0;
  used_++;
  return true;
}

void LineDevice::Send(const void* data, int len) {
  ASSERT(Ok());
  ASSERT(len < MAX_PACKET_LEN);
  // The result is ignored, so a frame refused for a full queue vanishes silently; a caller that
  // must know calls SendPair.
  SendPair(data, len, nullptr, 0);
}

// True means the frame is queued, not that it has left the machine.
bool LineDevice::SendPair(const void* a, int alen, const void* b, int blen) {
  ASSERT(alen + blen <= LINE_SLOT_BYTES);
  if (status_ != LDS_CONNECTED) {
    LogReport("Sending to LineDevice in %s state; intentional?", LineStatusName(status_));
    return false;
  }
  // Draining first can free a slot for this frame; the Flush after Queue then starts sending it at
  // once.
  Flush();
  // Both parts of a frame in one slot: a full queue drops the whole frame.
  uint8_t buf[LINE_SLOT_BYTES];
  memcpy(buf, a, (size_t)alen);
  if (blen) memcpy(buf + alen, b, (size_t)blen);
  if (!Queue(buf, alen + blen)) return false;
  Flush();
  return true;
}

// *len is the buffer size going in and the byte count coming out. A wrong status or a read error
// returns false with *len untouched; a quiet line returns false with *len at 0.
bool LineDevice::Recv(void* buf, int* len) {
  ASSERT(Ok());
  if (status_ != LDS_CONNECTED) {
    LogReport("Receiving from LineDevice in %s state; intentional?", LineStatusName(status_));
    return false;
  }
  Flush();
  int err = 0;
  long n = PlatSerialRead(fd_, buf, (size_t)*len, &err);
  if (n < 0) {
    // EIO is what a pty's master reads once the other side has closed, so it is not logged.
    if (err != EIO) LogReport("modem_recv fails (%s)", Win32ErrorName(err));
    return false;
  }
  *len = (int)n;
  return n > 0;
}

// Bytes still on their way out: those the platform reports for the descriptor plus the unsent rest
// of each slot.
int LineDevice::DataPending() {
  ASSERT(Ok());
  if (status_ != LDS_CONNECTED) return 0;
  int n = PlatSerialPending(fd_);
  for (int i = 0; i < used_; i++) {
    const Slot& s = slots_[(head_ + i) % LINE_WRITE_SLOTS];
    n += s.len - s.done;
  }
  return n;
}

int LineDevice::DataAvail() {
  ASSERT(Ok());
  if (status_ != LDS_CONNECTED) return 0;
  return PlatSerialAvail(fd_);
}

// ---- Direct cable ----

DirectLine::DirectLine(int fd) {
  fd_ = fd;
  // A negative descriptor leaves LDS_BOGUS, which makes Ok() false.
  if (fd_ >= 0) status_ = LDS_UNCONNECTED;
}

DirectLine::DirectLine(const char* path) {
  int err = 0;
  bool in_use = false;
  fd_ = PlatSerialOpen(path, &err, &in_use);
  if (fd_ < 0) {
    LogReport("Can't open %.*s (%s)", LogClip(path), Win32ErrorName(err));
    // Kept for LineErrorText, since a constructor returns no error; the caller sees the failure
    // through Ok().
    g_line.last_error = in_use ? LINEERR_RESOURCEUNAVAIL : LINEERR_OPERATIONFAILED;
    return;
  }
  status_ = LDS_UNCONNECTED;
}

// The carrier counts only after Dial or Answer has set LDS_WAITING, so a plugged cable does not
// connect by itself after Hangup. Losing the carrier while connected gives LDS_UNCONNECTED, and
// its return changes nothing until the next Dial or Answer.
void DirectLine::CheckCarrier() {
  if (status_ != LDS_WAITING && status_ != LDS_CONNECTED) return;
  bool cd = Carrier();
  if (cd)
    status_ = LDS_CONNECTED;
  else if (status_ == LDS_CONNECTED)
    status_ = LDS_UNCONNECTED;
}

int DirectLine::GetStatus() {
  ASSERT(Ok());
  CheckCarrier();
  return status_;
}

void DirectLine::Send(const void* data, int len) {
  ASSERT(Ok());
  CheckCarrier();
  LineDevice::Send(data, len);
}

// ---- Module: ports and modems from the line table ----

void LineSetConfig(const LineConfig& c) {
  g_line.config = c;
  g_line.config_set = true;
}

namespace {
// Ports count from 1: without a configured path, port 1 becomes /dev/ttyS0.
void ComPath(int port, char* out, size_t size) {
  const char* p = g_line.config.com_path[port - 1];
  if (p[0])
    snprintf(out, size, "%s", p);
  else
    snprintf(out, size, "/dev/ttyS%d", port - 1);
}
LineDevice* MakeDirect(int port) {
  char path[128];
  ComPath(port, path, sizeof path);
  return new DirectLine(path);
}
LineDevice* MakeModem(int n) { return new ModemLine(g_line.config.modems[n].path); }
}  // namespace

bool SerialBegin() {
  // No modems is a normal machine: LAN play must go on.
  g_line.begun = true;
  return true;
}
void SerialEnd() { g_line.begun = false; }
void LineBegin() {}
void LineEnd() {}

int LineEnumerate(LineDeviceInfo* infos, int max, int types) {
  ASSERT(types <= LDT_ALL);
  int count = 0;
  bool taken[COMPORT_HUNT_MAX] = {};
  for (int i = 0; i < g_line.config.modem_n; i++) {
    const LineConfig::Modem& m = g_line.config.modems[i];
    // "COMn": the fourth character names the port the modem sits on.
    if (strlen(m.attached_to) >= 4 && m.attached_to[3] >= '1' && m.attached_to[3] <= '9') {
      // "COM2" gives port 2 and marks taken[1]. This happens even when modems are not asked for or
      // the list is full, so a modem's port is not offered as a cable.
      int port = m.attached_to[3] - '0';
      if (port <= COMPORT_HUNT_MAX) taken[port - 1] = true;
    }
    if ((types & LDT_TAPI) && count < max) {
      LineDeviceInfo& d = infos[count++];
      memset(&d, 0, sizeof d);
      d.can_dial = true;
      snprintf(d.name, sizeof d.name, "%s", m.name);
      d.create = MakeModem;
      d.number = i;
    }
  }
  if (!(types & LDT_COMM)) return count;
  for (int port = 1; port <= COMPORT_HUNT_MAX && count < max; port++) {
    if (taken[port - 1]) continue;
    char path[128];
    ComPath(port, path, sizeof path);
    int err = 0;
    int r = PlatSerialProbe(path, &err);
    if (r == 2) continue;
    if (r == 3) {
      LogReport("Can't open %s (%s)", path, Win32ErrorName(err));
      continue;
    }
    LineDeviceInfo& d = infos[count++];
    memset(&d, 0, sizeof d);
    // A port in use is still listed, so that the panel can show why it cannot be chosen.
    d.in_use = r == 1;
    snprintf(d.name, sizeof d.name, "COM%d", port);
    d.create = MakeDirect;
    d.number = port;
  }
  return count;
}

// Returns a language key, which the caller translates.
const char* LineErrorText() {
  return g_line.last_error == LINEERR_RESOURCEUNAVAIL ? "LineError:DeviceAlreadyInUse" : "LineError:Unknown";
}
