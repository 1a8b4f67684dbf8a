// The shared pool of 16-byte nodes (lock-protected module "node").
#pragma once

constexpr int NODE_SIZE = 16;

void NodeBegin(int n);
void NodeEnd();
// Accounting only: the sum reserved stays strictly below the total.
void NodeReserve(int n);
void NodeRelease(int n);
void* NodeGet();
void NodePut(void* p);
int NodeReserved();
