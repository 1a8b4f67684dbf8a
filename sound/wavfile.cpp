// WAV images of 16-bit PCM.
#include "sound/wavfile.h"

namespace {
// Builds a WAV file in memory, a 44-byte header and then the samples, writing each number low byte
// first by shifts, so the host's byte order plays no part.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}
void Tag(std::vector<uint8_t>& v, const char* t) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(t[i]));
}
}  // namespace

std::vector<uint8_t> WavImage(const std::vector<int16_t>& pcm, int channels, int rate) {
  std::vector<uint8_t> v;
  const uint32_t data = uint32_t(pcm.size() * 2), block = uint32_t(channels * 2);
  v.reserve(44 + data);
  Tag(v, "RIFF");
  Put32(v, 36 + data);
  Tag(v, "WAVE");
  Tag(v, "fmt ");
  Put32(v, 16);
  // Two 16-bit fields in one word: format 1 (PCM) low, channels high, so stereo gives 0x00020001.
  Put32(v, 1 | (uint32_t(channels) << 16));
  Put32(v, uint32_t(rate));
  Put32(v, uint32_t(rate) * block);
  Put32(v, block | (16u << 16));
  Tag(v, "data");
  Put32(v, data);
  for (int16_t s : pcm) {
    v.push_back(uint8_t(s));
    v.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return v;
}
