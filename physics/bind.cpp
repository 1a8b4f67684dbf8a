// Control bindings.
#include "physics/bind.h"

#include <cmath>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/bind_local.h"
#include "useful/key.h"
#include "useful/lang.h"
#include "useful/mouse.h"
#include "useful/options.h"
#include "useful/scan.h"
#include "useful/strcase.h"

namespace {

// Filled once by Build. The order matters: BindingFind and BindingDetect both return the first row
// that fits.
BindingRow g_rows[BINDING_ROWS];
bool g_built = false;
// g_dev is the latest poll; g_rest is the copy BindingCaptureRest took for BindingDetect to
// compare with.
BindingDevices g_dev, g_rest;

// The index is the axis code that JoyAxis switches on: 0-7 are half axes, 8-15 whole ones.
// kJoyAxisText must keep the same order.
const char* kJoyAxisNames[16] = {"Joy Left", "Joy Right", "Joy Up",  "Joy Down", "JB Left", "JB Right",
                                 "JB Up",    "JB Down",   "Joy AX+", "Joy AY+",  "Joy BX+", "Joy BY+",
                                 "Joy AX-",  "Joy AY-",   "Joy BX-", "Joy BY-"};
const char* kJoyAxisText[16] = {
    "ControlStrings:JoyALeft",   "ControlStrings:JoyARight",  "ControlStrings:JoyAUp",     "ControlStrings:JoyADown",
    "ControlStrings:JoyBLeft",   "ControlStrings:JoyBRight",  "ControlStrings:JoyBUp",     "ControlStrings:JoyBDown",
    "ControlStrings:JoyAXPlus",  "ControlStrings:JoyAYPlus",  "ControlStrings:JoyBXPlus",  "ControlStrings:JoyBYPlus",
    "ControlStrings:JoyAXMinus", "ControlStrings:JoyAYMinus", "ControlStrings:JoyBXMinus", "ControlStrings:JoyBYMinus"};
const char* kButtons[8] = {"Button 1", "Button 2", "Button 3", "Button 4",
                           "Button 5", "Button 6", "Button 7", "Button 8"};
const char* kButtonText[8] = {"ControlStrings:Button1", "ControlStrings:Button2", "ControlStrings:Button3",
                              "ControlStrings:Button4", "ControlStrings:Button5", "ControlStrings:Button6",
                              "ControlStrings:Button7", "ControlStrings:Button8"};
const char* kLetters[26] = {"Key_A", "Key_B", "Key_C", "Key_D", "Key_E", "Key_F", "Key_G", "Key_H", "Key_I",
                            "Key_J", "Key_K", "Key_L", "Key_M", "Key_N", "Key_O", "Key_P", "Key_Q", "Key_R",
                            "Key_S", "Key_T", "Key_U", "Key_V", "Key_W", "Key_X", "Key_Y", "Key_Z"};
// Scan codes of A..Z on the standard keyboard.
const int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Fills 8 + 8 + 8 + 4 + 4 + 26 + 5 + 9 + 11 = 83 rows, so BINDING_ROWS has to change with any
// group. The key names are what the options store; renaming one makes saved bindings unreadable.
void Build() {
  if (g_built) return;
  int r = 0;
  // Whole axes first (rows 0-7), then half axes (rows 8-15).
  for (int i = 0; i < 8; i++) g_rows[r++] = {kJoyAxisNames[8 + i], kJoyAxisText[8 + i], BINDING_JOY_AXIS, 8 + i};
  for (int i = 0; i < 8; i++) g_rows[r++] = {kJoyAxisNames[i], kJoyAxisText[i], BINDING_JOY_AXIS, i};
  for (int i = 0; i < 8; i++) g_rows[r++] = {kButtons[i], kButtonText[i], BINDING_JOY_BUTTON, i};
  // The code is the hat position that ValueOn compares with joy.pov: 1 front, 2 right, 3 back, 4
  // left.
  g_rows[r++] = {"POV Left", "ControlStrings:POVLeft", BINDING_JOY_POV, 4};
  g_rows[r++] = {"POV Front", "ControlStrings:POVFront", BINDING_JOY_POV, 1};
  g_rows[r++] = {"POV Right", "ControlStrings:POVRight", BINDING_JOY_POV, 2};
  g_rows[r++] = {"POV Back", "ControlStrings:POVBack", BINDING_JOY_POV, 3};
  g_rows[r++] = {"M Up", "ControlStrings:MouseUp", BINDING_MOUSE_AXIS, 2};
  g_rows[r++] = {"M Down", "ControlStrings:MouseDown", BINDING_MOUSE_AXIS, 3};
  g_rows[r++] = {"M Left", "ControlStrings:MouseLeft", BINDING_MOUSE_AXIS, 0};
  g_rows[r++] = {"M Right", "ControlStrings:MouseRight", BINDING_MOUSE_AXIS, 1};
  // Rows with a null text get their label from KeyCharOf when displayed.
  for (int i = 0; i < 26; i++) g_rows[r++] = {kLetters[i], nullptr, BINDING_KEY, kLetterScan[i]};
  const char* digits[5] = {"Key_6", "Key_7", "Key_8", "Key_9", "Key_0"};
  // The scan codes run on in keyboard order, so 6 to 9 are 7 to 10 and 0 is 11.
  for (int i = 0; i < 5; i++) g_rows[r++] = {digits[i], nullptr, BINDING_KEY, 7 + i};
  const char* punct[9] = {"Key_LBRACKET", "Key_RBRACKET", "Key_SEMICOLON", "Key_QUOTE", "Key_COMMA",
                          "Key_PERIOD",   "Key_SLASH",    "Key_MINUS",     "Key_EQUAL"};
  // The same nine codes are listed in KeyCharOf; a mark added here needs its character there.
  const int pcode[9] = {26, 27, 39, 40, 51, 52, 53, 12, 13};
  for (int i = 0; i < 9; i++) g_rows[r++] = {punct[i], nullptr, BINDING_KEY, pcode[i]};
  const char* specials[11] = {"Key_SHIFT", "Key_CTRL", "Key_RSHIFT", "Key_RCTRL", "Key_INS",  "Key_DEL",
                              "Key_SPACE", "Key_UP",   "Key_DOWN",   "Key_LEFT",  "Key_RIGHT"};
  const char* stext[11] = {"ControlStrings:KeySHIFT", "ControlStrings:KeyCTRL", "ControlStrings:KeyRSHIFT",
                           "ControlStrings:KeyRCTRL", "ControlStrings:KeyINS",  "ControlStrings:KeyDEL",
                           "ControlStrings:KeySPACE", "ControlStrings:KeyUP",   "ControlStrings:KeyDOWN",
                           "ControlStrings:KeyLEFT",  "ControlStrings:KeyRIGHT"};
  const int scode[11] = {253, 254, 54, 157, 210, 211, 57, 200, 208, 203, 205};
  for (int i = 0; i < 11; i++) g_rows[r++] = {specials[i], stext[i], BINDING_KEY, scode[i]};
  g_built = true;
}

// What a key of a row without a text shows: its letter or digit, or the
// punctuation mark it types (the virtual-key codes of those are no characters).
char KeyCharOf(int scan) {
  static const struct {
    int scan;
    char c;
  } kMarks[] = {{26, '['}, {27, ']'}, {39, ';'}, {40, '\''}, {51, ','}, {52, '.'}, {53, '/'}, {12, '-'}, {13, '='}};
  for (const auto& m : kMarks)
    if (m.scan == scan) return m.c;
  return (char)KeyScanToVirtual(scan);
}

// Turns one direction of a signed axis into 0..1; the opposite direction reads 0.
float Pos(float v) { return v > 0.0f ? v : 0.0f; }

// Half axes read 0 at the centre and 1 at one end. Whole axes map the full travel to 0..1: for
// code 8, X = 1 gives 0, X = 0 gives 0.5 and X = -1 gives 1; code 12 runs the other way. The B
// stick is Rz for left and right, Z for up and down.
float JoyAxis(const JoyState& j, int code) {
  float X = j.axis[0], Y = j.axis[1], Z = j.axis[2], Rz = j.axis[3];
  switch (code) {
    case 0:
      return Pos(-X);
    case 1:
      return Pos(X);
    case 2:
      return Pos(-Y);
    case 3:
      return Pos(Y);
    case 4:
      return Pos(-Rz);
    case 5:
      return Pos(Rz);
    case 6:
      return Pos(-Z);
    case 7:
      return Pos(Z);
    case 8:
      return (1 - X) / 2;
    case 9:
      return (1 - Y) / 2;
    case 10:
      return (1 - Rz) / 2;
    case 11:
      return (1 - Z) / 2;
    case 12:
      return (X + 1) / 2;
    case 13:
      return (Y + 1) / 2;
    case 14:
      return (Rz + 1) / 2;
    case 15:
      return (Z + 1) / 2;
    default:
      return 0.0f;
  }
}

// Gives the value of a binding on one set of device readings. Keys are the exception: they come
// from the live keyboard and not from d, so a caller asking about a stored snapshot passes keys =
// false and gets 0 for them.
float ValueOn(const ControlBinding& b, const BindingDevices& d, bool keys) {
  switch (b.type) {
    case BINDING_KEY:
      return keys && ScanIsDown(b.code & 0xFF) ? 1.0f : 0.0f;
    case BINDING_JOY_AXIS:
      return JoyAxis(d.joy, b.code);
    case BINDING_JOY_BUTTON:
      // The range check comes first, so a code outside 0-7 reads as released and does not index
      // past the buttons.
      return (b.code >= 0 && b.code < 8 && d.joy.button[b.code]) ? 1.0f : 0.0f;
    case BINDING_JOY_POV:
      return d.joy.pov == b.code ? 1.0f : 0.0f;
    case BINDING_MOUSE_AXIS:
      switch (b.code) {
        case 0:
          return Pos(-d.mx);
        case 1:
          return Pos(d.mx);
        case 2:
          return Pos(-d.my);
        case 3:
          return Pos(d.my);
        case 4:
          // Codes 4-7 treat the whole mouse travel as 0..1, with 0.5 at the centre of the screen.
          return (1 - d.mx) / 2;
        case 5:
          return (d.mx + 1) / 2;
        case 6:
          return (1 - d.my) / 2;
        case 7:
          return (d.my + 1) / 2;
        default:
          return 0.0f;
      }
    case BINDING_MOUSE_BUTTON:
      if (b.code == 0) return d.mouse[0] ? 1.0f : 0.0f;
      // Codes 1 and 2 are crossed against the array: code 1 is button bit 4, kept in mouse[2], and
      // code 2 is bit 2, kept in mouse[1].
      if (b.code == 1) return d.mouse[2] ? 1.0f : 0.0f;
      if (b.code == 2) return d.mouse[1] ? 1.0f : 0.0f;
      return 0.0f;
    default:
      return 0.0f;
  }
}

}  // namespace

const BindingRow* BindingTable() {
  Build();
  return g_rows;
}
BindingDevices* BindingCurrentDevices() { return &g_dev; }
BindingDevices* BindingRestDevices() { return &g_rest; }

float BindingValue(const ControlBinding& b) { return ValueOn(b, g_dev, true); }
bool BindingIsDown(const ControlBinding& b) { return BindingValue(b) > 0.2f; }
bool BindingIsDigital(const ControlBinding& b) {
  return b.type == BINDING_KEY || b.type == BINDING_JOY_BUTTON || b.type == BINDING_JOY_POV ||
         b.type == BINDING_MOUSE_BUTTON;
}

// With poll false the joystick keeps its last readings and only the mouse is refreshed.
bool BindingPollDevices(bool poll) {
  if (poll) {
    // Cleared first, so that an axis the poll does not fill in reads as centred and not as its old
    // value.
    for (int i = 0; i < 4; i++) g_dev.joy.axis[i] = 0.0f;
    JoyPoll(&g_dev.joy);
  }
  int x = 0, y = 0, buttons = 0;
  MouseGetState(&x, &y, &buttons);
  int hw = gx_screen_wid / 2, hh = gx_screen_hit / 2;
  // The cursor's offset from the screen centre as a fraction of half the width: on a 640-wide
  // screen x = 480 gives 0.5 and x = 0 gives -1. A zero screen size reads as centred.
  g_dev.mx = hw > 0 ? (float)(x - hw) / (float)hw : 0.0f;
  g_dev.my = hh > 0 ? (float)(y - hh) / (float)hh : 0.0f;
  g_dev.mouse[0] = buttons & 1 ? 1 : 0;
  g_dev.mouse[1] = buttons & 2 ? 1 : 0;
  g_dev.mouse[2] = buttons & 4 ? 1 : 0;
  return true;
}

int BindingFindName(const char* name) {
  Build();
  for (int i = 0; i < BINDING_ROWS; i++)
    if (StrCaseCmp(g_rows[i].key, name) == 0) return i;
  return -1;
}

// Leaves *b alone when the stored name matches no row, so the caller should put the default
// binding in it first.
void BindingRead(ControlBinding* b, const char* key) {
  char buf[32] = {};
  OptGetString("CONTROL", key, buf, sizeof buf);
  buf[31] = 0;
  int r = BindingFindName(buf);
  // The name is looked up in the table, so the stored text survives changes to types and codes as
  // long as the key name stays.
  if (r >= 0) {
    b->type = g_rows[r].type;
    b->code = g_rows[r].code;
  }
}

int BindingFind(const ControlBinding& b) {
  Build();
  for (int i = 0; i < BINDING_ROWS; i++) {
    if (g_rows[i].type != b.type) continue;
    // Keys match on the low byte alone, the same part ValueOn uses; the other types must match the
    // full code.
    if (b.type == BINDING_KEY ? (g_rows[i].code & 0xFF) == (b.code & 0xFF) : g_rows[i].code == b.code) return i;
  }
  return -1;
}

void BindingWrite(const ControlBinding& b, const char* key) {
  int r = BindingFind(b);
  // A binding without a row, such as a mouse button, is stored as an empty name.
  OptSetString("CONTROL", key, r >= 0 ? g_rows[r].key : "");
}

void BindingGetDisplayName(char* out, int len, const ControlBinding& b) {
  // With no room even for the terminator nothing is written; otherwise the text is cut to len - 1
  // characters and always terminated.
  if (len <= 0) return;
  int r = BindingFind(b);
  const char* text;
  char label[4] = {};
  if (r < 0) {
    text = Xlat("ControlStrings:Unknown");
  } else if (g_rows[r].text) {
    text = Xlat(g_rows[r].text);
  } else {
    // label was zeroed, so the single character is already a terminated string.
    label[0] = KeyCharOf(g_rows[r].code);
    text = label;
  }
  if (!text) text = "";
  strncpy(out, text, (size_t)len - 1);
  out[len - 1] = 0;
}

void BindingCaptureRest() {
  g_dev.mx = g_dev.my = 0.0f;
  memset(g_dev.mouse, 0, sizeof g_dev.mouse);
  BindingPollDevices(true);
  BindingPollDevices(true);
  // Buttons held and axes off-centre at this moment become the baseline that BindingDetect
  // ignores.
  g_rest = g_dev;
  // Presses from before the detection are not what it detects.
  for (int k = 0; k < 256; k++) ScanWasPressed(k);
}

// Looks for the first table row that has become active since BindingCaptureRest, which must have
// run before. It reads the last poll, so the caller has to poll the devices between calls. On
// false *out is unchanged.
bool BindingDetect(ControlBinding* out) {
  Build();
  for (int i = 0; i < BINDING_ROWS; i++) {
    const BindingRow& r = g_rows[i];
    // The mouse is left out, so moving or clicking it during detection binds nothing.
    if (r.type == BINDING_MOUSE_AXIS || r.type == BINDING_MOUSE_BUTTON) continue;
    ControlBinding b = {r.type, r.code};
    // Buttons and hat must be down now and up in the rest snapshot. An axis must pass 0.5 now and
    // have rested below 0.25. A centred stick rests at 0.5 as a whole axis, so only its half axis
    // can match: X = 0.6 gives "Joy Right". A pedal resting at X = 1 reads 0 as code 8, and at X =
    // -0.2 it reads 0.6, so it is taken as the whole axis "Joy AX+".
    bool take;
    if (b.type == BINDING_KEY)  // held now, or tapped since the last look (a tap within one frame)
      take = BindingValue(b) > 0.2f || ScanWasPressed(b.code & 0xFF);
    else if (BindingIsDigital(b))
      take = BindingValue(b) > 0.2f && !(ValueOn(b, g_rest, false) > 0.2f);
    else
      take = BindingValue(b) > 0.5f && fabsf(ValueOn(b, g_rest, false)) < 0.25f;
    if (take) {
      *out = b;
      return true;
    }
  }
  return false;
}
