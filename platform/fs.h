// The file system behind the file module: files by descriptor, folders,
// whole-file saves, case-insensitive name lookup and wildcard matching.
// Paths here are host paths.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Room for the longest host path.
constexpr size_t PLAT_PATH_MAX = 4096;

// ---- Files by descriptor ----
enum PlatOpenMode {
  PLAT_OPEN_READ,
  PLAT_OPEN_CREATE,  // write, created or emptied
  PLAT_OPEN_APPEND,  // write at the end, created when missing
  PLAT_OPEN_UPDATE,  // read and write an existing file
};
// A descriptor, or -1 when the file cannot be opened or is not a regular
// file (a folder, a pipe, a device: refused without waiting on it).
int PlatFileOpen(const char* host, PlatOpenMode mode);
// What stands at a host path (links followed): nothing, a regular file, or
// something else (a folder, a pipe, a device, a link loop).
enum PlatFsKind { PLAT_FS_NOTHING, PLAT_FS_FILE, PLAT_FS_OTHER };
PlatFsKind PlatFsKindOf(const char* host);
// A temporary file in the current folder that goes with its last
// descriptor; its name and host path are given back. -1 on failure.
int PlatFileCreateTemp(char* name, size_t name_n, char* host, size_t host_n);
void PlatFileClose(int fd);
bool PlatFileSize(int fd, unsigned long long* size);
long PlatFileRead(int fd, void* buf, size_t n);         // up to n, fewer only at the end; -1 on error
long PlatFileReadSome(int fd, void* buf, size_t n);     // one read; -1 on error
long PlatFileWrite(int fd, const void* buf, size_t n);  // what was written; -1 when nothing was
// Test hook: the disk under `host_dir` is full. Writes to files in that
// folder (and below) fail with ENOSPC once `room` more bytes were written
// there; a null folder turns it off.
void PlatFsSimulateFullDisk(const char* host_dir, long long room);
// A read-only view of the whole file; an empty file gives a null view.
bool PlatFileMap(int fd, const void** mem, size_t* size);
void PlatFileUnmap(const void* mem, size_t size);
// Turns a view into an inaccessible reservation of the same addresses, so that
// nothing else is placed there; PlatFileMapAt maps the file there again (false
// when the file's size changed or the view cannot be made: the reservation is
// then released). PlatFileUnmap releases a reservation too.
void PlatFileReserve(const void* mem, size_t size);
bool PlatFileMapAt(int fd, const void* mem, size_t size);
// A writable private view of the first `size` bytes of the file: its pages
// are read when first touched, and what is written there stays ours. The
// kernel reads only the pages touched (no read-ahead). Null on failure.
void* PlatFileMapCopy(int fd, size_t size);
// Gives back the whole pages of a view that lie inside [mem, mem + size):
// they are read from the file again when next touched (what was written to
// them is lost).
void PlatFileViewDrop(const void* mem, size_t size);
// The same for the pages that still hold the file's bytes: pages written to
// keep what was written. Gives back nothing where the pages cannot be told
// apart.
void PlatFileViewDropClean(const void* mem, size_t size);
// The error number of the last call that failed on this thread.
int PlatLastError();

// ---- Folders ----
bool PlatFsDelete(const char* host);
bool PlatFsMakeDir(const char* host);  // true also when the folder is there
bool PlatFsChangeDir(const char* host);
void PlatFsSetWritable(const char* host, bool writable);
// The names in a folder, "." and ".." left out; false when it cannot be read.
bool PlatFsList(const char* host_dir, std::vector<std::string>* names);

// Saves a whole file: `fill` writes it to a temporary file in the same
// folder, which then replaces the old one, so a crash or a full disk never
// leaves half a file. The old file keeps its permissions. With `durable`
// the file and its folder reach the disk before the call returns.
enum PlatSaveResult { PLAT_SAVE_OK, PLAT_SAVE_NO_TEMP, PLAT_SAVE_FAILED };
PlatSaveResult PlatFsSaveAtomic(const char* host, const std::function<bool(int fd)>& fill, int* err,
                                bool durable = true);
// Removes the temporary files that saves killed midway left in the folder
// (and, when asked, in its direct subfolders); returns how many.
int PlatFsRemoveSaveTemps(const char* host_dir, bool and_subfolders);
// The folder of a host path ("." when it has none).
std::string PlatFsFolderOf(const std::string& host);
// A host path made absolute against the current folder (as given when that
// cannot be read).
std::string PlatFsAbsolute(const std::string& host);

// Finds the file a host path names, matching each component without regard
// to case when the exact name does not exist (the exact name always wins;
// among several case-insensitive matches the first in byte order is taken).
// Components that do not exist are kept as given, so the result can be used
// to create the file. Returns false only when `out` is too small.
bool FsResolve(const char* path, char* out, size_t outlen);

// True when the host path names an existing folder.
bool FsIsDir(const char* path);
// True when the host path names an existing regular file (not a folder,
// device or pipe).
bool FsIsFile(const char* path);

// Case-insensitive wildcard match ('*', '?'); a pattern ending in ".*" also
// matches a name without any dot, as on the original platform.
bool FsMatch(const char* pattern, const char* name);
