// The connection screen's direct-cable and modem tabs: a device list, Call,
// Answer or Connect, the progress dialogs and the line check. A line that
// passed the check leaves its panel for the line socket.
#pragma once

#include <vector>

#include "multi/line.h"
#include "multi/packetizer.h"
#include "ui/ui_api.h"

constexpr int PANEL_DEVICES = 5;
constexpr int PROGRESS_TEXT_STYLE = 12;  // the progress dialogs' font and colours

// The progress dialogs' line: PROGRESS_TEXT_STYLE's font and colours,
// centred on its anchor, for the time of one dialog.
struct ProgressTextStyle {
  ProgressTextStyle();
  ~ProgressTextStyle();
  ProgressTextStyle(const ProgressTextStyle&) = delete;
  ProgressTextStyle& operator=(const ProgressTextStyle&) = delete;
  int id;
};
constexpr int PHONE_NUMBER_SIZE = 32;
// The game's name on a line: there is only the one at the other end.
constexpr const char* LINE_GAME_NAME = "never_seen";

struct TwoPlayerPanel {
  int kind = LDT_COMM;  // LDT_TAPI for the modem, LDT_COMM for the cable
  LineDeviceInfo devices[PANEL_DEVICES] = {};
  int count = 0;
  int selected = 0;
  LineDevice* dev = nullptr;
  char text[96] = {};   // the running progress dialog's line
  uint32_t closes = 0;  // when that dialog closes, 0 while it stays
  LineCheck* check = nullptr;
  bool host = false;  // the role the check decided
  char phone[PHONE_NUMBER_SIZE] = {};
  bool passed = false;  // a checked line waits in dev
  int g_actions = 0, g_in_use = 0;
  int shown_in_use = -1;
};

// Lists the panel's devices.
void TwoPlayerPanelBegin(TwoPlayerPanel* p, int kind);
// The panel's items, inside the caller's tab group.
void TwoPlayerPanelItems(TwoPlayerPanel* p, std::vector<UIItem>* items);
// Shows the in-use text or the actions for the selected device.
void TwoPlayerPanelIdle(TwoPlayerPanel* p);
// The checked line and its role; the panel lets go of it.
LineDevice* TwoPlayerPanelTake(TwoPlayerPanel* p, bool* host);
// Hangs up and frees what the panel still holds.
void TwoPlayerPanelEnd(TwoPlayerPanel* p);

// A 320 x 200 dialog with a title, one line of text the caller keeps up to
// date, and Cancel; idle ends it. True when the player cancelled.
bool MultiProgressDialog(const char* title, const char* text, UIIdleCallback idle);
