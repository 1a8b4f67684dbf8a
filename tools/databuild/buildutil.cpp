/*
 * Reads and writes whole files, lists folders, splits text into lines and scans C++ sources for
 * key literals. The scan chains the helpers: Scan loads each source with ReadText, cuts it with
 * SplitLines and runs the caller's regex over the lines. ReadText reports failure through its
 * result, while WriteOutput and ListFiles end the process through Fail. Results are sorted by
 * path, so a build does not depend on the order in which the file system lists a folder.
 */
#include "buildutil.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace databuild {

static std::string g_tool = "databuild";

void SetToolName(const char* name) { g_tool = name; }

void Fail(const std::string& message) {
  fprintf(stderr, "%s: %s\n", g_tool.c_str(), message.c_str());
  exit(1);
}

bool ReadText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

void WriteOutput(const std::string& path, const void* data, size_t n) {
  std::string tmp = path + ".tmp";
  {
    // The inner block closes the stream before the rename below, so the file is not moved while
    // still open.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot create " + tmp);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    if (!out) Fail("cannot write " + tmp);
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) Fail("cannot rename " + tmp + " to " + path + ": " + ec.message());
}

std::vector<std::string> ListFiles(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  std::error_code ec;
  // If the folder cannot be opened, the iterator equals the end, the loop body is skipped and ec
  // is reported after it.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    // The strict comparison leaves out a file whose whole name is the extension, such as ".txt".
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      out.push_back(e.path().string());
  }
  if (ec) Fail("cannot read folder " + dir + ": " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

// Empty lines are kept, so index + 1 is the line number that Scan reports. A final line feed adds
// no extra line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) {
      if (pos < text.size()) lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  for (auto& l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  return lines;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The plain search for word is a cheap filter ahead of the regex, so word must occur in whatever
// re can match. Matching goes line by line: a call whose literal stands on the next line is not
// found.
static std::vector<KeyUse> Scan(const std::string& root, const std::vector<std::string>& dirs, const char* word,
                                const std::regex& re, bool two_parts) {
  std::vector<KeyUse> uses;
  for (const std::string& d : dirs) {
    fs::path base = fs::path(root) / d;
    std::error_code ec;
    // A folder that does not exist is skipped without an error.
    if (!fs::is_directory(base, ec)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(base, ec)) {
      if (!e.is_regular_file()) continue;
      std::string ext = e.path().extension().string();
      if (ext == ".cpp" || ext == ".h") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::string text;
      if (!ReadText(f.string(), &text)) continue;
      std::vector<std::string> lines = SplitLines(text);
      for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (line.find(word) == std::string::npos) continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), re); it != std::sregex_iterator(); ++it) {
          std::string key = two_parts ? (*it)[1].str() + ":" + (*it)[2].str() : (*it)[1].str();
          uses.push_back({key, fs::relative(f, root, ec).string() + ":" + std::to_string(i + 1)});
        }
      }
    }
  }
  return uses;
}

std::vector<KeyUse> ScanTextKeys(const std::string& root, const std::vector<std::string>& dirs) {
  // Matches Xlat("UI:Back") and XlatString title("UI:Back"), but not XlatLookup("UI:Back"). A
  // literal holding a backslash does not match.
  static const std::regex re(R"re(\b(?:Xlat|XlatString(?:\s+\w+)?)\s*[({]\s*"([^"\\]+)")re");
  return Scan(root, dirs, "Xlat", re, false);
}

std::vector<KeyUse> ScanOptionKeys(const std::string& root, const std::vector<std::string>& dirs) {
  // Section and key must both be literals; a call with a variable for either one gives no KeyUse.
  static const std::regex re(R"re(\bOptGet(?:Bool|Int|Float|String)\s*\(\s*"([^"\\]+)"\s*,\s*"([^"\\]+)")re");
  return Scan(root, dirs, "OptGet", re, true);
}

}  // namespace databuild
