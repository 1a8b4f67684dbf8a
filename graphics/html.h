// The HTML report writer: one file, written line by line. The formats hold
// the markup; text that goes into them is passed through HtmlEscape.
#pragma once

#include <string>

struct HtmlTagPair {
  const char* open;
  const char* close;
};

// Longest line, CR LF included; longer text is cut.
constexpr int HTML_LINE_MAX = 511;

// The report is kept in memory and saved whole when it is closed: false
// (and the old file untouched) when it cannot be saved.
bool HtmlOpen(const char* path, const char* title);
bool HtmlClose();
// A line of the format and its arguments as printf writes them.
void HtmlPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void HtmlPrintfWrapped(const HtmlTagPair* pair, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// The text with &, <, > and " written as entities.
std::string HtmlEscape(const char* text);
// Nothing in the game calls these two; kept with the rest of the interface.
void HtmlOpenTag(const HtmlTagPair* pair);
void HtmlCloseTag(const HtmlTagPair* pair);

// A plain file name made from a name (a setup's or a track's): letters,
// digits, blank, '-', '_' and '.' are kept, anything else becomes '_', no
// leading dot; empty names become "_". Always NUL-terminated.
void HtmlSafeName(const char* name, char* out, int n);
