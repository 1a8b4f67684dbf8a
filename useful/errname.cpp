/*
 * Names errno values by their symbols, such as ENOENT, using glibc's strerrorname_np.
 */
#include <cerrno>
#include <cstring>

#include "useful/errname.h"

const char* Win32ErrorName(int code) {
  if (code == 0) return "NO_ERROR";
  const char* name = strerrorname_np(code);
  return name ? name : "<unknown>";
}

const char* Win32LastErrorName() { return Win32ErrorName(errno); }
