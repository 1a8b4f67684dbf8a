/*
 * Hands out fixed-size blocks cut from one allocation, with the free ones chained through their
 * own first bytes, so taking or returning a block costs a few fixed steps. The checking variant
 * gives each element its own heap block and keeps a record of it, taken from a pool of the first
 * kind, so that it can look up a pointer on release. Both count what is out, and their destructors
 * panic unless that count is back at zero.
 */
#include "useful/pool.h"

#include <cstring>

#include "useful/log.h"

Pool::Pool(const char* name, int block_num, int type_sz) : name_(name), type_sz_(type_sz), block_num_(block_num) {
  // A free block stores the link to the next one in itself, so it needs room for a pointer.
  ASSERT(type_sz >= (int)sizeof(void*));
  ASSERT(block_num > 0);
  pool_ = (char*)MemAlloc((size_t)block_num * (size_t)type_sz);
  ASSERT(pool_ != nullptr);
  Link();
}

Pool::~Pool() {
  ASSERT(pool_ != nullptr);
  if (used_ != 0) LogPanic("Pool \"%s\" was destroyed before all blocks were freed.", name_);
  MemFree(pool_);
  pool_ = nullptr;
}

void Pool::Link() {
  // Each free block's first word links the next one, in address order.
  for (int k = 0; k < block_num_; k++) {
    // With 3 blocks of 16 bytes the links lead to offsets 16 and 32, and the last is null.
    char* next = k + 1 < block_num_ ? pool_ + (size_t)(k + 1) * type_sz_ : nullptr;
    memcpy(pool_ + (size_t)k * type_sz_, &next, sizeof next);
  }
  free_ = pool_;
  used_ = 0;
}

void* Pool::Alloc() {
  ASSERT(pool_ != nullptr);
  if (!free_) {
    if (!panic_) return nullptr;
    LogPanic("Panic: out of memory in pool(%s)", name_);
  }
  char* b = free_;
  memcpy(&free_, b, sizeof free_);
  used_++;
  return b;
}

void Pool::Free(void* p) {
  ASSERT(pool_ != nullptr);
  ASSERT(p);
  char* free_block = (char*)p;
  ASSERT((free_block >= pool_) && (free_block < pool_ + (size_t)block_num_ * type_sz_));
  memcpy(free_block, &free_, sizeof free_);
  free_ = free_block;
  used_--;
}

void Pool::Reset() {
  ASSERT(pool_ != nullptr);
  Link();
}

DebugPool::DebugPool(const char* name, int max, int element_size)
    : name_(name), max_(max), size_(element_size), records_("debugpool's pool", max > 0 ? max : 1, sizeof(Record)) {}

DebugPool::~DebugPool() {
  if (count_ != 0) LogPanic("Pool \"%s\" was destroyed before all elements were freed", name_);
}

void* DebugPool::Alloc() {
  if (count_ >= max_) {
    if (!panic_) return nullptr;
    LogAssertMsg(false, "Overallocating from pool \"%s\"", name_);
  }
  void* e = MemAlloc((size_t)size_);
  if (!e) LogPanic("Panic: out of memory in pool(%s)", name_);
  Record* r = (Record*)records_.Alloc();
  r->element = e;
  r->next = list_;
  list_ = r;
  count_++;
  return e;
}

void DebugPool::Free(void* p) {
  // link is the pointer that leads to r, so the head needs no special case.
  for (Record** link = &list_; *link; link = &(*link)->next) {
    Record* r = *link;
    if (r->element != p) continue;
    *link = r->next;
    MemFree(r->element);
    records_.Free(r);
    count_--;
    return;
  }
  LogPanic("Pool \"%s\" : trying to free unrecognized pointer!", name_);
}

void DebugPool::Reset() {
  for (Record* r = list_; r; r = r->next) MemFree(r->element);
  list_ = nullptr;
  records_.Reset();
  count_ = 0;
}

bool DebugPool::Contains(const void* p) const {
  for (Record* r = list_; r; r = r->next)
    if (r->element == p) return true;
  return false;
}
