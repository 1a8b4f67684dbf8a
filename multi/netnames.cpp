/*
 * Turns error codes, call states, message numbers and flag words into names. Most lookups scan a
 * static table through Find; message numbers index an array directly, and PrintFlags writes its
 * names to the log instead of returning them. The returned pointers are to string literals, so
 * callers may keep them and must not free them. A code without a name gives a fixed text, never
 * null.
 */
#include "multi/netnames.h"

#include <cerrno>
#include <cstdio>

#include "multi/line.h"
#include "multi/socket.h"
#include "useful/log.h"

namespace {
// The code is 64 bits wide so that negative 32-bit errors and unsigned 32-bit values both keep
// their value, and one table type serves both.
struct CodeName {
  int64_t code;
  const char* name;
};
// The table's length comes from its type, so a row can be added without changing a count. The scan
// starts at the top and the first match wins, which matters where two rows share a code.
template <size_t N>
const char* Find(const CodeName (&t)[N], int64_t code, const char* none) {
  for (const CodeName& c : t)
    if (c.code == code) return c.name;
  return none;
}
}  // namespace

// Maps the system's errno values to Winsock names. EACCES and EPERM share one name. Where EAGAIN
// equals EWOULDBLOCK, as on Linux, a plain EAGAIN reads as WSAEWOULDBLOCK; the last row therefore
// sits 100000 higher, and only a caller that adds this offset gets WSATRY_AGAIN. Being a table and
// not a switch, it still compiles where two of these constants are equal.
const char* SockErrorName(int err) {
  static const CodeName kNames[] = {
      {0, "NO_ERROR"},
      {EINTR, "WSAEINTR"},
      {EBADF, "WSAEBADF"},
      {EACCES, "WSAEACCES"},
      {EPERM, "WSAEACCES"},
      {EFAULT, "WSAEFAULT"},
      {EINVAL, "WSAEINVAL"},
      {EMFILE, "WSAEMFILE"},
      {EWOULDBLOCK, "WSAEWOULDBLOCK"},
      {EINPROGRESS, "WSAEINPROGRESS"},
      {EALREADY, "WSAEALREADY"},
      {ENOTSOCK, "WSAENOTSOCK"},
      {EDESTADDRREQ, "WSAEDESTADDRREQ"},
      {EMSGSIZE, "WSAEMSGSIZE"},
      {EPROTOTYPE, "WSAEPROTOTYPE"},
      {ENOPROTOOPT, "WSAENOPROTOOPT"},
      {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
      {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
      {EOPNOTSUPP, "WSAEOPNOTSUPP"},
      {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
      {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
      {EADDRINUSE, "WSAEADDRINUSE"},
      {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
      {ENETDOWN, "WSAENETDOWN"},
      {ENETUNREACH, "WSAENETUNREACH"},
      {ENETRESET, "WSAENETRESET"},
      {ECONNABORTED, "WSAECONNABORTED"},
      {ECONNRESET, "WSAECONNRESET"},
      {ENOBUFS, "WSAENOBUFS"},
      {EISCONN, "WSAEISCONN"},
      {ENOTCONN, "WSAENOTCONN"},
      {ESHUTDOWN, "WSAESHUTDOWN"},
      {ETOOMANYREFS, "WSAETOOMANYREFS"},
      {ETIMEDOUT, "WSAETIMEDOUT"},
      {ECONNREFUSED, "WSAECONNREFUSED"},
      {ELOOP, "WSAELOOP"},
      {ENAMETOOLONG, "WSAENAMETOOLONG"},
      {EHOSTDOWN, "WSAEHOSTDOWN"},
      {EHOSTUNREACH, "WSAEHOSTUNREACH"},
      {ENOTEMPTY, "WSAENOTEMPTY"},
      {EUSERS, "WSAEUSERS"},
      {EDQUOT, "WSAEDQUOT"},
      {ESTALE, "WSAESTALE"},
      {EREMOTE, "WSAEREMOTE"},
      {ENOENT, "WSAHOST_NOT_FOUND"},
      {EAGAIN + 100000, "WSATRY_AGAIN"},
  };
  return Find(kNames, err, "<unknown>");
}

// The casts make the high-bit codes negative, as they are in the parameter. Without them
// 0x80000002 would be stored as 2147483650 and never equal the -2147483646 that comes in. The
// small negative codes at the end are a separate range and cannot collide with these.
const char* TapiErrorName(int32_t code) {
  static const CodeName kNames[] = {
      {LINEERR_ALLOCATED, "LINEERR_ALLOCATED"},
      {(int32_t)0x80000002, "LINEERR_BADDEVICEID"},
      {(int32_t)0x80000003, "LINEERR_BEARERMODEUNAVAIL"},
      {(int32_t)0x80000005, "LINEERR_CALLUNAVAIL"},
      {LINEERR_INUSE, "LINEERR_INUSE"},
      {(int32_t)0x8000001C, "LINEERR_INVALCALLSTATE"},
      {(int32_t)0x80000032, "LINEERR_INVALPARAM"},
      {LINEERR_NODEVICE, "LINEERR_NODEVICE"},
      {(int32_t)0x80000043, "LINEERR_NODRIVER"},
      {(int32_t)0x80000044, "LINEERR_NOMEM"},
      {LINEERR_OPERATIONFAILED, "LINEERR_OPERATIONFAILED"},
      {(int32_t)0x80000049, "LINEERR_OPERATIONUNAVAIL"},
      {(int32_t)0x8000004A, "LINEERR_RATEUNAVAIL"},
      {LINEERR_RESOURCEUNAVAIL, "LINEERR_RESOURCEUNAVAIL"},
      {LINEERR_REQUESTOVERRUN, "LINEERR_REQUESTOVERRUN"},
      {-1, "TAPIERR_DROPPED"},
      {-2, "TAPIERR_NOREQUESTRECIPIENT"},
      {-3, "TAPIERR_REQUESTQUEUEFULL"},
      {-4, "TAPIERR_INVALDESTADDRESS"},
      {-5, "TAPIERR_INVALWINDOWHANDLE"},
      {-6, "TAPIERR_INVALDEVICECLASS"},
      {-7, "TAPIERR_INVALDEVICEID"},
      {-8, "TAPIERR_DEVICECLASSUNAVAIL"},
  };
  return Find(kNames, code, "unknown");
}

// The value is compared whole and not bit by bit, so it must be exactly one state; several states
// merged into one word give "<other>".
const char* CallStateName(uint32_t s) {
  static const CodeName kNames[] = {
      {LINECALLSTATE_IDLE, "LINECALLSTATE_IDLE"},
      {LINECALLSTATE_OFFERING, "LINECALLSTATE_OFFERING"},
      {LINECALLSTATE_ACCEPTED, "LINECALLSTATE_ACCEPTED"},
      {LINECALLSTATE_DIALTONE, "LINECALLSTATE_DIALTONE"},
      {LINECALLSTATE_DIALING, "LINECALLSTATE_DIALING"},
      {LINECALLSTATE_RINGBACK, "LINECALLSTATE_RINGBACK"},
      {LINECALLSTATE_BUSY, "LINECALLSTATE_BUSY"},
      {LINECALLSTATE_SPECIALINFO, "LINECALLSTATE_SPECIALINFO"},
      {LINECALLSTATE_CONNECTED, "LINECALLSTATE_CONNECTED"},
      {LINECALLSTATE_PROCEEDING, "LINECALLSTATE_PROCEEDING"},
      {LINECALLSTATE_ONHOLD, "LINECALLSTATE_ONHOLD"},
      {LINECALLSTATE_CONFERENCED, "LINECALLSTATE_CONFERENCED"},
      {LINECALLSTATE_ONHOLDPENDCONF, "LINECALLSTATE_ONHOLDPENDCONF"},
      {LINECALLSTATE_ONHOLDPENDTRANSFER, "LINECALLSTATE_ONHOLDPENDTRANSFER"},
      {LINECALLSTATE_DISCONNECTED, "LINECALLSTATE_DISCONNECTED"},
      {LINECALLSTATE_UNKNOWN, "LINECALLSTATE_UNKNOWN"},
  };
  return Find(kNames, s, "<other>");
}

// The position in the array is the message number, from 0 for LINE_ADDRESSSTATE to 20 for
// PHONE_CREATE. A name inserted in the middle would shift all those after it, so new ones belong
// at the end. The parameter is unsigned, so a negative number passed in becomes huge and fails the
// bound.
const char* TapiMessageName(uint32_t msg) {
  static const char* const kNames[] = {"LINE_ADDRESSSTATE",  "LINE_CALLINFO",     "LINE_CALLSTATE",
                                       "LINE_CLOSE",         "LINE_DEVSPECIFIC",  "LINE_DEVSPECIFICFEATURE",
                                       "LINE_GATHERDIGITS",  "LINE_GENERATE",     "LINE_LINEDEVSTATE",
                                       "LINE_MONITORDIGITS", "LINE_MONITORMEDIA", "LINE_MONITORTONE",
                                       "LINE_REPLY",         "LINE_REQUEST",      "PHONE_BUTTON",
                                       "PHONE_CLOSE",        "PHONE_DEVSPECIFIC", "PHONE_REPLY",
                                       "PHONE_STATE",        "LINE_CREATE",       "PHONE_CREATE"};
  return msg < sizeof kNames / sizeof kNames[0] ? kNames[msg] : "<unknown>";
}

// The codes leave wide gaps, from 6 to 0x21 and from 0x22 to 0x100, hence a searched table and not
// an array indexed by code.
const char* ProviderSubtypeName(uint32_t st) {
  static const CodeName kNames[] = {
      {0, "PST_UNSPECIFIED"},  {1, "PST_RS232"},
      {2, "PST_PARALLELPORT"}, {3, "PST_RS422"},
      {4, "PST_RS423"},        {5, "PST_RS449"},
      {6, "PST_MODEM"},        {0x21, "PST_FAX"},
      {0x22, "PST_SCANNER"},   {0x100, "PST_NETWORK_BRIDGE"},
      {0x101, "PST_LAT"},      {0x102, "PST_TCPIP_TELNET"},
      {0x103, "PST_X25"},
  };
  return Find(kNames, st, "<unknown>");
}

// Makes one log call per set bit, from the lowest up. With value 5 and a name for bit 0 only, it
// reports that name and then "<bit 2>". An entry whose mask holds several bits never matches, and
// if two entries share a bit the later one wins. With count 0 the names are not touched, and every
// set bit is reported by number.
void PrintFlags(uint32_t value, const FlagName* names, int count) {
  if (value == 0) {
    LogReport("$<no bits set>");
    return;
  }
  for (int bit = 0; bit < 32; bit++) {
    // The unsigned 1 keeps the shift to bit 31 well defined.
    uint32_t m = 1u << bit;
    if (!(value & m)) continue;
    const char* name = nullptr;
    for (int i = 0; i < count; i++)
      if (names[i].bit == m) name = names[i].name;
    if (name)
      LogReport("$%s ", name);
    else
      LogReport("$<bit %d> ", bit);
  }
}
