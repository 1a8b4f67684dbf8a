// Control bindings: one physical control per driving function.
#pragma once

#include <cstdint>

#include "useful/joy.h"

enum {
  BINDING_NONE = 0,
  BINDING_KEY = 1,
  BINDING_JOY_AXIS = 2,
  BINDING_JOY_BUTTON = 3,
  BINDING_JOY_POV = 4,
  BINDING_MOUSE_AXIS = 5,
  BINDING_MOUSE_BUTTON = 6,
};

struct ControlBinding {
  int32_t type;
  int32_t code;
};

struct BindingRow {
  const char* key;
  const char* text;  // translated text key, or null
  int type;
  int code;
};
constexpr int BINDING_ROWS = 83;
const BindingRow* BindingTable();

float BindingValue(const ControlBinding& b);
bool BindingIsDown(const ControlBinding& b);
bool BindingIsDigital(const ControlBinding& b);
bool BindingPollDevices(bool poll_joystick);
// Reads the option `key` of "CONTROL": a row's key name (any case) sets the
// binding; an unknown name leaves it as it was.
void BindingRead(ControlBinding* b, const char* key);
void BindingWrite(const ControlBinding& b, const char* key);
// Looks a name up among the rows (any case); -1 when none has it.
int BindingFindName(const char* name);
int BindingFind(const ControlBinding& b);  // row index or -1
void BindingGetDisplayName(char* out, int len, const ControlBinding& b);
void BindingCaptureRest();
bool BindingDetect(ControlBinding* out);

// The device state the bindings read (polled, or set directly by headless runs and tests).
struct BindingDevices {
  JoyState joy;
  float mx, my;
  uint8_t mouse[3];  // left, right, middle
};
BindingDevices* BindingCurrentDevices();
BindingDevices* BindingRestDevices();
