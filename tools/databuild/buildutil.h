// Helpers shared by the sample-data builders (build-time programs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace databuild {

// Prints "<tool>: <message>" to stderr and exits with status 1.
[[noreturn]] void Fail(const std::string& message);
void SetToolName(const char* name);

bool ReadText(const std::string& path, std::string* out);
// Writes through a temporary file and a rename; fails the build on error.
void WriteOutput(const std::string& path, const void* data, size_t n);

// Files of a folder whose names end in `ext`, sorted by name.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& ext);
std::vector<std::string> SplitLines(const std::string& text);
std::string Trim(const std::string& s);

// A key literal found in the program's sources.
struct KeyUse {
  std::string key;    // "Section:Name" or "SECTION:key"
  std::string where;  // "folder/file.cpp:line"
};

// Scans *.cpp and *.h below root/<dir> for every dir: the text keys asked
// for through Xlat(...) and XlatString(...), or the option keys read through
// OptGet*(section, key, ...).
std::vector<KeyUse> ScanTextKeys(const std::string& root, const std::vector<std::string>& dirs);
std::vector<KeyUse> ScanOptionKeys(const std::string& root, const std::vector<std::string>& dirs);

}  // namespace databuild
