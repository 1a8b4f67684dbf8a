// Reading and writing one 16- or 32-bit pixel at any byte address.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
inline uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
