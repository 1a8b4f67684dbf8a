// Datagram sockets, local interface addresses and host-name lookups on BSD
// sockets. Addresses are IPv4 in network byte order, ports in host order;
// failures give the errno value.
#pragma once

#include <cstddef>
#include <cstdint>

// A non-blocking UDP socket bound to ip:port (ip 0: every interface) with
// broadcasting on, or -1 with *err set (and *step: 0 socket, 1 bind,
// 2 broadcast, 3 non-blocking).
int PlatUdpOpen(uint32_t ip, uint16_t port, int* err, int* step);
void PlatUdpClose(int fd);
// 0 or the errno value.
int PlatUdpSend(int fd, const void* data, size_t len, uint32_t ip, uint16_t port);
// The datagram's full length (which may exceed max: then only max bytes are
// stored), 0 for an empty datagram, or -1 with *err (EAGAIN when nothing waits).
long PlatUdpRecv(int fd, void* buf, size_t max, uint32_t* ip, uint16_t* port, int* err);
// The address and port the socket is bound to.
// 32 bits from the system's entropy source, for tokens outsiders must not guess.
uint32_t PlatRandom32();

// IPv4 addresses of interfaces that are up: non-loopback ones first, at
// most max; false when the interfaces cannot be read.
bool PlatLocalAddrs(uint32_t* out, int max, int* count);
// Dotted decimal only.
bool PlatParseIPv4(const char* text, uint32_t* ip);
// Blocking lookup: every IPv4 address of the host, at most max.
int PlatResolveAll(const char* name, uint32_t* out, int max);

// Asynchronous lookups. A handle stays valid until PlatLookupFree; a lookup
// freed while it still runs is reaped later by the platform.
struct PlatLookup;
PlatLookup* PlatLookupStart(const char* name, int* err);
// 0 still running, 1 failed, 2 done with *ip the first IPv4 address.
int PlatLookupPoll(PlatLookup* l, uint32_t* ip, int* err);
void PlatLookupFree(PlatLookup* l);
