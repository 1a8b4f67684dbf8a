// Names of line, modem and socket result codes for the developer log, and
// flag printing as continuations of the current log line.
#pragma once

#include <cstdint>

// Nothing in the game calls these four; kept with the rest of the interface.
const char* TapiErrorName(int32_t code);       // "unknown" when not known
const char* CallStateName(uint32_t state);     // "<other>"
const char* TapiMessageName(uint32_t msg);     // "<unknown>"
const char* ProviderSubtypeName(uint32_t st);  // "<unknown>"

// Call states of a line (bit values), as the modem driver reports them.
enum : uint32_t {
  LINECALLSTATE_IDLE = 0x1,
  LINECALLSTATE_OFFERING = 0x2,
  LINECALLSTATE_ACCEPTED = 0x4,
  LINECALLSTATE_DIALTONE = 0x8,
  LINECALLSTATE_DIALING = 0x10,
  LINECALLSTATE_RINGBACK = 0x20,
  LINECALLSTATE_BUSY = 0x40,
  LINECALLSTATE_SPECIALINFO = 0x80,
  LINECALLSTATE_CONNECTED = 0x100,
  LINECALLSTATE_PROCEEDING = 0x200,
  LINECALLSTATE_ONHOLD = 0x400,
  LINECALLSTATE_CONFERENCED = 0x800,
  LINECALLSTATE_ONHOLDPENDCONF = 0x1000,
  LINECALLSTATE_ONHOLDPENDTRANSFER = 0x2000,
  LINECALLSTATE_DISCONNECTED = 0x4000,
  LINECALLSTATE_UNKNOWN = 0x8000,
};
constexpr int32_t LINEERR_ALLOCATED = (int32_t)0x80000001;
constexpr int32_t LINEERR_INUSE = (int32_t)0x8000000F;
constexpr int32_t LINEERR_NODEVICE = (int32_t)0x80000042;
constexpr int32_t LINEERR_OPERATIONFAILED = (int32_t)0x80000048;
constexpr int32_t LINEERR_RESOURCEUNAVAIL = (int32_t)0x8000004B;
constexpr int32_t LINEERR_REQUESTOVERRUN = (int32_t)0x8000004C;

struct FlagName {
  uint32_t bit;
  const char* name;
};
// Nothing in the game calls this; kept with the rest of the interface.
// Logs "$%s " per named set bit, "$<bit %d> " for others, "$<no bits set>"
// for zero.
void PrintFlags(uint32_t value, const FlagName* names, int count);
