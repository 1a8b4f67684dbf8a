#include "platform/fs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case; the
// smallest in byte order when there are several. Empty when none.
std::string FindFolded(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (best.empty() || strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

}  // namespace

bool FsResolve(const char* path, char* out, size_t outlen) {
  std::string result;
  if (Exists(path)) {
    result = path;
  } else {
    const char* s = path;
    if (*s == '/') result = "/";
    bool lost = false;  // a component was not found: keep the rest as given
    while (*s) {
      while (*s == '/') s++;
      if (!*s) break;
      const char* e = strchr(s, '/');
      std::string comp = e ? std::string(s, e - s) : std::string(s);
      s = e ? e : s + strlen(s);
      std::string dir = result;
      std::string cand = dir;
      if (!cand.empty() && cand.back() != '/') cand += '/';
      if (lost || comp == "." || comp == ".." || Exists(cand + comp)) {
        cand += comp;
      } else {
        std::string m = FindFolded(dir.empty() ? "." : dir, comp);
        if (m.empty()) {
          lost = true;
          cand += comp;
        } else {
          cand += m;
        }
      }
      result = cand;
    }
    size_t n = strlen(path);
    if (n && path[n - 1] == '/' && (result.empty() || result.back() != '/')) result += '/';
  }
  if (result.size() + 1 > outlen) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool FsIsDir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool Glob(const char* p, const char* n) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = ++p;
      resume = n;
    } else if (*p == '?' || (*p && tolower((unsigned char)*p) == tolower((unsigned char)*n))) {
      p++;
      n++;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

}  // namespace

bool FsMatch(const char* pattern, const char* name) {
  if (Glob(pattern, name)) return true;
  size_t n = strlen(pattern);
  if (n >= 2 && strcmp(pattern + n - 2, ".*") == 0 && !strchr(name, '.')) {
    std::string dotted = std::string(name) + ".";
    return Glob(pattern, dotted.c_str());
  }
  return false;
}
