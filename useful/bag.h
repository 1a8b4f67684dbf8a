// A named, fixed-capacity, unordered set of object pointers.
#pragma once

#include "useful/mem.h"

class BagBase : public MemObject {
 public:
  BagBase(const char* name, int capacity);
  ~BagBase();
  BagBase(const BagBase&) = delete;
  BagBase& operator=(const BagBase&) = delete;

  // False when full and warnings are off; a full bag otherwise stops the program.
  bool Add(void* object);
  // The last object takes the removed one's place.
  void Remove(void* object);
  void Clear() { cur_used_ = 0; }
  void SetWarn(bool on) { warn_ = on; }

  int Count() const { return cur_used_; }
  int Capacity() const { return capacity_; }
  void* Item(int i) const { return item_[i]; }
  bool Contains(const void* object) const;

 private:
  void** item_;
  const char* name_;
  int cur_used_ = 0;
  int capacity_;
  bool warn_ = true;
};

// Typed front of a bag.
template <class T>
class Bag : public BagBase {
 public:
  Bag(const char* name, int capacity) : BagBase(name, capacity) {}
  bool Add(T* object) { return BagBase::Add(object); }
  void Remove(T* object) { BagBase::Remove(object); }
  T* Item(int i) const { return static_cast<T*>(BagBase::Item(i)); }
  T* operator[](int i) const { return Item(i); }
};
