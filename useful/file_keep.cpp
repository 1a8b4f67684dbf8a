#include "useful/file_keep.h"

#include "useful/file.h"

bool FileKeepBad(const char* path, std::string* bad_path) {
  std::string bad = std::string(path) + ".bad";
  if (bad_path) *bad_path = bad;
  FileSetWritable(bad.c_str(), true);
  return FileCopy(bad.c_str(), path);
}
