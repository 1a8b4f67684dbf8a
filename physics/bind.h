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

bool BindingPollDevices(bool poll_joystick);
// Reads the option `key` of "CONTROL": a row's key name (any case) sets the
// binding; an unknown name leaves it as it was.
void BindingRead(ControlBinding* b, const char* key);
void BindingWrite(const ControlBinding& b, const char* key);
void BindingGetDisplayName(char* out, int len, const ControlBinding& b);
void BindingCaptureRest();
bool BindingDetect(ControlBinding* out);
