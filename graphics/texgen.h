// Procedural sample textures as ".tex" payloads (the builders and tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TexGenItem {
  std::string name;  // resource name, e.g. "asphalt.tex"
  std::vector<uint8_t> payload;
};

// asphalt, grass, kerb, sky, paint (with the number), wheel, glass, smoke,
// sparks and the environment map.
std::vector<TexGenItem> texGenSamples(int car_number = 7);
