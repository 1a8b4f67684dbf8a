// The options table.
#include "useful/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/locale.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/joy.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"
#include "useful/sync.h"

namespace {

SyncCookie g_cookie = 0;
bool g_begun = false;
int g_num_items = 0;
OptItem g_items[MAX_ITEMS];
// Stands in for a table entry when the table is full, so callers of find_item still get an item to
// write to; the next such miss clears it again.
OptItem g_scratch;
char g_user_path[300];
bool g_keep_user_file = false;  // damaged and not kept elsewhere

// Releases the lock on each way out of a scope, which find_item with its several returns relies
// on.
struct Lock {
  Lock() { SyncSafeEnter(g_cookie, __FILE__, __LINE__); }
  ~Lock() { SyncSafeLeave(g_cookie, __FILE__, __LINE__); }
};

// Copies n bytes, cut to cap - 1, and adds the NUL; src itself need not be terminated. cap must be
// at least 1, or cap - 1 wraps around.
void CopyCut(char* dst, size_t cap, const char* src, size_t n) {
  if (n >= cap) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

void InitItem(OptItem* it, const char* section, const char* key) {
  // Zeroing gives false, 0, 0.0 and empty text, and the type becomes OPT_READ.
  memset(it, 0, sizeof *it);
  CopyCut(it->section, sizeof it->section, section, strlen(section));
  CopyCut(it->key, sizeof it->key, key, strlen(key));
}

bool ReadWhole(const char* path, std::string* out) {
  file_id f = FileOpenRead(path);
  if (f == FILEID_INVALID) return false;
  unsigned n = FileSize(f);
  out->assign(n, '\0');
  // An empty file counts as read without a read call; the parser then refuses it for its missing
  // version line.
  bool ok = n == 0 || FileReadUser(f, out->data(), n);
  FileClose(&f);
  return ok;
}

}  // namespace

// Fills every value field at once, because the type wanted is not known until a getter asks:
// "0.75" gives int 0, float 0.75 and bool false, and just "yes" in either case gives true.
// OPT_READ makes OptFormat write the stored text back, not a converted number.
void OptSetFromText(OptItem* it, const char* value) {
  CopyCut(it->text, sizeof it->text, value, strlen(value));
  errno = 0;
  long v = strtol(value, nullptr, 10);
  // Where long is wider than int, the value is held to the int range instead of being cut to its
  // low bits.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  it->int_value = int(v);
  it->float_value = float(PlatStrtodC(value, nullptr));
  it->bool_value = StrCaseCmp(value, "yes") == 0;
  it->type = OPT_READ;
}

bool OptParseText(const char* data, size_t n, const char* path, bool ignore_version,
                  const std::function<void(const char*, const char*, const char*)>& item, int* refused) {
  int dummy = 0;
  if (!refused) refused = &dummy;
  *refused = 0;
  size_t pos = 0;
  int line_no = 0;
  // Items that come before the first section line belong to GLOBAL.
  char section[OPT_NAME_LEN] = "GLOBAL";
  const std::string shown_path = FileShownPath(path);
  const char* shown = shown_path.c_str();
  // Gives the next whole line (ended by a line feed), without its line end.
  auto next_line = [&](std::string* line, bool* too_long) -> bool {
    if (pos >= n) return false;
    const void* lf = memchr(data + pos, '\n', n - pos);
    if (!lf) {
      // a last line without its line feed is not read: the file was cut short
      LogReport("%.*s: line %d is cut off (no line end) and was skipped", LOG_CLIP, shown, line_no + 1);
      ++*refused;
      pos = n;
      return false;
    }
    size_t end = size_t(static_cast<const char*>(lf) - data);
    // The length counts a carriage return but not the line feed: 254 bytes pass, 255 are too long.
    // Such a line is still consumed, so reading goes on at the next one.
    size_t len = end - pos;
    *too_long = len + 1 > size_t(OPT_LINE_MAX - 1);
    line->assign(data + pos, len);
    while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
    pos = end + 1;
    line_no++;
    return true;
  };
  std::string line;
  bool too_long = false;
  int version = 0;
  bool version_ok =
      next_line(&line, &too_long) && !too_long && sscanf(line.c_str(), "version %d", &version) == 1 && version == 1;
  if (!version_ok) {
    // The first line is used up even when its version is ignored, so it is not read again as an
    // item.
    ++*refused;
    if (ignore_version) {
      LogReport("%.*s: Ignoring wrong version", LOG_CLIP, shown);
    } else {
      LogReport("%.*s: Wrong version", LOG_CLIP, shown);
      return false;
    }
  }
  while (next_line(&line, &too_long)) {
    if (too_long) {
      LogReport("%.*s: line %d is too long and was skipped", LOG_CLIP, shown, line_no);
      ++*refused;
      continue;
    }
    // Comments are passed over before the byte check below, so they may hold any bytes.
    if (line.empty() || line[0] == ';') continue;
    // Options are text: a control byte is damage (a byte above 127 may be a
    // name's letter in a value, not in a key or a section).
    size_t blank_at = line[0] == '[' ? line.size() : line.find(' ');
    bool text = true;
    for (size_t i = 0; i < line.size() && text; i++) {
      unsigned char c = (unsigned char)line[i];
      // For "name J" followed by byte 0xF6, the blank is at 4 and the byte at 6, so it passes; in
      // the key it would not. Without a blank, find gives npos and no byte above 127 passes. Tabs
      // and NULs are refused everywhere.
      text = c >= 0x20 && c != 0x7F && (c < 0x80 || i > blank_at);
    }
    if (!text) {
      LogReport("%.*s: line %d holds a byte that is not text and was skipped", LOG_CLIP, shown, line_no);
      ++*refused;
      continue;
    }
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) {
        LogReport("Expecting ] in config section");
        ++*refused;
        // The rest of the line still becomes the section, so "[AUDIO" counts as refused but the
        // items after it go to AUDIO and not to the section before.
        close = line.size();
      }
      CopyCut(section, sizeof section, line.data() + 1, close - 1);
      continue;
    }
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      LogReport("Item %s:%.*s has no value", section, LOG_CLIP, line.c_str());
      ++*refused;
      continue;
    }
    // A key has 1 to 31 characters here. find_item panics on a longer key, so this check turns a
    // bad line into a report instead of a fatal stop.
    if (blank == 0 || blank >= size_t(OPT_NAME_LEN)) {
      LogReport("%.*s: item %s:%.*s has a bad key", LOG_CLIP, shown, section, LOG_CLIP, line.c_str());
      ++*refused;
      continue;
    }
    std::string key = line.substr(0, blank);
    // The value starts after the first blank only: further blanks stay part of it, and it may be
    // empty.
    item(section, key.c_str(), line.c_str() + blank + 1);
  }
  return true;
}

// Writes the form that OptParseText reads. Items keep their table order, so sections that
// alternate A, B, A get three section lines; reading them back still finds the same items.
std::string OptFormat(const OptItem* items, int n) {
  std::string out = "version 1\r\n";
  const char* prev = "";
  // The longest "%f" of a finite float takes a sign, 39 digits, a point and 6 decimals, 47
  // characters, so 64 are enough.
  char buf[64];
  PlatCLocaleScope c_numbers;
  for (int i = 0; i < n; i++) {
    const OptItem& it = items[i];
    if (StrCaseCmp(prev, it.section) != 0) {
      out += "[";
      out += it.section;
      out += "]\r\n";
    }
    prev = it.section;
    out += it.key;
    out += ' ';
    switch (it.type) {
      case OPT_BOOL:
        out += it.bool_value ? "yes" : "no";
        break;
      case OPT_INT:
        snprintf(buf, sizeof buf, "%d", it.int_value);
        out += buf;
        break;
      case OPT_FLOAT:
        snprintf(buf, sizeof buf, "%f", double(it.float_value));
        out += buf;
        break;
      default:
        // Covers OPT_TEXT and OPT_READ, the types whose value is held in the text field.
        out += it.text;
        break;
    }
    out += "\r\n";
  }
  return out;
}

// Searches from the start without regard to case. An overlong section name is cut, while an
// overlong key or one with a space panics, since neither could be read back from a file. The item
// handed out lies in a fixed array, so appending others does not move it.
bool find_item(OptItem** ip, const char* section, const char* key) {
  if (!ip) LogAssert(__LINE__, __FILE__, "ip");
  if (!section || !key) LogAssert(__LINE__, __FILE__, "section && key");
  if (strchr(key, ' ')) LogPanic("find_item: %.*s:%.*s has a space in it", LOG_CLIP, section, LOG_CLIP, key);
  if (strlen(key) >= size_t(OPT_NAME_LEN))
    LogPanic("find_item: %.*s:%.*s is too long", LOG_CLIP, section, LOG_CLIP, key);
  char sect[OPT_NAME_LEN];
  // Cut to 31 characters before comparing, as the stored names are; otherwise a long section would
  // never match its own item and each lookup would add another.
  CopyCut(sect, sizeof sect, section, strlen(section));
  Lock lock;
  for (int i = 0; i < g_num_items; i++) {
    if (StrCaseCmp(g_items[i].section, sect) == 0 && StrCaseCmp(g_items[i].key, key) == 0) {
      *ip = &g_items[i];
      return true;
    }
  }
  if (g_num_items >= MAX_ITEMS) {
    // Reached just for a missing item: the 256 items already in the table are still found.
    LogReport("Options table full: %s:%s is not kept", sect, key);
    InitItem(&g_scratch, sect, key);
    *ip = &g_scratch;
    return false;
  }
  OptItem* it = &g_items[g_num_items++];
  InitItem(it, sect, key);
  *ip = it;
  return false;
}

namespace {

// OptReadFile, telling how many lines (the version line included) were refused.
bool ReadCounting(const char* path, bool ignore_version, int* refused) {
  *refused = 0;
  std::string text;
  if (!ReadWhole(path, &text)) {
    LogReport("Couldn't open options file: %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  // Taken after the file is read, so file access does not hold it. find_item enters the same lock
  // again for each item, so it must stay one that its owner can enter twice.
  Lock lock;
  return OptParseText(
      text.data(), text.size(), path, ignore_version,
      [&](const char* section, const char* key, const char* value) {
        OptItem* it = nullptr;
        // A key that occurs again, in this file or a later one, overwrites the earlier value.
        bool existed = find_item(&it, section, key);
        // The table is full and the item is not kept, so there is no use in setting its value.
        if (!existed && it == &g_scratch) return;
        OptSetFromText(it, value);
      },
      refused);
}

// A damaged user file is kept beside before anything is written over it;
// when it cannot be kept, it is not written over.
void KeepDamaged(const char* path) {
  std::string bad;
  if (FileKeepBad(path, &bad)) {
    LogReport("The damaged options file is kept as %.*s", LOG_CLIP, FileShownPath(bad.c_str()).c_str());
  } else {
    LogReport("Can't keep the damaged options file %.*s: it is not written over", LOG_CLIP,
              FileShownPath(path).c_str());
    // From here on OptSave returns false without touching the file, until OptBegin clears the
    // flag.
    g_keep_user_file = true;
  }
}

}  // namespace

bool OptReadFile(const char* path, bool ignore_version) {
  int refused = 0;
  return ReadCounting(path, ignore_version, &refused);
}

void OptLoadFile(const char* path) {
  // Opened just to make a missing file fatal; OptReadFile opens it again to read it. Refused lines
  // and a wrong version are reported but not fatal.
  file_id f = FileOpenRead(path);
  if (f == FILEID_INVALID) LogPanic("Couldn't load %.*s", LOG_CLIP, path);
  FileClose(&f);
  OptReadFile(path, true);
}

bool OptBegin() {
  g_cookie = SyncSafeBegin("options");
  g_begun = true;
  g_num_items = 0;
  // The name is joined on directly, so the user folder must end with its separator.
  snprintf(g_user_path, sizeof g_user_path, "%soptions.cfg", ResourceUserFolder());
  g_keep_user_file = false;
  // The defaults go in first so that the user's file, read next, overrides them. A wrong version
  // line is fatal here too.
  if (!OptReadFile("options.def", false)) LogPanic("Can't load options.def");
  // A user file that does not exist leaves refused at 0 and is not taken for damaged.
  int refused = 0;
  bool read = ReadCounting(g_user_path, false, &refused);
  // Something other than a file at the name (a folder, a pipe) is damaged.
  if (refused || (!read && FileIsInTheWay(g_user_path))) KeepDamaged(g_user_path);
  // The joystick controls are set just when no user file was accepted, so they never replace the
  // user's own choice.
  if (read || !JoyIsPresent()) return true;
  LogReport("Setting joystick controls");
  OptSetString("CONTROL", "steer_left", "Joy Left");
  OptSetString("CONTROL", "steer_right", "Joy Right");
  OptSetString("CONTROL", "throttle", "Button 1");
  OptSetString("CONTROL", "braking", "Button 2");
  return true;
}

void OptEnd() {
  // A call without OptBegin, or a second call, has no lock to end and returns here.
  if (!g_begun) return;
  {
    // The inner block releases the lock before SyncSafeEnd ends it.
    Lock lock;
    g_num_items = 0;
    memset(g_items, 0, sizeof g_items);
  }
  g_begun = false;
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
}

// Saves the whole table, including defaults from "options.def" and items that getters added.
bool OptSave() {
  std::string text;
  {
    // Just the formatting needs the lock; the file is written from the copy after it is released.
    Lock lock;
    text = OptFormat(g_items, g_num_items);
  }
  // Already reported by KeepDamaged when the options were loaded.
  if (g_keep_user_file) return false;
  if (!FileSaveAtomic(g_user_path, text.data(), text.size())) {
    LogReport("Couldn't make options file: %.*s", LOG_CLIP, FileShownPath(g_user_path).c_str());
    return false;
  }
  return true;
}

// When the item is missing, *value is left alone and stored as the new item, so it must hold the
// default on entry. The default then also appears in the saved file. The other getters work the
// same way.
void OptGetBool(const char* section, const char* key, bool* value) {
  OptItem* it;
  if (find_item(&it, section, key))
    *value = it->bool_value;
  else
    OptSetBool(section, key, *value);
}

void OptGetInt(const char* section, const char* key, int* value) {
  OptItem* it;
  if (find_item(&it, section, key))
    *value = it->int_value;
  else
    OptSetInt(section, key, *value);
}

void OptGetFloat(const char* section, const char* key, float* value) {
  OptItem* it;
  if (find_item(&it, section, key))
    *value = it->float_value;
  else
    OptSetFloat(section, key, *value);
}

void OptGetString(const char* section, const char* key, char* buf, int size) {
  if (!buf || size <= 0) LogAssert(__LINE__, __FILE__, "buf && size > 0");
  OptItem* it;
  if (find_item(&it, section, key)) {
    // strncpy adds no NUL when the text fills the buffer, so the last byte is set by hand: size 4
    // turns "Joy Left" into "Joy".
    strncpy(buf, it->text, size_t(size));
    buf[size - 1] = 0;
  } else {
    // The caller's default is terminated before OptSetString measures it.
    buf[size - 1] = 0;
    OptSetString(section, key, buf);
  }
}

// Each setter fills one value field and sets the type to match, which tells OptFormat which field
// to write.
void OptSetBool(const char* section, const char* key, bool value) {
  OptItem* it;
  find_item(&it, section, key);
  it->bool_value = value;
  it->type = OPT_BOOL;
}

void OptSetInt(const char* section, const char* key, int value) {
  OptItem* it;
  find_item(&it, section, key);
  it->int_value = value;
  it->type = OPT_INT;
}

void OptSetFloat(const char* section, const char* key, float value) {
  OptItem* it;
  find_item(&it, section, key);
  it->float_value = value;
  it->type = OPT_FLOAT;
}

void OptSetString(const char* section, const char* key, const char* text) {
  OptItem* it;
  find_item(&it, section, key);
  // Null is stored as empty text, and text beyond 63 characters is cut.
  CopyCut(it->text, sizeof it->text, text ? text : "", text ? strlen(text) : 0);
  it->type = OPT_TEXT;
}

int OptNumItems() { return g_num_items; }

// The pointer leads into the live table: later setters change what it shows, and OptEnd clears it.
const OptItem* OptGetItem(int index) { return index >= 0 && index < g_num_items ? &g_items[index] : nullptr; }

const char* OptUserPath() { return g_user_path; }
