// The key queue: characters and key codes from the main window, taken one by
// one by menus, text fields and the race keys.
#pragma once

#include <cstdint>

// A character 0-255, or 0x100 + virtual-key code with the modifier bits.
typedef uint16_t KeyCode;

constexpr KeyCode KEY_CODE = 0x100;
constexpr KeyCode KEY_SHIFT = 0x200;
constexpr KeyCode KEY_ALT = 0x400;
constexpr KeyCode KEY_CTRL = 0x800;

constexpr int KEY_QUEUE_SIZE = 32;  // at most 31 codes wait

void KeyBegin();
void KeyEnd();
void KeyFlush();
KeyCode KeyGet();  // 0 when nothing waits
bool KeyHit();
// The arrival stamp of the code that waits (shared with the mouse queue, so
// the two queues can be taken in the order their input came); false when
// nothing waits.
bool KeyPeekStamp(uint32_t* stamp);

// Scan-code filter: a code with 0x80 set also covers the code without it.
void KeyEnable(int scan);
void KeyDisable(int scan);
void KeyDisableAll();
void KeyEnableAll();

// From the main window: key data holds the hardware scan code in its low byte.
void KeyPostChar(int ch, int key_data);
void KeyPostDown(int vk, int key_data);
void KeySetModifier(int vk);
void KeyClearModifier(int vk);
void KeyClearModifiers();
KeyCode KeyGetModifiers();

// The virtual-key code of a scan code.
int KeyScanToVirtual(int scan);
