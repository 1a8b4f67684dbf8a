/*
 * Puts a pipe, a folder or a self-pointing link at a path, checks later that it is still there,
 * and frees threads stuck opening a pipe. PlaceSpecial and SpecialIntact share nothing but their
 * arguments, so the check must get the same path and kind as the placing. FifoRescue works apart
 * from both, on its own thread, from construction until its destructor has joined it.
 */
#include "special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ztest {

const char* SpecialName(Special kind) {
  switch (kind) {
    case Special::Fifo:
      return "a pipe";
    case Special::Folder:
      return "a folder";
    case Special::LinkLoop:
      return "a link loop";
  }
  return "?";
}

bool PlaceSpecial(const std::string& path, Special kind) {
  std::error_code ec;
  // remove_all doesn't follow links, so an earlier link loop is itself removed. Errors are dropped
  // here because the creating call below fails if something is still in the way.
  fs::remove_all(path, ec);
  fs::create_directories(fs::path(path).parent_path(), ec);
  switch (kind) {
    case Special::Fifo:
      return mkfifo(path.c_str(), 0644) == 0;
    case Special::Folder:
      return mkdir(path.c_str(), 0755) == 0;
    case Special::LinkLoop:
      // The target is the bare name, resolved from the link's own folder: "a/b.cfg" points to
      // "b.cfg", which is a/b.cfg again.
      return symlink(fs::path(path).filename().c_str(), path.c_str()) == 0;
  }
  return false;
}

bool SpecialIntact(const std::string& path, Special kind) {
  struct stat st;
  // lstat looks at the link itself; stat would follow the loop and fail.
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case Special::Fifo:
      return S_ISFIFO(st.st_mode);
    case Special::Folder: {
      std::error_code ec;
      return S_ISDIR(st.st_mode) && fs::is_empty(path, ec);
    }
    case Special::LinkLoop: {
      char target[4096];
      // readlink writes no terminator, so one byte is kept free for it.
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      if (!S_ISLNK(st.st_mode) || n <= 0) return false;
      target[n] = 0;
      return fs::path(path).filename() == target;
    }
  }
  return false;
}

FifoRescue::FifoRescue(const std::string& folder) : folder_(folder) {
  thread_ = std::thread([this] {
    auto start = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Skipping the walk rather than sleeping a whole second keeps stop_ checked about every 100
      // ms.
      if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (!it->is_fifo(ec)) continue;
        // Read and write at once never waits; it lets a reader or a writer
        // that waits on the pipe go.
        int fd = open(it->path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Both ends stay open this long so that the waiting open has time to complete.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        close(fd);
      }
    }
  });
}

FifoRescue::~FifoRescue() {
  stop_.store(true);
  thread_.join();
}

}  // namespace ztest
