// Files by handle. Paths use '\' or '/'; "c:\" is the installation folder.
#pragma once

#include <cstddef>

typedef int file_id;
constexpr file_id FILEID_INVALID = 0;

struct FileMapping {
  const void* mem = nullptr;
  size_t size = 0;
  int handle = -1;
};

// The installation folder that "c:\" stands for (default: the parent of the
// executable's folder). Tests point it at a temporary folder.
void FileSetRoot(const char* host_path);
const char* FileGetRoot();

void FileBegin();
void FileEnd();
void FileReportLeaks();

file_id FileCreate(const char* path);
file_id FileOpenRead(const char* path);
file_id FileOpenAppend(const char* path);
// Nothing in the game calls this; kept with the rest of the interface.
file_id FileOpenUpdate(const char* path);
file_id FileCreateTemp();
void FileClose(file_id* f);
unsigned FileSize(file_id f);
bool FileRead(file_id f, void* buf, unsigned n);      // game data: a short read is fatal
bool FileReadUser(file_id f, void* buf, unsigned n);  // user files: false on a short read
bool FileReadSome(file_id f, void* buf, unsigned* n);
bool FileReadLine(file_id f, char* buf, unsigned n);
bool FileWrite(file_id f, const void* buf, unsigned n);
void FileFlush(file_id f);
bool FilePrintf(file_id f, char* buf, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void FileSetWritable(const char* path, bool writable);
bool FileDelete(const char* path);
// Removes what saves killed midway left behind (their temporary files) in
// the folder and, when asked, its direct subfolders; logs and returns how many.
int FileRemoveSaveTemps(const char* folder, bool and_subfolders);
bool FileSeekAbsolute(file_id f, long pos);
bool FileSeekRelative(file_id f, long pos);

int FileFindFirst(const char* pattern, char* name, int len);  // -1 when nothing matches
bool FileFindNext(int search, char* name, int len);
void FileFindClose(int search);

bool FileChangeDir(const char* path);
bool FileMakeDir(const char* path);
bool FileMakePath(const char* path);
bool FileCopy(const char* new_path, const char* old_path);
void FileMap(FileMapping& m, file_id f);
void FileUnmap(FileMapping& m);
// Unmaps a view but keeps its addresses reserved (nothing else goes there);
// FileRemap maps the file at them again when it can, else anywhere. A kept
// place that is not remapped is given back with FileUnmap.
void FileUnmapKeepPlace(FileMapping& m);
void FileRemap(FileMapping& m, file_id f);
// A writable private view of the first `size` bytes of a file (read when
// touched; what is written to it stays ours); fatal when it cannot be made.
// Given back with FileUnmap.
void FileMapCopy(FileMapping& m, file_id f, size_t size);
// Gives back the whole pages of a view inside [mem, mem + size): they read
// from the file again when next touched (what was written to them is lost).
void FileViewDrop(const void* mem, size_t size);
// The same for the pages that still hold the file's bytes; written pages keep
// what was written.
void FileViewDropClean(const void* mem, size_t size);

// Saves a user file whole: written to a temporary name in the same folder,
// then renamed over the old one. False (old file untouched) on any failure.
// Without `durable` it is not waited onto the disk (a file that only a
// reader on this machine needs).
bool FileSaveAtomic(const char* path, const void* data, size_t n, bool durable = true);
// The host path that a game path maps to.
bool FileHostPath(const char* path, char* out, size_t outlen);

// A name taken from a data file, a save, the network or a console must be a
// plain relative name: no "..", no absolute path, no drive prefix.
bool FileNameIsPlain(const char* name);
