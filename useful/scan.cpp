/*
 * Key events gather in g_held and g_pressed, and ScanPoll folds them into g_state, a byte per code
 * with 0x80 for down and 1 for a press not yet asked about. ScanIsDown and ScanWasPressed look at
 * that snapshot alone, so an event becomes visible at the next poll. ScanPoll does nothing until
 * ScanBegin has found a window. The arrays have no lock, so events, polls and queries belong on
 * one thread.
 */
#include "useful/scan.h"

#include <cstring>

#include "useful/log.h"
#include "useful/win.h"

namespace {

bool g_device = false;
uint8_t g_state[256];
// Held keys and presses seen since the last poll, from the pump's events.
bool g_held[256];
bool g_pressed[256];

const char* const kResultNames[] = {
    "DI_OK",
    "DI_BUFFEROVERFLOW",
    "DI_POLLEDDEVICE",
    "DI_DOWNLOADSKIPPED",
    "DI_EFFECTRESTARTED",
    "DI_TRUNCATED",
    "DI_TRUNCATEDANDRESTARTED",
    "DIERR_UNSUPPORTED",
    "DIERR_NOINTERFACE",
    "DIERR_GENERIC",
    "DIERR_NOAGGREGATION",
    "DIERR_DEVICENOTREG",
    "DIERR_DEVICEFULL",
    "DIERR_MOREDATA",
    "DIERR_NOTDOWNLOADED",
    "DIERR_HASEFFECTS",
    "DIERR_NOTEXCLUSIVEACQUIRED",
    "DIERR_INCOMPLETEEFFECT",
    "DIERR_NOTBUFFERED",
    "DIERR_EFFECTPLAYING",
    "DIERR_NOTFOUND",
    "DIERR_HANDLEEXISTS",
    "E_PENDING",
    "DIERR_NOTACQUIRED",
    "DIERR_OUTOFMEMORY",
    "DIERR_NOTINITIALIZED",
    "DIERR_INPUTLOST",
    "DIERR_INVALIDPARAM",
    "DIERR_BADDRIVERVER",
    "DIERR_ACQUIRED",
    "DIERR_OLDDIRECTINPUTVERSION",
    "DIERR_BETADIRECTINPUTVERSION",
    "DIERR_ALREADYINITIALIZED",
};
// Catches a name or enum value added on one side alone before the last entry. Two names in the
// wrong order still pass.
static_assert(sizeof(kResultNames) / sizeof(kResultNames[0]) == SR_ALREADYINITIALIZED + 1);

// The combined byte of a scan code, or 0.
int CombinedOf(int scan) {
  switch (scan) {
    case SCAN_LSHIFT:
    case SCAN_RSHIFT:
      return SCAN_SHIFT;
    case SCAN_LCTRL:
    case SCAN_RCTRL:
      return SCAN_CTRL;
    case SCAN_LALT:
    case SCAN_RALT:
      return SCAN_ALT;
    default:
      return 0;
  }
}

void ClearEvents() {
  std::memset(g_held, 0, sizeof g_held);
  std::memset(g_pressed, 0, sizeof g_pressed);
}

}  // namespace

void ScanBegin() {
  g_device = false;
  std::memset(g_state, 0, sizeof g_state);
  ClearEvents();
  // The keyboard comes with the main window: no window, no keyboard state.
  if (!WinGetSdlWindow()) {
    LogReport("Couldn't set keyboard cooperative level");
    LogReport("Unable to initialize DirectInput keyboard");
    return;
  }
  g_device = true;
}

void ScanEnd() {
  g_device = false;
  std::memset(g_state, 0, sizeof g_state);
  ClearEvents();
}

void ScanKeyEvent(uint8_t scan, bool down, bool repeat) {
  // 253 to 255 are derived from the left and right keys below, so they are not accepted as events.
  if (scan == 0 || scan >= SCAN_SHIFT) return;
  if (down) {
    // A press is a change from up to down. Adding right Shift while left Shift is held presses
    // SCAN_RSHIFT but not SCAN_SHIFT, which was already down.
    if (!repeat && !g_held[scan]) {
      g_pressed[scan] = true;
      int c = CombinedOf(scan);
      if (c && !g_held[c]) g_pressed[c] = true;
    }
    g_held[scan] = true;
  } else {
    g_held[scan] = false;
  }
  // Recomputed from both sides after g_held[scan] has changed, so releasing one Shift keeps
  // SCAN_SHIFT down while the other is held.
  if (int c = CombinedOf(scan)) {
    switch (c) {
      case SCAN_SHIFT:
        g_held[c] = g_held[SCAN_LSHIFT] || g_held[SCAN_RSHIFT];
        break;
      case SCAN_CTRL:
        g_held[c] = g_held[SCAN_LCTRL] || g_held[SCAN_RCTRL];
        break;
      default:
        g_held[c] = g_held[SCAN_LALT] || g_held[SCAN_RALT];
        break;
    }
  }
}

// Presses already seen stay in g_pressed and still reach the next poll.
void ScanReleaseAll() { std::memset(g_held, 0, sizeof g_held); }

void ScanPoll() {
  if (!g_device) return;
  for (int k = 0; k < 256; ++k) {
    // An unread press survives later polls. A tap that goes down and up between two polls gives
    // 0x01: not down, yet pressed. Several such taps count as one.
    uint8_t latched = static_cast<uint8_t>((g_state[k] & 1) | (g_pressed[k] ? 1 : 0));
    g_state[k] = static_cast<uint8_t>((g_held[k] ? 0x80 : 0) | latched);
  }
  std::memset(g_pressed, 0, sizeof g_pressed);
}

int ScanIsDown(int k) {
  ASSERT(k >= 0 && k < 256);
  return (g_state[k] & 0x80) ? 1 : 0;
}

bool ScanWasPressed(int k) {
  ASSERT(k >= 0 && k < 256);
  bool was = (g_state[k] & 1) != 0;
  g_state[k] &= static_cast<uint8_t>(~1u);
  return was;
}

const char* ScanResultName(int result) {
  if (result < 0 || result > SR_ALREADYINITIALIZED) return "Unknown";
  return kResultNames[result];
}
