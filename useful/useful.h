// The foundation's utilities that the game and the dedicated server begin
// after the kernel: random numbers, the node pool and the resource folders.
#pragma once

constexpr int NODE_COUNT = 10000;

bool UsefulBegin();
int UsefulEnd();  // 0
