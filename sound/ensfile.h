// Engine sound descriptions: the 'ESFX' resource and the "engine.txt" text
// form. Parsing and writing only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int ENGINESFX_VER = 1;
constexpr int ENGINESFX_SLOTS = 8;    // layer records in the file
constexpr int ENGINE_LAYERS = 7;      // layers an engine holds
constexpr uint32_t ENGINESFX_SIZE = 4 + ENGINESFX_SLOTS * 7 * 4;
static_assert(ENGINESFX_SIZE == 228, "engine sound record");

// One layer, in file order.
struct EngineLayer {
  float base_rpm = 3000.0f;
  float vol_lo = 0.4f;
  float vol_hi = 0.5f;
  float rpm_lo = 0.0f;
  float rpm_full_lo = 1000.0f;
  float rpm_full_hi = 6000.0f;
  float rpm_hi = 7000.0f;
};

struct EngineSFX {
  int32_t count = 0;
  EngineLayer layer[ENGINESFX_SLOTS];
};

// Reads the 228-byte record. A count outside 0..7 is clamped into it and
// reported through *clamped (the engine has seven layers).
bool EnsParse(const void* data, uint32_t size, EngineSFX* out, bool* clamped, std::string* err);
std::vector<uint8_t> EnsBuild(const EngineSFX& e);

// One "engine.txt" line: seven numbers in record order. False when fewer.
bool EngineTxtParseLine(const char* line, EngineLayer* out);
std::string EngineTxtFormat(const EngineLayer* layers, int n);  // lines end in "\r\n"
