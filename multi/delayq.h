// A first-in, first-out queue of copied blocks that gives each block out
// only once the added network latency has passed since it went in, and a
// sender that delays a socket's datagrams through one.
#pragma once

#include <cstdint>

#include "multi/socket.h"
#include "useful/pool.h"

// The multiplayer setting of added latency in ms (0 to 2000), read at every put.
int DelayGetLatency();

class DelayQueue : public MemObject {
 public:
  DelayQueue(int count, int size);
  ~DelayQueue();
  DelayQueue(const DelayQueue&) = delete;
  DelayQueue& operator=(const DelayQueue&) = delete;

  bool Ok() const { return pool_ != nullptr; }
  // False when no node is free or len is larger than a node holds.
  bool Put(const void* data, int len, int tag);
  // The oldest block once it is due. A block larger than the buffer leaves
  // the queue all the same and the answer is false.
  bool Get(void* buf, int* len, int* tag = nullptr);
  int Count() const { return count_; }

 private:
  struct Node {
    Node* next;
    int len;
    int tag;
    uint32_t due;
    // data follows
  };
  Pool* pool_ = nullptr;
  int size_;
  int count_ = 0;
  Node* oldest_ = nullptr;
  Node* newest_ = nullptr;
};

class DelayedSender : public MemObject {
 public:
  explicit DelayedSender(Socket* socket);  // the socket is not owned
  ~DelayedSender();
  bool Ok() const { return socket_ && queue_.Ok(); }
  bool Send(const void* data, int len, const NetAddr* to);
  void Poll();

 private:
  struct Record {
    uint8_t data[MAX_PACKET_LEN];
    int32_t len;
    NetAddr to;
  };
  Socket* socket_;
  DelayQueue queue_;
};
