// The HTML report writer: one file, written line by line. The formats hold
// the markup; text that goes into them is passed through HtmlEscape.
#pragma once

#include <string>

// The report is kept in memory and saved whole when it is closed: false
// (and the old file untouched) when it cannot be saved.
bool HtmlOpen(const char* path, const char* title);
bool HtmlClose();
// A line of the format and its arguments as printf writes them.
void HtmlPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text with &, <, > and " written as entities.
std::string HtmlEscape(const char* text);
