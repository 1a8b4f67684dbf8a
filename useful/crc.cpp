/*
 * Computes the checksum a byte at a time from a table built at compile time.
 */
#include "useful/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (int n = 0; n < 256; n++) {
    uint16_t v = (uint16_t)(n << 8);
    for (int b = 0; b < 8; b++) v = (uint16_t)((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
    t[n] = v;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t Crc16(const void* data, size_t length) {
  const unsigned char* p = (const unsigned char*)data;
  uint16_t crc = 0;
  // The high byte picks the entry: from 0, the byte 0x01 gives entry 1, 0x1021.
  for (size_t i = 0; i < length; i++) crc = (uint16_t)((crc << 8) ^ kTable[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}
