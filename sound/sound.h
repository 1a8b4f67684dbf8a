// What the rest of the program sees of sound: start, restart, pause and end,
// the listener, and the game sound objects whose requests the sound manager
// carries out at its next background tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "useful/geom.h"
#include "useful/mem.h"

enum {
  SNDCLASS_UI = 0,
  SNDCLASS_COUNTDOWN = 1,
  SNDCLASS_ENGINE = 2,
  SNDCLASS_TIRESQUEAL = 3,
  SNDCLASS_CRASH = 4,
  SNDCLASS_ENGINE_START = 5,
  SNDCLASS_GEARCHANGE = 6,
  SNDCLASS_WIND = 7,
  SNDCLASS_COUNT = 8,
};

constexpr int SOUND_NAME_MAX = 12;

struct MixerListener;
class Sound;

// The listener as the caller gives it.
struct SoundListener {
  int car;  // -100: none
  const Place* place;
  const Point3D* velocity;
};

// A value that game code writes and the background tick reads.
template <class T>
class SoundShared {
 public:
  SoundShared(T v) : v_(v) {}
  operator T() const { return v_.load(std::memory_order_relaxed); }
  SoundShared& operator=(T v) {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
  SoundShared(const SoundShared&) = delete;
  SoundShared& operator=(const SoundShared&) = delete;

 private:
  std::atomic<T> v_;
};

class GameSound : public MemObject {
 public:
  virtual ~GameSound();

  // Request helpers for game code.
  void RequestPlay(bool loop) {
    looped = loop;
    stop = false;
    play = true;
  }
  void RequestStop() { stop = true; }
  void SetVolume(float v) {  // with its changed flag only when it differs
    if (float(volume) != v) {
      volume = v;
      volume_changed = true;
    }
  }
  void SetFrequency(float f) {
    if (float(frequency) != f) {
      frequency = f;
      frequency_changed = true;
    }
  }

  SoundShared<float> volume{1.0f};
  SoundShared<int> owner_car{-100};
  char name[SOUND_NAME_MAX + 1];
  SoundShared<bool> stop{true};

 protected:
  GameSound(const char* name, int cls);

 private:
  // The manager's side, once per background tick; the kinds of sound
  // build on it.
  friend class SoundManager;
  friend struct GameSoundAccess;
  friend class GameSound2D;
  friend class GameSound3D;
  friend class GameSoundCar;
  virtual bool IsAudible();
  virtual void UpdateParams(const MixerListener& li);
  int GetClass() const { return sndclass; }
  virtual void PreUpdate(const MixerListener& li);
  // Carries out the requests on the Sound.
  void ApplyRequests(const MixerListener& li);
  bool mute = false;  // no voice this tick

  SoundShared<bool> volume_changed{true};
  SoundShared<bool> frequency_changed{true};
  SoundShared<float> frequency{1.0f};
  Sound* snd = nullptr;
  int sndclass;
  SoundShared<bool> play{false};
  SoundShared<bool> looped{false};
};

class GameSound2D : public GameSound {
 public:
  GameSound2D(const char* name, int cls) : GameSound(name, cls) {}
  void SetPan(float p) {
    if (float(pan) != p) {
      pan = p;
      pan_changed = true;
    }
  }

 private:
  friend struct GameSoundAccess;
  void UpdateParams(const MixerListener& li) override;
  SoundShared<float> pan{0.0f};
  SoundShared<bool> pan_changed{true};
};

class GameSound3D : public GameSound {
 public:
  GameSound3D(const char* name, int cls, const Point3D* vel, const Point3D* pos)
      : GameSound(name, cls), velocity(vel), position(pos) {}
  float loudness = 0.0f;
  const Point3D* velocity;  // the caller's, read every tick
  const Point3D* position;

 private:
  friend struct GameSoundAccess;
  bool IsAudible() override;
  void UpdateParams(const MixerListener& li) override;
  void PreUpdate(const MixerListener& li) override;
  bool in_range = true;
};

class GameSoundCar : public GameSound2D {
 public:
  GameSoundCar(const char* name, int cls, int car) : GameSound2D(name, cls) { owner_car = car; }

 private:
  bool IsAudible() override;
  void PreUpdate(const MixerListener& li) override;
  bool heard = false;
};

bool sound_has_begun();
// True when the selected mixer began. When it did not, sound still runs on
// the silent null mixer (sound_has_begun() is true) and the result is false.
bool SoundBegin();
void SoundRestart();
void SoundEnd();
void SoundPause();
void SoundResume();
void SoundFlushOneShots();
void SoundSetListener(const SoundListener* li);
void SoundStopCar(int car);
void SoundClick();
void SoundPlayOnce(const char* name, int cls);
GameSound3D* SoundCreate3D(const char* name, int cls, const Point3D* velocity, const Point3D* position);
GameSoundCar* SoundCreateCar(const char* name, int cls, int car);

class EngineSound;
class SoundCar;
EngineSound* SoundCreateEngine(SoundCar* car);
// One step of an engine sound: its layers follow the car's engine speed.
void SoundUpdateEngine(EngineSound* e, bool engine_off);
void SoundDestroyEngine(EngineSound* e);  // null is ignored
