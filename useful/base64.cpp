/*
 * Converts raw bytes to text and back through a single alphabet string: the encoder indexes it,
 * and the decoder looks characters up in an inverse table built from it at compile time.
 */
#include "useful/base64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$";

constexpr std::array<signed char, 256> MakeReverse() {
  std::array<signed char, 256> r{};
  // -1 marks a byte outside the alphabet; 0 is taken, being the value of 'a'.
  for (int i = 0; i < 256; i++) r[i] = -1;
  for (int i = 0; i < 64; i++) r[(unsigned char)kAlphabet[i]] = (signed char)i;
  return r;
}
constexpr std::array<signed char, 256> kReverse = MakeReverse();

}  // namespace

bool Base64Encode(char* out, size_t out_size, const void* data, size_t length) {
  if (!out || out_size == 0) return false;
  const unsigned char* in = (const unsigned char*)data;
  size_t pos = 0;
  for (size_t i = 0; i < length; i += 3) {
    // Four characters and the NUL must fit, so out_size 5 holds one group.
    if (pos + 4 >= out_size) {
      out[pos] = 0;
      return false;
    }
    unsigned v = (unsigned)in[i] << 16;
    // Missing bytes count as zero: the single byte 0xFF becomes "$Waa".
    if (i + 1 < length) v |= (unsigned)in[i + 1] << 8;
    if (i + 2 < length) v |= in[i + 2];
    for (int k = 0; k < 4; k++) out[pos++] = kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  out[pos] = 0;
  return true;
}

bool Base64Decode(void* out, size_t out_size, const char* text) {
  if (!text) return false;
  size_t len = strlen(text);
  if (len % 4) return false;
  unsigned char* o = (unsigned char*)out;
  size_t pos = 0;
  for (size_t i = 0; i < len && pos < out_size; i += 4) {
    unsigned v = 0;
    for (int k = 0; k < 4; k++) {
      int d = kReverse[(unsigned char)text[i + k]];
      if (d < 0) return false;
      v = (v << 6) | (unsigned)d;
    }
    for (int k = 0; k < 3 && pos < out_size; k++) o[pos++] = (unsigned char)(v >> (16 - 8 * k));
  }
  return true;
}
