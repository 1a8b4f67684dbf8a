// Comparing names without regard to case (ASCII letters), as names of files,
// modules, options and resources are matched.
#pragma once

#include <cstddef>

inline char StrFoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// <0, 0 or >0 as a sorts before, equal to or after b, case folded.
inline int StrCaseCmp(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = (unsigned char)StrFoldCase(*a), y = (unsigned char)StrFoldCase(*b);
    if (x != y || !x) return x - y;
  }
}

// The same over at most n characters.
inline int StrNCaseCmp(const char* a, const char* b, size_t n) {
  for (; n; n--, a++, b++) {
    unsigned char x = (unsigned char)StrFoldCase(*a), y = (unsigned char)StrFoldCase(*b);
    if (x != y || !x) return x - y;
  }
  return 0;
}
