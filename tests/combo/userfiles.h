// The user files of a run: damaged ones placed before it, and the checks
// after it that nothing a player keeps was lost or torn and that nothing
// was written outside the user folder.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "plan.h"

namespace combo {

// The bytes a damage leaves of a file.
std::string Damaged(const std::string& bytes, const FileDamage& d);

// Writes options.cfg (`options`) and the plan's damaged files into
// <root>/Config; the paths placed damaged.
std::set<std::string> PlaceUserFiles(const std::string& root, const Plan& p, const std::string& options);

struct Entry {
  bool dir = false;
  std::string bytes;  // of a file
  std::string other;  // what stands there that is neither ("fifo", "link to X"), never read
  bool file() const { return !dir && other.empty(); }
};
// Everything under a folder, by path relative to it (links not followed).
std::map<std::string, Entry> ReadTree(const std::string& folder);

// The installation's own files outside Config/ (size and time of each, the
// game's log, crash log and lock file and the runner's files left out).
std::map<std::string, std::string> Listing(const std::string& root);

// The game's car and track lists from the build's data, begun in `root`
// (the working folder while it lives; a kernel with its heap running), as
// the game has them when it reads a ghost: the ghost reader checks the
// lap's car and track against them.
class RaceListsScope {
 public:
  explicit RaceListsScope(const std::string& root);
  ~RaceListsScope();
  RaceListsScope(const RaceListsScope&) = delete;
  RaceListsScope& operator=(const RaceListsScope&) = delete;

 private:
  char cwd_[4096] = {};
  bool begun_ = false;
};

// What went wrong with the user files between two readings of Config/: a
// file that was there before is intact, replaced whole by a valid save, or
// kept as .bad; no unfinished save is left behind. `damaged` are the paths
// placed damaged: their bytes must still be somewhere (in place or as .bad).
std::vector<std::string> CheckUserFiles(const std::map<std::string, Entry>& before,
                                        const std::map<std::string, Entry>& after,
                                        const std::set<std::string>& damaged);
// Files outside Config/ that came, went or changed.
std::vector<std::string> CheckOutside(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after);

// Keeps the saves of a good run for later runs to damage (a few of each
// kind); the corpus as sources, sorted.
void Harvest(const std::map<std::string, Entry>& config, const std::string& corpus);
std::vector<Source> ReadCorpus(const std::string& corpus);

}  // namespace combo
