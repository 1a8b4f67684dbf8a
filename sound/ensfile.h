// Engine sound descriptions: the 'ESFX' resource and the "engine.txt" text
// form. Parsing and writing only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/enginelayer.h"

constexpr int ENGINESFX_VER = 1;
constexpr int ENGINESFX_SLOTS = 8;  // layer records in the file
constexpr uint32_t ENGINESFX_SIZE = 4 + ENGINESFX_SLOTS * 7 * 4;
static_assert(ENGINESFX_SIZE == 228, "engine sound record");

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
