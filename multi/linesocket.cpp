// Datagrams over a connected line: the far side through the packetizer,
// the own id and broadcasts through a loop-back queue.
#include <cstdio>
#include <cstring>

#include "multi/dataport.h"
#include "multi/line.h"
#include "multi/packetizer.h"
#include "multi/socket.h"
#include "useful/log.h"
#include "useful/random.h"

namespace {
// Joins the two ends of a line into one datagram socket. Send passes data for the far side to the
// packetizer and copies data for the own id into a fixed queue; a broadcast takes both ways. Recv
// asks the packetizer first and the queue second, so the caller sees a single stream of datagrams.
// The socket owns the packetizer and, through it, the line device.
constexpr int QUEUE_N = 8;
}

class LineSocket : public Socket {
 public:
  explicit LineSocket(LineDevice* ild) {
    ASSERT(ild);
    ASSERT(ild->GetStatus() == LDS_CONNECTED);
    pk_ = new LinePacketizer(ild);
    // -1 is the broadcast id, and Recv names the far side ~id_, so an own id of 0 would make the
    // far side look like a broadcast.
    do {
      id_ = RandomInt(10000000);
    } while (id_ == 0 || id_ == -1);
  }
  ~LineSocket() override {
    delete pk_;  // and the device with it
  }
  void Send(const void* data, int len, const NetAddr* to) override;
  bool Recv(void* buf, int* len, NetAddr* from) override;
  bool GetHostAddr(const char*, NetAddr*) override { LogPanic("LineSocket::GetHostAddr called"); }
  int AddrToString(const NetAddr& a, char* text) override {
    int32_t id = NetAddrLineId(a);
    return snprintf(text, 32, "%s", id == id_ ? "<local>" : id == -1 ? "<broadcast>" : "<remote>");
  }
  bool IsLocalAddr(const NetAddr& a) override { return NetAddrLineId(a) == id_; }
  void GetLocalAddr(NetAddr* a) override { *a = NetAddrLine(id_); }
  void GetBroadcastAddr(NetAddr* a) override { *a = NetAddrLine(-1); }
  bool IsConnected() override { return pk_->Device()->GetStatus() == LDS_CONNECTED; }
  int PacketOverhead() override { return 8; }
  int BytesPerSecond() override { return pk_->Device()->BytesPerSecond(); }
  bool Ok() override { return pk_ && pk_->Ok(); }

 private:
  struct Entry {
    uint8_t data[MAX_PACKET_LEN];
    int len;  // 0: free
  };
  LinePacketizer* pk_;
  Entry queue_[QUEUE_N] = {};
  int order_[QUEUE_N];  // arrival order of the used entries
  int used_ = 0;
  int32_t id_;
  RateLog full_log_;
};

void LineSocket::Send(const void* data, int len, const NetAddr* to) {
  ASSERT(Ok());
  ASSERT(data && len > 0 && to);
  int32_t dest = NetAddrLineId(*to);
  // With the line down, data for the far side is dropped without a report, while a broadcast still
  // enters the own queue.
  if (dest != id_ && IsConnected()) pk_->Send(data, len);
  if (dest != id_ && dest != -1) return;
  ASSERT(len < MAX_PACKET_LEN);
  int free_at = -1;
  for (int i = 0; i < QUEUE_N && free_at < 0; i++)
    if (queue_[i].len == 0) free_at = i;
  if (free_at < 0) {
    // The owner did not receive in time: this datagram is lost, as on a network.
    if (RateLogAllow(&full_log_)) LogReport("LineSocket::QUEUE_N (%d) is apparently too small", QUEUE_N);
    return;
  }
  memcpy(queue_[free_at].data, data, (size_t)len);
  queue_[free_at].len = len;
  // used_ equals the number of entries with a nonzero len, so finding a free entry also proves
  // there is room here.
  order_[used_++] = free_at;
}

bool LineSocket::Recv(void* buf, int* len, NetAddr* from) {
  ASSERT(Ok());
  ASSERT(buf && len);
  if (!IsConnected()) return false;
  // The capacity is kept because *len is also an output; it is restored before the queue is tried.
  int max = *len;
  if (pk_->Recv(buf, len)) {
    if (from) *from = NetAddrLine(~id_);
    return true;
  }
  *len = max;
  if (used_ == 0) return false;
  Entry& e = queue_[order_[0]];
  ASSERT(e.len <= max);
  memcpy(buf, e.data, (size_t)e.len);
  *len = e.len;
  e.len = 0;
  // With used_ at 3 and order_ {4, 0, 2}, two ints move down and {0, 2} remains.
  memmove(order_, order_ + 1, sizeof(int) * (size_t)(--used_));
  if (from) *from = NetAddrLine(id_);
  return true;
}

// Takes ownership of the line even on failure: it is deleted here directly, or through the socket
// once that exists.
Socket* CreateLineSocket(LineDevice* line) {
  // The line may have dropped since it was checked.
  if (!line || !line->Ok() || line->GetStatus() != LDS_CONNECTED) {
    delete line;
    return nullptr;
  }
  LineSocket* s = new LineSocket(line);
  if (!s->Ok()) {
    delete s;
    return nullptr;
  }
  return s;
}
