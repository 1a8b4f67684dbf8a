// The race world's answers to the sound code.
#include "sound/soundworld.h"

#include <atomic>

#include "sound/sound_local.h"
#include "useful/imports.h"
#include "useful/log.h"

namespace {
std::atomic<int (*)()> g_focus{nullptr};
std::atomic<int (*)()> g_player{nullptr};

// Tests the same loaded value it returns, so a caller can't end up calling a null pointer.
int (*Get(const std::atomic<int (*)()>& f))() {
  int (*fn)() = f.load(std::memory_order_acquire);
  if (!fn) LogPanic("Sound world not installed (SoundSetWorld must run at begin)");
  return fn;
}
}  // namespace

// The check comes before both stores, so a table with a null entry is never installed. Must run
// before any code asks for the focus or player car, as those calls panic otherwise.
void SoundSetWorld(const SoundWorldServices& w) {
  ImportCheck("SoundWorldServices", {IMPORT_ENTRY(w, WorldGetFocusCar), IMPORT_ENTRY(w, WorldGetPlayerCar)});
  g_focus.store(w.WorldGetFocusCar, std::memory_order_release);
  g_player.store(w.WorldGetPlayerCar, std::memory_order_release);
}

bool SoundWorldInstalled() { return g_focus.load(std::memory_order_acquire) != nullptr; }
int SoundWorldFocusCar() { return Get(g_focus)(); }
int SoundWorldPlayerCar() { return Get(g_player)(); }
