/*
 * Converts engine layer descriptions between memory, a fixed 228-byte record and lines of text.
 * EnsBuild writes what EnsParse reads, and EngineTxtFormat writes what EngineTxtParseLine reads,
 * so the order of the seven floats must stay the same in all four.
 */
#include "sound/ensfile.h"

#include <cstdio>
#include <cstring>

namespace {

float GetF(const uint8_t* p) {
  float f;
  // The bytes are copied in file order, so this and PutF need a little-endian host; the copy also
  // avoids an unaligned float read.
  uint8_t b[4] = {p[0], p[1], p[2], p[3]};  // little-endian in the file
  memcpy(&f, b, 4);
  return f;
}

void PutF(std::vector<uint8_t>& v, float f) {
  uint8_t b[4];
  memcpy(b, &f, 4);
  v.insert(v.end(), b, b + 4);
}

}  // namespace

bool EnsParse(const void* data, uint32_t size, EngineSFX* out, bool* clamped, std::string* err) {
  *clamped = false;
  // The exact size keeps all reads below inside the record: the last slot ends at 4 + 8 * 28 =
  // 228.
  if (!data || size != ENGINESFX_SIZE) {
    *err = "engine sound record of " + std::to_string(size) + " bytes, not 228";
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int32_t count = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
  // A count of 9 becomes 7 and -1 becomes 0, and the parse still succeeds.
  if (count < 0 || count > ENGINE_LAYERS) {
    *clamped = true;
    count = count < 0 ? 0 : ENGINE_LAYERS;
  }
  out->count = count;
  for (int i = 0; i < ENGINESFX_SLOTS; i++) {
    const uint8_t* r = p + 4 + i * 28;
    EngineLayer& l = out->layer[i];
    l.base_rpm = GetF(r);
    l.vol_lo = GetF(r + 4);
    l.vol_hi = GetF(r + 8);
    l.rpm_lo = GetF(r + 12);
    l.rpm_full_lo = GetF(r + 16);
    l.rpm_full_hi = GetF(r + 20);
    l.rpm_hi = GetF(r + 24);
  }
  return true;
}

std::vector<uint8_t> EnsBuild(const EngineSFX& e) {
  std::vector<uint8_t> v;
  uint32_t c = uint32_t(e.count);
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(c >> (8 * i)));
  for (int i = 0; i < ENGINESFX_SLOTS; i++) {
    const EngineLayer& l = e.layer[i];
    for (float f : {l.base_rpm, l.vol_lo, l.vol_hi, l.rpm_lo, l.rpm_full_lo, l.rpm_full_hi, l.rpm_hi}) PutF(v, f);
  }
  return v;
}

bool EngineTxtParseLine(const char* line, EngineLayer* l) {
  float v[7];
  // The values go to v first, so *l is unchanged when the line falls short. Text after the seventh
  // number is ignored.
  if (sscanf(line, "%f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7) return false;
  l->base_rpm = v[0];
  l->vol_lo = v[1];
  l->vol_hi = v[2];
  l->rpm_lo = v[3];
  l->rpm_full_lo = v[4];
  l->rpm_full_hi = v[5];
  l->rpm_hi = v[6];
  return true;
}

std::string EngineTxtFormat(const EngineLayer* layers, int n) {
  std::string s;
  char buf[256];
  for (int i = 0; i < n; i++) {
    const EngineLayer& l = layers[i];
    // %g keeps six significant digits, so finer values come back rounded.
    snprintf(buf, sizeof buf, "%g %g %g %g %g %g %g\r\n", double(l.base_rpm), double(l.vol_lo), double(l.vol_hi),
             double(l.rpm_lo), double(l.rpm_full_lo), double(l.rpm_full_hi), double(l.rpm_hi));
    s += buf;
  }
  return s;
}
