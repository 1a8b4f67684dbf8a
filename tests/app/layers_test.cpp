// The bottom of the layers, read from the source tree: the platform layer
// includes nothing of ours above it, and the foundation library reaches SDL
// and the operating system only through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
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

// Each library above the foundation and its door.
const std::pair<const char*, const char*> kDoors[] = {
    {"graphics", "graphics/graphics_api.h"}, {"sound", "sound/sound_api.h"},
    {"ui", "ui/ui_api.h"},                   {"physics", "physics/physics_api.h"},
    {"ai", "ai/ai_api.h"},                   {"race", "race/race_api.h"},
    {"frontend", "frontend/frontend_api.h"}, {"career", "career/career_api.h"},
    {"multi", "multi/multi_api.h"}};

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

namespace {

// A header's text without comments, string and character literals, or
// continued lines.
std::string CodeOf(const fs::path& p) {
  std::ifstream in(p);
  std::string t((std::istreambuf_iterator<char>(in)), {}), out;
  for (size_t i = 0; i < t.size(); i++) {
    if (t.compare(i, 2, "//") == 0) {
      while (i < t.size() && t[i] != '\n') i++;
      out += '\n';
    } else if (t.compare(i, 2, "/*") == 0) {
      size_t end = t.find("*/", i + 2);
      i = end == std::string::npos ? t.size() : end + 1;
      out += ' ';
    } else if (t[i] == '"' || t[i] == '\'') {
      char q = t[i];
      for (i++; i < t.size() && t[i] != q; i++)
        if (t[i] == '\\') i++;
      out += "\"\"";
    } else if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\n') {
      i++;
    } else {
      out += t[i];
    }
  }
  return out;
}

bool IsWordChar(char c) { return isalnum((unsigned char)c) || c == '_'; }

std::vector<std::string> Tokens(const std::string& code) {
  std::vector<std::string> out;
  for (size_t i = 0; i < code.size();) {
    if (isspace((unsigned char)code[i])) {
      i++;
    } else if (IsWordChar(code[i])) {
      size_t j = i;
      while (j < code.size() && IsWordChar(code[j])) j++;
      out.push_back(code.substr(i, j - i));
      i = j;
    } else if (code.compare(i, 2, "::") == 0) {
      out.push_back("::");
      i += 2;
    } else {
      out.push_back(std::string(1, code[i++]));
    }
  }
  return out;
}

bool IsName(const std::string& t) { return !t.empty() && (isalpha((unsigned char)t[0]) || t[0] == '_'); }

// One thing a header declares: a type, a function, a variable, a macro, or
// an enumeration with its enumerators (used when any of them is).
struct Declared {
  std::vector<std::string> names;
  std::string file;
};

// What a header declares at namespace scope; members of classes are their
// class's.
std::vector<Declared> DeclaredIn(const std::string& file) {
  std::vector<Declared> out;
  std::string code = CodeOf(fs::path(ZORVO_SOURCE_DIR) / file), rest;
  std::istringstream lines(code);
  for (std::string l; std::getline(lines, l);) {
    size_t at = l.find_first_not_of(" \t");
    if (at != std::string::npos && l[at] == '#') {
      std::vector<std::string> t = Tokens(l.substr(at + 1));
      if (t.size() >= 2 && t[0] == "define") out.push_back({{t[1]}, file});
      continue;
    }
    rest += l + '\n';
  }
  static const std::set<std::string> kSkip = {"static_assert", "friend", "namespace", "operator", "extern",
                                              "template",      "inline", "constexpr", "static",   "const"};
  std::vector<std::string> t = Tokens(rest);
  auto skip_block = [&](size_t i) {  // from an opening brace to past its closing one
    for (int depth = 0; i < t.size(); i++) {
      if (t[i] == "{") depth++;
      if (t[i] == "}" && --depth == 0) return i + 1;
    }
    return i;
  };
  std::vector<std::string> stmt;
  for (size_t i = 0; i < t.size();) {
    const std::string& k = t[i];
    if (stmt.empty() && k == "namespace") {  // its braces are no scope of ours
      while (i < t.size() && t[i] != "{" && t[i] != ";") i++;
      i++;
      continue;
    }
    if (stmt.empty() && k == "extern" && i + 2 < t.size() && t[i + 1] == "\"\"" && t[i + 2] == "{") {
      i += 3;
      continue;
    }
    if (stmt.empty() && k == "}") {
      i++;
      continue;
    }
    if (k == "template" && i + 1 < t.size() && t[i + 1] == "<") {
      int depth = 0;
      for (i++; i < t.size(); i++) {
        if (t[i] == "<") depth++;
        if (t[i] == ">" && --depth == 0) break;
      }
      i++;
      continue;
    }
    if (k == "enum") {
      size_t j = i + 1;
      Declared d{{}, file};
      if (j < t.size() && (t[j] == "class" || t[j] == "struct")) j++;
      if (j < t.size() && IsName(t[j])) d.names.push_back(t[j++]);
      while (j < t.size() && t[j] != "{" && t[j] != ";") j++;
      if (j < t.size() && t[j] == "{") {
        size_t end = skip_block(j);
        bool want = true;
        for (size_t e = j + 1; e + 1 < end; e++) {
          if (want && IsName(t[e])) d.names.push_back(t[e]);
          want = t[e] == ",";
          if (t[e] == "(") e = std::find(t.begin() + (long)e, t.begin() + (long)end, ")") - t.begin();
        }
        j = end;
      }
      if (!d.names.empty()) out.push_back(d);
      while (j < t.size() && t[j] != ";") j++;
      i = j + 1;
      stmt.clear();
      continue;
    }
    if ((k == "struct" || k == "class" || k == "union") && stmt.empty() && i + 1 < t.size() && IsName(t[i + 1])) {
      size_t j = i + 2;
      if (j < t.size() && t[j] == "final") j++;
      if (j < t.size() && (t[j] == "{" || t[j] == ";" || t[j] == ":")) {
        out.push_back({{t[i + 1]}, file});
        while (j < t.size() && t[j] != "{" && t[j] != ";") j++;
        if (j < t.size() && t[j] == "{") j = skip_block(j);
        while (j < t.size() && t[j] != ";") j++;
        i = j + 1;
        continue;
      }
    }
    if (k == ";" || k == "{") {
      // A typedef, an alias, a function or a variable: its name.
      std::string name;
      if (!stmt.empty() && stmt[0] == "typedef") {
        for (size_t s = 0; s < stmt.size(); s++)
          if (stmt[s] == "(" && s + 2 < stmt.size() && stmt[s + 1] == "*" && IsName(stmt[s + 2])) name = stmt[s + 2];
        if (name.empty())
          for (size_t s = stmt.size(); s-- > 0;)
            if (IsName(stmt[s])) {
              name = stmt[s];
              break;
            }
      } else if (stmt.size() >= 3 && stmt[0] == "using" && stmt[2] == "=") {
        name = stmt[1];
      } else if (!stmt.empty() && stmt[0] != "using") {
        size_t paren = std::find(stmt.begin(), stmt.end(), "(") - stmt.begin();
        size_t eq = std::find(stmt.begin(), stmt.end(), "=") - stmt.begin();
        if (paren < eq && paren < stmt.size()) {
          if (paren + 2 < stmt.size() && stmt[paren + 1] == "*" && IsName(stmt[paren + 2]))
            name = stmt[paren + 2];  // a pointer to a function
          else if (paren > 0 && IsName(stmt[paren - 1]) && (paren < 2 || stmt[paren - 2] != "::") &&
                   (paren < 2 || stmt[paren - 2] != "operator"))
            name = stmt[paren - 1];
        } else {
          size_t end = std::min(eq, stmt.size());
          for (size_t s = 0; s < end; s++)
            if (stmt[s] == "[") end = s;
          if (end > 0 && IsName(stmt[end - 1]) && stmt[0] != "using") name = stmt[end - 1];
        }
      }
      static const std::set<std::string> kNotNames = {"if", "for", "while", "switch", "return", "sizeof",
                                                      "decltype", "alignof", "noexcept", "const", "override"};
      if (!name.empty() && !kNotNames.count(name) && !kSkip.count(name)) out.push_back({{name}, file});
      stmt.clear();
      i = k == "{" ? skip_block(i) : i + 1;
      continue;
    }
    stmt.push_back(k);
    i++;
  }
  return out;
}

// The headers of a door: itself and the headers of its own folder it
// includes, through each other.
std::vector<std::string> DoorHeaders(const std::string& lib, const std::string& door) {
  std::vector<std::string> seen, todo = {door};
  while (!todo.empty()) {
    std::string h = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), h) != seen.end()) continue;
    seen.push_back(h);
    std::ifstream in(fs::path(ZORVO_SOURCE_DIR) / h);
    for (std::string l; std::getline(in, l);) {
      size_t at = l.find("#include \"" + lib + "/");
      if (at == 0) todo.push_back(l.substr(10, l.find('"', 10) - 10));
    }
  }
  return seen;
}

size_t CountWord(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool starts = at == 0 || !IsWordChar(text[at - 1]);
    bool ends = at + word.size() >= text.size() || !IsWordChar(text[at + word.size()]);
    if (starts && ends) n++;
  }
  return n;
}

}  // namespace

// A door declares what the other libraries use and nothing more: each name
// it declares is named in another library folder, or by the door itself in
// what it declares for them. The rest lives in the folder's own headers.
TEST(Layers, EachDoorDeclaresOnlyWhatOtherLibrariesUse) {
  std::map<std::string, std::string> code_of_lib;
  for (const char* folder : kLibraryFolders)
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZORVO_SOURCE_DIR) / folder)) {
      std::string ext = e.path().extension().string();
      if (ext == ".cpp" || ext == ".h" || ext == ".inl") code_of_lib[folder] += CodeOf(e.path()) + '\n';
    }
  size_t declared_total = 0;
  for (const auto& [lib, door] : kDoors) {
    SCOPED_TRACE(door);
    std::string outside, own;
    for (const auto& [folder, code] : code_of_lib)
      if (folder != lib) outside += code;
    std::vector<std::string> headers = DoorHeaders(lib, door);
    for (const std::string& h : headers) own += CodeOf(fs::path(ZORVO_SOURCE_DIR) / h) + '\n';
    for (const std::string& h : headers)
      for (const Declared& d : DeclaredIn(h)) {
        declared_total += d.names.size();
        bool used = false;
        for (const std::string& n : d.names) used = used || CountWord(outside, n) > 0 || CountWord(own, n) > 1;
        if (!used) ADD_FAILURE() << d.file << ": " << d.names[0] << " is declared by the door and used by no other library";
      }
  }
  EXPECT_GT(declared_total, 100u);
}
