/*
 * Keeps at most one joystick open, scales its readings to -1..1 and drives up to two constant
 * force effects on it. JoyBegin opens the first device that works; JoyDeviceAdded and
 * JoyDeviceRemoved then follow later changes. The device, its effects and the force switch are
 * shared state, and JoySetForce does nothing until JoyEnableForce has switched force on.
 */
#include "useful/joy.h"

#include <cmath>
#include <cstring>

#include "platform/joystick.h"
#include "platform/sdl_haptic.h"
#include "useful/log.h"
#include "useful/scan.h"
#include "useful/timer.h"

namespace {

// Controllers whose y axis is not a real force axis.
const char* const kFakeY[] = {"Microsoft SideWinder Force Feedback Wheel"};

bool g_joystick = false;  // the platform's joysticks are running
PlatJoy* g_joy = nullptr;
int g_instance = -1;
ForceDevice* g_force = nullptr;
bool g_effect[2] = {false, false};  // x, y
bool g_force_on = false;
float g_last_y = 0.0f;
float g_last_z = 0.0f;

bool FakesY(const char* name) {
  if (!name) return false;
  for (const char* n : kFakeY)
    if (strcmp(name, n) == 0) return true;
  return false;
}

// Effects go before the force device that destroys them. g_force_on is left alone, so a
// replacement device can start with force on.
void CloseDevice() {
  if (g_force) {
    for (int s = 0; s < 2; ++s)
      if (g_effect[s]) g_force->Destroy(s);
    delete g_force;
    g_force = nullptr;
  }
  g_effect[0] = g_effect[1] = false;
  PlatJoyClose(g_joy);
  g_joy = nullptr;
  g_instance = -1;
}

void CreateEffect(int slot, const char* fmt) {
  switch (g_force->CreateConstant(slot)) {
    case FORCE_OK:
      g_effect[slot] = true;
      break;
    // Not logged: the slot just stays unused.
    case FORCE_UNSUPPORTED:
      break;
    case FORCE_BAD_SLOT:
      LogReport(fmt, ScanResultName(SR_INVALIDPARAM));
      break;
    case FORCE_FAILED:
      LogReport(fmt, ScanResultName(SR_GENERIC));
      break;
  }
}

void StartEffects() {
  g_force->SetAutocenter(false);
  if (g_effect[0] && !g_force->Start(0)) LogReport("Couldn't start x effect");
  if (g_effect[1] && !g_force->Start(1)) LogReport("Couldn't start y effect");
}

bool OpenDevice(int index) {
  const char* name = PlatJoyName(index);
  bool fake_y = FakesY(name);
  if (fake_y) LogReport("Controller fakes y-axis");
  PlatJoy* j = PlatJoyOpen(index);
  if (!j) {
    LogReport("Couldn't create joystick device");
    return false;
  }
  if (g_joy) LogAssert(__LINE__, __FILE__, "!joystick");
  g_joy = j;
  g_instance = PlatJoyInstance(j);
  g_force = PlatJoyForce(j);
  if (g_force) {
    g_force->SetAutocenter(true);
    CreateEffect(0, "Couldn't create x effect (%s)");
    // With slot 1 left empty, JoySetForce folds y into x.
    if (!fake_y) CreateEffect(1, "Couldn't create y effect (%s)");
  }
  return true;
}

float AxisValue(int raw) {
  // Raw 0 gives -1, 32768 gives 0 and 65535 just under 1.
  float v = static_cast<float>(raw - 32768) / 32768.0f;
  return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// A force in -1..1 as an effect magnitude in -10000..10000, truncated.
int Magnitude(float f) {
  // NaN would pass both clamps below, and converting it to int is undefined.
  if (!(f == f)) return 0;  // not a number
  float m = f * 10000.0f;
  if (m > 10000.0f) m = 10000.0f;
  if (m < -10000.0f) m = -10000.0f;
  return static_cast<int>(m);
}

void SetMagnitude(int slot, int mag) {
  // Scales 10000 to 32767; 5000 gives 16383, as the division truncates.
  if (g_effect[slot]) g_force->SetLevel(slot, static_cast<int16_t>(mag * 32767 / 10000));
}

}  // namespace

void JoyBegin() {
  g_force_on = false;
  g_last_y = g_last_z = 0.0f;
  CloseDevice();
  if (!PlatJoyInit()) {
    LogReport("Couldn't create direct input for joystick");
    return;
  }
  g_joystick = true;
  int n = PlatJoyCount();
  if (n < 0) {
    LogReport("Couldn't enumerate joysticks");
    return;
  }
  for (int i = 0; i < n && !g_joy; ++i) OpenDevice(i);
}

void JoyEnd() {
  CloseDevice();
  g_force_on = false;
  if (g_joystick) PlatJoyQuit();
  g_joystick = false;
}

bool JoyIsPresent() { return g_joy != nullptr; }

bool JoyHasForce() { return g_effect[0] || g_effect[1]; }

bool JoyPoll(JoyState* s) {
  PlatJoyReading r;
  // On failure *s is left untouched.
  if (!PlatJoyRead(g_joy, &r)) return false;
  for (int i = 0; i < 6; ++i) s->axis[i] = AxisValue(r.axis[i]);
  for (int i = 0; i < 32; ++i) s->button[i] = r.button[i];
  s->pov = JoyPovFromHundredths(r.pov);
  return true;
}

void JoyEnableForce(bool on) {
  if (on == g_force_on) return;
  // Remembered even without a device, so that JoyDeviceAdded can start the effects of one attached
  // later.
  g_force_on = on;
  if (!JoyHasForce()) return;
  if (on) {
    StartEffects();
    JoySetForce(0.0f, 0.0f, 0.0f);
  } else {
    g_force->SetAutocenter(true);
    if (g_effect[0]) g_force->Stop(0);
    if (g_effect[1]) g_force->Stop(1);
  }
}

void JoySetForce(float x, float y, float z) {
  if (!g_force_on) return;
  int prof = ProfEnter("JoySetForce");
  // With x alone, the changes in y and z since the last call are added to it: x 0.2 with y going
  // from 0.1 to 0.4 and z steady gives 0.5. Otherwise only the change in z is added, to y.
  if (g_effect[0] && !g_effect[1]) {
    x = x + (y - g_last_y);
    g_last_y = y;
    x = x + (z - g_last_z);
  } else {
    y = y + (z - g_last_z);
  }
  g_last_z = z;
  SetMagnitude(0, Magnitude(x));
  SetMagnitude(1, Magnitude(y));
  ProfLeave(prof);
}

void JoyDeviceAdded(int device_index) {
  if (!g_joystick || g_joy) return;
  if (!OpenDevice(device_index)) return;
  if (g_force_on && JoyHasForce()) StartEffects();
}

void JoyDeviceRemoved(int instance_id) {
  if (!g_joy || instance_id != g_instance) return;
  CloseDevice();
  // Another attached joystick takes its place.
  int n = PlatJoyCount();
  for (int i = 0; i < n && !g_joy; ++i) {
    // The removed device may still be listed, so it is passed over.
    if (PlatJoyInstanceAt(i) == instance_id) continue;
    JoyDeviceAdded(i);
  }
}

int JoyPovFromHundredths(unsigned hundredths) {
  // Low 16 bits all set mean centred, giving 0. Otherwise quarter turns count from 1: 0 and 4500
  // give 1, 9000 gives 2, 27000 gives 4.
  if ((hundredths & 0xFFFF) == 0xFFFF) return 0;
  return 1 + static_cast<int>(hundredths / 9000);
}
