// Mailslots as UDP datagrams: one datagram per record to a named host on a
// fixed port.
#pragma once

#include <cstddef>

constexpr int MAILSLOT_PORT = 2002;

// A socket connected to host:port, or -1. When the host answers at once that
// nobody listens there, that is a failure too.
int PlatMailslotConnect(const char* host, int port);
// A socket bound to the port on every interface with a receive time-out.
int PlatMailslotListen(int port, int timeout_ms);
// Bytes sent, or -1.
long PlatMailslotSend(int fd, const void* data, size_t n);
// Bytes of one datagram (at most n are stored), or -1 on time-out or error.
long PlatMailslotReceive(int fd, void* buf, size_t n);
void PlatMailslotClose(int fd);
