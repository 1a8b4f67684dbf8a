// Fuzzes what arrives from the network and the lines: the first byte picks
// the target (datagrams into a session manager and its data port, line
// frames into the packetizer, line-check replies, modem result lines), the
// rest is the input. Every input must be refused or handled without a fault.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/net_stubs.h"
#include "multi/line.h"
#include "multi/memnet.h"
#include "multi/packetizer.h"
#include "multi/session.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

// A line that gives out the fuzzer's bytes.
class BytesLine : public LineDevice {
 public:
  BytesLine(const uint8_t* d, size_t n) : d_(d), n_(n) { status_ = LDS_CONNECTED; }
  void Reset() override {}
  bool IsIdle() override { return true; }
  int BytesPerSecond() override { return 1920; }
  int GetStatus() override { return status_; }
  void Send(const void*, int) override {}
  // On entry *len is the room in buf, on return the bytes given. With 150 bytes left and room for
  // 100, successive calls give 100, then 50, then 0 with false. at_ never passes n_, so the
  // unsigned difference can't wrap.
  bool Recv(void* buf, int* len) override {
    size_t k = n_ - at_ < (size_t)*len ? n_ - at_ : (size_t)*len;
    memcpy(buf, d_ + at_, k);
    at_ += k;
    *len = (int)k;
    return k > 0;
  }
  int DataAvail() override { return (int)(n_ - at_); }
  int DataPending() override { return 0; }
  void Dial(const char*) override {}
  void Hangup() override {}
  void Answer() override {}
  bool Ok() override { return true; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

// Sets up a host that offers one service and a browser that asks for it, then plays the input as
// datagrams between updates of both.
void FuzzSession(const uint8_t* d, size_t n) {
  MemNet net;
  uint32_t host_ip = MemNet::Ip(10, 0, 0, 1);
  SessionMgr* host = CreateSessionMgr(net.CreateSocket(host_ip, 2001), 4, 2, 1);
  SessionMgr* browser = CreateSessionMgr(net.CreateSocket(MemNet::Ip(10, 0, 0, 3), 2001), 0, 4, 0);
  LocalService l{};
  l.desc.type = 0x1001;
  snprintf(l.password, sizeof l.password, "pw");
  l.chans_max = 3;
  uint32_t id = host->OfferService(l);
  host->ConnectAny(id);
  browser->ServiceRequestBroadcast(0x1001);
  // Each record: sender (1 byte), length (1 byte), bytes.
  size_t at = 0;
  // A record needs both its head bytes; a single byte left at the end is ignored.
  while (at + 2 <= n) {
    int from = d[at] % 4;
    int len = d[at + 1];
    at += 2;
    // Clips the record to what is left: a length byte of 200 with 50 bytes remaining injects 50.
    if ((size_t)len > n - at) len = (int)(n - at);
    NetAddr src = NetAddrUdp(MemNet::Ip(10, 0, 0, 2 + from), 2001);
    NetAddr to = NetAddrUdp(from == 3 ? MemNet::Ip(10, 0, 0, 3) : host_ip, 2001);
    net.Inject(src, to, d + at, len);
    at += (size_t)len;
    host->Update();
    browser->Update();
    uint8_t buf[MAX_PACKET_LEN];
    // blen goes in as the buffer's size and is passed by pointer, so it is set again before every
    // call.
    int blen = sizeof buf;
    while (host->RecvByService(id, buf, &blen) >= 0) blen = sizeof buf;
    uint8_t st;
    while (host->NextStatusChange(&st, 0) >= 0) {
    }
    // Time moves only here, 300 ms a record, so ten records span three seconds.
    fuzz_now += 300;
  }
  // Both managers go before net, whose sockets they were given and which is destroyed on return.
  delete browser;
  delete host;
}

void FuzzFrames(const uint8_t* d, size_t n) {
  LinePacketizer p(new BytesLine(d, n));
  uint8_t buf[MAX_PACKET_LEN];
  // The fixed count bounds the run even if the packetizer never gets back to hunting once the
  // bytes are gone.
  for (int i = 0; i < 4096; i++) {
    // Even calls offer the full buffer, odd ones only 100 bytes, so both sizes meet the same
    // stream.
    int len = (i & 1) ? 100 : (int)sizeof buf;
    if (p.Recv(buf, &len) && (len <= 0 || len >= MAX_PACKET_LEN)) abort();
    if (p.Device()->DataAvail() == 0 && p.State() == LPS_HUNT) break;
  }
}

// The line is given length 0 and so delivers nothing; the input goes straight to TakeReply in
// pieces of up to 64 bytes, 150 bytes as 64, 64 and 22.
void FuzzLineCheck(const uint8_t* d, size_t n) {
  BytesLine line(d, 0);
  LineCheck c(&line);
  for (size_t at = 0; at < n; at += 64) c.TakeReply((const char*)d + at, (int)(n - at < 64 ? n - at : 64));
  (void)c.Passed();
}

void FuzzModem(const uint8_t* d, size_t n) {
  ModemLine m("/nonexistent/modem");
  char line[96];
  // At most 95 bytes are copied, which leaves room for the closing zero that strtok needs.
  size_t k = n < sizeof line - 1 ? n : sizeof line - 1;
  memcpy(line, d, k);
  line[k] = 0;
  for (char* tok = strtok(line, "\r\n"); tok; tok = strtok(nullptr, "\r\n")) m.TakeResult(tok);
  char clean[48];
  // strtok has put a zero after the first token, so only the text up to there is cleaned:
  // "12\r\n34" passes on "12".
  ModemCleanNumber(line, clean, sizeof clean);
  for (const char* c = clean; *c; c++)
    if (!((*c >= '0' && *c <= '9') || strchr(" +*#,-()PTWptw", *c))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 4) {
    case 0:
      FuzzSession(data + 1, size - 1);
      break;
    case 1:
      FuzzFrames(data + 1, size - 1);
      break;
    case 2:
      FuzzLineCheck(data + 1, size - 1);
      break;
    case 3:
      FuzzModem(data + 1, size - 1);
      break;
  }
  return 0;
}
