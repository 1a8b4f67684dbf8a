// Things that are not files, put where the game looks for a user file: a
// pipe (opening it would wait for a writer for ever), a folder and a link
// that leads to itself.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ztest {

enum class Special { Fifo, Folder, LinkLoop };
constexpr Special kSpecials[] = {Special::Fifo, Special::Folder, Special::LinkLoop};
const char* SpecialName(Special kind);

// Puts the thing at the host path, in place of whatever was there (its
// folder is made when missing); false when it cannot be made.
bool PlaceSpecial(const std::string& path, Special kind);
// True when the thing placed is still there, as it was (a folder still
// empty): nothing was written over it or moved.
bool SpecialIntact(const std::string& path, Special kind);

// While it lives, every pipe under the folder is opened for reading and
// writing now and then (after a first second): code that waits in an open on
// one of them is let go, so that a test of it fails instead of hanging.
class FifoRescue {
 public:
  explicit FifoRescue(const std::string& folder);
  ~FifoRescue();
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

 private:
  std::string folder_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ztest
