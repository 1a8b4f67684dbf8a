/*
 * Starts random numbers, nodes and resources in that order, and ends them in reverse.
 */
#include "useful/useful.h"

#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"

bool UsefulBegin() {
  RandomBegin();
  NodeBegin(NODE_COUNT);
  return ResourceBegin(".", ".");
}

int UsefulEnd() {
  ResourceEnd();
  NodeEnd();
  RandomEnd();
  return 0;
}
