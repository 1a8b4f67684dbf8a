/*
 * Lends 16-byte nodes from one pool and keeps a separate count of reservations, all under one
 * lock. NodeBegin must come first, and NodeEnd asserts that the reservations are back to zero.
 * NodeGet does not look at the reserved count.
 */
#include "useful/node.h"

#include "useful/log.h"
#include "useful/pool.h"
#include "useful/sync.h"

namespace {

class NodePool : public Pool {
 public:
  explicit NodePool(int n) : Pool("nodes", n, NODE_SIZE) {}
};

SyncCookie g_cookie = 0;
NodePool* node_pool = nullptr;
int g_total = 0;
int reserved_nodes = 0;

}  // namespace

void NodeBegin(int n) {
  g_cookie = SyncSafeBegin("node");
  SAFE_ENTER(g_cookie);
  node_pool = new NodePool(n);
  g_total = n;
  reserved_nodes = 0;
  SAFE_LEAVE(g_cookie);
}

void NodeEnd() {
  SAFE_ENTER(g_cookie);
  ASSERT(node_pool != nullptr);
  ASSERT(reserved_nodes == 0);
  delete node_pool;
  node_pool = nullptr;
  // Left before SyncSafeEnd, which ends the lock itself.
  SAFE_LEAVE(g_cookie);
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
}

// With a total of 100, reservations may add up to 99; one that would reach 100 is reported and
// leaves the count unchanged.
void NodeReserve(int n) {
  SAFE_SCOPE(g_cookie);
  ASSERT(node_pool != nullptr);
  if (n >= 0 && reserved_nodes + n < g_total)
    reserved_nodes += n;
  else
    LogReport("Too many nodes reserved!");
}

void NodeRelease(int n) {
  SAFE_SCOPE(g_cookie);
  ASSERT(node_pool != nullptr);
  if (n >= 0 && reserved_nodes - n >= 0)
    reserved_nodes -= n;
  else
    LogReport("Too many nodes released!");
}

void* NodeGet() {
  SAFE_SCOPE(g_cookie);
  ASSERT(node_pool != nullptr);
  return node_pool->Alloc();
}

void NodePut(void* p) {
  SAFE_SCOPE(g_cookie);
  ASSERT(node_pool != nullptr);
  node_pool->Free(p);
}

int NodeReserved() {
  SAFE_SCOPE(g_cookie);
  return reserved_nodes;
}
