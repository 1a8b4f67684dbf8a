// The bottom of the layers, read from the source tree: the platform layer
// includes nothing of ours above it, and the foundation library reaches SDL
// and the operating system only through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
  std::string file;
  int line;
  std::string name;  // what stands between the quotes or angle brackets
};

std::vector<Include> IncludesUnder(const std::string& folder) {
  std::vector<Include> out;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZORVO_SOURCE_DIR) / folder)) {
    std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".inl") continue;
    std::ifstream in(e.path());
    std::string text;
    for (int n = 1; std::getline(in, text); n++) {
      size_t at = text.find_first_not_of(" \t");
      if (at == std::string::npos || text.compare(at, 8, "#include") != 0) continue;
      size_t open = text.find_first_of("<\"", at + 8);
      if (open == std::string::npos) continue;
      size_t close = text.find_first_of(">\"", open + 1);
      if (close == std::string::npos) continue;
      out.push_back({fs::relative(e.path(), ZORVO_SOURCE_DIR).string(), n, text.substr(open + 1, close - open - 1)});
    }
  }
  return out;
}

// Headers of SDL and of the operating system (POSIX and Linux) rather than
// of C and C++.
bool IsSystemInterface(const std::string& name) {
  static const char* const kPrefixes[] = {"SDL", "sys/", "linux/", "netinet/", "arpa/"};
  static const char* const kNames[] = {"unistd.h",  "strings.h", "pthread.h", "semaphore.h", "fcntl.h",
                                       "dirent.h",  "dlfcn.h",   "execinfo.h", "langinfo.h", "monetary.h",
                                       "termios.h", "poll.h",    "spawn.h",   "pwd.h",       "sched.h",
                                       "link.h",    "elf.h",     "syslog.h",  "netdb.h",     "ifaddrs.h"};
  for (const char* p : kPrefixes)
    if (name.rfind(p, 0) == 0) return true;
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

std::string Where(const Include& i) { return i.file + ":" + std::to_string(i.line) + ": " + i.name; }

}  // namespace

TEST(Layers, PlatformIncludesNothingOfOursAboveIt) {
  std::vector<Include> all = IncludesUnder("platform");
  ASSERT_FALSE(all.empty());
  for (const Include& i : all) {
    bool ours = i.name.find('/') != std::string::npos && !IsSystemInterface(i.name);
    if (!ours) continue;
    EXPECT_EQ(i.name.rfind("platform/", 0), 0u) << Where(i);
  }
}

TEST(Layers, FoundationReachesTheSystemThroughThePlatform) {
  std::vector<Include> all = IncludesUnder("useful");
  ASSERT_FALSE(all.empty());
  for (const Include& i : all) {
    EXPECT_FALSE(IsSystemInterface(i.name)) << Where(i);
    EXPECT_NE(i.name, "platform/sdl_keymap.h") << Where(i);
  }
  // Nor do the platform headers it includes hand SDL or the system on.
  for (const Include& i : IncludesUnder("platform")) {
    if (i.file.size() < 2 || i.file.compare(i.file.size() - 2, 2, ".h") != 0) continue;
    if (i.file == "platform/sdl_keymap.h") continue;  // the SDL key tables, for platform code and tests
    EXPECT_FALSE(IsSystemInterface(i.name)) << Where(i);
  }
}
