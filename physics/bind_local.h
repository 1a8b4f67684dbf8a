// The binding table, device state and lookups, inside the physics.
#pragma once

#include "physics/bind.h"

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
// Looks a name up among the rows (any case); -1 when none has it.
int BindingFindName(const char* name);
int BindingFind(const ControlBinding& b);  // row index or -1
// The device state the bindings read (polled, or set directly by headless runs and tests).
struct BindingDevices {
  JoyState joy;
  float mx, my;
  uint8_t mouse[3];  // left, right, middle
};
BindingDevices* BindingCurrentDevices();
BindingDevices* BindingRestDevices();
