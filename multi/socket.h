// Datagram sockets: the lowest layer of the network stack. A socket sends
// and receives whole datagrams of fewer than MAX_PACKET_LEN bytes, never
// blocks and is polled. UDP, IPX (emulated over UDP) and the line socket
// share this interface; tests add an in-process network (multi/memnet.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "useful/mem.h"

constexpr int MAX_PACKET_LEN = 220;

// A socket address of 12 bytes, copied and compared as a whole.
//   UDP:  0-3 IPv4 (network order), 4-5 port (little-endian), rest 0
//   IPX:  0-3 network, 4-9 node, 10-11 socket number (little-endian)
//   line: 0-3 endpoint id (little-endian), rest 0
struct NetAddr {
  uint8_t b[12];
};
static_assert(sizeof(NetAddr) == 12);
inline bool operator==(const NetAddr& a, const NetAddr& b) { return memcmp(a.b, b.b, 12) == 0; }
inline bool operator!=(const NetAddr& a, const NetAddr& b) { return !(a == b); }

NetAddr NetAddrUdp(uint32_t ip_net_order, uint16_t port);
uint32_t NetAddrIp(const NetAddr& a);  // network order
uint16_t NetAddrPort(const NetAddr& a);
NetAddr NetAddrLine(int32_t id);
int32_t NetAddrLineId(const NetAddr& a);
// "a.b.c.d" in network order from a dotted text; false when it is not one.
bool NetParseIPv4(const char* text, uint32_t* ip);

// One asynchronous host-name lookup, owned by the caller.
struct AsyncLookup {
  int32_t handle;  // -1 after a cancel
  int status;      // 0 resolving, 1 failed, 2 resolved; the session manager goes on to 5
  NetAddr addr;    // the result with the socket's own port
  uint32_t service_type;
  char text[32];
};

class Socket : public MemObject {
 public:
  virtual ~Socket() {}
  virtual void Send(const void* data, int len, const NetAddr* to) = 0;
  // len: the buffer's size in, the datagram's length out.
  virtual bool Recv(void* buf, int* len, NetAddr* from) = 0;
  virtual bool AsyncGetHostName(const char* name, AsyncLookup* lookup) { return false; }
  virtual void CancelAsync(AsyncLookup* lookup) {}
  virtual bool GetHostAddr(const char* name, NetAddr* addr) = 0;
  // text holds at least 32 characters; returns the length.
  virtual int AddrToString(const NetAddr& addr, char* text) = 0;
  virtual bool IsLocalAddr(const NetAddr& addr) = 0;
  virtual void GetLocalAddr(NetAddr* addr) = 0;
  virtual void GetBroadcastAddr(NetAddr* addr) = 0;
  virtual bool IsConnected() = 0;
  virtual int PacketOverhead() = 0;
  virtual int BytesPerSecond() = 0;
  virtual bool Ok() = 0;
  // A descriptor that turns readable when a datagram waits, or -1 when the
  // socket has none to sleep on.
  virtual int WaitHandle() { return -1; }
};

// ---- Settings of the UDP and IPX sockets ----
// Read from the environment at the first socket (ZORVO_NET_BIND: the bind
// address; ZORVO_NET_FANOUT: "a.b.c.d[-e]" or comma-separated addresses that
// a broadcast goes to as unicasts; ZORVO_NET_IPX_NET, ZORVO_NET_IPX_OFFSET);
// tests may set them directly.
struct NetConfig {
  uint32_t bind_ip;      // network order; 0: every interface
  uint32_t fanout[16];   // network order
  int fanout_n;          // 0: broadcast to 255.255.255.255
  uint32_t ipx_network;  // the IPX network number
  int ipx_port_offset;   // UDP port of the IPX emulation = socket number + this
};
NetConfig NetGetConfig();
void NetSetConfig(const NetConfig& c);
// Parses a fan-out text into the config; false on a bad text.
bool NetParseFanout(const char* text, NetConfig* c);

class UDPSocket;
class IPXSocket;
class LineDevice;
class LineSocket;
Socket* CreateUDPSocket(uint16_t port);
Socket* CreateIPXSocket(uint16_t socket_number);
Socket* CreateLineSocket(LineDevice* line);

// The network protocols the connection screens choose from.
enum { NETPROTO_IP = 0, NETPROTO_IPX = 1, NETPROTO_COUNT = 2 };

// Winsock-style names of socket error codes (errno values here).
const char* SockErrorName(int err);
