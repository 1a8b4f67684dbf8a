/*
 * Wraps datagrams in checksummed frames for a raw byte line, digs them out again, and runs a text
 * exchange that tests such a line. Receiving is a state machine going from sync bytes to header to
 * body; its place is kept between calls, so a frame may arrive in pieces. The line check sends a
 * numbered text on a timer, judges what comes back, and compares the two sides' numbers to pick
 * the host.
 */
#include "multi/packetizer.h"

#include <cstdio>
#include <cstring>

#include "useful/crc.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/timer.h"

void LineFrameHead(const void* payload, int len, uint8_t* head) {
  // The CRC goes out low byte first, the order in which Recv joins it: 0x1234 travels as 34 12.
  // The length has a single byte, so len must stay below 256.
  uint16_t crc = Crc16(payload, (size_t)len);
  head[0] = head[1] = head[2] = 0xF0;
  head[3] = (uint8_t)len;
  head[4] = (uint8_t)crc;
  head[5] = (uint8_t)(crc >> 8);
}

LinePacketizer::LinePacketizer(LineDevice* ld) : ld_(ld) { ASSERT(ld != NULL); }

LinePacketizer::~LinePacketizer() {
  delete ld_;
  ld_ = nullptr;
  state_ = LPS_INVALID;
}

void LinePacketizer::Send(const void* data, int len) {
  ASSERT(Ok());
  ASSERT(data);
  ASSERT(len > 0);
  ASSERT(len < 256);
  ASSERT(len < MAX_PACKET_LEN);
  uint8_t head[LINE_FRAME_HEAD];
  LineFrameHead(data, len, head);
  ld_->SendPair(head, LINE_FRAME_HEAD, data, len);  // a frame is queued whole or not at all
}

bool LinePacketizer::Recv(void* buf, int* maxlen) {
  ASSERT(Ok());
  ASSERT(buf);
  ASSERT(maxlen);
  int avail = ld_->DataAvail();
  for (;;) {
    switch (state_) {
      case LPS_HUNT: {
        if (avail <= 0) return false;
        uint8_t b[3];
        // Asks for no more than the sync still lacks, so header bytes are not swallowed here.
        // After F0 41 F0 the count is 1 and the next read wants two bytes.
        int want = 3 - sync_;
        int n = want < avail ? want : avail;
        if (!ld_->Recv(b, &n)) return false;
        avail -= n;
        for (int i = 0; i < n; i++) sync_ = b[i] == 0xF0 ? sync_ + 1 : 0;
        if (sync_ >= 3) {
          state_ = LPS_HEADER;
          head_n_ = 0;
          sync_ = 0;
        }
        break;
      }
      case LPS_HEADER: {
        if (avail <= 0) return false;
        int n = 3 - head_n_;
        if (n > avail) n = avail;
        if (!ld_->Recv(head_ + head_n_, &n)) return false;
        avail -= n;
        head_n_ += n;
        if (head_n_ < 3) return false;
        len_ = head_[0];
        crc_ = (uint16_t)(head_[1] | head_[2] << 8);
        if (len_ >= MAX_PACKET_LEN) {
          LogReport("LinePacketizer: packet too long : %d > %d", len_, MAX_PACKET_LEN);
          state_ = LPS_HUNT;
        } else if (len_ == 0) {
          // An empty frame carries no datagram.
          state_ = LPS_HUNT;
        } else {
          state_ = LPS_BODY;
          body_n_ = 0;
        }
        break;
      }
      case LPS_BODY: {
        if (*maxlen < len_) {
          LogReport("LinePacketizer::Recv(): user buffer too small (%d < %d)", *maxlen, len_);
          state_ = LPS_HUNT;
          break;
        }
        if (avail <= 0) return false;
        int n = len_ - body_n_;
        if (n > avail) n = avail;
        if (!ld_->Recv(body_ + body_n_, &n)) return false;
        avail -= n;
        body_n_ += n;
        if (body_n_ < len_) return false;
        state_ = LPS_HUNT;
        if (Crc16(body_, (size_t)len_) != crc_) return false;
        memcpy(buf, body_, (size_t)len_);
        *maxlen = len_;
        return true;
      }
      default:
        LogPanic("LinePacketizer: state == LPS_INVALID!");
    }
  }
}

// ---- Line check ----

bool LineCheckParse(const char* data, int n, uint32_t* value) {
  const char* open = (const char*)memchr(data, '(', (size_t)n);
  if (!open) return false;
  int rest = n - (int)(open - data) - 1;
  if (!memchr(open + 1, ')', (size_t)rest)) return false;
  uint64_t v = 0;
  int digits = 0;
  // Stops at the first character that is no digit, so "(12x)" gives 12 and "()" fails. Testing the
  // bound after each digit keeps the 64-bit sum from overflowing.
  for (const char* p = open + 1; p < data + n && *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (uint64_t)(*p - '0');
    if (v > 0xFFFFFFFFull) return false;
    digits++;
  }
  if (!digits) return false;
  *value = (uint32_t)v;
  return true;
}

LineCheck::LineCheck(LineDevice* ld) : ld_(ld) {
  next_send_ = deadline_base_ = TimerGetMs();
  cookie_ = (uint32_t)RandomInt(100000);
}

bool LineCheck::TimedOut() const {
  // Allows 7000 ms from the base plus 500 per garbled text, at most 27000 with the cap of 40. The
  // signed difference still holds when the millisecond clock wraps.
  return (int32_t)(TimerGetMs() - (deadline_base_ + 500u * (uint32_t)garbled_ + 7000u)) > 0;
}

bool LineCheck::IsHost() const {
  if (cookie_ == peer_cookie_) {
    LogReport("You win a prize.");
    return false;
  }
  return cookie_ < peer_cookie_;
}

void LineCheck::TakeReply(const char* data, int n) {
  // Silence moves the base on by 500 ms. Step reads about once per 1000 ms, so a silent line uses
  // up its time at half speed.
  if (n <= 0) {
    deadline_base_ += 500;
    return;
  }
  uint32_t v = 0;
  if (!LineCheckParse(data, n, &v)) {
    if (garbled_ < 40) garbled_++;
    return;
  }
  if (peer_cookie_ != 0) {
    // A side raises its own number by one per text it parses, so 41 followed by 42 shows that the
    // peer has read one of ours in between.
    if (v == peer_cookie_ + 1)
      good_++;
    else
      deadline_base_ += 500;
  }
  peer_cookie_ = v;
  parsed_++;
  cookie_++;
}

void LineCheck::Step() {
  if (ld_->GetStatus() != LDS_CONNECTED || TimedOut()) return;
  uint32_t now = TimerGetMs();
  if ((int32_t)(now - next_send_) < 0) return;
  next_send_ += 500;
  char text[16];
  int n = snprintf(text, sizeof text, "(%u)", cookie_);
  ld_->Send(text, n + 1);
  sent_++;
  toggle_ = !toggle_;
  if (!toggle_) return;
  char buf[64];
  int len = (int)sizeof buf;
  if (!ld_->Recv(buf, &len)) len = 0;
  TakeReply(buf, len);
}
