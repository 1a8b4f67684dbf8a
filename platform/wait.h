// Sleeping on descriptors: datagram sockets and the console's standard
// input, until one can be read or a time limit passes.
#pragma once

#include <cstddef>

// Waits until one of the n descriptors can be read (or has ended) or
// timeout_ms passes (a negative limit: none); ready[i] says which. The
// number ready, 0 on the time limit or a signal, -1 on an error.
int PlatWaitReadable(const int* fds, int n, int timeout_ms, bool* ready);

// The descriptor of the standard input.
int PlatConsoleFd();
// What waits on the standard input, at most max bytes (blocking until
// something does): the count, 0 at its end, -1 on an error.
long PlatConsoleRead(void* buf, size_t max);

// Stop requests (SIGTERM, SIGINT, SIGHUP), as a service manager or a
// terminal sends them: from PlatStopSignalsBegin on they no longer end the
// process; each makes the returned descriptor readable (wait on it with the
// others) and is told by PlatStopSignal. -1 when they cannot be caught.
int PlatStopSignalsBegin();
// The first stop signal caught since begin, 0 while none came.
int PlatStopSignal();
// The signals end the process again.
void PlatStopSignalsEnd();
