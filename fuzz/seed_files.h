// Files for the seed writers: whole reads and writes, and the payload of a
// named entry of a resource set image.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "useful/resource.h"

inline std::vector<uint8_t> SeedReadAll(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

inline bool SeedSave(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

// Empty when the image is not a set or has no such entry.
inline std::vector<uint8_t> SeedSetEntry(const std::vector<uint8_t>& set, const char* name) {
  if (set.size() < 16 || ResRead32(set.data()) != RESOURCE_SET_MAGIC) return {};
  uint32_t count = ResRead32(&set[4]);
  uint64_t at = 16 + 36ull * count;
  for (uint32_t i = 0; i < count && 16 + 36ull * (i + 1) <= set.size(); i++) {
    const uint8_t* e = &set[16 + 36 * (size_t)i];
    uint32_t size = ResRead32(e + 24);
    if (strncmp((const char*)e, name, 16) == 0 && at + 8 + size <= set.size())
      return std::vector<uint8_t>(set.begin() + (long)(at + 8), set.begin() + (long)(at + 8 + size));
    at += 8ull + size;
  }
  return {};
}
