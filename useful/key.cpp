/*
 * Turns the window's character and key-down messages into 16-bit codes and holds them in a fixed
 * ring until a reader takes them. The posting calls drop input whose scan code is disabled, then
 * push the rest with a stamp from InputNextStamp. Readers and posters share the ring under one
 * lock, which KeyBegin creates and KeyEnd destroys, so neither may run outside that span. Modifier
 * bits are kept apart and merged into key-down codes alone.
 */
#include "useful/key.h"

#include <atomic>

#include "platform/keymap.h"
#include "useful/input_ring.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/sync.h"

namespace {

SyncCookie g_cookie = 0;
InputRing<KeyCode, KEY_QUEUE_SIZE> g_ring;
// Modifiers are also cleared from the pump's reactivation; kept atomic so the
// bits can be read from anywhere.
std::atomic<unsigned> g_mods{0};
bool g_enabled[256];

void SetAllEnabled(bool on) {
  for (bool& e : g_enabled) e = on;
}

// The caller holds the lock. When the ring is full the new code is dropped and the waiting ones
// stay.
void Queue(KeyCode k) {
  if (g_ring.Full()) {
    LogReport("key: overflow");
    return;
  }
  g_ring.Push(k, InputNextStamp());
}

unsigned ModifierBit(int vk) {
  switch (vk) {
    case 16:
      return KEY_SHIFT;
    case 17:
      return KEY_CTRL;
    case 18:
      return KEY_ALT;
    default:
      return 0;
  }
}

// Keys that give no character message of their own.
bool QueuesAsKey(int v) {
  // Escape (0x1B), space (0x20), digits and letters arrive as characters, so queuing them here
  // would double them. Left arrow (0x25) and F1 (0x70) pass.
  if (v >= 0x10 && v <= 0x1F) return v != 0x1B;
  if (v >= 0x20 && v <= 0x2F) return v != 0x20;
  return v > 0x5A;
}

struct Scope {
  Scope() { UNSAFE_ENTER(g_cookie); }
  ~Scope() { UNSAFE_LEAVE(g_cookie); }
};

}  // namespace

void KeyBegin() {
  g_cookie = SyncUnsafeBegin("key");
  g_mods.store(0, std::memory_order_relaxed);
  g_ring.Clear();
  SetAllEnabled(true);
}

void KeyEnd() {
  {
    // The inner block releases the lock before SyncUnsafeEnd destroys it.
    Scope s;
    g_ring.Clear();
  }
  SyncUnsafeEnd(g_cookie, __FILE__, __LINE__);
}

void KeyFlush() {
  Scope s;
  g_ring.Clear();
}

KeyCode KeyGet() {
  Scope s;
  KeyCode k = 0;
  g_ring.Pop(&k);
  return k;
}

bool KeyHit() {
  Scope s;
  return !g_ring.Empty();
}

bool KeyPeekStamp(uint32_t* stamp) {
  Scope s;
  return g_ring.PeekStamp(stamp);
}

void KeyEnable(int scan) {
  Scope s;
  g_enabled[scan & 0xFF] = true;
  g_enabled[scan & 0x7F] = true;
}

void KeyDisable(int scan) {
  Scope s;
  g_enabled[scan & 0xFF] = false;
  g_enabled[scan & 0x7F] = false;
}

void KeyDisableAll() { SetAllEnabled(false); }

void KeyEnableAll() { SetAllEnabled(true); }

void KeyPostChar(int ch, int key_data) {
  Scope s;
  if (g_enabled[key_data & 0xFF]) Queue(static_cast<KeyCode>(ch & 0xFF));
}

void KeyPostDown(int vk, int key_data) {
  unsigned _k = static_cast<unsigned>(vk);
  if (!((_k & 0xfffffe00) == 0)) LogAssert(__LINE__, __FILE__, "(_k&0xfffffe00) == 0");
  Scope s;
  if (!QueuesAsKey(vk)) return;
  // F1 (0x70) with Shift held gives 0x200 | 0x100 | 0x70 = 0x370.
  KeyCode k = static_cast<KeyCode>(g_mods.load(std::memory_order_relaxed) | KEY_CODE | vk);
  if (g_enabled[key_data & 0xFF]) Queue(k);
}

void KeySetModifier(int vk) { g_mods.fetch_or(ModifierBit(vk), std::memory_order_relaxed); }

// Other keys give bit 0, so the mask leaves the modifiers unchanged.
void KeyClearModifier(int vk) { g_mods.fetch_and(~ModifierBit(vk), std::memory_order_relaxed); }

void KeyClearModifiers() { g_mods.store(0, std::memory_order_relaxed); }

KeyCode KeyGetModifiers() { return static_cast<KeyCode>(g_mods.load(std::memory_order_relaxed)); }

int KeyScanToVirtual(int scan) { return ScanToVirtualKey(static_cast<uint8_t>(scan)); }
