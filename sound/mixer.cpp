/*
 * Keeps the list of usable sound devices and the chosen device, effects volume and quality.
 * MixerBegin(true) rebuilds the list from the factory, with a silent NullMixer first, and
 * MixerBegin loads the choices from the options in either case; MixerEnd stores them again. The
 * list owns its mixers, so pointers from MixerGet become invalid when it is rebuilt or freed.
 */
#include "sound/mixer.h"

#include <atomic>
#include <cstring>

#include "sound/mixer_local.h"
#include "sound/softmxr.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"

namespace {

struct {
  Mixer* tab[MIXER_MAX];
  int N;
} mixer{};

int selected = 0;
// Relaxed order is enough for these two, since each value stands alone and no other data is
// published through it.
std::atomic<float> effects_volume{1.0f};
std::atomic<int> quality{0};
MixerFactory factory = nullptr;

int DefaultFactory(Mixer** out, int max) {
  if (max < 1) return 0;
  SoftwareMixer* m = new SoftwareMixer();
  if (!m->constructed) {
    delete m;
    return 0;
  }
  out[0] = m;
  return 1;
}

}  // namespace

const char* NullMixer::GetName() {
  static XlatString name("Sound:NoSound");
  return name.Text();
}

const MixerCaps* NullMixer::GetCaps() {
  static const MixerCaps caps{0, 0, 0};
  return &caps;
}

// Takes effect at the next MixerBegin(true); null brings back DefaultFactory.
void MixerSetFactory(MixerFactory f) { factory = f; }

// Takes ownership: a mixer that does not make the list is deleted here, so the caller must not use
// m afterwards.
void MixerAdd(Mixer* m) {
  ASSERT(m);
  const char* name = m->GetName();
  if (name && strncmp(name, "Dream 9407,", 11) == 0) {
    LogReport("tossing bogus mixer: %.*s", LOG_CLIP, name);
    delete m;
    return;
  }
  if (mixer.N >= MIXER_MAX) {
    LogReport("too many sound devices: %.*s", LOG_CLIP, name ? name : "");
    delete m;
    return;
  }
  // This is a trial run: a listed mixer is closed again and needs another Begin before use.
  if (m->Begin()) {
    m->End();
    mixer.tab[mixer.N++] = m;
  } else {
    delete m;
  }
}

void MixerBegin(bool build) {
  if (build) {
    for (int i = 0; i < mixer.N; i++) delete mixer.tab[i];
    mixer.N = 0;
    mixer.tab[mixer.N++] = new NullMixer();
    Mixer* made[16];
    int n = (factory ? factory : DefaultFactory)(made, 16);
    for (int i = 0; i < n; i++) MixerAdd(made[i]);
  }
  int sel = 0;
  OptGetInt("SOUND", "mixer", &sel);
  // The saved index may not fit the present list: with two entries, a saved 2 falls back to 0, the
  // silent mixer.
  selected = (sel >= 0 && sel < mixer.N) ? sel : 0;
  float v = 1.0f;
  OptGetFloat("SOUND", "effects_volume", &v);
  MixerSetEffectsVolume(v);
  int q = MQ_MIN;
  OptGetInt("SOUND", "quality", &q);
  MixerSetQuality(q);
}

void MixerEnd(bool free_list) {
  // The selection is a plain index that outlives the list, so it can still be stored below.
  if (free_list) {
    for (int i = 0; i < mixer.N; i++) delete mixer.tab[i];
    mixer.N = 0;
  }
  OptSetInt("SOUND", "mixer", selected);
  OptSetFloat("SOUND", "effects_volume", MixerGetEffectsVolume());
  OptSetInt("SOUND", "quality", MixerGetQuality());
}

int MixerCount() { return mixer.N; }

Mixer* MixerGet(int i) {
  if (!(i >= 0 && i < mixer.N)) LogAssert(__LINE__, __FILE__, "i >= 0 && i < mixer.N");
  return mixer.tab[i];
}

const char* MixerName(int i) {
  Mixer* m = MixerGet(i);
  return m ? m->GetName() : "";
}

bool MixerPrefersSoftware(int i) {
  Mixer* m = MixerGet(i);
  const MixerCaps* caps = m ? m->GetCaps() : nullptr;
  return caps && caps->software_preferred;
}

void MixerSelect(int i) {
  if (!(i >= 0 && i < mixer.N)) LogAssert(__LINE__, __FILE__, "i >= 0 && i < mixer.N");
  selected = i;
}

int MixerSelected() { return selected; }

float MixerGetEffectsVolume() { return effects_volume.load(std::memory_order_relaxed); }

void MixerSetEffectsVolume(float v) {
  // NaN fails the comparison and becomes 0 as well.
  if (!(v >= 0.0f)) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  effects_volume.store(v, std::memory_order_relaxed);
}

int MixerGetQuality() { return quality.load(std::memory_order_relaxed); }

void MixerSetQuality(int q) {
  // A value out of range becomes MQ_MIN, not the nearest limit.
  if (q < MQ_MIN || q > MQ_MAX) q = MQ_MIN;
  quality.store(q, std::memory_order_relaxed);
}

const char* MixerQualityName(int q) {
  if (!(q >= MQ_MIN && q <= MQ_MAX)) LogAssert(__LINE__, __FILE__, "q >= MQ_MIN && q <= MQ_MAX");
  // The quality is the index, so the names must follow the order of the MQ_ values.
  static XlatString names[] = {XlatString("Sound:Quality:Great"), XlatString("Sound:Quality:Awesome"),
                               XlatString("Sound:Quality:Incredible")};
  return names[q].Text();
}

const char* MixerLocationName(int s) {
  if (!(s >= 0 && s < LOC_COUNT)) LogAssert(__LINE__, __FILE__, "s >= 0 && s < LOC_COUNT");
  // The order must match the LOC_ values, which index this table directly.
  static const char* const names[] = {"LOC_HARDWARE3D", "LOC_HARDWARE", "LOC_SOFTWARE", "LOC_DONTCARE"};
  return names[s];
}
