// FNV-1a hashes of bytes: for names, pictures and results that must hash the
// same on every run and every machine. A hash is continued by passing the
// value so far as the last argument.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kFnv64Basis = 14695981039346656037ull;
constexpr uint64_t kFnv64Prime = 1099511628211ull;
constexpr uint32_t kFnv32Basis = 2166136261u;
constexpr uint32_t kFnv32Prime = 16777619u;

inline uint64_t Fnv1a64(const void* data, size_t n, uint64_t h = kFnv64Basis) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * kFnv64Prime;
  return h;
}

inline uint32_t Fnv1a32(const void* data, size_t n, uint32_t h = kFnv32Basis) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * kFnv32Prime;
  return h;
}
