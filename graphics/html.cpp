// The HTML report writer.
#include "graphics/html.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "useful/file.h"
#include "useful/log.h"

namespace {

// The open report: its game path and the text so far, saved whole when it
// is closed, so a full disk never leaves half a report over the old one.
bool g_open = false;
std::string g_path;
std::string g_text;

void escape_into(std::string* out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += s[i]; break;
    }
  }
}

// printf, with the text of %s and %c arguments escaped.
std::string format_escaped(const char* fmt, va_list ap) {
  std::string out;
  char piece[512];
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    std::string spec = "%";
    while (*p && strchr("-+ #0", *p)) spec += *p++;
    if (*p == '*') {
      spec += std::to_string(va_arg(ap, int));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec += *p++;
    }
    if (*p == '.') {
      spec += *p++;
      if (*p == '*') {
        spec += std::to_string(va_arg(ap, int));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec += *p++;
      }
    }
    std::string len;
    while (*p && strchr("hlLzjt", *p)) len += *p++;
    char conv = *p ? *p++ : 0;
    std::string f = spec + len + conv;
    switch (conv) {
      case 'd':
      case 'i':
        if (len == "ll" || len == "j")
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, long long));
        else if (len == "l" || len == "z" || len == "t")
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, long));
        else
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, int));
        out += piece;
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (len == "ll" || len == "j")
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, unsigned long long));
        else if (len == "l" || len == "z" || len == "t")
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, unsigned long));
        else
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, unsigned));
        out += piece;
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (len == "L")
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, long double));
        else
          snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, double));
        out += piece;
        break;
      case 'c': {
        f = spec + 'c';
        int n = snprintf(piece, sizeof piece, f.c_str(), va_arg(ap, int));
        if (n > 0) escape_into(&out, piece, strnlen(piece, sizeof piece));
        break;
      }
      case 's': {
        f = spec + 's';
        const char* s = va_arg(ap, const char*);
        std::string text;
        int n = snprintf(nullptr, 0, f.c_str(), s ? s : "(null)");
        if (n > 0) {
          text.resize((size_t)n + 1);
          snprintf(&text[0], text.size(), f.c_str(), s ? s : "(null)");
          text.resize((size_t)n);
        }
        escape_into(&out, text.data(), text.size());
        break;
      }
      case 'p':
        snprintf(piece, sizeof piece, "%p", va_arg(ap, void*));
        out += piece;
        break;
      default:
        out.append(start, (size_t)(p - start));  // not a conversion: kept as text
        break;
    }
  }
  return out;
}

void write_line(std::string text) {
  if (!g_open) return;
  size_t max = HTML_LINE_MAX - 2;
  if (text.size() > max) {
    size_t cut = max;
    // Do not split an entity.
    size_t amp = text.rfind('&', cut - 1);
    if (amp != std::string::npos && cut - amp < 7 && text.find(';', amp) >= cut) cut = amp;
    text.resize(cut);
  }
  text += "\r\n";
  g_text += text;
}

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
  if (g_open) HtmlClose();
  if (!path || !can_create(path)) {
    LogReport("HTML: Can't create %.*s", LOG_CLIP, path ? path : "");
    return false;
  }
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
  write_line("</BODY></HTML>");
  g_open = false;
  bool ok = FileSaveAtomic(g_path.c_str(), g_text.data(), g_text.size());
  if (!ok) LogReport("HTML: Can't create %.*s", LOG_CLIP, g_path.c_str());
  g_text.clear();
  return ok;
}

void HtmlPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = format_escaped(fmt, ap);
  va_end(ap);
  write_line(text);
}

void HtmlPrintfWrapped(const HtmlTagPair* pair, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = format_escaped(fmt, ap);
  va_end(ap);
  write_line(std::string(pair->open) + text + pair->close);
}

void HtmlOpenTag(const HtmlTagPair* pair) { write_line(pair->open); }
void HtmlCloseTag(const HtmlTagPair* pair) { write_line(pair->close); }

void HtmlSafeName(const char* name, char* out, int n) {
  if (n <= 0) return;
  int j = 0;
  for (const char* p = name ? name : ""; *p && j < n - 1; ++p) {
    unsigned char c = (unsigned char)*p;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == ' ' || c == '-' || c == '_' || (c == '.' && j > 0);
    out[j++] = keep ? (char)c : '_';
  }
  out[j] = 0;
  // A name of dots only would still step up a folder.
  if (j == 0 || strspn(out, ".") == (size_t)j) {
    if (n >= 2) {
      out[0] = '_';
      out[1] = 0;
    } else {
      out[0] = 0;
    }
  }
}
