/*
 * Wraps POSIX file calls behind descriptors, simple results and a per-thread error number, and
 * adds name lookup that ignores case, wildcard matching, mapped views and whole-file saves.
 * Failing descriptor calls mostly store errno through Failed; success does not reset it, so
 * PlatLastError means something only right after a failure. Writes ask RoomFor first, which a test
 * can arm to imitate a full disk. A view keeps its addresses while it goes from mapped to reserved
 * and back. PlatFsSaveAtomic names its temporaries by the same prefix and length that
 * PlatFsRemoveSaveTemps looks for.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case; the
// smallest in byte order when there are several. Empty when none.
std::string FindFolded(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    // readdir promises no order, so taking the smallest makes the choice repeatable: of "Data" and
    // "DATA" the second wins.
    if (best.empty() || strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

}  // namespace

// Resolves one component at a time, each looked up in the folder found so far. With only
// /game/Data on disk, /game/DATA/New.txt becomes /game/Data/New.txt: DATA is folded to the
// existing name, New.txt is not found and stays as given.
bool FsResolve(const char* path, char* out, size_t outlen) {
  std::string result;
  if (Exists(path)) {
    result = path;
  } else {
    const char* s = path;
    if (*s == '/') result = "/";
    bool lost = false;  // a component was not found: keep the rest as given
    while (*s) {
      while (*s == '/') s++;
      if (!*s) break;
      const char* e = strchr(s, '/');
      std::string comp = e ? std::string(s, e - s) : std::string(s);
      s = e ? e : s + strlen(s);
      std::string dir = result;
      std::string cand = dir;
      if (!cand.empty() && cand.back() != '/') cand += '/';
      // After the first miss the rest is appended without looking at the disk. The names . and ..
      // are copied as they stand, not collapsed.
      if (lost || comp == "." || comp == ".." || Exists(cand + comp)) {
        cand += comp;
      } else {
        std::string m = FindFolded(dir.empty() ? "." : dir, comp);
        if (m.empty()) {
          lost = true;
          cand += comp;
        } else {
          cand += m;
        }
      }
      result = cand;
    }
    // The loop skips slashes, so one at the end of the path has to be put back here.
    size_t n = strlen(path);
    if (n && path[n - 1] == '/' && (result.empty() || result.back() != '/')) result += '/';
  }
  if (result.size() + 1 > outlen) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool FsIsDir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FsIsFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Keeps one point of return: star is the pattern after the latest '*', resume the place in the
// name where that remainder was last tried. On a mismatch the '*' takes in one more character.
// With "*ab" against "aab", 'b' fails on the second 'a', resume moves to 1, and "ab" then matches
// to the end.
bool Glob(const char* p, const char* n) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = ++p;
      resume = n;
    } else if (*p == '?' || (*p && tolower((unsigned char)*p) == tolower((unsigned char)*n))) {
      p++;
      n++;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

}  // namespace

bool FsMatch(const char* pattern, const char* name) {
  if (Glob(pattern, name)) return true;
  size_t n = strlen(pattern);
  // A name without a dot is tried again with one added: README becomes "README.", which both *.*
  // and readme.* match.
  if (n >= 2 && strcmp(pattern + n - 2, ".*") == 0 && !strchr(name, '.')) {
    std::string dotted = std::string(name) + ".";
    return Glob(pattern, dotted.c_str());
  }
  return false;
}

// ---- Files by descriptor ----

namespace {
thread_local int last_error = 0;

// Must run before any other call that could change errno; it returns its argument so that a
// failing branch stays a single return.
template <typename T>
T Failed(T value) {
  last_error = errno;
  return value;
}
// 0 when the descriptor is a regular file (made blocking again), else why not.
int RegularFileError(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? 0 : errno;
}

}  // namespace

int PlatLastError() { return last_error; }

int PlatFileOpen(const char* host, PlatOpenMode mode) {
  int flags = O_RDONLY;
  switch (mode) {
    case PLAT_OPEN_READ:
      flags = O_RDONLY;
      break;
    case PLAT_OPEN_CREATE:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case PLAT_OPEN_APPEND:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    case PLAT_OPEN_UPDATE:
      flags = O_RDWR;
      break;
  }
  // Without blocking: a pipe at the name would wait for a writer (or a
  // reader) for ever. What is not a regular file is refused before any read.
  int fd = open(host, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return Failed(-1);
  if (int err = RegularFileError(fd)) {
    last_error = err;
    close(fd);
    return -1;
  }
  return fd;
}

PlatFsKind PlatFsKindOf(const char* host) {
  struct stat st;
  if (stat(host, &st) == 0) return S_ISREG(st.st_mode) ? PLAT_FS_FILE : PLAT_FS_OTHER;
  // A name that leads nowhere (or a link to nothing) is missing; a link
  // loop or a name that cannot be looked at stands in the way.
  return errno == ENOENT || errno == ENOTDIR ? PLAT_FS_NOTHING : PLAT_FS_OTHER;
}

int PlatFileCreateTemp(char* name, size_t name_n, char* host, size_t host_n) {
  char tmpl[] = "ktzXXXXXX";
  // sizeof counts the terminator, so the name buffer needs at least 10 bytes.
  if (name_n < sizeof tmpl) return -1;
  int fd = mkstemp(tmpl);
  if (fd < 0) return Failed(-1);
  unlink(tmpl);  // gone with the last descriptor
  // The file has already lost its directory entry, so both strings are only labels; opening them
  // does not lead back to this descriptor.
  snprintf(name, name_n, "%s", tmpl);
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, ".");
  snprintf(host, host_n, "%s/%s", cwd, tmpl);
  return fd;
}

void PlatFileClose(int fd) {
  if (fd >= 0) close(fd);
}

bool PlatFileSize(int fd, unsigned long long* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return Failed(false);
  *size = (unsigned long long)st.st_size;
  return true;
}

// Repeats short reads until n bytes or the end of the file. An error returns -1 even when earlier
// passes already filled part of buf.
long PlatFileRead(int fd, void* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, (char*)buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Failed(-1L);
    }
    if (r == 0) break;
    got += (size_t)r;
  }
  return (long)got;
}

long PlatFileReadSome(int fd, void* buf, size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? Failed(-1L) : (long)r;
}

namespace {

// Lets writes skip the lock and the readlink while the hook is off; the folder and the room are
// guarded by g_full_lock.
std::atomic<bool> g_full_armed{false};
std::mutex g_full_lock;
std::string g_full_dir;  // absolute, ends with '/'
long long g_full_room = 0;

// How much of n bytes still fits on the simulated full disk for this
// descriptor (n when the hook is off or the file lies elsewhere).
size_t RoomFor(int fd, size_t n) {
  if (!g_full_armed.load(std::memory_order_relaxed)) return n;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t len = readlink(link, target, sizeof target - 1);
  if (len <= 0) return n;
  target[len] = 0;
  std::lock_guard<std::mutex> g(g_full_lock);
  // The folder ends with '/', so /tmp/a does not take in files under /tmp/ab.
  if (g_full_dir.empty() || strncmp(target, g_full_dir.c_str(), g_full_dir.size()) != 0) return n;
  size_t fits = g_full_room < (long long)n ? (size_t)(g_full_room > 0 ? g_full_room : 0) : n;
  // Room is taken under the lock before the write happens, so two threads cannot claim the same
  // bytes.
  g_full_room -= (long long)fits;
  return fits;
}

}  // namespace

void PlatFsSimulateFullDisk(const char* host_dir, long long room) {
  std::lock_guard<std::mutex> g(g_full_lock);
  g_full_dir.clear();
  char real[PATH_MAX];
  // The /proc link gives a resolved path, so the folder must be resolved too or the prefix would
  // not match. A folder that realpath rejects leaves the hook off.
  if (host_dir && realpath(host_dir, real)) {
    g_full_dir = real;
    if (g_full_dir.back() != '/') g_full_dir += '/';
  }
  g_full_room = room;
  g_full_armed.store(!g_full_dir.empty(), std::memory_order_relaxed);
}

// A failure after some bytes returns the count so far with the cause in last_error, so callers
// must compare the result with n. With 100 bytes of room and n = 300, the first pass writes 100,
// the second finds no room, and the result is 100 with ENOSPC.
long PlatFileWrite(int fd, const void* buf, size_t n) {
  size_t put = 0;
  while (put < n) {
    size_t fits = RoomFor(fd, n - put);
    if (fits == 0) {
      last_error = ENOSPC;
      return put ? (long)put : -1;
    }
    ssize_t r = write(fd, (const char*)buf + put, fits);
    if (r < 0) {
      if (errno == EINTR) continue;
      last_error = errno;
      return put ? (long)put : -1;
    }
    if (r == 0) break;
    put += (size_t)r;
  }
  return (long)put;
}

bool PlatFileMap(int fd, const void** mem, size_t* size) {
  unsigned long long n = 0;
  *mem = nullptr;
  *size = 0;
  if (!PlatFileSize(fd, &n)) return false;
  // mmap refuses a length of zero, so an empty file succeeds here with a null view.
  if (n == 0) return true;
  void* p = mmap(nullptr, (size_t)n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return Failed(false);
  *mem = p;
  *size = (size_t)n;
  return true;
}

void PlatFileUnmap(const void* mem, size_t size) {
  if (mem && size) munmap(const_cast<void*>(mem), size);
}

void PlatFileReserve(const void* mem, size_t size) {
  if (!mem || !size) return;
  // MAP_FIXED replaces the view in a single call; unmapping first would leave a gap in which
  // another mapping could take the addresses.
  void* p =
      mmap(const_cast<void*>(mem), size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) munmap(const_cast<void*>(mem), size);
}

bool PlatFileMapAt(int fd, const void* mem, size_t size) {
  unsigned long long n = 0;
  // The size must be unchanged, since touching pages beyond the end of the file raises SIGBUS.
  // After false the addresses are no longer held, so the caller must forget them.
  if (mem && size && PlatFileSize(fd, &n) && n == size) {
    void* p = mmap(const_cast<void*>(mem), size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
    if (p == mem) return true;
  }
  PlatFileUnmap(mem, size);
  return false;
}

void* PlatFileMapCopy(int fd, size_t size) {
  unsigned long long n = 0;
  if (size == 0 || !PlatFileSize(fd, &n) || n < size) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return Failed<void*>(nullptr);
  // Read no more than is touched: read-ahead brings large folios, which are
  // mapped whole at the first touch.
  madvise(p, size, MADV_RANDOM);
  return p;
}

void PlatFileViewDrop(const void* mem, size_t size) {
  static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  // Rounds inwards so that bytes outside the range are not dropped. With 4096-byte pages, mem
  // 0x1100 and size 0x3000 give from 0x2000 and to 0x4000: two pages.
  uintptr_t from = ((uintptr_t)mem + page - 1) & ~(page - 1);
  uintptr_t to = ((uintptr_t)mem + size) & ~(page - 1);
  if (mem && to > from) madvise((void*)from, to - from, MADV_DONTNEED);
}

// Reads the page flags in batches of up to 512 and joins neighbouring unwritten pages into one
// madvise call. Nothing may write to the view meanwhile: a page written after its flags were read
// would lose its new bytes.
void PlatFileViewDropClean(const void* mem, size_t size) {
  static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  // The page table's flags of our own pages: present, file page (not a
  // private copy), swapped.
  static const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  constexpr uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62, kFilePage = 1ull << 61;
  uintptr_t from = ((uintptr_t)mem + page - 1) & ~(page - 1);
  const uintptr_t to = ((uintptr_t)mem + size) & ~(page - 1);
  if (!mem || to <= from || pagemap < 0) return;
  uint64_t bits[512];
  uintptr_t run = from;  // start of the pages to give back before `from`
  bool any = false;      // one of them is in memory (else no call is made)
  auto give_back = [&run, &any](uintptr_t end) {
    if (any && end > run) madvise((void*)run, end - run, MADV_DONTNEED);
    any = false;
  };
  while (from < to) {
    size_t n = std::min<size_t>((to - from) / page, sizeof bits / sizeof bits[0]);
    // The page map holds one 64-bit entry per page, indexed by page number: address 0x5000 with
    // 4096-byte pages is read at offset 40.
    ssize_t got = pread(pagemap, bits, n * sizeof bits[0], (off_t)(from / page * sizeof bits[0]));
    if (got < (ssize_t)sizeof bits[0]) break;  // unknown from here: keep the rest
    n = (size_t)got / sizeof bits[0];
    for (size_t i = 0; i < n; i++) {
      const uintptr_t at = from + i * page;
      // Writing to a private view replaces the file page with an anonymous copy, which shows up as
      // swapped, or as present without the file bit.
      const bool written = (bits[i] & kSwapped) || ((bits[i] & kPresent) && !(bits[i] & kFilePage));
      if (!written) {
        any |= (bits[i] & kPresent) != 0;
        continue;
      }
      give_back(at);
      run = at + page;
    }
    from += n * page;
  }
  // If the loop stopped early, from is the first page with unknown flags, so only pages already
  // judged are given back.
  give_back(from);
}

// ---- Folders ----

bool PlatFsDelete(const char* host) { return unlink(host) == 0 || Failed(false); }

bool PlatFsMakeDir(const char* host) {
  if (mkdir(host, 0755) == 0) return true;
  // Kept aside because the stat inside FsIsDir may overwrite errno.
  int err = errno;
  if (err == EEXIST && FsIsDir(host)) return true;
  last_error = err;
  return false;
}

bool PlatFsChangeDir(const char* host) { return chdir(host) == 0 || Failed(false); }

void PlatFsSetWritable(const char* host, bool writable) {
  struct stat st;
  if (stat(host, &st) != 0) return;
  mode_t m = st.st_mode & 07777;
  // Not symmetrical: 0664 made read-only is 0444, and made writable again is 0644, since only the
  // owner gets the bit back.
  chmod(host, writable ? (m | S_IWUSR) : (m & ~(S_IWUSR | S_IWGRP | S_IWOTH)));
}

bool PlatFsList(const char* host_dir, std::vector<std::string>* names) {
  DIR* d = opendir(host_dir);
  if (!d) return Failed(false);
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // Names are appended; what the vector already held stays.
    names->push_back(e->d_name);
  }
  closedir(d);
  return true;
}

std::string PlatFsFolderOf(const std::string& host) {
  size_t slash = host.rfind('/');
  // A slash at position 0 is kept, so "/a" gives "/" while "a/b" gives "a".
  return slash == std::string::npos ? std::string(".") : host.substr(0, slash ? slash : 1);
}

namespace {

constexpr char SAVE_TEMP_PREFIX[] = ".zsave-";
constexpr size_t SAVE_TEMP_SUFFIX = 6;  // what mkstemp puts for "XXXXXX"

// Checks prefix, exact length and letters or digits only, so a file that merely starts with the
// prefix is not deleted.
bool IsSaveTempName(const char* name) {
  size_t n = sizeof SAVE_TEMP_PREFIX - 1;
  if (strncmp(name, SAVE_TEMP_PREFIX, n) != 0 || strlen(name) != n + SAVE_TEMP_SUFFIX) return false;
  for (const char* c = name + n; *c; c++)
    if (!isalnum((unsigned char)*c)) return false;
  return true;
}

}  // namespace

int PlatFsRemoveSaveTemps(const char* host_dir, bool and_subfolders) {
  DIR* d = opendir(host_dir);
  if (!d) return 0;
  int removed = 0;
  std::vector<std::string> subs;
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string path = std::string(host_dir) + "/" + e->d_name;
    struct stat st;
    // lstat keeps a link to a folder from being entered as a subfolder.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (and_subfolders) subs.push_back(path);
    } else if (S_ISREG(st.st_mode) && IsSaveTempName(e->d_name) && unlink(path.c_str()) == 0) {
      removed++;
    }
  }
  closedir(d);
  // Passing false stops the descent after one level; the parent folder is already closed by then.
  for (const std::string& sub : subs) removed += PlatFsRemoveSaveTemps(sub.c_str(), false);
  return removed;
}

// Works on the text alone: leading "./" is dropped, while ".." and links stay in the result.
std::string PlatFsAbsolute(const std::string& host) {
  if (!host.empty() && host[0] == '/') return host;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return host;
  std::string out = cwd;
  std::string rest = host;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  if (rest.empty() || rest == ".") return out;
  if (out.back() != '/') out += '/';
  return out + rest;
}

// The order matters: fill, sync, close, rename, then sync the folder. Until the rename the old
// file is untouched, and any failure before it only removes the temporary. That file sits in the
// target's folder because rename cannot cross file systems.
PlatSaveResult PlatFsSaveAtomic(const char* host, const std::function<bool(int fd)>& fill, int* err, bool durable) {
  std::string dir = PlatFsFolderOf(host);
  std::string tmp = dir + "/" + SAVE_TEMP_PREFIX + std::string(SAVE_TEMP_SUFFIX, 'X');
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *err = errno;
    return PLAT_SAVE_NO_TEMP;
  }
  struct stat st;
  // mkstemp creates the file with mode 0600, so the old file's mode, or 0644 for a new one, is set
  // explicitly.
  fchmod(fd, stat(host, &st) == 0 ? (st.st_mode & 07777) : 0644);
  bool ok = fill(fd);
  *err = ok ? 0 : last_error;
  // Without this sync the new name could reach the disk before the data it points to.
  if (ok && durable && fsync(fd) != 0) {
    ok = false;
    *err = errno;
  }
  // Closes on every path, but reports its own error only when nothing failed earlier, so the first
  // cause survives.
  if (close(fd) != 0 && ok) {
    ok = false;
    *err = errno;
  }
  if (ok && rename(tmp.c_str(), host) != 0) {
    ok = false;
    *err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    return PLAT_SAVE_FAILED;
  }
  // The rename is a change to the folder, which needs its own fsync to last through a crash.
  int dfd = durable ? open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return PLAT_SAVE_OK;
}
static_assert(PLAT_PATH_MAX >= PATH_MAX, "host paths");
