// WAV images of 16-bit PCM, for listening checks and sample builders.
#pragma once

#include <cstdint>
#include <vector>

// A RIFF/WAVE image of interleaved 16-bit samples.
std::vector<uint8_t> WavImage(const std::vector<int16_t>& pcm, int channels, int rate);
