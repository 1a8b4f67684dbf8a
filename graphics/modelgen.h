// Procedural sample models as 'MINF' payloads (the builders and tests): a
// sports-car body in five levels of detail, a wheel, track-side objects and
// a ground tile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelGenItem {
  std::string name;  // resource name, e.g. "car0.mod"
  std::vector<uint8_t> payload;
};

std::vector<ModelGenItem> modelGenSamples();
// One model by name ("car0.mod" .. "car4.mod", "wheel.mod", "cone.mod",
// "barrier.mod", "ground.mod"); empty payload for an unknown name.
std::vector<uint8_t> modelGenPayload(const std::string& name);
