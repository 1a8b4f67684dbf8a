/*
 * Gives the program numbered file ids over platform descriptors and turns drive-letter and
 * backslash paths into host paths. An open goes from Open through HostPath, which joins Translate
 * and FsResolve, to AddSlot; later calls use Slot to get from the id back to the descriptor, and
 * an id that is not open ends the program. The slot table needs FileBegin first. Directory
 * searches keep a table and a lock of their own. Copies and atomic saves bypass the slots and
 * write through SaveThroughTemp.
 */
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crash.h"
#include "platform/fs.h"
#include "useful/log.h"
#include "useful/strcase.h"
#include "useful/sync.h"

namespace {

constexpr int MAX_FILES = 32;
// An id is the slot number plus this base: slot 3 is 0x10003.
constexpr int FILE_ID_BASE = 0x10000;
constexpr size_t NAME_MAX_LEN = 255;

struct FileSlot {
  // The path as the caller gave it, for messages; `host` is the resolved one.
  char name[NAME_MAX_LEN + 1];
  char host[PLAT_PATH_MAX];
  // -1 marks a free slot.
  int fd = -1;
};

FileSlot g_slots[MAX_FILES];
// Grows to MAX_FILES and falls back only in FileBegin; slots at or above it are not looked at.
int g_high = 0;  // slots ever used
// Nonzero only between FileBegin and FileEnd, so it also tells whether the module is running.
SyncCookie g_cookie = 0;

std::mutex g_root_lock;
char g_root[PLAT_PATH_MAX];

bool module_ok() { return g_cookie != 0; }

#define FILE_MODULE_CHECK() ASSERT(module_ok())

// Slots are reused, so no copy of an id may be kept past FileClose.
FileSlot* Slot(file_id f) {
  int i = f - FILE_ID_BASE;
  if (!(f & FILE_ID_BASE) || i < 0 || i >= g_high || g_slots[i].fd < 0) LogPanic("Invalid file_id (0x%x)", f);
  return &g_slots[i];
}

// Stores an open descriptor in a slot; the path must fit (checked by the caller).
file_id AddSlot(const char* path, const char* host, int fd) {
  SAFE_ENTER(g_cookie);
  int i = -1;
  // Fresh slots go first; closed ones are searched only after all 32 have been used, so an id is
  // not given out twice before then.
  if (g_high < MAX_FILES) {
    i = g_high++;
  } else {
    for (int k = 0; k < MAX_FILES; k++) {
      if (g_slots[k].fd < 0) {
        i = k;
        break;
      }
    }
  }
  if (i < 0) {
    // LogPanic does not return, so the section is left and the descriptor, which no slot owns yet,
    // is closed beforehand.
    SAFE_LEAVE(g_cookie);
    PlatFileClose(fd);
    LogPanic("file: Can't alloc file \"%.*s\", increase MAX_FILES", LOG_CLIP, path);
  }
  snprintf(g_slots[i].name, sizeof g_slots[i].name, "%s", path);
  snprintf(g_slots[i].host, sizeof g_slots[i].host, "%s", host);
  // Set last, because a descriptor of 0 or more is what marks the slot as used.
  g_slots[i].fd = fd;
  SAFE_LEAVE(g_cookie);
  return i + FILE_ID_BASE;
}

// Game path -> host path without the case-insensitive lookup.
bool Translate(const char* path, std::string& out) {
  if (!path) return false;
  const char* rest = nullptr;
  // The drive letter is dropped, so all drives lead to the root: with root "/opt/x", both
  // "c:\a\b.dat" and "d:\a\b.dat" give "/opt/x/a/b.dat". A relative path, or one that starts with
  // '/', keeps its place and only has its backslashes turned.
  if (((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':') {
    rest = path + 2;
  } else if (path[0] == '\\') {
    if (path[1] == '\\') return false;  // server shares mean nothing here
    rest = path;
  }
  if (rest) {
    while (*rest == '\\' || *rest == '/') rest++;
    out = FileGetRoot();
    // A bare "c:\" gives the root itself, without a trailing slash.
    if (*rest) out += '/';
    out += rest;
  } else {
    out = path;
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return !out.empty();
}

bool HostPath(const char* path, char* out, size_t outlen) {
  std::string t;
  return Translate(path, t) && FsResolve(t.c_str(), out, outlen);
}

file_id Open(const char* path, PlatOpenMode mode) {
  FILE_MODULE_CHECK();
  if (!path) return FILEID_INVALID;
  // Checked here because AddSlot would cut a longer path without notice; 255 characters and the
  // NUL just fill the name.
  if (strlen(path) > NAME_MAX_LEN) {
    LogReport("file: path too long (%d characters): %.*s", (int)strlen(path), LOG_CLIP, path);
    return FILEID_INVALID;
  }
  char host[PLAT_PATH_MAX];
  if (!HostPath(path, host, sizeof host)) return FILEID_INVALID;
  int fd = PlatFileOpen(host, mode);
  if (fd < 0) return FILEID_INVALID;
  return AddSlot(path, host, fd);
}

// Directory searches.
struct Search {
  bool used = false;
  // The matches as they were at FileFindFirst; `next` is the index of the one to hand out next.
  std::vector<std::string> names;
  size_t next = 0;
};
constexpr int MAX_SEARCHES = 16;
std::mutex g_search_lock;
Search g_searches[MAX_SEARCHES];

// Copies the whole name or nothing, since a cut name could mean another file. A 12-character name
// needs len 13 for the NUL.
bool CopyName(const std::string& s, char* name, int len) {
  if (!name || len <= 0 || s.size() + 1 > (size_t)len) return false;
  memcpy(name, s.c_str(), s.size() + 1);
  return true;
}

// Writes a whole file through a temporary file in the target's folder.
// `fill` writes the contents to the descriptor and returns false on failure.
bool SaveThroughTemp(const char* host, const std::function<bool(int fd)>& fill, bool durable = true) {
  // Failures are logged here, so callers only pass on the false.
  int err = 0;
  switch (PlatFsSaveAtomic(host, fill, &err, durable)) {
    case PLAT_SAVE_OK:
      return true;
    case PLAT_SAVE_NO_TEMP:
      LogReport("file: can't create a temporary file in %.*s (%s)", LOG_CLIP, PlatFsFolderOf(host).c_str(),
                Win32ErrorName(err));
      return false;
    case PLAT_SAVE_FAILED:
      break;
  }
  LogReport("file: can't save %.*s (%s)", LOG_CLIP, host, Win32ErrorName(err));
  return false;
}

}  // namespace

void FileSetRoot(const char* host_path) {
  std::lock_guard<std::mutex> g(g_root_lock);
  // A null or empty path clears the root, and the next FileGetRoot derives it again from the
  // executable.
  snprintf(g_root, sizeof g_root, "%s", host_path ? host_path : "");
  // Translate adds its own slash, so trailing ones go; n > 1 spares a root that is just "/".
  size_t n = strlen(g_root);
  while (n > 1 && g_root[n - 1] == '/') g_root[--n] = 0;
}

// Derives the root on first use if none was set. The result points into g_root, so its text
// changes with a later FileSetRoot.
const char* FileGetRoot() {
  std::lock_guard<std::mutex> g(g_root_lock);
  if (!g_root[0]) {
    char exe[PLAT_PATH_MAX];
    if (!PlatExePath(exe, sizeof exe)) {
      snprintf(g_root, sizeof g_root, "..");
    } else {
      // Drops the executable's name and its folder: "/opt/x/Data/game" becomes "/opt/x/Data", then
      // "/opt/x". A slash at the very start is kept, so the result is not empty.
      for (int cut = 0; cut < 2; cut++) {
        char* s = strrchr(exe, '/');
        if (s && s != exe)
          *s = 0;
        else if (s)
          s[1] = 0;
      }
      snprintf(g_root, sizeof g_root, "%s", exe);
    }
  }
  return g_root;
}

bool FileHostPath(const char* path, char* out, size_t outlen) { return HostPath(path, out, outlen); }

std::string FileShownPath(const char* path) {
  if (!path) return std::string();
  char host[PLAT_PATH_MAX];
  // A path that cannot be resolved is shown as it was given.
  if (!HostPath(path, host, sizeof host)) return path;
  return PlatFsAbsolute(host);
}

void FileBegin() {
  for (int i = 0; i < MAX_FILES; i++) {
    // Closes what an earlier session left open. Free slots are passed too, so PlatFileClose has to
    // accept -1.
    PlatFileClose(g_slots[i].fd);
    g_slots[i].fd = -1;
    g_slots[i].name[0] = 0;
  }
  g_high = 0;
  g_cookie = SyncSafeBegin("File");
}

void FileEnd() {
  FILE_MODULE_CHECK();
  // Open files are not closed here: their slots stay filled for FileReportLeaks, and the next
  // FileBegin closes them.
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
}

void FileReportLeaks() {
  char log_host[PLAT_PATH_MAX] = "";
  HostPath("c:\\log.log", log_host, sizeof log_host);
  for (int i = 0; i < g_high; i++) {
    const FileSlot& s = g_slots[i];
    if (s.fd < 0) continue;
    // The log is expected to be open, as this report goes through it. The host path is compared as
    // well, in case the log was opened under another spelling.
    if (StrCaseCmp(s.name, "c:\\log.log") == 0 || (log_host[0] && StrCaseCmp(s.host, log_host) == 0)) continue;
    LogReport("Handle to %.*s was never freed.", LOG_CLIP, s.name);
  }
}

file_id FileCreate(const char* path) { return Open(path, PLAT_OPEN_CREATE); }
file_id FileOpenRead(const char* path) { return Open(path, PLAT_OPEN_READ); }
file_id FileOpenAppend(const char* path) { return Open(path, PLAT_OPEN_APPEND); }
file_id FileOpenUpdate(const char* path) { return Open(path, PLAT_OPEN_UPDATE); }

file_id FileCreateTemp() {
  FILE_MODULE_CHECK();
  char name[16], host[PLAT_PATH_MAX];
  int fd = PlatFileCreateTemp(name, sizeof name, host, sizeof host);
  if (fd < 0) return FILEID_INVALID;
  return AddSlot(name, host, fd);
}

void FileClose(file_id* f) {
  FILE_MODULE_CHECK();
  ASSERT(f);
  // An id that is not open ends the program here, before the section is entered.
  FileSlot* s = Slot(*f);
  SAFE_ENTER(g_cookie);
  PlatFileClose(s->fd);
  s->fd = -1;
  s->name[0] = 0;
  SAFE_LEAVE(g_cookie);
  *f = FILEID_INVALID;
}

unsigned FileSize(file_id f) {
  FILE_MODULE_CHECK();
  FileSlot* s = Slot(f);
  unsigned long long size = 0;
  // 0 stands for a failed query as well as for an empty file.
  if (!PlatFileSize(s->fd, &size)) return 0;
  return (unsigned)(size & 0xFFFFFFFFu);
}

// For data that must be there: a read error or a short file ends the program, so the result is
// only ever true. FileReadUser is the variant that returns false instead.
bool FileRead(file_id f, void* buf, unsigned n) {
  FILE_MODULE_CHECK();
  FileSlot* s = Slot(f);
  long got = PlatFileRead(s->fd, buf, n);
  if (got < 0) LogPanic("ReadFile(\"%.*s\",%d) fails (0x%x)", LOG_CLIP, s->name, (int)n, PlatLastError());
  if ((unsigned long)got < n) LogPanic("Can't read %d bytes from \"%.*s\"", (int)n, LOG_CLIP, s->name);
  return true;
}

bool FileReadUser(file_id f, void* buf, unsigned n) {
  FILE_MODULE_CHECK();
  FileSlot* s = Slot(f);
  long got = PlatFileRead(s->fd, buf, n);
  // A short read counts as failure, though buf may already hold part of the data.
  return got >= 0 && (unsigned long)got == n;
}

// `n` is the wanted count on entry and the count read on return, which is 0 at the end of the
// file; only an error is fatal.
bool FileReadSome(file_id f, void* buf, unsigned* n) {
  FILE_MODULE_CHECK();
  ASSERT(n);
  FileSlot* s = Slot(f);
  long r = PlatFileReadSome(s->fd, buf, *n);
  if (r < 0) LogPanic("ReadFile(\"%.*s\",%d) fails (0x%x)", LOG_CLIP, s->name, (int)*n, PlatLastError());
  *n = (unsigned)r;
  return true;
}

bool FileReadLine(file_id f, char* buf, unsigned n) {
  FileSlot* s = Slot(f);
  if (!buf || n == 0) return false;
  // Up to n bytes are read; the text always ends with a NUL, so at most
  // n - 1 characters are kept.
  unsigned len = 0;
  // Reads single bytes so that the file position stays just behind the newline. With n = 4,
  // "ab\r\n" takes all four bytes and leaves "ab".
  for (unsigned k = 0; k < n; k++) {
    char c;
    if (PlatFileReadSome(s->fd, &c, 1) <= 0) break;
    if (c == '\n') {
      if (len && buf[len - 1] == '\r') len--;
      buf[len] = 0;
      return true;
    }
    if (len + 1 < n) buf[len++] = c;
  }
  // False means that no newline came within n bytes, at the end of the file or in a long line; buf
  // still holds the text kept so far, so a last line without a newline is not lost.
  buf[len] = 0;
  return false;
}

bool FileWrite(file_id f, const void* buf, unsigned n) {
  FILE_MODULE_CHECK();
  FileSlot* s = Slot(f);
  // Callers must skip empty writes themselves.
  LogAssertMsg(n > 0, "Attempt to write 0 bytes to file %.*s", LOG_CLIP, s->name);
  long put = PlatFileWrite(s->fd, buf, n);
  if (put < 0) LogPanic("WriteFile(\"%.*s\",%d) fails (0x%x)", LOG_CLIP, s->name, (int)n, PlatLastError());
  if ((unsigned long)put < n)
    LogPanic("Tried to WriteFile(\"%.*s\",%d), but only wrote %d", LOG_CLIP, s->name, (int)n, (int)put);
  return true;
}

void FileFlush(file_id f) {
  FILE_MODULE_CHECK();
  // Writes go straight to the system; there is no buffer of ours to push.
  Slot(f);
}

bool FilePrintf(file_id f, char* buf, const char* fmt, ...) {
  FILE_MODULE_CHECK();
  ASSERT(buf);
  ASSERT(fmt);
  va_list ap;
  va_start(ap, fmt);
  vsprintf(buf, fmt, ap);
  va_end(ap);
  // The format must yield some text, as FileWrite refuses 0 bytes.
  return FileWrite(f, buf, (unsigned)strlen(buf));
}

void FileSetWritable(const char* path, bool writable) {
  FILE_MODULE_CHECK();
  char host[PLAT_PATH_MAX];
  if (HostPath(path, host, sizeof host)) PlatFsSetWritable(host, writable);
}

// Returns how many files were removed, and 0 also when the folder is null or cannot be resolved.
int FileRemoveSaveTemps(const char* folder, bool and_subfolders) {
  FILE_MODULE_CHECK();
  char host[PLAT_PATH_MAX];
  if (!folder || !HostPath(folder, host, sizeof host)) return 0;
  int n = PlatFsRemoveSaveTemps(host, and_subfolders);
  if (n) LogReport("file: removed %d unfinished save%s in %.*s", n, n == 1 ? "" : "s", LOG_CLIP, folder);
  return n;
}

bool FileIsInTheWay(const char* path) {
  char host[PLAT_PATH_MAX];
  return HostPath(path, host, sizeof host) && PlatFsKindOf(host) == PLAT_FS_OTHER;
}

bool FileDelete(const char* path) {
  FILE_MODULE_CHECK();
  char host[PLAT_PATH_MAX];
  return HostPath(path, host, sizeof host) && PlatFsDelete(host);
}

bool FileSeekAbsolute(file_id f, long pos) {
  FILE_MODULE_CHECK();
  // The id is checked first, so one that is not open gets its own message.
  FileSlot* s = Slot(f);
  LogPanic("FileSeekAbsolute(\"%.*s\",%d): Seeking is not permitted.", LOG_CLIP, s->name, (int)pos);
}

bool FileSeekRelative(file_id f, long pos) {
  FILE_MODULE_CHECK();
  FileSlot* s = Slot(f);
  LogPanic("FileSeekRelative(\"%.*s\",%d): Seeking is not permitted.", LOG_CLIP, s->name, (int)pos);
}

// Lists the folder once and keeps the sorted matches, so files created later do not appear in
// FileFindNext. The number returned must go to FileFindClose, or its slot, one of 16, stays taken;
// -1 means nothing was found or the search failed.
int FileFindFirst(const char* pattern, char* name, int len) {
  std::string t;
  if (!Translate(pattern, t)) return -1;
  size_t slash = t.rfind('/');
  // With root "/opt/x", "c:\maps\*.dat" splits into "/opt/x/maps" and "*.dat". A slash at index 0
  // is kept as the folder "/", and a pattern without one searches the current folder.
  std::string dir = slash == std::string::npos ? std::string(".") : t.substr(0, slash ? slash : 1);
  std::string wild = slash == std::string::npos ? t : t.substr(slash + 1);
  if (wild.empty()) return -1;
  char host_dir[PLAT_PATH_MAX];
  if (!FsResolve(dir.c_str(), host_dir, sizeof host_dir)) return -1;
  std::vector<std::string> all, names;
  if (!PlatFsList(host_dir, &all)) return -1;
  for (const std::string& n : all) {
    // A backslash in a host name would read as a folder in a game path.
    if (n.find('\\') != std::string::npos) continue;
    // A name that does not fit the caller's buffer would name another file.
    if (len > 0 && n.size() + 1 > (size_t)len) continue;
    if (!FsMatch(wild.c_str(), n.c_str())) continue;
    // Files only: a folder or a pipe named like one is no file to open.
    std::string host = std::string(host_dir) + "/" + n;
    if (FsIsFile(host.c_str())) names.push_back(n);
  }
  if (names.empty()) return -1;
  // Case is ignored first and breaks ties after, so names that differ only in case still have a
  // fixed order whatever order the system lists them in.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = StrCaseCmp(a.c_str(), b.c_str());
    return c ? c < 0 : a < b;
  });
  // Taken only now, so the slow listing does not hold up other searches.
  std::lock_guard<std::mutex> g(g_search_lock);
  for (int i = 0; i < MAX_SEARCHES; i++) {
    Search& s = g_searches[i];
    if (s.used) continue;
    // Copied before the slot is claimed, so a failure leaves nothing to close.
    if (!CopyName(names[0], name, len)) return -1;
    s.used = true;
    s.names = std::move(names);
    // Name 0 has just been handed out.
    s.next = 1;
    return i;
  }
  LogReport("file: too many directory searches open");
  return -1;
}

bool FileFindNext(int search, char* name, int len) {
  std::lock_guard<std::mutex> g(g_search_lock);
  if (search < 0 || search >= MAX_SEARCHES || !g_searches[search].used) return false;
  Search& s = g_searches[search];
  if (s.next >= s.names.size()) return false;
  // Fits whenever the buffer is at least as large as the one given to FileFindFirst, which dropped
  // longer names.
  return CopyName(s.names[s.next++], name, len);
}

void FileFindClose(int search) {
  std::lock_guard<std::mutex> g(g_search_lock);
  if (search < 0 || search >= MAX_SEARCHES) return;
  // Closing a free slot again changes nothing.
  g_searches[search].used = false;
  g_searches[search].names.clear();
  g_searches[search].next = 0;
}

bool FileChangeDir(const char* path) {
  char host[PLAT_PATH_MAX];
  return HostPath(path, host, sizeof host) && PlatFsChangeDir(host);
}

bool FileMakeDir(const char* path) {
  char host[PLAT_PATH_MAX];
  return HostPath(path, host, sizeof host) && PlatFsMakeDir(host);
}

// Creates each folder that a separator follows: "c:\a\b\f.dat" makes "c:\a" and "c:\a\b", while
// "c:\a\b" makes only "c:\a".
bool FileMakePath(const char* path) {
  if (!path) return false;
  size_t n = strlen(path);
  size_t start = 0;
  if (n >= 2 && path[0] == '\\' && path[1] == '\\') {
    // Skip the server and the share.
    start = 2;
    for (int k = 0; k < 2 && start < n; k++) {
      const char* e = strchr(path + start, '\\');
      start = e ? (size_t)(e - path) + 1 : n;
    }
  } else if (n >= 2 && path[1] == ':') {
    start = (n >= 3 && path[2] == '\\') ? 3 : 2;
  }
  std::string prefix;
  for (size_t i = start; i < n; i++) {
    if (path[i] != '\\' && path[i] != '/') continue;
    prefix.assign(path, i);
    if (i == 0) continue;  // the root of the drive
    // Existing parents are asked for too, so the walk depends on FileMakeDir accepting them.
    if (!FileMakeDir(prefix.c_str())) return false;
  }
  return true;
}

bool FileCopy(const char* new_path, const char* old_path) {
  char from[PLAT_PATH_MAX], to[PLAT_PATH_MAX];
  if (!HostPath(old_path, from, sizeof from) || !HostPath(new_path, to, sizeof to)) return false;
  // Opened before the save begins, so a missing source leaves the target untouched.
  int in = PlatFileOpen(from, PLAT_OPEN_READ);
  if (in < 0) return false;
  bool ok = SaveThroughTemp(to, [in](int fd) {
    std::vector<char> buf(65536);
    for (;;) {
      long r = PlatFileReadSome(in, buf.data(), buf.size());
      if (r < 0) return false;
      if (r == 0) return true;
      // A short write fails the whole copy.
      if (PlatFileWrite(fd, buf.data(), (size_t)r) != r) return false;
    }
  });
  PlatFileClose(in);
  return ok;
}

// m must hold no view on entry, since its fields are simply overwritten. `handle` records how to
// release the result: -1 is no view, 0 an empty file, 1 a mapping.
void FileMap(FileMapping& m, file_id f) {
  FILE_MODULE_CHECK();
  FileSlot* s = Slot(f);
  static const char empty = 0;
  m.mem = nullptr;
  m.size = 0;
  m.handle = -1;
  const void* p = nullptr;
  size_t size = 0;
  if (!PlatFileMap(s->fd, &p, &size)) LogPanic("Can't create file mapping!");
  if (size == 0) {
    m.mem = &empty;  // nothing to map; still a valid, empty view
    m.handle = 0;
    return;
  }
  m.mem = p;
  m.size = size;
  m.handle = 1;
}

void FileUnmap(FileMapping& m) {
  ASSERT(m.mem);
  // Handle 0 points at the static byte above and must not be unmapped; handle 2 still holds
  // addresses that need releasing.
  if (m.handle >= 1 && m.handle <= 3) PlatFileUnmap(m.mem, m.size);
  m.mem = nullptr;
  m.size = 0;
  m.handle = -1;
}

// handle 2: the addresses are held, nothing is mapped there.
void FileUnmapKeepPlace(FileMapping& m) {
  ASSERT(m.mem);
  // Only a real mapping can keep its place; an empty view or a private copy is released in full,
  // and FileRemap then maps afresh.
  if (m.handle != 1) {
    FileUnmap(m);
    return;
  }
  PlatFileReserve(m.mem, m.size);
  m.handle = 2;
}

void FileRemap(FileMapping& m, file_id f) {
  FILE_MODULE_CHECK();
  if (m.handle == 2) {
    // Uses the old address and the old size, so pointers into the view stay good. If that fails,
    // FileMap may choose another address, and callers must read m.mem again.
    if (PlatFileMapAt(Slot(f)->fd, m.mem, m.size)) {
      m.handle = 1;
      return;
    }
    m = FileMapping{};
  }
  FileMap(m, f);
}

// handle 3: a private copy of the first `size` bytes.
void FileMapCopy(FileMapping& m, file_id f, size_t size) {
  FILE_MODULE_CHECK();
  void* p = PlatFileMapCopy(Slot(f)->fd, size);
  if (!p) LogPanic("Can't create file mapping!");
  m.mem = p;
  m.size = size;
  m.handle = 3;
}

void FileViewDrop(const void* mem, size_t size) { PlatFileViewDrop(mem, size); }
void FileViewDropClean(const void* mem, size_t size) { PlatFileViewDropClean(mem, size); }

bool FileSaveAtomic(const char* path, const void* data, size_t n, bool durable) {
  char host[PLAT_PATH_MAX];
  if (!HostPath(path, host, sizeof host)) return false;
  // No slot is used, so this works before FileBegin and with a full table.
  return SaveThroughTemp(
      host, [data, n](int fd) { return PlatFileWrite(fd, data, n) == (long)n; }, durable);
}
