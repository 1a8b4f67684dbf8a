/*
 * Plays constant forces on a joystick through SDL's haptic API, one effect for each of two axes.
 * ForceOpen asks the installed opener or, when there is none, OpenSdl, which hands the haptic
 * handle to an SdlForce that closes it when destroyed. A slot must be created before it can be
 * started, stopped or given a level; until then those calls return false.
 */
#include "platform/sdl_haptic.h"

#include <SDL.h>

namespace {

class SdlForce final : public ForceDevice {
 public:
  explicit SdlForce(SDL_Haptic* h) : h_(h), caps_(SDL_HapticQuery(h)) {
    if (caps_ & SDL_HAPTIC_GAIN) SDL_HapticSetGain(h_, 100);
  }
  ~SdlForce() override {
    // Effects go first, while the handle they belong to is still open.
    for (int s = 0; s < 2; ++s) Destroy(s);
    SDL_HapticClose(h_);
  }

  ForceResult CreateConstant(int slot) override {
    if (slot < 0 || slot > 1) return FORCE_BAD_SLOT;
    if (!(caps_ & SDL_HAPTIC_CONSTANT)) return FORCE_UNSUPPORTED;
    Destroy(slot);
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    // Cartesian on the axis itself: the steering-axis type is not honoured by
    // many wheel drivers.
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = slot == 0 ? 1 : 0;
    e.constant.direction.dir[1] = slot == 1 ? 1 : 0;
    e.constant.length = SDL_HAPTIC_INFINITY;
    e.constant.level = 0;
    int id = SDL_HapticNewEffect(h_, &e);
    if (id < 0) return FORCE_FAILED;
    // Recorded only once SDL has accepted the effect: on failure the slot stays empty, as Destroy
    // above left it.
    effect_[slot] = e;
    id_[slot] = id;
    return FORCE_OK;
  }

  void Destroy(int slot) override {
    if (slot < 0 || slot > 1 || id_[slot] < 0) return;
    SDL_HapticDestroyEffect(h_, id_[slot]);
    id_[slot] = -1;
  }

  bool Start(int slot) override { return Valid(slot) && SDL_HapticRunEffect(h_, id_[slot], 1) == 0; }

  bool Stop(int slot) override { return Valid(slot) && SDL_HapticStopEffect(h_, id_[slot]) == 0; }

  bool SetLevel(int slot, int16_t level) override {
    if (!Valid(slot)) return false;
    // SDL's update takes a whole effect, so the slot's copy keeps direction and length while the
    // level changes.
    effect_[slot].constant.level = level;
    return SDL_HapticUpdateEffect(h_, id_[slot], &effect_[slot]) == 0;
  }

  void SetAutocenter(bool on) override {
    if (caps_ & SDL_HAPTIC_AUTOCENTER) SDL_HapticSetAutocenter(h_, on ? 100 : 0);
  }

 private:
  bool Valid(int slot) const { return slot >= 0 && slot <= 1 && id_[slot] >= 0; }

  SDL_Haptic* h_;
  unsigned caps_;
  int id_[2] = {-1, -1};
  SDL_HapticEffect effect_[2]{};
};

ForceDevice* OpenSdl(SDL_Joystick* joy) {
  if (!SDL_WasInit(SDL_INIT_HAPTIC) || SDL_JoystickIsHaptic(joy) != 1) return nullptr;
  SDL_Haptic* h = SDL_HapticOpenFromJoystick(joy);
  if (!h) return nullptr;
  return new SdlForce(h);
}

ForceOpenFn g_opener = nullptr;

}  // namespace

ForceDevice* ForceOpen(SDL_Joystick* joy) { return g_opener ? g_opener(joy) : OpenSdl(joy); }

void ForceSetOpener(ForceOpenFn fn) { g_opener = fn; }
