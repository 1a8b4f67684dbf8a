// The bottom of the layers, read from the source tree: the platform layer
// includes nothing of ours above it, and the foundation library reaches SDL
// and the operating system only through it.
#include <gtest/gtest.h>

#include <cctype>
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

namespace {

const char* const kLibraryFolders[] = {"useful", "graphics", "sound",  "ui",    "physics", "ai",
                                       "race",   "frontend", "career", "multi", "app"};

// Lines of the files under folder that hold word as a whole name.
std::vector<std::string> LinesNaming(const std::string& folder, const std::string& word, bool headers_only) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZORVO_SOURCE_DIR) / folder)) {
    std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".inl" && (headers_only || ext != ".cpp")) continue;
    std::ifstream in(e.path());
    std::string text;
    for (int n = 1; std::getline(in, text); n++) {
      for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool starts = at == 0 || !(isalnum((unsigned char)text[at - 1]) || text[at - 1] == '_');
        if (!starts) continue;
        out.push_back(fs::relative(e.path(), ZORVO_SOURCE_DIR).string() + ":" + std::to_string(n) + ": " + text);
        break;
      }
    }
  }
  return out;
}

}  // namespace

// Every library and the game itself reach SDL and the operating system only
// through the platform layer: no system header, no process exit of its own,
// no SDL name in a header.
TEST(Layers, TheLibrariesReachTheSystemThroughThePlatform) {
  for (const char* folder : kLibraryFolders) {
    SCOPED_TRACE(folder);
    std::vector<Include> all = IncludesUnder(folder);
    ASSERT_FALSE(all.empty());
    for (const Include& i : all) EXPECT_FALSE(IsSystemInterface(i.name)) << Where(i);
    for (const std::string& l : LinesNaming(folder, "_exit", false)) ADD_FAILURE() << l;
    for (const std::string& l : LinesNaming(folder, "SDL_", true)) ADD_FAILURE() << l;
  }
}

// Names are compared case folded by the foundation's own functions, the same
// on every system, in every folder; the platform alone wraps the C library's.
TEST(Layers, NamesAreComparedByTheFoundationsCaseFold) {
  for (const char* folder : {"useful", "graphics", "sound", "ui", "physics", "ai", "race", "frontend", "career",
                             "multi", "app", "tools", "tests", "bench", "fuzz"}) {
    for (const char* fn : {"strcasecmp", "strncasecmp"})
      for (const std::string& l : LinesNaming(folder, fn, false))
        if (l.rfind("tests/app/layers_test.cpp:", 0) != 0) ADD_FAILURE() << l;
  }
}

// Each library above the foundation is used by the others through its door:
// its public header, which says what they may use. Tests, tools and benchmarks
// may look inside.
TEST(Layers, EachLibraryIsUsedThroughItsDoor) {
  const std::pair<const char*, const char*> kDoors[] = {
      {"graphics", "graphics/graphics_api.h"}, {"sound", "sound/sound_api.h"},
      {"ui", "ui/ui_api.h"},                   {"physics", "physics/physics_api.h"},
      {"ai", "ai/ai_api.h"},                   {"race", "race/race_api.h"},
      {"frontend", "frontend/frontend_api.h"}, {"career", "career/career_api.h"},
      {"multi", "multi/multi_api.h"}};
  for (const char* folder : kLibraryFolders) {
    for (const Include& i : IncludesUnder(folder)) {
      for (const auto& [lib, door] : kDoors) {
        std::string prefix = std::string(lib) + "/";
        if (folder == std::string(lib) || i.name.rfind(prefix, 0) != 0) continue;
        EXPECT_EQ(i.name, door) << Where(i);
      }
    }
  }
}

// The platform layer is used by the libraries that wrap it: the foundation,
// the graphics (video and 3D device), the sound (audio output) and the
// network code (sockets and serial lines).
TEST(Layers, OnlyTheWrappersIncludeThePlatform) {
  for (const char* folder : {"ui", "physics", "ai", "race", "frontend", "career", "app"})
    for (const Include& i : IncludesUnder(folder)) EXPECT_NE(i.name.rfind("platform/", 0), 0u) << Where(i);
}
