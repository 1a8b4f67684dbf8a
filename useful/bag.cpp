/*
 * Keeps the pointers packed in slots 0 to Count() - 1 of one MemAlloc array, which the bag frees
 * while the objects themselves stay the caller's.
 */
#include "useful/bag.h"

#include "useful/log.h"

BagBase::BagBase(const char* name, int capacity) : name_(name), capacity_(capacity) {
  ASSERT(capacity >= 0);
  item_ = (void**)MemAlloc((size_t)capacity * sizeof(void*));
}

BagBase::~BagBase() { MemFree(item_); }

bool BagBase::Add(void* object) {
  if (cur_used_ < capacity_) {
    item_[cur_used_++] = object;
    return true;
  }
  if (warn_) LogPanic("Ran out of space in bag %s", name_);
  return false;
}

void BagBase::Remove(void* object) {
  // Add does not look for duplicates, so an object added twice needs two removals.
  for (int i = 0; i < cur_used_; i++) {
    if (item_[i] != object) continue;
    item_[i] = item_[--cur_used_];
    return;
  }
  LogPanic("Bag %s: removing unknown object", name_);
}

bool BagBase::Contains(const void* object) const {
  for (int i = 0; i < cur_used_; i++)
    if (item_[i] == object) return true;
  return false;
}
