// Translation between SDL key events and the game's key numbers: scan codes
// (set-1 numbering, 0x80 added for extended keys) and virtual-key codes.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/keymap.h"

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
