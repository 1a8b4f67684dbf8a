// The key state: down/up of every scan code (set-1 numbering, 0x80 added for
// extended keys), read once per message-pump pass.
#pragma once

#include <cstdint>

constexpr int SCAN_ESCAPE = 0x01;
constexpr int SCAN_LSHIFT = 0x2A;
constexpr int SCAN_RSHIFT = 0x36;
constexpr int SCAN_LCTRL = 0x1D;
constexpr int SCAN_RCTRL = 0x9D;
constexpr int SCAN_LALT = 0x38;
constexpr int SCAN_RALT = 0xB8;
// Combined codes: either Shift, either Ctrl, either Alt.
constexpr int SCAN_SHIFT = 253;
constexpr int SCAN_CTRL = 254;
constexpr int SCAN_ALT = 255;

// Our result codes of the keyboard and joystick devices, named for messages.
enum ScanResult : int {
  SR_OK,
  SR_BUFFEROVERFLOW,
  SR_POLLEDDEVICE,
  SR_DOWNLOADSKIPPED,
  SR_EFFECTRESTARTED,
  SR_TRUNCATED,
  SR_TRUNCATEDANDRESTARTED,
  SR_UNSUPPORTED,
  SR_NOINTERFACE,
  SR_GENERIC,
  SR_NOAGGREGATION,
  SR_DEVICENOTREG,
  SR_DEVICEFULL,
  SR_MOREDATA,
  SR_NOTDOWNLOADED,
  SR_HASEFFECTS,
  SR_NOTEXCLUSIVEACQUIRED,
  SR_INCOMPLETEEFFECT,
  SR_NOTBUFFERED,
  SR_EFFECTPLAYING,
  SR_NOTFOUND,
  SR_HANDLEEXISTS,
  SR_PENDING,
  SR_NOTACQUIRED,
  SR_OUTOFMEMORY,
  SR_NOTINITIALIZED,
  SR_INPUTLOST,
  SR_INVALIDPARAM,
  SR_BADDRIVERVER,
  SR_ACQUIRED,
  SR_OLDVERSION,
  SR_BETAVERSION,
  SR_ALREADYINITIALIZED,
};

void ScanBegin();
void ScanEnd();
void ScanPoll();
int ScanIsDown(int k);
// True once for every press since the last call for that key.
bool ScanWasPressed(int k);
const char* ScanResultName(int result);

// From the message pump: one key event (scan code 0 is ignored), and the
// loss of the keyboard (every key up).
void ScanKeyEvent(uint8_t scan, bool down, bool repeat);
void ScanReleaseAll();
