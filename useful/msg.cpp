// The mailslot logger channel.
#include "useful/msg.h"

#include <cstring>

#include "platform/mailslot.h"
#include "useful/log.h"

static_assert(MSG_RECORD_SIZE == 4 + MSG_TEXT_SIZE, "mailslot record is 260 bytes");

namespace {

// Shared by the sending and listening sides, so one channel is open at a time; negative means
// closed.
int handle = -1;
uint32_t sequence_no = 0;
// One record buffer for sending and receiving; sending runs under the log's lock.
uint8_t record[MSG_RECORD_SIZE];

void RequireOpen(int line) {
  if (handle < 0) LogAssertMsg(false, "msg: Module called after failed startup (line %d)", line);
}

}  // namespace

// Writes the number low byte first: 0x01020304 becomes 04 03 02 01 on a machine of either byte
// order.
void MsgPackRecord(uint8_t* rec, uint32_t seq, const char* text) {
  rec[0] = (uint8_t)seq;
  rec[1] = (uint8_t)(seq >> 8);
  rec[2] = (uint8_t)(seq >> 16);
  rec[3] = (uint8_t)(seq >> 24);
  // Clearing the whole text field keeps the tail of an earlier, longer text out of this record.
  memset(rec + 4, 0, MSG_TEXT_SIZE);
  // The last byte stays NUL, however long the text.
  size_t n = text ? strnlen(text, MSG_TEXT_SIZE - 1) : 0;
  memcpy(rec + 4, text, n);
}

// A failed or short receive gives another n and is refused before the outputs are touched.
bool MsgUnpackRecord(const uint8_t* rec, long n, uint32_t* seq, char* buf, int len) {
  if (n != MSG_RECORD_SIZE) return false;
  if (seq) *seq = (uint32_t)rec[0] | (uint32_t)rec[1] << 8 | (uint32_t)rec[2] << 16 | (uint32_t)rec[3] << 24;
  if (buf && len > 0) {
    // The search is bounded because a received text may lack its NUL; with len 10, at most 9
    // characters and a NUL are copied.
    size_t t = strnlen(reinterpret_cast<const char*>(rec + 4), MSG_TEXT_SIZE);
    if (t > (size_t)len - 1) t = (size_t)len - 1;
    memcpy(buf, rec + 4, t);
    buf[t] = 0;
  }
  return true;
}

// The slot name is just checked for null; the computer and the port choose the target. An open
// channel is closed first.
bool MsgConnect(const char* slot, const char* computer) {
  if (!slot || !computer || !computer[0]) return false;
  if (handle >= 0) PlatMailslotClose(handle);
  handle = PlatMailslotConnect(computer, MAILSLOT_PORT);
  return handle >= 0;
}

bool MsgSend(const char* text) {
  RequireOpen(__LINE__);
  // Counted even if the send fails, so a lost record leaves a gap in the numbers.
  sequence_no++;
  MsgPackRecord(record, sequence_no, text);
  return PlatMailslotSend(handle, record, MSG_RECORD_SIZE) == MSG_RECORD_SIZE;
}

void MsgDisconnect() {
  RequireOpen(__LINE__);
  PlatMailslotClose(handle);
  handle = -1;
}

bool MsgListen(const char* slot) {
  if (!slot) return false;
  if (handle >= 0) PlatMailslotClose(handle);
  handle = PlatMailslotListen(MAILSLOT_PORT, 200);
  return handle >= 0;
}

bool MsgReceive(uint32_t* seq, char* buf, int len) {
  RequireOpen(__LINE__);
  long n = PlatMailslotReceive(handle, record, MSG_RECORD_SIZE);
  return MsgUnpackRecord(record, n, seq, buf, len);
}

void MsgStopListening() {
  RequireOpen(__LINE__);
  PlatMailslotClose(handle);
  handle = -1;
}
