// optbuild <out options.def> <source folder> [--scan <source root> <folder>...]
//
// Makes the default options file from every "*.opt" file of the source
// folder (sorted by name). Source lines:
//   # comment             (whole line)
//   [SECTION]             one of the program's sections
//   key value text        the default value (a key alone: empty)
// With --scan, every option key the program reads with a literal section
// and key must have a default.
#include <strings.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "buildutil.h"
#include "useful/options.h"
#include "useful/textscan.h"

using namespace databuild;

namespace {

const char* const kSections[] = {"GLOBAL", "GX", "AI", "MULTI", "SOUND", "CONTROL", "GAME", "PHYSICS"};
// Room left in the table for items that only the program creates.
constexpr int kMaxDefaults = 200;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  SetToolName("optbuild");
  if (argc < 3) Fail("usage: optbuild <out options.def> <source folder> [--scan <root> <folder>...]");
  std::vector<OptItem> items;
  std::map<std::string, std::string> seen;  // SECTION:KEY -> where
  for (const std::string& path : ListFiles(argv[2], ".opt")) {
    std::string text;
    if (!ReadText(path, &text)) Fail("cannot read " + path);
    TextScan lines(text, TextComment::WholeLine);
    std::string section;
    while (lines.NextLine()) {
      std::string where = path + ":" + std::to_string(lines.line());
      std::string line(lines.text());
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (line[0] == '[') {
        size_t close = line.find(']');
        if (close == std::string::npos || close != line.size() - 1) Fail(where + ": bad section line");
        section = line.substr(1, close - 1);
        bool known = false;
        for (const char* s : kSections) known |= section == s;
        if (!known) Fail(where + ": unknown section [" + section + "]");
        continue;
      }
      if (section.empty()) Fail(where + ": item before the first section line");
      size_t blank = line.find(' ');
      std::string key = line.substr(0, blank);
      std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
      // A key alone has an empty default.
      if (key.size() >= size_t(OPT_NAME_LEN)) Fail(where + ": key " + key + " is longer than 31 characters");
      if (key.find('\t') != std::string::npos) Fail(where + ": key " + key + " holds a tab");
      if (value.size() >= size_t(OPT_TEXT_LEN)) Fail(where + ": value of " + key + " is longer than 63 characters");
      std::string id = section + ":" + Upper(key);
      auto [it, fresh] = seen.emplace(id, where);
      if (!fresh) Fail(where + ": duplicate key " + section + ":" + key + " (first at " + it->second + ")");
      OptItem item{};
      strncpy(item.section, section.c_str(), sizeof item.section - 1);
      strncpy(item.key, key.c_str(), sizeof item.key - 1);
      OptSetFromText(&item, value.c_str());
      items.push_back(item);
    }
  }
  if (int(items.size()) > kMaxDefaults)
    Fail("more than " + std::to_string(kMaxDefaults) + " defaults; the table holds " + std::to_string(MAX_ITEMS));
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--scan") != 0 || i + 1 >= argc) Fail("bad argument " + std::string(argv[i]));
    std::string root = argv[i + 1];
    std::vector<std::string> dirs(argv + i + 2, argv + argc);
    std::string missing;
    for (const KeyUse& use : ScanOptionKeys(root, dirs)) {
      size_t colon = use.key.find(':');
      std::string id = use.key.substr(0, colon) + ":" + Upper(use.key.substr(colon + 1));
      if (!seen.count(id)) missing += "\n  " + use.key + " (read at " + use.where + ")";
    }
    if (!missing.empty()) Fail("option keys without a default in " + std::string(argv[2]) + ":" + missing);
    break;
  }
  std::string out = OptFormat(items.data(), int(items.size()));
  WriteOutput(argv[1], out.data(), out.size());
  return 0;
}
