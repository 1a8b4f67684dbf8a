/*
 * Turns the requests that game code leaves on its sounds into calls on mixer voices, and starts
 * and ends the manager that holds those sounds. On a background tick PreUpdate first works out
 * whether a 3D or car sound can be heard, IsAudible reads that result, and ApplyRequests passes
 * requests and changed values to the voice. SoundBegin has to come before any sound is created,
 * and the create functions return null when no voice can be made.
 */
#include "sound/sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "sound/engine.h"
#include "sound/mixer_local.h"
#include "sound/sound_local.h"
#include "sound/soundmgr.h"
#include "useful/log.h"

namespace {

SoundManager* g_mgr = nullptr;
// True while SoundRestart runs, so that SoundEnd keeps the device list and SoundBegin does not
// build it again.
bool restarting = false;

const char* const class_names[] = {
    "SNDCLASS_UI",           "SNDCLASS_COUNTDOWN",  "SNDCLASS_ENGINE", "SNDCLASS_TIRESQUEAL", "SNDCLASS_CRASH",
    "SNDCLASS_ENGINE_START", "SNDCLASS_GEARCHANGE", "SNDCLASS_WIND",   "SNDCLASS_COUNT",
};

#define REQUIRE_BEGUN() ((g_mgr) ? (void)0 : LogAssert(__LINE__, __FILE__, "sound_has_begun()"))
#define REQUIRE_MGR() ((g_mgr) ? (void)0 : LogAssert(__LINE__, __FILE__, "g_mgr"))

// Gives a new game sound its voice and hands it to the manager; one whose
// voice cannot be made is deleted.
template <class T>
T* AttachVoice(T* s, int cls, bool three_d) {
  Sound*& voice = GameSoundAccess::Voice(s);
  voice = three_d ? g_mgr->CreateSound3D(s->name, cls) : g_mgr->CreateSound2D(s->name, cls);
  if (!voice) {
    // No voice is set yet, so the destructor leaves out the manager, which does not hold this
    // sound.
    delete s;
    return nullptr;
  }
  if (three_d)
    g_mgr->Add3D(s);
  else
    g_mgr->Add2D(s);
  return s;
}

}  // namespace

// ---- GameSound ------------------------------------------------------------

GameSound::GameSound(const char* n, int cls) : sndclass(cls) { snprintf(name, sizeof name, "%s", n ? n : ""); }

GameSound::~GameSound() {
  if (snd) {
    // The sound leaves the manager before its voice is destroyed, so the manager does not list a
    // sound with a dead voice.
    SoundManager::Global()->Remove(this);
    SoundManager::Global()->DestroySound(snd);
    snd = nullptr;
  }
}

bool GameSound::IsAudible() { return float(volume) > 0.05f && (snd->GetStatus() != SS_STOPPED || bool(play)); }

bool GameSound3D::IsAudible() { return GameSound::IsAudible() && in_range; }

bool GameSoundCar::IsAudible() { return GameSound::IsAudible() && heard; }

// Acts on the voice's state at entry: a play request made while the voice still plays stays set
// until a later tick finds it stopped. The stop flag is not cleared here; RequestPlay does that.
void GameSound::ApplyRequests(const MixerListener& li) {
  ASSERT(snd);
  switch (snd->GetStatus()) {
    case SS_PLAYING:
      if (stop) {
        snd->Stop();
        if (!mute) UpdateParams(li);
      } else if (mute) {
        snd->Mute();
      } else {
        UpdateParams(li);
      }
      break;
    case SS_MUTED:
      // While the mute lasts nothing reaches the voice. A stop request and the changed flags stay
      // set for the tick that lifts it.
      if (mute) break;
      if (stop)
        snd->Stop();
      else
        snd->UnMute();
      UpdateParams(li);
      break;
    case SS_STOPPED:
      if (play) {
        play = false;
        if (looped)
          snd->PlayLooping();
        else
          snd->Play();
      }
      // Muting has to follow the start, because SoftSound::Play clears the muted flag and the
      // sound would otherwise be heard.
      if (mute)
        snd->Mute();
      else
        UpdateParams(li);
      break;
    default:
      if (!mute) UpdateParams(li);
      break;
  }
}

void GameSound::UpdateParams(const MixerListener&) {
  if (volume_changed) {
    // Cleared before the value is read, so that a change arriving meanwhile marks it again for a
    // later tick. The other order could wipe out that mark.
    volume_changed = false;
    snd->SetVolume(volume);
  }
  if (frequency_changed) {
    frequency_changed = false;
    snd->SetFrequency(frequency);
  }
}

void GameSound::PreUpdate(const MixerListener&) {}

void GameSound2D::UpdateParams(const MixerListener& li) {
  GameSound::UpdateParams(li);
  if (pan_changed) {
    pan_changed = false;
    snd->SetPanning(pan);
  }
}

bool Sound3DLoudness(const Point3D& pos, const MixerListener& li, float volume, float* loudness) {
  float dx = pos.x - li.pos[0], dy = pos.y - li.pos[1], dz = pos.z - li.pos[2];
  float d2 = dx * dx + dy * dy + dz * dz;
  *loudness = 0.0f;
  // The negated test also puts a NaN position out of range.
  if (!(d2 < SILENT_DISTANCE * SILENT_DISTANCE)) return false;
  float dist = sqrtf(d2);
  if (!(dist >= 0.0f && dist <= SILENT_DISTANCE))
    LogAssert(__LINE__, __FILE__, "dist >= 0.0f && dist <= SILENT_DISTANCE");
  // Loudness falls with the square and reaches 0 at the edge, so there is no jump there. At half
  // of SILENT_DISTANCE k is 0.5, and a volume of 0.8 gives 0.25 * 0.8 = 0.2.
  float k = (SILENT_DISTANCE - dist) / SILENT_DISTANCE;
  *loudness = k * k * volume;
  return true;
}

void Sound3DPanDoppler(const Point3D& pos, const Point3D& vel, const MixerListener& li, float frequency, float* pan,
                       float* freq) {
  float d[3] = {pos.x - li.pos[0], pos.y - li.pos[1], pos.z - li.pos[2]};
  float dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // So close to the listener the direction means little, and at distance 0 the division below
  // would have no valid result.
  if (dist <= 0.1f) {
    *pan = 0.0f;
    *freq = frequency;
    return;
  }
  float u[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
  const float* right = li.orient;  // row 0
  float p = right[0] * u[0] + right[1] * u[1] + right[2] * u[2];
  // Nearby sounds are drawn to the centre, so one passing through the listener does not leap from
  // side to side. Directly to the right at distance 5, p is 1 * 5 * 0.1 = 0.5; at 10 the factor
  // reaches 1 and the two ranges meet.
  if (dist < 10.0f) p = p * dist * 0.1f;
  if (li.orient[4] < 0.0f) p = -p;  // upside down
  *pan = p;
  // u points from the listener to the sound, so a positive value means they move apart and the
  // pitch drops. Parting at a tenth of the speed of sound gives a ratio of 1 / 1.1, about 0.91.
  float closing = (vel.x - li.vel[0]) * u[0] + (vel.y - li.vel[1]) * u[1] + (vel.z - li.vel[2]) * u[2];
  // At or beyond the speed of sound the ratio would go infinite or negative:
  // hold it at the highest pitch the mixers play.
  float den = closing + SPEED_OF_SOUND;
  if (!(den >= SPEED_OF_SOUND / 16.0f)) den = SPEED_OF_SOUND / 16.0f;
  *freq = SPEED_OF_SOUND / den * frequency;
}

void GameSound3D::UpdateParams(const MixerListener& li) {
  if (!in_range) return;
  if (snd->Is3D()) {
    GameSound::UpdateParams(li);
    snd->Set3D(velocity, position);
    return;
  }
  // A voice without 3D gets the loudness from PreUpdate and a pan and pitch worked out here. They
  // are sent without looking at the changed flags, since movement alone alters them.
  snd->SetVolume(loudness);
  float pan, f;
  Sound3DPanDoppler(*position, *velocity, li, frequency, &pan, &f);
  snd->SetPanning(pan);
  snd->SetFrequency(f);
}

void GameSound3D::PreUpdate(const MixerListener& li) {
  // The base test is named explicitly because the 3D one also asks for in_range: a sound once out
  // of range would never be measured again.
  if (!GameSound::IsAudible()) return;
  in_range = Sound3DLoudness(*position, li, volume, &loudness);
}

void GameSoundCar::PreUpdate(const MixerListener& li) { heard = int(owner_car) == li.car; }

MixerListener SoundListenerCopy(const SoundListener& l) {
  MixerListener m;
  m.car = l.car;
  static_assert(sizeof(Place) == 48, "a place is 12 floats");
  float f[12];
  memcpy(f, l.place, sizeof f);
  // The first nine floats are the orientation rows and the last three the position. Everything is
  // copied, so the result does not depend on the caller's data.
  memcpy(m.orient, f, sizeof m.orient);
  memcpy(m.pos, f + 9, sizeof m.pos);
  m.vel[0] = l.velocity->x;
  m.vel[1] = l.velocity->y;
  m.vel[2] = l.velocity->z;
  return m;
}

// ---- Front end ------------------------------------------------------------

bool sound_has_begun() { return g_mgr != nullptr; }

bool SoundBegin() {
  if (g_mgr) LogAssert(__LINE__, __FILE__, "!sound_has_begun()");
  if (!SoundWorldInstalled()) LogPanic("SoundBegin: the sound world is not installed (SoundSetWorld)");
  MixerBegin(!restarting);
  g_mgr = new SoundManager(MixerGet(MixerSelected()));
  if (g_mgr->Ok()) return true;
  delete g_mgr;
  g_mgr = nullptr;
  // Go on silently on the null mixer rather than leave every later sound
  // call without a manager; the user's choice stays selected for next time.
  if (MixerSelected() != 0) {
    LogReport("SoundBegin(): %.*s did not begin; going on without sound", LOG_CLIP,
              MixerGet(MixerSelected())->GetName());
    g_mgr = new SoundManager(MixerGet(0));
    if (g_mgr->Ok()) return false;
    delete g_mgr;
    g_mgr = nullptr;
  }
  // No manager is left at this point, so sound_has_begun() is false and the mixers are closed
  // again.
  MixerEnd(!restarting);
  return false;
}

void SoundEnd() {
  REQUIRE_BEGUN();
  delete g_mgr;
  g_mgr = nullptr;
  MixerEnd(!restarting);
}

void SoundRestart() {
  if (!g_mgr) return;
  restarting = true;
  SoundEnd();
  SoundBegin();
  restarting = false;
}

void SoundPause() {
  REQUIRE_BEGUN();
  g_mgr->SetPaused(true);
}

void SoundResume() {
  REQUIRE_BEGUN();
  g_mgr->SetPaused(false);
}

void SoundFlushOneShots() {
  REQUIRE_BEGUN();
  ASSERT(g_mgr->Ok());
  g_mgr->FlushOneShots();
}

void SoundSetListener(const SoundListener* li) {
  REQUIRE_BEGUN();
  g_mgr->SetListener(li);
}

void SoundStopCar(int car) {
  REQUIRE_BEGUN();
  g_mgr->StopCar(car);
}

const char* SoundClassName(int cls) {
  // SNDCLASS_COUNT itself is let through, as the table has an entry for it.
  if (cls < 0 || cls > SNDCLASS_COUNT) return "<invalid>";
  return class_names[cls];
}

void SoundClick() { SoundPlayOnce("click.sfx", SNDCLASS_UI); }

void SoundPlayOnce(const char* name, int cls) {
  REQUIRE_BEGUN();
  GameSound2D* s = SoundCreate2D(name, cls);
  if (!s) return;
  // The request comes before the hand-over, because a new sound's voice is still stopped and could
  // count as finished.
  s->RequestPlay(false);
  g_mgr->DestroyWhenStopped(s);
}

GameSound2D* SoundCreate2D(const char* name, int cls) {
  REQUIRE_MGR();
  return AttachVoice(new GameSound2D(name, cls), cls, false);
}

GameSoundCar* SoundCreateCar(const char* name, int cls, int car) {
  REQUIRE_MGR();
  return AttachVoice(new GameSoundCar(name, cls, car), cls, false);
}

GameSound3D* SoundCreate3D(const char* name, int cls, const Point3D* velocity, const Point3D* position) {
  REQUIRE_MGR();
  ASSERT(velocity && position);
  // Only the two pointers are kept, so both points must outlive the sound.
  return AttachVoice(new GameSound3D(name, cls, velocity, position), cls, true);
}

EngineSound* SoundCreateEngine(SoundCar* car) {
  REQUIRE_MGR();
  EngineSound* e = new EngineSound(car);
  // An engine sound with a count of 0 is deleted, and the caller gets null as from the other
  // create functions.
  if (e->count == 0) {
    delete e;
    return nullptr;
  }
  return e;
}

void SoundUpdateEngine(EngineSound* e, bool engine_off) { e->Update(engine_off); }

void SoundDestroyEngine(EngineSound* e) { delete e; }
