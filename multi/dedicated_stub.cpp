// The dedicated server's entry point until the server is built.
#include "useful/kernel.h"
#include "useful/log.h"

void DedicatedServerMain(uint16_t port) { LogReport("dedicated server not built yet"); }
