// Key events through the message pump into the key queue and the key state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"

namespace {

using ztest::DrainKeys;
using ztest::PushKey;
using ztest::PushText;

struct Stroke {
  SDL_Scancode sc;
  SDL_Keycode sym;
  // The modifier state sent with both the press and the release of this key.
  uint16_t mod;
  const char* text;  // the text SDL sends after the key-down, or null
};

struct TypingCase {
  const char* what;
  std::vector<Stroke> strokes;  // each pressed and released in turn
  std::vector<KeyCode> expect;
};

// Presses a key chord: modifiers first, the key, its text, then releases.
void Type(const std::vector<Stroke>& strokes) {
  for (const Stroke& s : strokes) {
    PushKey(true, s.sc, s.sym, s.mod);
    if (s.text) PushText(s.text);
  }
  // Releases run backwards, so a modifier is let go after the key it modifies. Nothing is pumped
  // until the whole chord is queued.
  for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) PushKey(false, it->sc, it->sym, it->mod);
  WinPumpMessages();
}

// A code that is not a character is the virtual key plus 0x100, with 0x200 for Shift, 0x400 for
// Alt and 0x800 for Ctrl. Ctrl+F1 is thus 0x70 + 0x100 + 0x800 = 0x970, and the Ctrl key itself
// gives 0x911. Characters come from the text event, except that Ctrl with a letter gives 1 to 26
// without any text. A keypad digit with Num Lock on queues both its key code and its character.
TEST(Keys, TypingGivesTheGameCodes) {
  ztest::InputScope scope;
  const Stroke shift{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, nullptr};
  const Stroke ctrl{SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, nullptr};
  const Stroke lalt{SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, nullptr};
  const TypingCase cases[] = {
      {"Shift+a", {shift, {SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, "A"}}, {0x310, 'A'}},
      {"Ctrl+F1", {ctrl, {SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL, nullptr}}, {0x911, 0x970}},
      {"Escape", {{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr}}, {27}},
      {"Left", {{SDL_SCANCODE_LEFT, SDLK_LEFT, 0, nullptr}}, {0x125}},
      {"keypad 5, Num Lock on", {{SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, "5"}}, {0x165, '5'}},
      {"keypad 5, Num Lock off", {{SDL_SCANCODE_KP_5, SDLK_KP_5, 0, nullptr}}, {}},
      {"keypad Enter", {{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, nullptr}}, {13}},
      {"Enter", {{SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr}}, {13}},
      {"Backspace", {{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, nullptr}}, {8}},
      {"Tab", {{SDL_SCANCODE_TAB, SDLK_TAB, 0, nullptr}}, {9}},
      {"Space", {{SDL_SCANCODE_SPACE, SDLK_SPACE, 0, " "}}, {32}},
      {"Ctrl+a", {ctrl, {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, nullptr}}, {0x911, 1}},
      {"Ctrl+z", {ctrl, {SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL, nullptr}}, {0x911, 26}},
      {"Ctrl+Shift+c",
       {ctrl,
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LCTRL | KMOD_LSHIFT, nullptr},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, nullptr}},
       {0x911, 0xB10, 3}},
      {"Ctrl+1 gives no text", {ctrl, {SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, "1"}}, {0x911}},
      {"Alt+a gives nothing", {lalt, {SDL_SCANCODE_A, SDLK_a, KMOD_LALT, "a"}}, {0x512}},
      {"AltGr+q gives its character",
       {{SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, nullptr}, {SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, "@"}},
       {0x512, '@'}},
      {"Latin-1 text", {{SDL_SCANCODE_2, SDLK_2, 0, "\xC3\xA9"}}, {0xE9}},
      {"text above 255", {{SDL_SCANCODE_E, SDLK_e, 0, "\xE2\x82\xAC"}}, {}},
      {"F12", {{SDL_SCANCODE_F12, SDLK_F12, 0, nullptr}}, {0x17B}},
      {"Delete", {{SDL_SCANCODE_DELETE, SDLK_DELETE, 0, nullptr}}, {0x12E}},
      {"keypad minus", {{SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NUM, "-"}}, {0x16D, '-'}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Type(c.strokes);
    EXPECT_EQ(DrainKeys(), c.expect);
    EXPECT_EQ(KeyGetModifiers(), 0) << "modifiers left after the key-ups";
  }
}

// The repeated press queues the same code a second time, and the release queues none.
TEST(Keys, KeyRepeatQueuesAgain) {
  ztest::InputScope scope;
  PushKey(true, SDL_SCANCODE_DOWN, SDLK_DOWN);
  PushKey(true, SDL_SCANCODE_DOWN, SDLK_DOWN, 0, true);
  PushKey(false, SDL_SCANCODE_DOWN, SDLK_DOWN);
  WinPumpMessages();
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x128, 0x128}));
}

TEST(Keys, QueueHoldsThirtyOneCodes) {
  ztest::InputScope scope;
  EXPECT_FALSE(KeyHit());
  EXPECT_EQ(KeyGet(), 0);
  // The letters start again after 26, so the code at i = 30 is 'e'.
  for (int i = 0; i < 31; ++i) KeyPostChar('a' + (i % 26), 0x1E);
  EXPECT_EQ(scope.LogText().find("key: overflow"), std::string::npos);
  // The 32nd code is logged and dropped. The oldest entries are kept: the queue still runs from
  // 'a' to 'e'.
  KeyPostChar('!', 0x1E);
  EXPECT_NE(scope.LogText().find("key: overflow"), std::string::npos);
  std::vector<KeyCode> got = DrainKeys();
  ASSERT_EQ(got.size(), 31u);
  EXPECT_EQ(got.front(), 'a');
  EXPECT_EQ(got.back(), 'a' + 30 % 26);
  EXPECT_EQ(KeyGet(), 0);
  // The ring goes on working after wrapping.
  KeyPostChar('x', 0x2D);
  KeyFlush();
  EXPECT_FALSE(KeyHit());
  KeyPostChar('y', 0x15);
  EXPECT_EQ(KeyGet(), 'y');
}

TEST(Keys, FilterByScanCode) {
  ztest::InputScope scope;
  // Both Ctrl keys arrive with scan code 0x1D: disabling 0x9D covers both.
  KeyDisable(0x9D);
  PushKey(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
  PushKey(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
  PushKey(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL);
  PushKey(false, SDL_SCANCODE_RCTRL, SDLK_RCTRL);
  WinPumpMessages();
  EXPECT_EQ(DrainKeys(), std::vector<KeyCode>{});

  // The filter goes by the key data's low byte: the Up arrow (0xC8) shares
  // 0x48 with keypad 8, so disabling either silences both.
  KeyEnable(0x9D);
  // Disabling works on the text too: the "8" pushed after keypad 8 must not arrive. The right Ctrl
  // at the end shows that enabling 0x9D took effect.
  KeyDisable(0x48);
  PushKey(true, SDL_SCANCODE_UP, SDLK_UP);
  PushKey(true, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM);
  PushText("8");
  PushKey(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL);
  PushKey(false, SDL_SCANCODE_RCTRL, SDLK_RCTRL);
  WinPumpMessages();
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x911}));
  // Undoes KeyDisable(0x48) through the other key's code, since 0xC8 and 0x48 differ only in the
  // top bit, which the filter does not look at.
  KeyEnable(0xC8);
  PushKey(true, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM);
  PushText("8");
  WinPumpMessages();
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x168, '8'}));

  // Everything off, then one key let through, then everything again.
  KeyDisableAll();
  // 0x01 is the scan code of Escape; F1 has 0x3B and stays silent.
  KeyEnable(0x01);
  PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  PushKey(true, SDL_SCANCODE_F1, SDLK_F1);
  WinPumpMessages();
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{27}));
  KeyEnableAll();
  PushKey(true, SDL_SCANCODE_F1, SDLK_F1);
  WinPumpMessages();
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x170}));
}

TEST(Keys, ModifierBitsFollowTheKeys) {
  ztest::InputScope scope;
  // 16 and 18 are the virtual keys of Shift and Alt. A number that is no modifier is ignored.
  KeySetModifier(16);
  KeySetModifier(18);
  KeySetModifier(65);  // not a modifier
  EXPECT_EQ(KeyGetModifiers(), KEY_SHIFT | KEY_ALT);
  KeyPostDown(0x70, 0x3B);
  // 0x70 for F1, plus 0x100, 0x200 for Shift and 0x400 for Alt.
  EXPECT_EQ(KeyGet(), 0x770);
  KeyClearModifier(16);
  EXPECT_EQ(KeyGetModifiers(), KEY_ALT);
  KeyClearModifiers();
  EXPECT_EQ(KeyGetModifiers(), 0);
  // Letters, digits and the keys with characters of their own queue no code.
  for (int vk : {0x08, 0x09, 0x0D, 0x1B, 0x20, 0x41, 0x5A, 0x30, 0x39}) KeyPostDown(vk, 0);
  EXPECT_FALSE(KeyHit());
  // These values lie at the edges of the silent ranges, such as 0x5B just after 'Z'. Posting 0x10,
  // which is Shift, does not set the modifier bit: the next code is 0x11F without 0x200. The bits
  // change only through the modifier calls.
  for (int vk : {0x10, 0x1F, 0x21, 0x2F, 0x5B, 0xFF}) KeyPostDown(vk, 0);
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x110, 0x11F, 0x121, 0x12F, 0x15B, 0x1FF}));
}

TEST(KeysDeath, VirtualKeyAbove511IsFatal) {
  // In this style the child starts the test program afresh instead of going on from a fork, which
  // matters when libraries may have started threads. The scope is created inside the block, so the
  // parent never begins the input modules for this test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ztest::InputScope scope;
        KeyPostDown(0x200, 0);
      },
      "");
}

// The arrow's 0xC8 and the keypad's 0x48 both give 0x26, the Up key, and a scan code without a key
// gives 0.
TEST(Keys, ScanToVirtual) {
  ztest::InputScope scope;
  EXPECT_EQ(KeyScanToVirtual(0x1E), 'A');
  EXPECT_EQ(KeyScanToVirtual(0x02), '1');
  EXPECT_EQ(KeyScanToVirtual(0x3B), 0x70);
  EXPECT_EQ(KeyScanToVirtual(0xC8), 0x26);
  EXPECT_EQ(KeyScanToVirtual(0x48), 0x26);  // keypad 8 as the system maps it
  EXPECT_EQ(KeyScanToVirtual(0x00), 0);
}

// Unlike the key filter, the state keeps the two keys of a pair apart: right Alt is 0xB8 and left
// Alt 0x38, while Up at 0xC8 does not show at 0x48. SCAN_ALT and SCAN_CTRL stand for either key of
// their pair.
TEST(Scan, StateFollowsKeysAtEachPoll) {
  ztest::InputScope scope;
  PushKey(true, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT);
  PushKey(true, SDL_SCANCODE_UP, SDLK_UP, KMOD_RALT);
  WinPumpMessages();
  EXPECT_EQ(ScanIsDown(0xB8), 1);
  EXPECT_EQ(ScanIsDown(SCAN_ALT), 1);
  EXPECT_EQ(ScanIsDown(0x38), 0);
  EXPECT_EQ(ScanIsDown(0xC8), 1);
  EXPECT_EQ(ScanIsDown(0x48), 0);
  EXPECT_EQ(ScanIsDown(SCAN_CTRL), 0);
  // Left Alt down too, then the right one up: either Alt is still down.
  PushKey(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_ALT);
  PushKey(false, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_LALT);
  WinPumpMessages();
  EXPECT_EQ(ScanIsDown(SCAN_ALT), 1);
  PushKey(false, SDL_SCANCODE_LALT, SDLK_LALT);
  WinPumpMessages();
  EXPECT_EQ(ScanIsDown(SCAN_ALT), 0);
  EXPECT_EQ(ScanIsDown(0xC8), 1);
  // A focus loss lets every key go.
  ztest::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  // The focus is back before the poll and no release of Up was ever sent, so the 0 comes from the
  // loss itself clearing the state.
  ztest::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WinPumpMessages();
  EXPECT_EQ(ScanIsDown(0xC8), 0);
}

TEST(Scan, EachPressIsReportedOnce) {
  ztest::InputScope scope;
  EXPECT_FALSE(ScanWasPressed(SCAN_ESCAPE));
  // A tap between two polls still counts.
  PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  PushKey(false, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  WinPumpMessages();
  EXPECT_EQ(ScanIsDown(SCAN_ESCAPE), 0);
  WinPumpMessages();  // kept across polls until read
  // Reading a press uses it up, so the second call says false although no poll lies between them.
  EXPECT_TRUE(ScanWasPressed(SCAN_ESCAPE));
  EXPECT_FALSE(ScanWasPressed(SCAN_ESCAPE));
  // Holding with key repeat is one press.
  PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true);
  WinPumpMessages();
  // A repeat that arrives in a later poll must not count as a new press either, so one read gives
  // true and the next false, while the key still shows as down.
  PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true);
  WinPumpMessages();
  EXPECT_TRUE(ScanWasPressed(SCAN_ESCAPE));
  EXPECT_FALSE(ScanWasPressed(SCAN_ESCAPE));
  EXPECT_EQ(ScanIsDown(SCAN_ESCAPE), 1);
  // The combined Shift byte reports a press of either Shift once.
  PushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
  PushKey(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_SHIFT);
  WinPumpMessages();
  // The combined byte keeps its own mark: reading it clears it for both Shift keys together but
  // leaves the mark of the right Shift to be read separately.
  EXPECT_TRUE(ScanWasPressed(SCAN_SHIFT));
  EXPECT_FALSE(ScanWasPressed(SCAN_SHIFT));
  EXPECT_TRUE(ScanWasPressed(SCAN_RSHIFT));
}

TEST(Scan, ResultNames) {
  EXPECT_STREQ(ScanResultName(SR_OK), "DI_OK");
  EXPECT_STREQ(ScanResultName(SR_GENERIC), "DIERR_GENERIC");
  EXPECT_STREQ(ScanResultName(SR_PENDING), "E_PENDING");
  EXPECT_STREQ(ScanResultName(SR_ALREADYINITIALIZED), "DIERR_ALREADYINITIALIZED");
  // Numbers outside the named codes, here -1 and one past SR_ALREADYINITIALIZED, must give a fixed
  // text and not read beyond the names.
  EXPECT_STREQ(ScanResultName(-1), "Unknown");
  EXPECT_STREQ(ScanResultName(SR_ALREADYINITIALIZED + 1), "Unknown");
}

}  // namespace
