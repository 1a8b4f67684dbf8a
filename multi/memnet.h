// An in-process network for tests and benchmarks: sockets on a hub that
// loses, duplicates, reorders and delays datagrams and limits the byte rate,
// all driven by the time base (a test steps it) and a seeded generator of
// its own, so every run is the same. Addresses are UDP addresses; a send to
// 255.255.255.255 reaches every socket on that port, the sender included.
#pragma once

#include <cstdint>
#include <vector>

#include "multi/socket.h"

struct MemNetParams {
  float loss = 0;       // chance that a datagram is lost
  float duplicate = 0;  // chance that it arrives twice
  float reorder = 0;    // chance that it is held back by reorder_ms
  int reorder_ms = 30;
  int latency_ms = 0;     // one way
  int bytes_per_sec = 0;  // per receiving socket; 0: no limit
  uint32_t seed = 1;
};

class MemSocket;

class MemNet {
 public:
  explicit MemNet(const MemNetParams& p = MemNetParams());
  ~MemNet();
  MemNet(const MemNet&) = delete;
  MemNet& operator=(const MemNet&) = delete;

  void SetParams(const MemNetParams& p);
  const MemNetParams& Params() const { return p_; }
  // A socket at ip (network order) and port; owned by the caller (usually
  // handed to a session manager), and it must die before the network.
  Socket* CreateSocket(uint32_t ip, uint16_t port);
  static uint32_t Ip(int a, int b, int c, int d);
  // Puts a datagram straight on the network as if it came from `from`.
  void Inject(const NetAddr& from, const NetAddr& to, const void* data, int len);

  int Sent() const { return sent_; }
  int Lost() const { return lost_; }
  int Delivered() const { return delivered_; }

 private:
  friend class MemSocket;
  struct Datagram {
    uint32_t due;
    uint64_t order;
    NetAddr from;
    int len;
    uint8_t data[MAX_PACKET_LEN];
  };
  void Route(const NetAddr& from, const NetAddr& to, const void* data, int len);
  void Enqueue(MemSocket* s, const NetAddr& from, const void* data, int len, uint32_t extra);
  float Uniform();
  void Unregister(MemSocket* s);
  MemNetParams p_;
  uint64_t rng_;
  uint64_t order_ = 0;
  std::vector<MemSocket*> sockets_;
  int sent_ = 0, lost_ = 0, delivered_ = 0;
};
