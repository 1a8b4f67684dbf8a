// langbuild <out.lng> <source folder> [--scan <source root> <folder>...]
//
// Makes a language file from every "*.txt" file of the source folder (the
// folder's name is the language's name). Source lines:
//   # comment
//   Section:Name = text       ("\n" in the text is a line break, "\\" a backslash)
// With --scan, every key the program asks for by literal must be present.
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "buildutil.h"
#include "useful/lang.h"
#include "useful/textscan.h"

using namespace databuild;

namespace {

// Counted in bytes after the escapes are resolved, so "\n" in the source counts as one.
constexpr size_t kMaxText = 1000;

// With colons set, a name may hold inner colons: "File:Open" passes, "File:" does not. An empty
// part fails either way.
bool KeyPartOk(const std::string& s, bool colons = false) {
  if (s.empty() || s.back() == ':') return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || (colons && c == ':')))
      return false;
  return true;
}

// Changes only A to Z, whatever the locale. Both the stored keys and the scanned ones pass through
// it, which makes the lookups in seen ignore case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  SetToolName("langbuild");
  if (argc < 3) Fail("usage: langbuild <out.lng> <source folder> [--scan <root> <folder>...]");
  std::string dir = argv[2];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // This needs the trailing slashes gone: filename() of "lang/English/" is empty, that of
  // "lang/English" is "English".
  std::string language = std::filesystem::path(dir).filename().string();
  std::vector<std::pair<std::string, std::string>> pairs;
  std::map<std::string, std::string> seen;  // lower-case key -> where
  for (const std::string& path : ListFiles(dir, ".txt")) {
    std::string text;
    if (!ReadText(path, &text)) Fail("cannot read " + path);
    TextScan lines(text, TextComment::WholeLine);
    while (lines.NextLine()) {
      std::string where = path + ":" + std::to_string(lines.line());
      std::string line(lines.Rest());
      // The first " = " divides the line, so "UI:Sum = a = b" has the text "a = b". Only the key
      // is trimmed; further blanks around the text belong to it.
      size_t eq = line.find(" = ");
      if (eq == std::string::npos) Fail(where + ": expected \"Section:Name = text\"");
      std::string key = Trim(line.substr(0, eq));
      std::string raw = line.substr(eq + 3);
      // The first colon ends the section: "Menu:File:Open" is section "Menu" with the name
      // "File:Open".
      size_t colon = key.find(':');
      if (colon == std::string::npos || !KeyPartOk(key.substr(0, colon)) || !KeyPartOk(key.substr(colon + 1), true))
        Fail(where + ": bad key \"" + key + "\" (Section:Name of letters, digits, _ and :)");
      std::string value;
      // An escape takes two characters in one step, so an escaped backslash followed by n gives a
      // backslash and an n, not a line break.
      for (size_t k = 0; k < raw.size(); k++) {
        if (raw[k] != '\\') {
          value += raw[k];
          continue;
        }
        if (k + 1 >= raw.size()) Fail(where + ": lone backslash at the end");
        char e = raw[++k];
        if (e == 'n')
          value += '\n';
        else if (e == '\\')
          value += '\\';
        else
          Fail(where + ": unknown escape \\" + std::string(1, e));
      }
      if (value.empty()) Fail(where + ": " + key + " has no text");
      if (value.size() > kMaxText) Fail(where + ": text of " + key + " is too long");
      // seen spans all the source files. emplace leaves an existing entry alone, so it->second
      // still names the first place when a key comes up twice.
      auto [it, fresh] = seen.emplace(Lower(key), where);
      if (!fresh) Fail(where + ": duplicate key " + key + " (first at " + it->second + ")");
      // The key goes into the payload as written; only the duplicate check uses lower case.
      pairs.emplace_back(key, value);
    }
  }
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--scan") != 0 || i + 1 >= argc) Fail("bad argument " + std::string(argv[i]));
    std::string root = argv[i + 1];
    // Everything after the root is taken as a folder, so --scan has to come last, and the loop
    // ends after handling it.
    std::vector<std::string> dirs(argv + i + 2, argv + argc);
    // Missing keys are gathered first, so that one failed build names them all with the place of
    // each use.
    std::string missing;
    for (const KeyUse& use : ScanTextKeys(root, dirs))
      if (!seen.count(Lower(use.key))) missing += "\n  " + use.key + " (asked for at " + use.where + ")";
    if (!missing.empty()) Fail("text keys missing from " + dir + ":" + missing);
    break;
  }
  std::vector<uint8_t> payload;
  std::string err;
  // The output is written only after all the checks and the payload build have passed; a failure
  // up to here leaves an earlier language file untouched.
  if (!LangBuildPayload(language, pairs, &payload, &err)) Fail(err);
  std::vector<uint8_t> file = ResourceSingleImage(LANG_TYPE, LANG_VERSION, payload.data(), payload.size());
  WriteOutput(argv[1], file.data(), file.size());
  return 0;
}
