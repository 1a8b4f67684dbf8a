// The report writer's own side: tag pairs, the longest line and plain file
// names.
#pragma once

#include "graphics/html.h"

struct HtmlTagPair {
  const char* open;
  const char* close;
};

// Longest line, CR LF included; longer text is cut.
constexpr int HTML_LINE_MAX = 511;

void HtmlPrintfWrapped(const HtmlTagPair* pair, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Nothing in the game calls these two; kept with the rest of the interface.
void HtmlOpenTag(const HtmlTagPair* pair);
void HtmlCloseTag(const HtmlTagPair* pair);

// A plain file name made from a name (a setup's or a track's): letters,
// digits, blank, '-', '_' and '.' are kept, anything else becomes '_', no
// leading dot; empty names become "_". Always NUL-terminated.
void HtmlSafeName(const char* name, char* out, int n);
