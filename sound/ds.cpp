/*
 * Plays each sound through a device buffer of its own and turns linear volume, pan and pitch into
 * device units. DSMixer opens the device in Begin, creates sounds and moves the play positions on
 * at each Update. A DSecondarySound copies its sample into a buffer, registers that with the mixer
 * and then steers it by writing fields that AdvanceBuffers reads. The end of a one-shot shows in
 * its status only when GetStatus is polled. A sound uses its mixer in its destructor, so it must
 * be deleted before the mixer.
 */
#include "sound/ds.h"

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio.h"
#include "sound/mixer_local.h"
#include "sound/sfxfile.h"
#include "useful/log.h"
#include "useful/resource.h"

const char* DSErrorName(int r) {
  switch (r) {
    case DSERR_ALLOCATED:
      return "DSERR_ALLOCATED";
    case DSERR_CONTROLUNAVAIL:
      return "DSERR_CONTROLUNAVAIL";
    case DSERR_INVALIDPARAM:
      return "DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL:
      return "DSERR_INVALIDCALL";
    case DSERR_GENERIC:
      return "DSERR_GENERIC";
    case DSERR_PRIOLEVELNEEDED:
      return "DSERR_PRIOLEVELNEEDED";
    case DSERR_OUTOFMEMORY:
      return "DSERR_OUTOFMEMORY";
    case DSERR_BADFORMAT:
      return "DSERR_BADFORMAT";
    case DSERR_UNSUPPORTED:
      return "DSERR_UNSUPPORTED";
    case DSERR_NODRIVER:
      return "DSERR_NODRIVER";
    case DSERR_ALREADYINITIALIZED:
      return "DSERR_ALREADYINITIALIZED";
    case DSERR_NOAGGREGATION:
      return "DSERR_NOAGGREGATION";
    case DSERR_BUFFERLOST:
      return "DSERR_BUFFERLOST";
    case DSERR_OTHERAPPHASPRIO:
      return "DSERR_OTHERAPPHASPRIO";
    case DSERR_UNINITIALIZED:
      return "DSERR_UNINITIALIZED";
  }
  // DS_OK has no case, so it ends here too, as does the -1 from DSFromAudio.
  return "<unknown>";
}

int DSFromAudio(int a) {
  switch (a) {
    case AUDIO_OK:
      return DS_OK;
    case AUDIO_NODRIVER:
      return DSERR_NODRIVER;
    case AUDIO_BADFORMAT:
      return DSERR_BADFORMAT;
    case AUDIO_ALLOCATED:
      return DSERR_ALLOCATED;
    case AUDIO_UNSUPPORTED:
      return DSERR_UNSUPPORTED;
    case AUDIO_INVALIDCALL:
      return DSERR_INVALIDCALL;
    case AUDIO_GENERIC:
      return DSERR_GENERIC;
  }
  return -1;
}

namespace {

// Each halving of the amplitude costs 1000 millibels: entry 50 is 1000 * log2(0.5) = -1000 and
// entry 100 is 0. Entries 1 to 6 come from a fixed list instead and lie below that curve.
struct VolumeTable {
  int mb[101];  // entry i for amplitude i / 100
  VolumeTable() {
    static const int low[6] = {-10000, -9643, -8058, -7643, -6321, -5058};
    mb[0] = -10000;
    for (int i = 1; i <= 6; i++) mb[i] = low[i - 1];
    for (int i = 7; i <= 100; i++) mb[i] = int(1000.0 * std::log2(double(i) / 100.0));
  }
};

const VolumeTable& Table() {
  static const VolumeTable t;
  return t;
}

}  // namespace

int DSVolumeToMb(float x) {
  // The negated test also turns NaN into 0, which keeps the cast to int below defined.
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  // The cast truncates, so 0.509 uses entry 50, and amplitudes well under 0.01 count as silence.
  int k = int(x * 100.0f);
  if (k == 0) return -10000;
  if (!(k <= 100)) LogAssert(__LINE__, __FILE__, "idx < N");
  return Table().mb[k];
}

// The volume table supplies the size and the sign gives the side: 0.5 looks up -1000 and flips it
// to 1000, while -0.5 stays at -1000. A pan of 0 gives 0, and a full pan reaches the 10000 limit.
int DSPanToMb(float p) {
  int mb = DSVolumeToMb(1.0f - std::fabs(p));
  if (!(p < 0.0f)) mb = -mb;
  if (mb < -10000) mb = -10000;
  if (mb > 10000) mb = 10000;
  return mb;
}

int DSFrequencyHz(uint32_t rate, float r) {
  double hz = double(rate) * double(r);
  // The limits are applied in double, before the cast, so no value can overflow the int. 22050 at
  // ratio 1.5 gives 33075; NaN or a negative ratio gives 100.
  if (!(hz >= 100.0)) return 100;
  if (hz > 100000.0) return 100000;
  return int(hz);
}

// ---- The hardware mixer ----------------------------------------------------

namespace {

constexpr int MAX_CACHED_DSOUNDS = 16;
constexpr uint32_t SFX_TYPE = RES_TAG("SFX0");

// Buffers made for each kind; a lookup never finds one to share.
struct BufferCache {
  DSBuffer* tab[MAX_CACHED_DSOUNDS] = {};
  int cnt = 0;
  void Add(DSBuffer* b) {
    if (!(cnt < MAX_CACHED_DSOUNDS)) LogAssert(__LINE__, __FILE__, "cnt < MAX_CACHED_DSOUNDS");
    tab[cnt++] = b;
  }
  void Remove(DSBuffer* b) {
    for (int i = 0; i < cnt; i++)
      if (tab[i] == b) {
        // The last entry fills the gap, so the table stays dense but does not keep its order.
        tab[i] = tab[--cnt];
        return;
      }
  }
};

BufferCache cache_2d, cache_3d;
int next_id = 0;

}  // namespace

DSecondarySound::DSecondarySound(const char* fname, int location, DSMixer* m) : mixer(m), id(++next_id) {
  ASSERT(fname);
  ASSERT(mixer);
  snprintf(name, sizeof name, "%s", fname);
  status = SS_STOPPED;
  int version = -1, size = 0;
  res = ResourceGet(fname, SFX_TYPE, &version, &size, nullptr, nullptr);
  if (!res) return;
  SfxInfo info;
  char err[96];
  if (mixer->GetDS() && (version == 0 || version == 1)) {
    if (!SfxParse(res, uint32_t(size), version, &info, err, sizeof err)) {
      LogError("Bad sound %.*s: %s", LOG_CLIP, fname, err);
    } else {
      switch (location) {
        case LOC_HARDWARE3D:
        case LOC_HARDWARE:
        case LOC_SOFTWARE:
        case LOC_DONTCARE:
          break;
        default:
          LogPanic("Unrecognized sound location (%x).", unsigned(location));
      }
      ASSERT(!my_buffer);
      my_buffer = new DSBuffer;
      // SetFrequency multiplies this rate, so a rate of 0 would pin every pitch to the 100 Hz
      // minimum.
      my_buffer->rate = info.fmt.samples_per_sec ? info.fmt.samples_per_sec : SFX_RATE;
      my_buffer->hz = int(my_buffer->rate);
      my_buffer->data.resize(size_t(info.sample_len));
      memcpy(my_buffer->data.data(), info.bytes, my_buffer->data.size() * 2);
      my_buffer->is3d = location == LOC_HARDWARE3D;
      (my_buffer->is3d ? cache_3d : cache_2d).Add(my_buffer);
      mixer->AddBuffer(my_buffer);
      ok_ = true;
    }
  }
  if (!ok_) {
    ResourceForget(res);
    res = nullptr;
  }
}

DSecondarySound::~DSecondarySound() {
  // The buffer has to leave the mixer's list before it is deleted, or the next AdvanceBuffers
  // would read freed memory.
  if (my_buffer) {
    (my_buffer->is3d ? cache_3d : cache_2d).Remove(my_buffer);
    mixer->RemoveBuffer(my_buffer);
    delete my_buffer;
    my_buffer = nullptr;
  }
  if (res) ResourceForget(res);
  res = nullptr;
  ok_ = false;
}

void DSecondarySound::Play() {
  ASSERT(Ok());
  // SS_MUTED is left alone, so a muted one-shot restarts silently and UnMute makes it audible.
  if (status == SS_STOPPED) status = SS_PLAYING;
  looped = false;
  poll_count = 0;
  my_buffer->pos = 0;
  my_buffer->looping = false;
  my_buffer->playing = true;
}

void DSecondarySound::PlayLooping() {
  ASSERT(Ok());
  looped = true;
  // Only the wish to loop is recorded; UnMute then starts the buffer.
  if (status == SS_MUTED) return;
  status = SS_PLAYING;
  my_buffer->looping = true;
  my_buffer->playing = true;
}

void DSecondarySound::Stop() {
  ASSERT(Ok());
  status = SS_STOPPED;
  my_buffer->playing = false;
}

int DSecondarySound::GetStatus() {
  if (!looped && status != SS_STOPPED && Ok()) {
    // The play position reads 0 both before the start and after the end; a
    // few polls pass before a 0 counts as the end.
    int before = poll_count++;
    uint32_t pos = my_buffer->playing ? uint32_t(my_buffer->pos) : 0;
    // The count is the one before this poll, so the eighth poll after Play is the first that can
    // end the sound.
    if (before > 6 && pos == 0) status = SS_STOPPED;
  }
  return status;
}

void DSecondarySound::Mute() {
  ASSERT(Ok());
  if (status != SS_PLAYING) return;
  // A loop can simply halt and later go on from the same position. A one-shot keeps running at the
  // lowest volume, so it still ends on time and GetStatus can notice that.
  if (looped) {
    my_buffer->playing = false;
  } else {
    saved_volume = my_buffer->volume_mb;
    my_buffer->volume_mb = -10000;
  }
  status = SS_MUTED;
}

void DSecondarySound::UnMute() {
  ASSERT(Ok());
  switch (status) {
    case SS_MUTED:
      status = SS_PLAYING;
      if (looped) {
        my_buffer->looping = true;
        my_buffer->playing = true;
      } else {
        my_buffer->volume_mb = saved_volume;
      }
      break;
    case SS_STOPPED:
      break;
    case SS_PLAYING:
      LogPanic("DSecondarySound::UnMute() called, but I was SS_PLAYING?!?!");
    default:
      LogPanic("DSecondarySound::UnMute: Invalid status! (0x%x)", unsigned(status));
  }
}

void DSecondarySound::SetFrequency(float r) {
  ASSERT(Ok());
  // The ratio applies to the sample's own rate and not to the current hz, so repeated calls do not
  // compound.
  my_buffer->hz = DSFrequencyHz(my_buffer->rate, r);
}

void DSecondarySound::SetVolume(float v) {
  ASSERT(Ok());
  // The effects volume is folded in here, so a change to it reaches a sound only at its next
  // SetVolume.
  int vol = DSVolumeToMb(MixerGetEffectsVolume() * v);
  if (!(vol >= -10000 && vol <= 0)) LogAssert(__LINE__, __FILE__, "vol >= -10000 && vol <= 0");
  // A muted one-shot is silent through volume_mb itself, so the new value waits in saved_volume
  // for UnMute. A muted loop is silent because it is halted, and can take the value directly.
  if (status == SS_MUTED && !looped)
    saved_volume = vol;
  else
    my_buffer->volume_mb = vol;
}

void DSound2D::SetPanning(float p) {
  ASSERT(Ok());
  my_buffer->pan_mb = DSPanToMb(p);
}

void DSound2D::Set3D(const Point3D*, const Point3D*) {
  LogPanic("DSecondarySound::Set3D: %.*s is not a 3D sound", LOG_CLIP, name);
}

DSound3D::DSound3D(const char* fname, DSMixer* m) : DSecondarySound(fname, LOC_HARDWARE3D, m) {
  if (!ok_) return;
  if (!my_buffer) LogAssert(__LINE__, __FILE__, "DSecondarySound::my_buffer");
  ok_ = my_buffer->is3d;
}

void DSound3D::SetPanning(float) { LogPanic("DSound3D::SetPanning: %.*s positions itself", LOG_CLIP, name); }

// Velocity comes first, then position. Both are copied, and neither may be null.
void DSound3D::Set3D(const Point3D* velocity, const Point3D* position) {
  ASSERT(my_buffer);
  my_buffer->velocity = *velocity;
  my_buffer->position = *position;
}

DSMixer::DSMixer(const uint8_t* g, const char* n) {
  snprintf(name, sizeof name, "%s", n ? n : "");
  if (g) {
    memcpy(guid, g, sizeof guid);
    device = guid;
  }
}

const MixerCaps* DSMixer::GetCaps() {
  // No hardware voices behind the stand-in; without a listener no 3D ones.
  caps = {0, 0, 0};
  return &caps;
}

bool DSMixer::InitDirectSound() {
  int r = AudioDeviceCreate();
  if (r != AUDIO_OK) {
    LogReport("DirectSoundCreate fails! (%s)", DSErrorName(DSFromAudio(r)));
    return false;
  }
  my_ds = true;
  r = AudioSetWritePrimary();
  if (r != AUDIO_OK) {
    LogReport("init_directsound(): Can't get primary buffer. (%s)", DSErrorName(DSFromAudio(r)));
    // The device was opened above, so it is released again and a failed call leaves nothing held.
    AudioDeviceRelease();
    my_ds = false;
    return false;
  }
  my_primary = true;
  return true;
}

bool DSMixer::VoiceManager() {
  ASSERT(my_primary);
  listener = nullptr;  // the stand-in has no property sets and no 3D listener
  return listener != nullptr;
}

bool DSMixer::Begin() {
  if (!InitDirectSound()) return false;
  if (VoiceManager() && listener) return true;
  ASSERT(my_primary);
  ASSERT(my_ds);
  my_primary = false;
  AudioDeviceRelease();
  my_ds = false;
  return false;
}

Sound* DSMixer::CreateSound(const char* fname, int location) {
  ASSERT(fname);
  DSecondarySound* s;
  if (location == LOC_HARDWARE3D) {
    if (!listener) return nullptr;
    s = new DSound3D(fname, this);
  } else {
    s = new DSound2D(fname, location, this);
  }
  if (!s->Ok()) {
    delete s;
    return nullptr;
  }
  return s;
}

void DSMixer::Update(const MixerListener& li) {
  if (listener) {
    listener_state_ = li;
    // The pointer goes to the mixer's own copy, so li need not outlive the call.
    listener = &listener_state_;
  }
  AdvanceBuffers();
}

void DSMixer::End() {
  if (my_ds) AudioDeviceRelease();
  my_ds = my_primary = false;
  listener = nullptr;
}

void DSMixer::AdvanceBuffers() {
  for (DSBuffer* b : buffers_) {
    // An empty sample would make len 0, and fmod by 0 gives NaN.
    if (!b->playing || b->data.empty()) continue;
    // At 22050 Hz one tick is 352.8 samples; the double carries the fraction over to the next
    // tick.
    b->pos += double(b->hz) * 0.016;
    double len = double(b->data.size());
    if (b->pos >= len) {
      if (b->looping) {
        b->pos = std::fmod(b->pos, len);
      } else {
        // GetStatus takes position 0 as the end, once its first polls have passed.
        b->pos = 0;
        b->playing = false;
      }
    }
  }
}

void DSMixer::AddBuffer(DSBuffer* b) { buffers_.push_back(b); }

void DSMixer::RemoveBuffer(DSBuffer* b) {
  buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), b), buffers_.end());
}
