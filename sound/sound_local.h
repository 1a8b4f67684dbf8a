// The sound system's own side of the game sounds: distances, class names,
// plain 2D sounds, the pure parts of the positional sound and the race
// world's answers as the sound code reads them.
#pragma once

#include "sound/mixer_local.h"
#include "sound/sound.h"

constexpr float SILENT_DISTANCE = 200.0f;
constexpr float SPEED_OF_SOUND = 339.97f;

// What the sound system's own code and its tests reach of a game sound
// beyond what other folders see: its voice, class and requests as they stand.
struct GameSoundAccess {
  static Sound*& Voice(GameSound* s) { return s->snd; }
  static int& Class(GameSound* s) { return s->sndclass; }
  static int Class(const GameSound* s) { return s->sndclass; }
  static bool IsAudible(GameSound* s) { return s->IsAudible(); }
  static SoundShared<float>& Frequency(GameSound* s) { return s->frequency; }
  static SoundShared<bool>& Play(GameSound* s) { return s->play; }
  static SoundShared<bool>& Looped(GameSound* s) { return s->looped; }
  static SoundShared<float>& Pan(GameSound2D* s) { return s->pan; }
  static bool InRange(const GameSound3D* s) { return s->in_range; }
};

const char* SoundClassName(int cls);
GameSound2D* SoundCreate2D(const char* name, int cls);

// Pure parts of the positional sound, for the tick and for tests.
// Loudness 0 and false when out of range.
bool Sound3DLoudness(const Point3D& pos, const MixerListener& li, float volume, float* loudness);
// Pan and frequency ratio of a sound at pos moving at vel.
void Sound3DPanDoppler(const Point3D& pos, const Point3D& vel, const MixerListener& li, float frequency, float* pan,
                       float* freq);
// The listener as the manager copies it.
MixerListener SoundListenerCopy(const SoundListener& l);

// The race world's answers; a panic when no table was installed.
bool SoundWorldInstalled();
int SoundWorldFocusCar();
int SoundWorldPlayerCar();
