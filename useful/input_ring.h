// The queue of the key and mouse input: events in the order they came, each
// with its input stamp, so that a reader can take the two queues in order.
// Its owner holds its lock around every call.
#pragma once

#include <cstdint>

template <class T, int N>
class InputRing {
 public:
  void Clear() { read_ = write_ = 0; }
  bool Empty() const { return read_ == write_; }
  bool Full() const { return (write_ + 1) % N == read_; }
  // False (nothing kept) when full.
  bool Push(const T& item, uint32_t stamp) {
    if (Full()) return false;
    items_[write_] = item;
    stamps_[write_] = stamp;
    write_ = (write_ + 1) % N;
    return true;
  }
  bool Pop(T* out) {
    if (Empty()) return false;
    *out = items_[read_];
    read_ = (read_ + 1) % N;
    return true;
  }
  bool PeekStamp(uint32_t* stamp) const {
    if (Empty()) return false;
    *stamp = stamps_[read_];
    return true;
  }
  // The event queued last (it keeps its stamp); only while not empty.
  T& Newest() { return items_[(write_ + N - 1) % N]; }

 private:
  T items_[N];
  uint32_t stamps_[N];
  int read_ = 0;
  int write_ = 0;
};
