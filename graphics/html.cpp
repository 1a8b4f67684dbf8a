// The HTML report writer.
#include "graphics/html.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/html_local.h"
#include "platform/fs.h"
#include "useful/file.h"
#include "useful/log.h"

namespace {

// The open report: its game path and the text so far, saved whole when it
// is closed, so a full disk never leaves half a report over the old one.
bool g_open = false;
std::string g_path;
std::string g_text;

// Appends to out and looks at each input character once, so the ampersands it writes are not
// escaped again. Text that is already escaped would be escaped a second time.
void escape_into(std::string* out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      default:
        *out += s[i];
        break;
    }
  }
}

std::string format(const char* fmt, va_list ap) {
  va_list again;
  // The measuring call uses up ap, so the real write needs its own copy.
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  std::string out;
  if (n > 0) {
    // One extra byte for the terminator vsnprintf writes, trimmed off again below. A format error
    // or an empty result leaves out empty.
    out.resize((size_t)n + 1);
    vsnprintf(&out[0], out.size(), fmt, again);
    out.resize((size_t)n);
  }
  va_end(again);
  return out;
}

void write_line(std::string text) {
  // Lines are dropped while no report is open, so a caller may go on printing after HtmlOpen has
  // failed.
  if (!g_open) return;
  size_t max = HTML_LINE_MAX - 2;
  if (text.size() > max) {
    size_t cut = max;
    // Do not split an entity.
    size_t amp = text.rfind('&', cut - 1);
    // The longest entity has six characters. With cut at 509, a quote entity starting at 505 has
    // its semicolon at 510, beyond the cut, so the line ends at 505 instead.
    if (amp != std::string::npos && cut - amp < 7 && text.find(';', amp) >= cut) cut = amp;
    text.resize(cut);
  }
  text += "\r\n";
  g_text += text;
}

// Compares whole path steps between either kind of slash: "a/../b" is refused, "a..b" is not.
bool has_parent_step(const char* path) {
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// The report can be made at the path: a plain path in an existing folder,
// not a folder itself.
bool can_create(const char* path) {
  char host[PLAT_PATH_MAX];
  if (has_parent_step(path) || !FileHostPath(path, host, sizeof host)) return false;
  return FsIsDir(PlatFsFolderOf(host).c_str()) && !FsIsDir(host);
}

}  // namespace

bool HtmlOpen(const char* path, const char* title) {
  // A report still open is saved first, even if the new one then cannot be made.
  if (g_open) HtmlClose();
  if (!path || !can_create(path)) {
    LogReport("HTML: Can't create %.*s", LOG_CLIP, path ? path : "");
    return false;
  }
  // Set before the header lines, which write_line would otherwise drop.
  g_open = true;
  g_path = path;
  g_text.clear();
  std::string line = "<HTML><HEAD><TITLE>";
  escape_into(&line, title, strlen(title));
  line += "</TITLE></HEAD>";
  write_line(line);
  write_line("<BODY>");
  return true;
}

bool HtmlClose() {
  if (!g_open) return false;
  // Has to come before g_open is cleared, for the same reason.
  write_line("</BODY></HTML>");
  g_open = false;
  bool ok = FileSaveAtomic(g_path.c_str(), g_text.data(), g_text.size());
  if (!ok) LogReport("HTML: Can't create %.*s", LOG_CLIP, g_path.c_str());
  // The text is let go even after a failed save, so closing again cannot retry it.
  g_text.clear();
  return ok;
}

void HtmlPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = format(fmt, ap);
  va_end(ap);
  write_line(text);
}

void HtmlPrintfWrapped(const HtmlTagPair* pair, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = format(fmt, ap);
  va_end(ap);
  write_line(std::string(pair->open) + text + pair->close);
}

std::string HtmlEscape(const char* text) {
  std::string out;
  if (text) escape_into(&out, text, strlen(text));
  return out;
}

void HtmlOpenTag(const HtmlTagPair* pair) { write_line(pair->open); }
void HtmlCloseTag(const HtmlTagPair* pair) { write_line(pair->close); }

void HtmlSafeName(const char* name, char* out, int n) {
  if (n <= 0) return;
  int j = 0;
  for (const char* p = name ? name : ""; *p && j < n - 1; ++p) {
    unsigned char c = (unsigned char)*p;
    // A dot is kept only after the first character: ".cfg" becomes "_cfg", and "a/b.htm" becomes
    // "a_b.htm".
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                c == '_' || (c == '.' && j > 0);
    out[j++] = keep ? (char)c : '_';
  }
  out[j] = 0;
  // A name of dots only would still step up a folder.
  if (j == 0 || strspn(out, ".") == (size_t)j) {
    // With n of 1 only the terminator fits, so the result is empty instead of "_".
    if (n >= 2) {
      out[0] = '_';
      out[1] = 0;
    } else {
      out[0] = 0;
    }
  }
}
