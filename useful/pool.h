// Fixed-block pools. A typed pool derives from Pool (or DebugPool) so that
// each has its own class.
#pragma once

#include "useful/mem.h"

class Pool : public MemObject {
 public:
  // `name` is kept, not copied; at least one block of at least a pointer's size.
  Pool(const char* name, int block_num, int type_sz);
  virtual ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // With panic off an empty pool gives null instead of stopping the program.
  void SetPanic(bool on) { panic_ = on; }
  void* Alloc();
  void Free(void* p);
  // Every block free again; blocks still out are forgotten.
  void Reset();

  const char* Name() const { return name_; }
  int Used() const { return used_; }
  int BlockCount() const { return block_num_; }
  int BlockSize() const { return type_sz_; }
  const void* Area() const { return pool_; }

 private:
  void Link();
  bool panic_ = true;
  const char* name_;
  char* pool_ = nullptr;
  char* free_ = nullptr;
  int type_sz_;
  int block_num_;
  int used_ = 0;
};

// A checking pool: every element is its own heap block, and every release is
// checked against the elements handed out.
class DebugPool : public MemObject {
 public:
  DebugPool(const char* name, int max, int element_size);
  virtual ~DebugPool();
  DebugPool(const DebugPool&) = delete;
  DebugPool& operator=(const DebugPool&) = delete;

  void SetPanic(bool on) { panic_ = on; }
  void* Alloc();
  void Free(void* p);
  void Reset();
  bool Contains(const void* p) const;
  int Used() const { return count_; }

 private:
  struct Record {
    void* element;
    Record* next;
  };
  bool panic_ = true;
  const char* name_;
  int max_;
  int size_;
  int count_ = 0;
  Record* list_ = nullptr;
  Pool records_;
};
