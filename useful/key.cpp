#include "useful/key.h"

#include <atomic>

#include "platform/keymap.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/sync.h"

namespace {

SyncCookie g_cookie = 0;
KeyCode g_queue[KEY_QUEUE_SIZE];
uint32_t g_stamps[KEY_QUEUE_SIZE];
int g_write = 0;
int g_read = 0;
// Modifiers are also cleared from the pump's reactivation; kept atomic so the
// bits can be read from anywhere.
std::atomic<unsigned> g_mods{0};
bool g_enabled[256];

void SetAllEnabled(bool on) {
  for (bool& e : g_enabled) e = on;
}

void Queue(KeyCode k) {
  int next = (g_write + 1) % KEY_QUEUE_SIZE;
  if (next == g_read) {
    LogReport("key: overflow");
    return;
  }
  g_queue[g_write] = k;
  g_stamps[g_write] = InputNextStamp();
  g_write = next;
}

unsigned ModifierBit(int vk) {
  switch (vk) {
    case 16: return KEY_SHIFT;
    case 17: return KEY_CTRL;
    case 18: return KEY_ALT;
    default: return 0;
  }
}

// Keys that give no character message of their own.
bool QueuesAsKey(int v) {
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
  g_write = g_read = 0;
  SetAllEnabled(true);
}

void KeyEnd() {
  {
    Scope s;
    g_write = g_read = 0;
  }
  SyncUnsafeEnd(g_cookie, __FILE__, __LINE__);
}

void KeyFlush() {
  Scope s;
  g_write = g_read = 0;
}

KeyCode KeyGet() {
  Scope s;
  if (g_read == g_write) return 0;
  KeyCode k = g_queue[g_read];
  g_read = (g_read + 1) % KEY_QUEUE_SIZE;
  return k;
}

bool KeyHit() {
  Scope s;
  return g_read != g_write;
}

bool KeyPeekStamp(uint32_t* stamp) {
  Scope s;
  if (g_read == g_write) return false;
  *stamp = g_stamps[g_read];
  return true;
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
  if (!((_k&0xfffffe00) == 0)) LogAssert(__LINE__, __FILE__, "(_k&0xfffffe00) == 0");
  Scope s;
  if (!QueuesAsKey(vk)) return;
  KeyCode k = static_cast<KeyCode>(g_mods.load(std::memory_order_relaxed) | KEY_CODE | vk);
  if (g_enabled[key_data & 0xFF]) Queue(k);
}

void KeySetModifier(int vk) { g_mods.fetch_or(ModifierBit(vk), std::memory_order_relaxed); }

void KeyClearModifier(int vk) { g_mods.fetch_and(~ModifierBit(vk), std::memory_order_relaxed); }

void KeyClearModifiers() { g_mods.store(0, std::memory_order_relaxed); }

KeyCode KeyGetModifiers() { return static_cast<KeyCode>(g_mods.load(std::memory_order_relaxed)); }

int KeyScanToVirtual(int scan) { return ScanToVirtualKey(static_cast<uint8_t>(scan)); }
