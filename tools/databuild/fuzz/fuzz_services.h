// In-memory stand-ins for the services the resource, options and language
// code calls, so the fuzzers run the real loaders without the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Makes `name` a file of the current folder holding the bytes (replaces it).
void PutFile(const std::string& name, const uint8_t* data, size_t n);
void PutFile(const std::string& name, const std::string& data);
void ClearFiles();

}  // namespace fuzz
