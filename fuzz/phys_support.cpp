// Stand-ins for the services the physics readers call, on top of
// fuzz_support.cpp and log_stubs.cpp.
#include "useful/resource.h"

bool ResourceForget(const void*) { return true; }
