/*
 * Replaces file, memory, log, lock and timer services with versions that live inside the process.
 * PutFile stores bytes in g_files under a normalised name; FileOpenRead hands out an index into
 * g_open, and the read and map calls reach the bytes through it. Misuse such as a stale id or a
 * short FileRead aborts, which a fuzzer sees as a crash. Writes report success and store nothing,
 * so the files stay as PutFile left them. The tables are plain globals without locking.
 */
#include "fuzz_services.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/sync.h"
#include "useful/timer.h"

namespace {

struct File {
  std::vector<uint8_t> data;
};
// Open keeps a pointer to an entry. Adding other names leaves it valid, since map nodes do not
// move, but ClearFiles destroys the entries, so ids must be closed first.
std::map<std::string, File> g_files;  // by lower-case base name

struct Open {
  const File* file = nullptr;
  size_t pos = 0;
};
// Slot 0 is never handed out, which leaves 63 usable ids.
std::vector<Open> g_open(64);

// Drops the folder and the case: "Data\Fuzz.RES" becomes "fuzz.res". Two paths with the same base
// name therefore mean the same file.
std::string Key(const char* path) {
  const char* base = path;
  for (const char* s = path; *s; s++)
    if (*s == '\\' || *s == '/') base = s + 1;
  std::string k = base;
  for (char& c : k) c = char(tolower(static_cast<unsigned char>(c)));
  return k;
}

// A closed slot has a null file, so using or closing an id again after FileClose aborts here,
// unless the slot has been reused.
Open* Get(file_id f) {
  if (f <= 0 || size_t(f) >= g_open.size() || !g_open[size_t(f)].file) {
    fprintf(stderr, "bad file id %d\n", f);
    abort();
  }
  return &g_open[size_t(f)];
}

}  // namespace

namespace fuzz {

void PutFile(const std::string& name, const uint8_t* data, size_t n) {
  g_files[Key(name.c_str())].data.assign(data, data + n);
}
void PutFile(const std::string& name, const std::string& data) {
  PutFile(name, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
void ClearFiles() { g_files.clear(); }

}  // namespace fuzz

// Zero bytes become one, because malloc(0) may return null and a caller could take that for a
// failure.
void* MemAlloc(size_t n) { return malloc(n ? n : 1); }
void MemFree(void* p) { free(p); }
void* MemObject::operator new(size_t n) { return MemAlloc(n); }
void* MemObject::operator new[](size_t n) { return MemAlloc(n); }
void MemObject::operator delete(void* p) noexcept { MemFree(p); }
void MemObject::operator delete[](void* p) noexcept { MemFree(p); }

// The text is formatted and then dropped, so the format string and its arguments are still
// exercised.
void LogReport(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
}
void LogAssert(int line, const char* file, const char* expr) {
  fprintf(stderr, "assertion %s (%s:%d)\n", expr, file, line);
  abort();
}
void LogPanic(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fprintf(stderr, "panic: ");
  vfprintf(stderr, fmt, ap);
  fprintf(stderr, "\n");
  va_end(ap);
  abort();
}

SyncCookie SyncSafeBegin(const char*) { return 0x20001; }
void SyncSafeEnter(SyncCookie, const char*, int) {}
void SyncSafeLeave(SyncCookie, const char*, int) {}
void SyncSafeEnd(SyncCookie, const char*, int) {}
uint32_t TimerGetMs() { return 0; }

// Takes the lowest free slot and starts reading at position 0. When all the slots are taken it
// aborts, so a loader that leaks ids shows up as a crash.
file_id FileOpenRead(const char* path) {
  auto it = g_files.find(Key(path));
  if (it == g_files.end()) return FILEID_INVALID;
  for (size_t i = 1; i < g_open.size(); i++) {
    if (!g_open[i].file) {
      g_open[i] = Open{&it->second, 0};
      return file_id(i);
    }
  }
  abort();
}
void FileClose(file_id* f) {
  Get(*f)->file = nullptr;
  *f = FILEID_INVALID;
}
unsigned FileSize(file_id f) { return unsigned(Get(f)->file->data.size()); }
// All or nothing: a read past the end copies no bytes and leaves the position where it was.
bool FileReadUser(file_id f, void* buf, unsigned n) {
  Open* o = Get(f);
  if (o->pos + n > o->file->data.size()) return false;
  memcpy(buf, o->file->data.data() + o->pos, n);
  o->pos += n;
  return true;
}
bool FileRead(file_id f, void* buf, unsigned n) {
  if (!FileReadUser(f, buf, n)) {
    fprintf(stderr, "short read of game data\n");
    abort();
  }
  return true;
}
bool FileWrite(file_id, const void*, unsigned) { return true; }
std::string FileShownPath(const char* path) { return path ? path : ""; }
void FileMap(FileMapping& m, file_id f) {
  const std::vector<uint8_t>& d = Get(f)->file->data;
  // A private copy, so reads past the end are caught.
  void* copy = malloc(d.size() ? d.size() : 1);
  memcpy(copy, d.data(), d.size());
  // Handle 1 means that mem is a heap block owned by this mapping, which FileUnmap must free.
  m.mem = copy;
  m.size = d.size();
  m.handle = 1;
}
void FileUnmap(FileMapping& m) {
  // After FileUnmapKeepPlace the handle is 2 and the block is already gone, so freeing it here
  // again would be a double free.
  if (m.handle == 1) free(const_cast<void*>(m.mem));
  m = FileMapping{};
}
// The copy goes at once (reads of a minimised set are caught); the remap is
// a fresh copy, wherever it lands.
void FileUnmapKeepPlace(FileMapping& m) {
  free(const_cast<void*>(m.mem));
  // Address and size stay in the mapping, but mem must not be read until FileRemap has put a new
  // copy there.
  m.handle = 2;
}
void FileRemap(FileMapping& m, file_id f) { FileMap(m, f); }
// Copies only the first size bytes, so a read beyond that prefix is out of bounds even where the
// file itself goes on.
void FileMapCopy(FileMapping& m, file_id f, size_t size) {
  const std::vector<uint8_t>& d = Get(f)->file->data;
  if (size > d.size()) abort();
  void* copy = malloc(size ? size : 1);
  memcpy(copy, d.data(), size);
  m.mem = copy;
  m.size = size;
  m.handle = 1;
}
void FileViewDrop(const void*, size_t) {}
void FileViewDropClean(const void*, size_t) {}
bool FileSaveAtomic(const char*, const void*, size_t, bool) { return true; }
// A damaged options file is kept beside: nothing to keep here.
bool FileCopy(const char*, const char*) { return true; }
bool FileIsInTheWay(const char*) { return false; }
void FileSetWritable(const char*, bool) {}

namespace {
// There is one search at a time: a new FileFindFirst discards what is left of the previous one,
// and the returned handle is not looked at.
std::vector<std::string> g_found;
}
// Only the text after the star counts, as a suffix: "*.lng" finds "fuzz.lng". Without a star, find
// gives npos, npos + 1 wraps to 0 and the whole pattern is the suffix. Names come out in lower
// case and in map order.
int FileFindFirst(const char* pattern, char* name, int len) {
  g_found.clear();
  std::string ext = Key(pattern);
  ext = ext.substr(ext.find('*') + 1);
  for (const auto& [k, v] : g_files)
    if (k.size() >= ext.size() && k.compare(k.size() - ext.size(), ext.size(), ext) == 0) g_found.push_back(k);
  if (g_found.empty()) return -1;
  snprintf(name, size_t(len), "%s", g_found[0].c_str());
  g_found.erase(g_found.begin());
  return 1;
}
bool FileFindNext(int, char* name, int len) {
  if (g_found.empty()) return false;
  snprintf(name, size_t(len), "%s", g_found[0].c_str());
  g_found.erase(g_found.begin());
  return true;
}
void FileFindClose(int) { g_found.clear(); }

// The input layer and the entry: no joystick, no user folder derived.
bool JoyIsPresent() { return false; }
const char* WinGetConfigDir() { return ""; }
