// The plain-name test, kept apart from the file module so that readers built
// over stand-in services share it.
#include <cstring>

#include "useful/file.h"

bool FileNameIsPlain(const char* name) {
  if (!name || !name[0]) return false;
  if (name[0] == '\\' || name[0] == '/') return false;
  if (strchr(name, ':')) return false;
  const char* s = name;
  while (*s) {
    const char* e = s;
    while (*e && *e != '\\' && *e != '/') e++;
    if (e - s == 2 && s[0] == '.' && s[1] == '.') return false;
    s = *e ? e + 1 : e;
  }
  return true;
}
