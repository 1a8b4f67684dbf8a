/*
 * Holds outgoing datagrams back to imitate a slower network. Send copies the packet and its
 * address into a fixed-size record, Put stamps that with a due time in a pool block at the tail,
 * and Poll drains the due blocks from the head into the socket. Nothing leaves unless Poll is
 * called regularly. The destructor frees the waiting blocks unsent.
 */
#include "multi/delayq.h"

#include <cstddef>
#include <cstring>

#include "multi/glue_local.h"
#include "useful/log.h"
#include "useful/timer.h"

int DelayGetLatency() {
  int ms = MultiGetLatency();
  return ms < 0 ? 0 : (ms > 2000 ? 2000 : ms);
}

DelayQueue::DelayQueue(int count, int size) : size_(size) {
  if (count <= 0 || size <= 0) return;
  // Blocks hold a node head and any record: keep each one fully aligned.
  const int align = (int)alignof(std::max_align_t);
  int block = ((int)sizeof(Node) + size + align - 1) / align * align;
  pool_ = new Pool("DelayQueue's Pool", count, block);
  pool_->SetPanic(false);
}

DelayQueue::~DelayQueue() {
  while (oldest_) {
    Node* n = oldest_;
    oldest_ = n->next;
    pool_->Free(n);
  }
  delete pool_;
}

bool DelayQueue::Put(const void* data, int len, int tag) {
  ASSERT(Ok());
  ASSERT(data);
  ASSERT(len > 0);
  if (len > size_) {
    LogReport("DelayQueue::Put: block of %d bytes is larger than %d", len, size_);
    return false;
  }
  Node* n = (Node*)pool_->Alloc();
  if (!n) return false;
  n->next = nullptr;
  n->len = len;
  n->tag = tag;
  // The due time is fixed here, and only the head is ever tested. After a put at 1000 with latency
  // 200, one at 1010 with latency 0 still waits until 1200.
  n->due = TimerGetMs() + (uint32_t)DelayGetLatency();
  memcpy(n + 1, data, (size_t)len);
  if (newest_)
    newest_->next = n;
  else
    oldest_ = n;
  newest_ = n;
  count_++;
  return true;
}

bool DelayQueue::Get(void* buf, int* len, int* tag) {
  ASSERT(buf);
  ASSERT(Ok());
  ASSERT(len && *len > 0);
  Node* n = oldest_;
  // The signed difference survives the timer's wrap: due 5 at time 0xFFFFFFFE gives -7, so not
  // yet.
  if (!n || (int32_t)(TimerGetMs() - n->due) < 0) return false;
  oldest_ = n->next;
  if (!oldest_) newest_ = nullptr;
  count_--;
  bool fits = n->len <= *len;
  if (fits) {
    memcpy(buf, n + 1, (size_t)n->len);
    *len = n->len;
    if (tag) *tag = n->tag;
  }
  pool_->Free(n);
  return fits;
}

DelayedSender::DelayedSender(Socket* socket) : socket_(socket), queue_(241, (int)sizeof(Record)) { ASSERT(socket); }

DelayedSender::~DelayedSender() { socket_ = nullptr; }

bool DelayedSender::Send(const void* data, int len, const NetAddr* to) {
  ASSERT(Ok());
  ASSERT(to);
  ASSERT(data);
  ASSERT(len > 0);
  ASSERT(len < MAX_PACKET_LEN);
  Record r;
  memcpy(r.data, data, (size_t)len);
  r.len = len;
  r.to = *to;
  return queue_.Put(&r, (int)sizeof r, 0);
}

void DelayedSender::Poll() {
  Record r;
  int len = (int)sizeof r;
  while (queue_.Get(&r, &len)) {
    socket_->Send(r.data, r.len, &r.to);
    len = (int)sizeof r;
  }
}
