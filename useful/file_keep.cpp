/*
 * Keeps a copy of a user file and names that copy without its folder.
 */
#include "useful/file_keep.h"

#include "useful/file.h"

bool FileKeepBad(const char* path, std::string* bad_path) {
  std::string bad = std::string(path) + ".bad";
  if (bad_path) *bad_path = bad;
  FileSetWritable(bad.c_str(), true);
  return FileCopy(bad.c_str(), path);
}

std::string FileKeepBadName(const std::string& bad_path) {
  size_t cut = bad_path.find_last_of("\\/:");
  // Without a separator the whole string is the name.
  return bad_path.substr(cut == std::string::npos ? 0 : cut + 1);
}
