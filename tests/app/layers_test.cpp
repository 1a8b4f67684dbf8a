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
  static const char* const kNames[] = {"unistd.h",  "strings.h", "pthread.h",  "semaphore.h", "fcntl.h",
                                       "dirent.h",  "dlfcn.h",   "execinfo.h", "langinfo.h",  "monetary.h",
                                       "termios.h", "poll.h",    "spawn.h",    "pwd.h",       "sched.h",
                                       "link.h",    "elf.h",     "syslog.h",   "netdb.h",     "ifaddrs.h"};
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
const std::pair<const char*, const char*> kDoors[] = {{"graphics", "graphics/graphics_api.h"},
                                                      {"sound", "sound/sound_api.h"},
                                                      {"ui", "ui/ui_api.h"},
                                                      {"physics", "physics/physics_api.h"},
                                                      {"ai", "ai/ai_api.h"},
                                                      {"race", "race/race_api.h"},
                                                      {"frontend", "frontend/frontend_api.h"},
                                                      {"career", "career/career_api.h"},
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

// Source text without comments, string and character literals, or continued
// lines.
std::string CodeOfText(const std::string& t) {
  std::string out;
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

std::string CodeOf(const fs::path& p) {
  std::ifstream in(p);
  return CodeOfText(std::string((std::istreambuf_iterator<char>(in)), {}));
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
// an enumeration with its enumerators (used when any of them is); at
// namespace scope or as a member of a class (owner). Other files may reach
// it (reachable) when it and each class around it are public or protected;
// the rest is followed only from the declarations that reach it. Its uses
// are the tokens of its declaration (type, signature without parameter
// names, bases, bounds, initialiser), its body those of its inline body and
// member initialisers; a class's include those of its public constructors,
// destructor and operators, whose body is in scope (the class whose members
// the body names unqualified).
struct Declared {
  std::vector<std::string> names;
  std::string file;
  std::string owner;
  std::vector<std::string> uses;
  std::vector<std::string> body;
  std::string scope;
  bool reachable = true;
};

struct Scope {
  const std::vector<std::string>& t;
  const std::string& file;
  std::vector<Declared>* out;
};

size_t SkipBlock(const std::vector<std::string>& t, size_t i) {  // from an opening brace to past its closing one
  for (int depth = 0; i < t.size(); i++) {
    if (t[i] == "{") depth++;
    if (t[i] == "}" && --depth == 0) return i + 1;
  }
  return i;
}

// The names a statement declares: a typedef, an alias, a function, or the
// variables of a declaration (each of a list).
std::vector<std::string> NamesOfStatement(const std::vector<std::string>& stmt) {
  std::vector<std::string> names;
  if (stmt.empty()) return names;
  if (stmt[0] == "typedef") {
    std::string name;
    for (size_t s = 0; s < stmt.size(); s++)
      if (stmt[s] == "(" && s + 2 < stmt.size() && stmt[s + 1] == "*" && IsName(stmt[s + 2])) name = stmt[s + 2];
    if (name.empty())
      for (size_t s = stmt.size(); s-- > 0;)
        if (IsName(stmt[s])) {
          name = stmt[s];
          break;
        }
    names.push_back(name);
    return names;
  }
  if (stmt[0] == "using") {
    if (stmt.size() >= 3 && stmt[2] == "=") names.push_back(stmt[1]);
    return names;
  }
  size_t paren = std::find(stmt.begin(), stmt.end(), "(") - stmt.begin();
  size_t eq = std::find(stmt.begin(), stmt.end(), "=") - stmt.begin();
  if (paren < eq && paren < stmt.size()) {
    if (paren + 2 < stmt.size() && stmt[paren + 1] == "*" && IsName(stmt[paren + 2]))
      names.push_back(stmt[paren + 2]);  // a pointer to a function
    else if (paren > 0 && IsName(stmt[paren - 1]) && (paren < 2 || stmt[paren - 2] != "::") &&
             (paren < 2 || stmt[paren - 2] != "operator") && (paren < 2 || stmt[paren - 2] != "~"))
      names.push_back(stmt[paren - 1]);
    return names;
  }
  // Variables: the first declarator's name stands before its initialiser or
  // bounds, the later ones' first after their comma.
  size_t end = std::min(eq, stmt.size());
  for (size_t s = 0; s < end; s++)
    if (stmt[s] == "[" || stmt[s] == ",") end = s;
  if (end > 0 && IsName(stmt[end - 1])) names.push_back(stmt[end - 1]);
  int depth = 0;
  for (size_t s = 0; s < stmt.size(); s++) {
    const std::string& k = stmt[s];
    if (k == "(" || k == "[" || k == "<" || k == "{") depth++;
    if (k == ")" || k == "]" || k == ">" || k == "}") depth--;
    if (k != "," || depth != 0) continue;
    for (size_t n = s + 1; n < stmt.size() && stmt[n] != "," && stmt[n] != "="; n++)
      if (IsName(stmt[n])) {
        names.push_back(stmt[n]);
        break;
      }
  }
  return names;
}

// The tokens each of a statement's names is declared with: the whole
// statement for one name; for a list of variables, the first declarator
// with the type before it, and each later one after the type.
std::vector<std::vector<std::string>> UsesOfStatement(const std::vector<std::string>& stmt,
                                                      const std::vector<std::string>& names) {
  if (names.size() < 2) return std::vector<std::vector<std::string>>(names.size(), stmt);
  std::vector<std::vector<std::string>> parts(1);
  int depth = 0;
  for (const std::string& k : stmt) {
    if (k == "(" || k == "[" || k == "<" || k == "{") depth++;
    if (k == ")" || k == "]" || k == ">" || k == "}") depth--;
    if (k == "," && depth == 0)
      parts.emplace_back();
    else
      parts.back().push_back(k);
  }
  std::vector<std::string> type(parts[0].begin(), std::find(parts[0].begin(), parts[0].end(), names[0]));
  std::vector<std::vector<std::string>> out;
  for (size_t n = 0; n < names.size(); n++) {
    out.push_back(n == 0 ? std::vector<std::string>() : type);
    if (n < parts.size()) out.back().insert(out.back().end(), parts[n].begin(), parts[n].end());
  }
  return out;
}

// A function's statement split into its signature, without the names of
// its parameters, and its member initialisers.
void SplitFunction(const std::vector<std::string>& stmt, std::vector<std::string>* sig,
                   std::vector<std::string>* inits) {
  int depth = 0;
  bool in_default = false, closed = false;
  for (size_t s = 0; s < stmt.size(); s++) {
    const std::string& k = stmt[s];
    if (closed && depth == 0 && k == ":") {
      inits->assign(stmt.begin() + (long)s, stmt.end());
      return;
    }
    if (k == "(" || k == "[" || k == "<") depth++;
    if (k == ")" || k == "]" || k == ">") closed = --depth == 0 || closed;
    if (depth == 1 && k == "=") in_default = true;
    if (depth == 1 && k == ",") in_default = false;
    bool parameter = depth == 1 && !in_default && IsName(k) && s > 0 && s + 1 < stmt.size() &&
                     (IsName(stmt[s - 1]) || stmt[s - 1] == "*" || stmt[s - 1] == "&" || stmt[s - 1] == ">") &&
                     (stmt[s + 1] == "," || stmt[s + 1] == ")" || stmt[s + 1] == "=" || stmt[s + 1] == "[");
    if (!parameter) sig->push_back(k);
  }
}

// Declarations between tokens from and to: at namespace scope (owner empty)
// or in the body of the class owner (declared at owner_at in the output,
// reachable or not), whose members start public or not.
void DeclaredBetween(const Scope& sc, size_t from, size_t to, const std::string& owner, bool is_public,
                     bool reachable = true, size_t owner_at = 0) {
  const std::vector<std::string>& t = sc.t;
  static const std::set<std::string> kSkip = {"static_assert", "friend", "namespace", "operator", "extern",
                                              "template",      "inline", "constexpr", "static",   "const"};
  static const std::set<std::string> kNotNames = {"if",       "for",      "while",   "switch",   "return",
                                                  "sizeof",   "decltype", "alignof", "noexcept", "const",
                                                  "override", "struct",   "class",   "union",    "enum"};
  static const std::set<std::string> kHeads = {"struct", "class", "union", "enum", "typedef", "using"};
  bool in_class = !owner.empty();
  auto add = [&](Declared d) {
    d.reachable = reachable && is_public;
    if (!d.names.empty()) sc.out->push_back(std::move(d));
  };
  std::vector<std::string> stmt;
  for (size_t i = from; i < to;) {
    const std::string& k = t[i];
    if (in_class && (k == "public" || k == "protected" || k == "private") && i + 1 < to && t[i + 1] == ":") {
      is_public = k != "private";
      i += 2;
      stmt.clear();
      continue;
    }
    if (stmt.empty() && k == "namespace") {  // its braces are no scope of ours
      while (i < to && t[i] != "{" && t[i] != ";") i++;
      i++;
      continue;
    }
    if (stmt.empty() && k == "extern" && i + 2 < to && t[i + 1] == "\"\"" && t[i + 2] == "{") {
      i += 3;
      continue;
    }
    if (stmt.empty() && k == "}") {
      i++;
      continue;
    }
    if (k == "template" && i + 1 < to && t[i + 1] == "<") {
      int depth = 0;
      for (i++; i < to; i++) {
        if (t[i] == "<") depth++;
        if (t[i] == ">" && --depth == 0) break;
      }
      i++;
      continue;
    }
    if (k == "enum") {
      size_t j = i + 1;
      Declared d{{}, sc.file, owner, {}, {}, owner};
      if (j < to && (t[j] == "class" || t[j] == "struct")) j++;
      if (j < to && IsName(t[j])) d.names.push_back(t[j++]);
      while (j < to && t[j] != "{" && t[j] != ";") j++;
      if (j < to && t[j] == "{") {
        size_t end = SkipBlock(t, j);
        bool want = true;
        for (size_t e = j + 1; e + 1 < end; e++) {
          if (want && IsName(t[e])) d.names.push_back(t[e]);
          want = t[e] == ",";
          if (t[e] == "(") e = std::find(t.begin() + (long)e, t.begin() + (long)end, ")") - t.begin();
        }
        j = end;
      }
      d.uses.assign(t.begin() + (long)i, t.begin() + (long)j);
      add(d);
      while (j < to && t[j] != ";") j++;
      i = j + 1;
      stmt.clear();
      continue;
    }
    if ((k == "struct" || k == "class" || k == "union") && stmt.empty() && i + 1 < to && IsName(t[i + 1])) {
      size_t j = i + 2;
      if (j < to && t[j] == "final") j++;
      if (j < to && (t[j] == "{" || t[j] == ";" || t[j] == ":")) {
        while (j < to && t[j] != "{" && t[j] != ";") j++;
        size_t at = sc.out->size();
        add({{t[i + 1]},
             sc.file,
             owner,
             std::vector<std::string>(t.begin() + (long)i + 1, t.begin() + (long)j),
             {},
             t[i + 1]});
        if (j < to && t[j] == "{") {
          size_t end = SkipBlock(t, j);
          DeclaredBetween(sc, j + 1, end - 1, t[i + 1], k != "class", reachable && is_public, at);
          j = end;
        }
        while (j < to && t[j] != ";") j++;
        i = j + 1;
        continue;
      }
    }
    if (k == "{" && std::count(stmt.begin(), stmt.end(), "(") > std::count(stmt.begin(), stmt.end(), ")")) {
      i = SkipBlock(t, i);  // a braced default argument: the declaration goes on
      stmt.push_back("{}");
      continue;
    }
    if (k == "{" && !stmt.empty() && std::find(stmt.begin(), stmt.end(), "(") == stmt.end() && !kHeads.count(stmt[0]) &&
        (IsName(stmt.back()) || stmt.back() == "=" || stmt.back() == "]")) {
      size_t end = SkipBlock(t, i);  // a braced initialiser: the declaration goes on
      stmt.push_back("=");
      stmt.insert(stmt.end(), t.begin() + (long)i, t.begin() + (long)end);
      i = end;
      continue;
    }
    if (k == ";" || k == "{") {
      size_t end = k == "{" ? SkipBlock(t, i) : i + 1;
      // A member that overrides a base's, a class's constructor or
      // destructor, or a friend is the base's or the class's own.
      bool overrides =
          std::count(stmt.begin(), stmt.end(), "override") || std::count(stmt.begin(), stmt.end(), "final");
      bool is_friend = std::count(stmt.begin(), stmt.end(), "friend");
      std::vector<std::string> names;
      if (!in_class || !(overrides || is_friend))
        for (const std::string& name : NamesOfStatement(stmt))
          if (!name.empty() && name != owner && !kNotNames.count(name) && !kSkip.count(name)) names.push_back(name);
      size_t paren = std::find(stmt.begin(), stmt.end(), "(") - stmt.begin();
      bool function = paren < (size_t)(std::find(stmt.begin(), stmt.end(), "=") - stmt.begin());
      std::vector<std::string> sig, body;
      if (function)
        SplitFunction(stmt, &sig, &body);
      else
        sig = stmt;
      std::vector<std::string>& tail = function ? body : sig;
      tail.insert(tail.end(), t.begin() + (long)i, t.begin() + (long)end);
      if (names.empty() && in_class && is_public && !overrides && !is_friend && function) {
        Declared& cls = (*sc.out)[owner_at];  // a constructor, destructor or operator of the class
        cls.uses.insert(cls.uses.end(), sig.begin(), sig.end());
        cls.body.insert(cls.body.end(), body.begin(), body.end());
      }
      std::vector<std::vector<std::string>> uses = UsesOfStatement(sig, names);
      for (size_t n = 0; n < names.size(); n++) add({{names[n]}, sc.file, owner, uses[n], body, owner});
      stmt.clear();
      i = end;
      continue;
    }
    stmt.push_back(k);
    i++;
  }
}

// What a header's code declares for other files: its macros, what it
// declares at namespace scope, and the public and protected members of its
// classes.
std::vector<Declared> DeclaredInCode(const std::string& code, const std::string& file) {
  std::vector<Declared> out;
  std::string rest;
  std::istringstream lines(code);
  for (std::string l; std::getline(lines, l);) {
    size_t at = l.find_first_not_of(" \t");
    if (at != std::string::npos && l[at] == '#') {
      std::vector<std::string> t = Tokens(l.substr(at + 1));
      if (t.size() >= 2 && t[0] == "define") out.push_back({{t[1]}, file, "", {t.begin() + 2, t.end()}, {}, ""});
      continue;
    }
    rest += l + '\n';
  }
  std::vector<std::string> t = Tokens(rest);
  DeclaredBetween({t, file, &out}, 0, t.size(), "", true);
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

bool NamesWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool starts = at == 0 || !IsWordChar(text[at - 1]);
    bool ends = at + word.size() >= text.size() || !IsWordChar(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The records whose size the code pins (static_assert(sizeof(X) ...)): a
// stored or sent layout, whose fields go together.
std::set<std::string> PinnedRecords(const std::string& code) {
  std::set<std::string> out;
  std::vector<std::string> t = Tokens(code);
  for (size_t i = 0; i + 4 < t.size(); i++)
    if (t[i] == "static_assert" && t[i + 1] == "(" && t[i + 2] == "sizeof" && t[i + 3] == "(") out.insert(t[i + 4]);
  return out;
}

// Whether the class owner declares a constructor in the code.
bool HasConstructor(const std::vector<std::string>& t, const std::string& owner) {
  static const std::set<std::string> kBefore = {";", "{", "}", ":", "explicit", "constexpr", "inline"};
  for (size_t i = 1; i + 1 < t.size(); i++)
    if (t[i] == owner && t[i + 1] == "(" && kBefore.count(t[i - 1])) return true;
  return false;
}

// Whether the code builds a record of type owner from a list of two or more
// values ("Owner name{a, b}", "Owner name = {a, b}", "Owner name[] = {{a, b}}",
// "x = Owner{a, b}"): each of its fields is given by place, not by name.
bool BuiltByPlace(const std::string& code, const std::string& owner) {
  auto skip = [&](size_t at) {
    while (at < code.size() && isspace((unsigned char)code[at])) at++;
    return at;
  };
  auto word_before = [&](size_t at) {
    while (at > 0 && isspace((unsigned char)code[at - 1])) at--;
    size_t end = at;
    while (at > 0 && IsWordChar(code[at - 1])) at--;
    return code.substr(at, end - at);
  };
  static const std::set<std::string> kHeads = {"struct", "class", "union", "enum"};
  for (size_t at = code.find(owner); at != std::string::npos; at = code.find(owner, at + 1)) {
    if ((at > 0 && IsWordChar(code[at - 1])) || IsWordChar(code[at + owner.size()])) continue;
    if (kHeads.count(word_before(at))) continue;  // its own definition
    size_t i = skip(at + owner.size());
    size_t name = i;
    while (i < code.size() && IsWordChar(code[i])) i++;
    if (i == name && (i >= code.size() || code[i] != '{')) continue;  // neither named nor a braced value
    i = skip(i);
    if (i < code.size() && code[i] == '[') i = skip(code.find(']', i) + 1);
    if (i < code.size() && code[i] == '=') i = skip(i + 1);
    if (i >= code.size() || code[i] != '{') continue;
    for (int braces = 0, parens = 0; i < code.size(); i++) {
      char c = code[i];
      braces += c == '{' ? 1 : c == '}' ? -1 : 0;
      parens += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (braces == 0) break;
      if (c == ',' && parens == 0 && braces <= 2) return true;
    }
  }
  return false;
}

// What the headers of a door (file, code) declare that the code of the other
// libraries never names: a mention inside the door itself counts only in the
// declaration of a name that is used, followed from one to the next. The
// fields of a pinned record count as used with the record, and so do those of
// a record without a constructor that the other libraries build by place.
std::vector<std::string> UnusedByOthers(const std::vector<std::pair<std::string, std::string>>& headers,
                                        const std::string& outside, size_t* declared_total) {
  std::set<std::string> pinned;
  for (const auto& [file, code] : headers) pinned.merge(PinnedRecords(code));
  std::vector<Declared> all;
  std::vector<char> used;
  std::map<std::string, bool> by_place;
  for (const auto& [file, code] : headers) {
    std::vector<std::string> t = Tokens(code);
    for (Declared& d : DeclaredInCode(code, file)) {
      bool named = false;
      for (const std::string& n : d.names) named = named || NamesWord(outside, n);
      // A data member (no call follows its name) of a record built by place.
      bool field = d.reachable && !named && !d.owner.empty() && d.names.size() == 1 && !pinned.count(d.owner);
      for (size_t i = 0; field && i + 1 < t.size(); i++) field = !(t[i] == d.names[0] && t[i + 1] == "(");
      if (field) {
        if (!by_place.count(d.owner)) by_place[d.owner] = !HasConstructor(t, d.owner) && BuiltByPlace(outside, d.owner);
        named = by_place[d.owner];
      }
      used.push_back(d.reachable && named);
      all.push_back(std::move(d));
    }
  }
  // Follow the used declarations: what their declarations name is used;
  // what their bodies name too, but for their own class's members, which are
  // only reached (they need not be public), and followed on from there.
  std::map<std::string, std::vector<size_t>> declaring, fields_of;
  for (size_t i = 0; i < all.size(); i++) {
    for (const std::string& n : all[i].names) declaring[n].push_back(i);
    if (pinned.count(all[i].owner)) fields_of[all[i].owner].push_back(i);
  }
  std::vector<char> reached = used;
  std::vector<size_t> todo;
  for (size_t i = 0; i < all.size(); i++)
    if (used[i]) todo.push_back(i);
  auto reach = [&](size_t i, bool as_used) {
    if (!reached[i] || (as_used && !used[i])) todo.push_back(i);
    reached[i] = true;
    used[i] = used[i] || as_used;
  };
  while (!todo.empty()) {
    const Declared& d = all[todo.back()];
    todo.pop_back();
    for (const std::string& n : d.names)
      for (size_t f : fields_of[n]) reach(f, true);
    for (const std::string& k : d.uses)
      if (IsName(k) && declaring.count(k) && std::find(d.names.begin(), d.names.end(), k) == d.names.end())
        for (size_t e : declaring[k]) reach(e, true);
    for (size_t s = 0; s < d.body.size(); s++) {
      const std::string& k = d.body[s];
      if (!IsName(k) || !declaring.count(k)) continue;
      bool qualified = s > 0 && (d.body[s - 1] == "." || d.body[s - 1] == "::" ||
                                 (d.body[s - 1] == ">" && s > 1 && d.body[s - 2] == "-"));
      for (size_t e : declaring[k]) {
        const std::string& owner = all[e].owner;
        if (owner.empty())
          reach(e, true);
        else if (qualified || !d.scope.empty())  // an unqualified name elsewhere is a local
          reach(e, owner != d.scope);
      }
    }
  }
  std::vector<std::string> unused;
  for (size_t i = 0; i < all.size(); i++) {
    const Declared& d = all[i];
    if (!d.reachable || pinned.count(d.owner)) continue;
    *declared_total += d.names.size();
    if (!used[i]) unused.push_back(d.file + ": " + (d.owner.empty() ? "" : d.owner + "::") + d.names[0]);
  }
  return unused;
}

// The names a small door (x/door.h) declares that the outside code does not
// use, sorted.
std::vector<std::string> UnusedOfSmallDoor(const std::string& door, const std::string& outside) {
  size_t total = 0;
  std::vector<std::string> unused = UnusedByOthers({{"x/door.h", CodeOfText(door)}}, CodeOfText(outside), &total);
  std::sort(unused.begin(), unused.end());
  return unused;
}

}  // namespace

// The count itself, on a small door: a name counts as used only where the
// other libraries' code names it, and so does a class's reachable member,
// except a field of a record whose size is pinned or that the others build
// by place.
TEST(Layers, TheDoorCountSeesOnlyWhatOtherLibrariesName) {
  std::string door =
      "#define DOOR_SEEN 1\n"
      "#define DOOR_INSIDE 2\n"
      "struct Part {};\n"
      "struct Holder { Part part; int seen = 0, inside = 0; float* hit, *miss;\n"
      "  void Step(); int* Get() { return &seen; }\n"
      " private:\n"
      "  int hidden;\n"
      "};\n"
      "class Shown : public Holder {\n"
      "  int before_public;\n"
      " public:\n"
      "  Shown(); ~Shown(); void Step() override; enum Mode { MODE_A, MODE_B };\n"
      "  void Tune(int level = 0, Part p = {}, Part q = {});\n"
      " protected:\n"
      "  void Guarded(int level);\n"
      "  struct Nested { int deep; };\n"
      "};\n"
      "void Helper(int* p);\n"
      "void Loner(Part* p);  // Part again, inside the door\n"
      "struct Stored { int named; int spare; };\n"
      "static_assert(sizeof(Stored) == 8);\n"
      "struct Style { int font; int colour; int Width() const; };\n"
      "struct Made { Made(int a, int b); int left; };\n"
      "struct Copied { int only; int other; };\n"
      "struct Temp { int a; int b; };\n"
      "struct Lone { int first; int second; };\n";
  std::string outside =
      "// Part, inside and Nested are only in this comment\n"
      "const char* s = \"DOOR_INSIDE deep\";\n"
      "Holder h; h.seen = DOOR_SEEN; *h.hit = 1; h.Step(); h.Get();\n"
      "class Mine : public Shown { void Go() { Guarded(x); int m = MODE_B; } };\n"
      "void Other() { Helper(nullptr); }\n"
      "int Read(const Stored& s) { return s.named; }\n"
      "Style plain{1, 2}; Made made{3, 4}; Copied copy{other_copy};\n"
      "void Fill(Temp* t, Lone* l) { *t = Temp{5, 6}; *l = Lone{7}; }\n";
  std::vector<std::string> expect = {"x/door.h: DOOR_INSIDE",    "x/door.h: Part",         "x/door.h: Holder::part",
                                     "x/door.h: Holder::inside", "x/door.h: Holder::miss", "x/door.h: Shown::Nested",
                                     "x/door.h: Nested::deep",   "x/door.h: Shown::Tune",  "x/door.h: Style::Width",
                                     "x/door.h: Made::left",     "x/door.h: Copied::only", "x/door.h: Copied::other",
                                     "x/door.h: Loner",          "x/door.h: Lone::first",  "x/door.h: Lone::second"};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(UnusedOfSmallDoor(door, outside), expect);
}

// The count follows names through the door's own declarations: what the
// type, signature, bases, bounds, initialiser or inline body of a used name
// names is used with it, and so on from there; what only unused or private
// declarations name, a comment, a parameter's or a local's name is not, nor
// a member only its own class's bodies name (it could be private).
TEST(Layers, TheDoorCountFollowsNamesThroughUsedDeclarations) {
  std::string door =
      "#define BASE_ROWS 4\n"
      "#define ROWS (BASE_ROWS + 1)\n"
      "#define MAX_ITEMS 8\n"
      "struct Base { int Id() const; };\n"
      "struct Item : public Base { int weight; };\n"
      "void Weigh(int weight);\n"
      "inline int Twice(int n) { int weight = n; return weight * 2; }\n"
      "typedef int (*Maker)(Item* item);\n"
      "void Register(Maker make);\n"
      "int CountOf(const void* table);\n"
      "struct Mark { int on; int off; };\n"
      "struct Table {\n"
      "  int items[MAX_ITEMS];\n"
      "  int rows;\n"
      "  int Count() const { return CountOf(this) + rows + mark.on; }  // Local, in a comment\n"
      " private:\n"
      "  Mark mark;\n"
      "};\n"
      "struct Pos { float x{0}, y, z; };\n"
      "constexpr int BASE_LEVEL = 1;\n"
      "enum Level { LEVEL_LOW = BASE_LEVEL, LEVEL_HIGH };\n"
      "struct Option {};\n"
      "struct Config { explicit Config(Option o); };\n"
      "void Secret();\n"
      "constexpr int CACHE_SIZE = 4;\n"
      "class Hidden {\n"
      " public:\n"
      "  void Show() { Fill(); }\n"
      " private:\n"
      "  void Fill() { Secret(); }\n"
      "  int cache[CACHE_SIZE];\n"
      "};\n"
      "enum Kind { KIND_A, KIND_B };\n"
      "struct Saved { Kind kind; };\n"
      "static_assert(sizeof(Saved) == 4);\n"
      "struct Local {};\n"
      "void Internal(Local* l);\n"
      "struct Loop;\n"
      "struct Ring { Loop* next; };\n"
      "struct Loop { Ring* back; };\n";
  std::string outside =
      "void Go() { Register(nullptr); Table t; t.items[0] = nullptr; int n = t.Count() + ROWS;\n"
      "  Level l = LEVEL_HIGH; Config* c = nullptr; Hidden h; h.Show(); Saved s{}; Weigh(Twice(n));\n"
      "  Pos p; p.z = 1; }\n";
  std::vector<std::string> expect = {"x/door.h: Base::Id",   "x/door.h: Item::weight", "x/door.h: CACHE_SIZE",
                                     "x/door.h: Local",      "x/door.h: Internal",     "x/door.h: Loop",
                                     "x/door.h: Loop",       "x/door.h: Ring",         "x/door.h: Ring::next",
                                     "x/door.h: Loop::back", "x/door.h: Table::rows",  "x/door.h: Mark::off",
                                     "x/door.h: Pos::x",     "x/door.h: Pos::y"};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(UnusedOfSmallDoor(door, outside), expect);
}

// The names the doors still declare beyond what the other libraries use,
// one "file: name" a line: what is left to narrow. The list only shrinks.
std::set<std::string> DoorExtras() {
  std::set<std::string> out;
  std::ifstream in(fs::path(ZORVO_SOURCE_DIR) / "tests/app/door_extras.txt");
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') out.insert(l);
  return out;
}

// A door declares what the other libraries use and nothing more: each name
// it declares, and each public or protected member of its classes, is named
// in another library folder's own files. The rest lives in the folder's own
// headers, or is private.
TEST(Layers, EachDoorDeclaresOnlyWhatOtherLibrariesUse) {
  std::map<std::string, std::string> code_of_lib;
  for (const char* folder : kLibraryFolders)
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZORVO_SOURCE_DIR) / folder)) {
      std::string ext = e.path().extension().string();
      if (ext == ".cpp" || ext == ".h" || ext == ".inl") code_of_lib[folder] += CodeOf(e.path()) + '\n';
    }
  std::set<std::string> extras = DoorExtras(), unused;
  size_t declared_total = 0;
  for (const auto& [lib, door] : kDoors) {
    std::string outside;
    for (const auto& [folder, code] : code_of_lib)
      if (folder != lib) outside += code;
    std::vector<std::pair<std::string, std::string>> headers;
    for (const std::string& h : DoorHeaders(lib, door)) headers.push_back({h, CodeOf(fs::path(ZORVO_SOURCE_DIR) / h)});
    for (const std::string& u : UnusedByOthers(headers, outside, &declared_total)) unused.insert(u);
  }
  for (const std::string& u : unused)
    if (!extras.count(u)) ADD_FAILURE() << u << " is declared by a door and used by no other library";
  for (const std::string& x : extras)
    if (!unused.count(x))
      ADD_FAILURE() << x << " is used by another library now or gone: take it out of door_extras.txt";
  EXPECT_GT(declared_total, 100u);
}
