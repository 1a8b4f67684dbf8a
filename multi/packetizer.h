// Framing of datagrams on a line's byte stream (F0 F0 F0, length, CRC-16,
// payload), and the line check that proves text passes both ways and picks
// the host.
#pragma once

#include <cstdint>

#include "multi/line.h"

enum { LPS_HUNT = 0, LPS_HEADER = 1, LPS_BODY = 2, LPS_INVALID = 3 };
constexpr int LINE_FRAME_HEAD = 6;

// Writes the 6-byte head of a frame for the payload.
void LineFrameHead(const void* payload, int len, uint8_t* head);

class LinePacketizer : public MemObject {
 public:
  explicit LinePacketizer(LineDevice* ld);  // owned
  ~LinePacketizer();
  bool Ok() const { return ld_ != nullptr; }
  void Send(const void* data, int len);
  // At most one complete, correct frame per call; maxlen: size in, length out.
  bool Recv(void* buf, int* maxlen);
  LineDevice* Device() { return ld_; }
  int State() const { return state_; }

 private:
  LineDevice* ld_;
  int state_ = LPS_HUNT;
  int sync_ = 0;  // sync bytes found
  uint8_t head_[3];
  int head_n_ = 0;
  int len_ = 0;
  uint16_t crc_ = 0;
  uint8_t body_[MAX_PACKET_LEN];
  int body_n_ = 0;
};

class LineCheck : public MemObject {
 public:
  explicit LineCheck(LineDevice* ld);  // not owned
  void Step();
  bool TimedOut() const;
  bool Passed() const { return parsed_ >= 4 && good_ >= 4; }
  bool IsHost() const;
  // One reply text of up to 64 bytes, as Step reads it (for tests and the fuzzer).
  void TakeReply(const char* data, int n);

  int Garbled() const { return garbled_; }
  int Parsed() const { return parsed_; }
  int Good() const { return good_; }
  int Sent() const { return sent_; }

 private:
  LineDevice* ld_;
  uint32_t next_send_;
  uint32_t deadline_base_;
  int garbled_ = 0, parsed_ = 0, sent_ = 0, good_ = 0;
  uint32_t cookie_;
  uint32_t peer_cookie_ = 0;
  bool toggle_ = false;
};

// Parses the number after the first '(' that a ')' follows; false when the
// text has no such pair or the number does not fit.
bool LineCheckParse(const char* data, int n, uint32_t* value);
