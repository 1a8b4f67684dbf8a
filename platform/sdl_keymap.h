// Translation between SDL key events and the game's key numbers: scan codes
// (set-1 numbering, 0x80 added for extended keys) and virtual-key codes.
#pragma once

#include <SDL.h>

#include <cstdint>

// Scan code of an SDL scancode; 0 when the key has none.
uint8_t SdlScancodeToScan(SDL_Scancode sc);
// SDL scancode of a scan code; SDL_SCANCODE_UNKNOWN when none.
SDL_Scancode ScanToSdlScancode(uint8_t scan);

// Virtual-key code of a key event; 0 when the key has none. Letters follow
// the keyboard layout (the key's SDL keycode), every other key its position;
// the keypad gives digits with Num Lock on and the cursor keys with it off.
uint8_t SdlKeyToVirtual(SDL_Keycode sym, SDL_Scancode sc, uint16_t mod);
// SDL scancode of a virtual-key code (keypad digits from the Num Lock codes);
// SDL_SCANCODE_UNKNOWN when none.
SDL_Scancode VirtualToSdlScancode(uint8_t vk);
// Virtual-key code of a scan code, as the key gives it with Num Lock off and
// the current layout's letters.
uint8_t ScanToVirtualKey(uint8_t scan);

// Key data of a key message: the scan code without its 0x80 in the low byte,
// 0x100 for an extended key.
inline uint16_t ScanKeyData(uint8_t scan) {
  return static_cast<uint16_t>((scan & 0x7F) | ((scan & 0x80) ? 0x100 : 0));
}

// Decodes UTF-8 text into characters 0 to 255; code points above 255 and
// malformed bytes are dropped. Returns the count stored (at most max).
int Utf8ToLatin1(const char* text, uint8_t* out, int max);
