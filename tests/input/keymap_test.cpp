// Translation tables between SDL keys and the game's scan codes and
// virtual-key codes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl_keymap.h"

namespace {

// Checks the key conversions in both directions. A table of keys first goes through the forward
// lookups to fixed codes, and short lists go through the reverse lookups. A sweep over SDL's
// scancodes and the nonzero byte values then feeds each direction's result into the other, so the
// two sets of tables can't drift apart. The last tests cover packing a scan code into key data and
// turning UTF-8 into Latin-1 bytes. The tests share no state and can run in any order.
struct KeyCase {
  SDL_Scancode sc;
  SDL_Keycode sym;
  uint16_t mod;
  // Bit 0x80 marks the extended twin of a key: left Ctrl is 0x1D, right Ctrl 0x9D.
  uint8_t scan;
  // Left and right modifiers share one code here, so only the scan code tells them apart: both
  // Shift keys give 0x10, with scan codes 0x2A and 0x36.
  uint8_t vk;
};

TEST(KeyMap, KeysGiveScanAndVirtualCodes) {
  const KeyCase cases[] = {
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0x01, 0x1B},
      {SDL_SCANCODE_A, SDLK_a, 0, 0x1E, 'A'},
      {SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, 0x1E, 'A'},
      {SDL_SCANCODE_Q, SDLK_a, 0, 0x10, 'A'},          // a layout with A where Q is
      {SDL_SCANCODE_SEMICOLON, SDLK_m, 0, 0x27, 'M'},  // and M on the semicolon key
      {SDL_SCANCODE_Q, 0x0439, 0, 0x10, 'Q'},          // a letter outside A-Z: by position
      {SDL_SCANCODE_1, SDLK_AMPERSAND, 0, 0x02, '1'},  // digit row stays digits
      {SDL_SCANCODE_0, SDLK_0, 0, 0x0B, '0'},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, 0x39, 0x20},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0x1C, 0x0D},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 0x9C, 0x0D},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 0x0E, 0x08},
      {SDL_SCANCODE_TAB, SDLK_TAB, 0, 0x0F, 0x09},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, 0x2A, 0x10},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, 0x36, 0x10},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, 0x1D, 0x11},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, 0x9D, 0x11},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0, 0x38, 0x12},
      {SDL_SCANCODE_RALT, SDLK_RALT, 0, 0xB8, 0x12},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL, 0x3B, 0x70},
      {SDL_SCANCODE_F10, SDLK_F10, 0, 0x44, 0x79},
      {SDL_SCANCODE_F11, SDLK_F11, 0, 0x57, 0x7A},
      {SDL_SCANCODE_F12, SDLK_F12, 0, 0x58, 0x7B},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, 0xCB, 0x25},
      {SDL_SCANCODE_UP, SDLK_UP, 0, 0xC8, 0x26},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, 0xCD, 0x27},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, 0xD0, 0x28},
      {SDL_SCANCODE_HOME, SDLK_HOME, 0, 0xC7, 0x24},
      {SDL_SCANCODE_END, SDLK_END, 0, 0xCF, 0x23},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, 0xC9, 0x21},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, 0xD1, 0x22},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, 0xD2, 0x2D},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 0xD3, 0x2E},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, 0xC5, 0x13},
      {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, 0x45, 0x90},
      {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, 0xB7, 0x2C},
      // Keypad with Num Lock on: digits; off: the cursor keys.
      {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, 0x4C, 0x65},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, 0, 0x4C, 0x0C},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, 0x47, 0x67},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, 0, 0x47, 0x24},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, 0, 0x52, 0x2D},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, 0x53, 0x6E},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, 0x53, 0x2E},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, 0xB5, 0x6F},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 0, 0x37, 0x6A},
      {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, 0x4A, 0x6D},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM, 0x4E, 0x6B},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, 0, 0x0C, 0xBD},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, 0x29, 0xC0},
      {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, 0, 0x56, 0xE2},
      {SDL_SCANCODE_LGUI, SDLK_LGUI, 0, 0xDB, 0x5B},
      {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0, 0xDD, 0x5D},
      {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0, 0},
  };
  for (const KeyCase& c : cases) {
    // Some keys appear twice with different modifiers, so the trace needs both the name and the
    // mask to identify the failing row.
    SCOPED_TRACE(std::string(SDL_GetScancodeName(c.sc)) + " mod " + std::to_string(c.mod));
    EXPECT_EQ(SdlScancodeToScan(c.sc), c.scan);
    // The symbol goes first, the reverse of the field order in KeyCase. It decides for A-Z:
    // position Q with SDLK_a gives 'A' while the scan code stays 0x10. For 0x0439 the position
    // decides instead, giving 'Q'.
    EXPECT_EQ(SdlKeyToVirtual(c.sym, c.sc, c.mod), c.vk);
  }
}

TEST(KeyMap, ReverseTablesFindTheKey) {
  // Scan code 0x2B belongs to two SDL keys, and the lookup must settle on BACKSLASH, not
  // NONUSHASH. The codes 0x00 and 0x54 have no key and must give UNKNOWN.
  const std::pair<uint8_t, SDL_Scancode> by_scan[] = {
      {0x01, SDL_SCANCODE_ESCAPE},   {0x1E, SDL_SCANCODE_A},    {0x2B, SDL_SCANCODE_BACKSLASH},
      {0x9D, SDL_SCANCODE_RCTRL},    {0xB8, SDL_SCANCODE_RALT}, {0xC8, SDL_SCANCODE_UP},
      {0x9C, SDL_SCANCODE_KP_ENTER}, {0x4C, SDL_SCANCODE_KP_5}, {0x00, SDL_SCANCODE_UNKNOWN},
      {0x54, SDL_SCANCODE_UNKNOWN},
  };
  // The cast makes a failure print a number; a uint8_t would be streamed as a character.
  for (auto [scan, sc] : by_scan) EXPECT_EQ(ScanToSdlScancode(scan), sc) << int(scan);
  // Where several keys share a virtual code, these rows fix which one wins: 0x0D is the main
  // Return rather than keypad Enter, and 0x10 is the left Shift.
  const std::pair<uint8_t, SDL_Scancode> by_vk[] = {
      {'A', SDL_SCANCODE_A},       {'0', SDL_SCANCODE_0},        {0x0D, SDL_SCANCODE_RETURN},
      {0x10, SDL_SCANCODE_LSHIFT}, {0x65, SDL_SCANCODE_KP_5},    {0x70, SDL_SCANCODE_F1},
      {0x25, SDL_SCANCODE_LEFT},   {0x00, SDL_SCANCODE_UNKNOWN}, {0xFF, SDL_SCANCODE_UNKNOWN},
  };
  for (auto [vk, sc] : by_vk) EXPECT_EQ(VirtualToSdlScancode(vk), sc) << int(vk);
}

// Every key that has a scan code comes back to a key with the same codes, and
// two different keys share a scan code only where they are the same key.
TEST(KeyMap, TablesAreConsistentBothWays) {
  // Each pair has the lower SDL number first, because the sweep below counts upwards and looks up
  // {first key seen, later key}. A pair written the other way round would not be found.
  const std::set<std::pair<int, int>> aliases = {
      {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH}, {SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIOMUTE},
      {SDL_SCANCODE_WWW, SDL_SCANCODE_AC_HOME},         {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_SYSREQ},
      {SDL_SCANCODE_RALT, SDL_SCANCODE_MODE},           {SDL_SCANCODE_APPLICATION, SDL_SCANCODE_MENU},
  };
  std::map<int, int> first_by_scan;
  int mapped = 0;
  // Starts at 1 because 0 is SDL_SCANCODE_UNKNOWN.
  for (int i = 1; i < SDL_NUM_SCANCODES; ++i) {
    auto sc = static_cast<SDL_Scancode>(i);
    uint8_t scan = SdlScancodeToScan(sc);
    if (!scan) continue;
    ++mapped;
    SDL_Scancode back = ScanToSdlScancode(scan);
    ASSERT_NE(back, SDL_SCANCODE_UNKNOWN) << SDL_GetScancodeName(sc);
    // Compares scan codes, not keys, since an alias comes back as its partner: NONUSHASH gives
    // 0x2B, which gives BACKSLASH, which gives 0x2B again.
    EXPECT_EQ(SdlScancodeToScan(back), scan);
    // SDLK_UNKNOWN carries no letter, so the virtual code has to come from the position alone.
    // Aliases must therefore agree on their virtual code as well as their scan code.
    EXPECT_EQ(SdlKeyToVirtual(SDLK_UNKNOWN, back, KMOD_NUM), SdlKeyToVirtual(SDLK_UNKNOWN, sc, KMOD_NUM))
        << SDL_GetScancodeName(sc);
    // emplace keeps an existing entry, so later repeats are compared with the first key that had
    // the scan code.
    auto [it, fresh] = first_by_scan.emplace(scan, i);
    if (!fresh) {
      EXPECT_TRUE(aliases.count({it->second, i})) << SDL_GetScancodeName(sc) << " repeats scan code " << int(scan);
    }
  }
  // Unmapped keys are skipped above, so without this floor an empty table would pass.
  EXPECT_GE(mapped, 120);
  // Every virtual key found by the reverse table gives that key back.
  for (int vk = 1; vk < 256; ++vk) {
    SDL_Scancode sc = VirtualToSdlScancode(static_cast<uint8_t>(vk));
    if (sc != SDL_SCANCODE_UNKNOWN) {
      // Num Lock must be on for keypad codes to survive the trip: 0x65 leads to KP_5, which gives
      // 0x65 with it and 0x0C without.
      EXPECT_EQ(SdlKeyToVirtual(SDLK_UNKNOWN, sc, KMOD_NUM), vk) << vk;
    }
  }
}

TEST(KeyMap, KeyDataHoldsScanCodeAndExtendedFlag) {
  // The low seven bits stay and bit 0x80 moves up to 0x100: 0xC8 becomes 0x48 + 0x100 = 0x148.
  EXPECT_EQ(ScanKeyData(0x1D), 0x1D);
  EXPECT_EQ(ScanKeyData(0x9D), 0x11D);  // right Ctrl: same low byte as the left one
  EXPECT_EQ(ScanKeyData(0xC8), 0x148);
  EXPECT_EQ(ScanKeyData(0), 0);
}

TEST(KeyMap, Utf8BecomesLatin1) {
  struct Case {
    const char* in;
    // Expected bytes, with no terminator. For C3 A9 the payload bits are 3 and 0x29, and 3 * 64 +
    // 0x29 = 0xE9.
    std::vector<uint8_t> out;
  } cases[] = {
      {"a", {'a'}},
      {"Az 9", {'A', 'z', ' ', '9'}},
      {"\xC3\xA9", {0xE9}},                // e acute
      {"\xC2\xA0\xC3\xBF", {0xA0, 0xFF}},  // the top of Latin-1
      {"\xE2\x82\xAC", {}},                // euro sign: above 255, dropped
      {"x\xF0\x9F\x98\x80y", {'x', 'y'}},  // four-byte character dropped
      {"\xC0\xB1", {}},                    // overlong '1'
      {"\x80q", {'q'}},                    // stray continuation byte
      {"\xC3", {}},                        // cut short
      {"", {}},
  };
  for (const Case& c : cases) {
    uint8_t buf[32];
    int n = Utf8ToLatin1(c.in, buf, 32);
    // Only the first n bytes are compared, as buf starts uninitialised.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.out) << c.in;
  }
  uint8_t two[2];
  // On a full buffer the result is the number of bytes written, not the length the whole text
  // would need.
  EXPECT_EQ(Utf8ToLatin1("abcdef", two, 2), 2);
}

}  // namespace
