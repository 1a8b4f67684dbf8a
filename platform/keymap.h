// The game's key numbers without SDL: scan codes (set-1 numbering, 0x80
// added for extended keys), virtual-key codes and typed text.
#pragma once

#include <cstdint>

// Virtual-key code of a scan code, as the key gives it with Num Lock off and
// the current layout's letters.
uint8_t ScanToVirtualKey(uint8_t scan);

// Key data of a key message: the scan code without its 0x80 in the low byte,
// 0x100 for an extended key.
inline uint16_t ScanKeyData(uint8_t scan) { return static_cast<uint16_t>((scan & 0x7F) | ((scan & 0x80) ? 0x100 : 0)); }

// Decodes UTF-8 text into characters 0 to 255; code points above 255 and
// malformed bytes are dropped. Returns the count stored (at most max).
int Utf8ToLatin1(const char* text, uint8_t* out, int max);
