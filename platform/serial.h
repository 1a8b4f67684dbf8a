// Serial lines on termios: raw, 19200 baud, 8N1, hardware flow control,
// non-blocking; pseudo-terminal pairs for tests and the relay tool.
#pragma once

#include <cstddef>

// Opens and sets up a port; -1 with *err (errno) when that fails. *in_use
// is set when another program holds it.
int PlatSerialOpen(const char* path, int* err, bool* in_use);
// Puts an open terminal into the raw line settings.
bool PlatSerialRaw(int fd);
void PlatSerialClose(int fd);
// Bytes read (0 when none wait) or -1 with *err (the line is gone).
long PlatSerialRead(int fd, void* buf, size_t n, int* err);
long PlatSerialWrite(int fd, const void* buf, size_t n, int* err);
int PlatSerialAvail(int fd);
int PlatSerialPending(int fd);
// Carrier detect; a pseudo-terminal has none: "open and not hung up".
bool PlatSerialCarrier(int fd);
// 0 free, 1 in use, 2 no such port, 3 other error (*err).
int PlatSerialProbe(const char* path, int* err);
// A pseudo-terminal pair: the master fd (raw, non-blocking) and the slave's
// path. -1 on failure.
int PlatPtyOpen(char* slave_path, size_t size);
// Waits up to ms for the fd to become readable; true when it did.
bool PlatWaitReadable(int fd, int ms);
