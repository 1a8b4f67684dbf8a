/*
 * Mixes 16-bit mono samples into the looping wave output. Update locks a stretch of output and
 * passes its one or two parts to MixRegion, which sets the gains of the sounds once and then sums,
 * limits and converts them chunk by chunk. The mixer's bag lists the live sounds but does not own
 * them: a sound takes itself out when destroyed, and freeing the bag first clears the sounds'
 * links to the mixer, so either side may go first.
 */
#include "sound/softmxr.h"

#include <cstring>

#include "sound/mixer_local.h"
#include "sound/wave.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {
constexpr uint32_t SFX_TYPE = RES_TAG("SFX0");
}

const void* SoundResLoad(const char* name, SfxInfo* info) {
  int version = 0, size = 0;
  const void* res = ResourceGet(name, SFX_TYPE, &version, &size, nullptr, nullptr);
  if (!res) LogPanic("Couldn't find sound %.*s", LOG_CLIP, name);
  if (version != 0 && version != SFX_VERSION) LogAssert(__LINE__, __FILE__, "ver == SFX_VERSION");
  char err[96];
  if (!SfxParse(res, uint32_t(size), version, info, err, sizeof err)) {
    LogError("Bad sound %.*s: %s", LOG_CLIP, name, err);
    // The caller gets null and so has nothing to pass to SoundResFree; the resource must be
    // released here.
    ResourceForget(res);
    return nullptr;
  }
  if (version == 0) LogReport("%.*s is in old format--truncating", LOG_CLIP, name);
  return res;
}

void SoundResFree(const void* sndres) {
  ASSERT(sndres);
  ResourceForget(sndres);
}

// ---- SoftSound ------------------------------------------------------------

SoftSound::SoftSound(SoftwareMixer* m, const void* r, const int16_t* samples, int len)
    : sample_len(len), sample_ptr(samples), mixer(m), res(r) {
  // Reading 16-bit values through a misaligned pointer is undefined, so such samples are copied
  // once. The resource itself stays held until the destructor.
  if (reinterpret_cast<uintptr_t>(samples) % alignof(int16_t) != 0) {
    copy_ = static_cast<int16_t*>(MemAlloc(size_t(len) * 2));
    memcpy(copy_, samples, size_t(len) * 2);
    sample_ptr = copy_;
  }
  mix.cur_ptr = sample_ptr;
}

SoftSound::~SoftSound() {
  if (mixer) mixer->BagRemove(this);
  if (res) SoundResFree(res);
  MemFree(copy_);
}

void SoftSound::Play() {
  playing = true;
  muted = false;
  looped = false;
  mix.cur_ptr = sample_ptr;
  mix.leftover_ptr = 0;
}

void SoftSound::PlayLooping() {
  Play();
  looped = true;
}

void SoftSound::Stop() {
  // A one-shot may already have run out in MixChunk, so stopping it again is allowed. A looping
  // sound ends only by Stop.
  ASSERT(!looped || playing);
  playing = false;
  muted = false;
}

int SoftSound::GetStatus() {
  if (!playing) return SS_STOPPED;
  return muted ? SS_MUTED : SS_PLAYING;
}

void SoftSound::SetFrequency(float r) {
  // The negated test also catches NaN, which becomes the lowest ratio. With both limits, the step
  // in ComputeGains stays between 1310 and 1048576, where 65536 is the normal speed.
  if (!(r >= 0.02f)) r = 0.02f;
  if (r > 16.0f) r = 16.0f;
  frequency = r;
}

void SoftSound::SetVolume(float v) {
  if (v > 1.0f) v = 1.0f;
  if (!(v >= 0.0f)) v = 0.0f;
  volume = v;
}

void SoftSound::SetPanning(float p) {
  // Beyond -1..1 the far side's gain would turn negative.
  if (!(p >= -1.0f)) p = p > 0.0f ? 1.0f : -1.0f;
  if (p > 1.0f) p = 1.0f;
  pan = p;
}

void SoftSound::Set3D(const Point3D*, const Point3D*) { LogPanic("SoftSound::Set3D"); }

void SoftSound::ComputeGains(float effects_volume) {
  float v = volume * effects_volume;
  // Panning lowers the far side and leaves the near side alone: with v = 1 and pan = 0.5, left is
  // 0.5, stored as 32767, and right is 1, stored as 65535.
  float left = pan > 0.0f ? v * (1.0f - pan) : v;
  float right = pan < 0.0f ? v * (1.0f + pan) : v;
  if (!(left <= 1.0f)) LogAssert(__LINE__, __FILE__, "left <= 1.0f");
  if (!(right <= 1.0f)) LogAssert(__LINE__, __FILE__, "right <= 1.0f");
  mix.left_volume = int32_t(left * 65535.0f);
  int32_t rv = int32_t(right * 65536.0f - 1.0f);
  mix.right_volume = rv < 0 ? 0 : rv;  // silence, not a tiny inverted signal
  mix.ptr_add = uint32_t(frequency * 65536.0f);
}

void SoftSound::MixChunk(int32_t* acc, int n) {
  if (!playing) return;
  mix_sample s{sample_ptr, sample_len, looped};
  if (mix.cur_ptr >= sample_ptr + sample_len) {
    if (!looped) {
      playing = false;
      muted = false;
      return;
    }
    // A loop keeps its overshoot: with 100 samples, a position 3 past the end resumes at sample 3.
    mix.cur_ptr = sample_ptr + (mix.cur_ptr - sample_ptr) % sample_len;
  }
  // A muted sound still moves on through its samples, so it returns further along rather than
  // where it was muted.
  if (muted)
    SkipChannel(&mix, s, n);
  else
    MixChannel(acc, &mix, s, n);
}

// ---- SoftwareMixer --------------------------------------------------------

SoftwareMixer::SoftwareMixer() { constructed = true; }

SoftwareMixer::~SoftwareMixer() { FreeBag(); }

void SoftwareMixer::MakeBag() {
  if (!sounds) sounds = new Bag<SoftSound>("SoftSound:sounds", 256);
}

// Sounds still alive lose their link to the mixer.
void SoftwareMixer::FreeBag() {
  if (!sounds) return;
  for (int i = 0; i < sounds->Count(); i++) sounds->Item(i)->mixer = nullptr;
  delete sounds;
  sounds = nullptr;
}

const char* SoftwareMixer::GetName() {
  static XlatString name("Sound:SoftwareMixerName");
  return name.Text();
}

const MixerCaps* SoftwareMixer::GetCaps() {
  static const MixerCaps caps{1, 0, 0};
  return &caps;
}

bool SoftwareMixer::Begin() {
  int fidelity = 1;
  OptGetInt("SOUND", "fidelity", &fidelity);
  MakeBag();
  output_8bit = false;
  limiter = MixLimiter{};
  // A fidelity below 1 goes straight to the 8-bit output; otherwise that is only the fallback when
  // the first format cannot be opened.
  if (fidelity >= 1 && WaveBegin(3, true)) return true;
  if (WaveBegin(1, true)) {
    output_8bit = true;
    return true;
  }
  FreeBag();
  return false;
}

void SoftwareMixer::End() {
  WaveEnd();
  FreeBag();
}

Sound* SoftwareMixer::CreateSound(const char* name, int loc) {
  if (!(loc == LOC_SOFTWARE || loc == LOC_DONTCARE))
    LogAssert(__LINE__, __FILE__, "loc == LOC_SOFTWARE || loc == LOC_DONTCARE");
  SfxInfo info;
  const void* res = SoundResLoad(name, &info);
  if (!res) return nullptr;
  MakeBag();
  // The sound takes over the resource and releases it in its destructor.
  SoftSound* s = new SoftSound(this, res, info.samples, info.sample_len);
  sounds->Add(s);
  return s;
}

SoftSound* SoftwareMixer::CreateFromSamples(const int16_t* samples, int len) {
  ASSERT(samples && len > 0);
  MakeBag();
  SoftSound* s = new SoftSound(this, nullptr, samples, len);
  sounds->Add(s);
  return s;
}

void SoftwareMixer::MixRegion(void* out, uint32_t bytes) {
  // A stereo frame takes 2 bytes at 8 bits and 4 at 16, so 4096 bytes hold 2048 or 1024 frames.
  int frames = int(output_8bit ? bytes / 2 : bytes / 4);
  const int count = Count();
  float fx = MixerGetEffectsVolume();
  for (int i = 0; i < count; i++) At(i)->ComputeGains(fx);
  int32_t acc[2 * MIX_CHUNK];
  uint8_t* o = static_cast<uint8_t*>(out);
  while (frames > 0) {
    int n = frames < MIX_CHUNK ? frames : MIX_CHUNK;
    memset(acc, 0, sizeof(int32_t) * 2 * size_t(n));
    // A one-shot that ends stops in its position check; keep walking the bag.
    for (int i = 0; i < count; i++) At(i)->MixChunk(acc, n);
    LimitChunk(acc, n, &limiter);
    if (output_8bit) {
      ConvertTo8(o, acc, n);
      o += 2 * n;
    } else {
      // The output is only known as bytes, so 16-bit values are made in an aligned buffer and
      // copied over.
      int16_t tmp[2 * MIX_CHUNK];
      ConvertTo16(tmp, acc, n);
      memcpy(o, tmp, 4 * size_t(n));
      o += 4 * n;
    }
    frames -= MIX_CHUNK;
  }
}

void SoftwareMixer::Update(const MixerListener&) {
  void *p1, *p2;
  uint32_t n1, n2;
  if (!WaveLock(&p1, &n1, &p2, &n2)) {
    // Without a lock no sound advances. One-shots are ended here, or they would report playing for
    // as long as locking fails; looping sounds carry on at the next lock that succeeds.
    for (int i = 0; i < Count(); i++) {
      SoftSound* s = At(i);
      if (!s->looped) {
        s->playing = false;
        s->muted = false;
      }
    }
    return;
  }
  MixRegion(p1, n1);
  // The second part must follow the first, because each sound continues from the position the
  // first one left.
  if (n2) MixRegion(p2, n2);
  WaveUnlock();
}
