// Every text key that the code and the data name has its English text: a
// missing one shows the player a placeholder instead of a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// The keys of the English texts (without regard to case, as looked up).
std::set<std::string> EnglishKeys(std::set<std::string>* sections) {
  std::set<std::string> keys;
  for (const auto& e : fs::directory_iterator(std::string(ZORVO_SOURCE_DIR) + "/data/lang/English")) {
    std::istringstream in(Slurp(e.path()));
    std::string line;
    while (std::getline(in, line)) {
      size_t b = line.find_first_not_of(" \t");
      if (b == std::string::npos || line[b] == '#') continue;
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(b, eq - b);
      key.erase(key.find_last_not_of(" \t") + 1);
      keys.insert(Lower(key));
      sections->insert(Lower(key.substr(0, key.find(':'))));
    }
  }
  return keys;
}

TEST(TextKeys, EveryKeyInCodeAndDataHasItsEnglishText) {
  std::set<std::string> sections;
  std::set<std::string> keys = EnglishKeys(&sections);
  ASSERT_GT(keys.size(), 100u);
  // A key is a quoted "Section:Name[:More]" in the code, and such a word in
  // the data's tables; only sections that the texts know count as keys.
  const std::regex in_code("\"([A-Za-z][A-Za-z0-9]*(?::[A-Za-z0-9_]+)+)\"");
  const std::regex in_data("\\b([A-Z][A-Za-z0-9]*(?::[A-Za-z0-9_]+)+)\\b");
  std::map<std::string, std::string> missing;  // key -> where
  int seen = 0;
  auto scan = [&](const fs::path& file, const std::regex& re, bool data) {
    std::string text = Slurp(file);
    if (data) {  // the tables' comments describe keys, they do not use them
      std::istringstream in(text);
      std::string line;
      text.clear();
      while (std::getline(in, line))
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] != '#')
          text += line + "\n";
    }
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
      std::string key = (*it)[1];
      if (!sections.count(Lower(key.substr(0, key.find(':'))))) continue;
      seen++;
      if (!keys.count(Lower(key))) missing.emplace(key, fs::relative(file, ZORVO_SOURCE_DIR).string());
    }
  };
  for (const char* dir : {"ai", "app", "career", "frontend", "graphics", "multi", "physics", "race", "sound", "ui",
                          "useful", "platform"}) {
    fs::path root = fs::path(ZORVO_SOURCE_DIR) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string ext = e.path().extension().string();
      if (ext == ".cpp" || ext == ".h") scan(e.path(), in_code, false);
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZORVO_SOURCE_DIR) / "data")) {
    if (!e.is_regular_file() || e.path().extension() != ".txt") continue;
    if (e.path().string().find("/data/lang/") != std::string::npos) continue;
    scan(e.path(), in_data, true);
  }
  EXPECT_GT(seen, 300) << "the walk found the keys";
  for (const auto& [key, where] : missing) ADD_FAILURE() << "no English text for \"" << key << "\" (" << where << ")";
}

}  // namespace
