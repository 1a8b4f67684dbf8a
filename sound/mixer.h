// The list of usable sound output devices (mixers) with the user's choice,
// effects volume and quality.
#pragma once

constexpr int MIXER_MAX = 6;

int MixerCount();
// The name of device i, and whether it prefers software mixing ("" and
// false for an empty entry).
const char* MixerName(int i);
bool MixerPrefersSoftware(int i);
void MixerSelect(int i);
int MixerSelected();
float MixerGetEffectsVolume();
void MixerSetEffectsVolume(float v);
