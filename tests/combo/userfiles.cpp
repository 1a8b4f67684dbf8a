/*
 * Puts a plan's user files on disk and judges what a run did to them. PlaceUserFiles writes the
 * options and the damages and returns the names that count as damaged, which CheckUserFiles takes
 * along with two ReadTree snapshots of the folder, one before and one after. Listing and
 * CheckOutside do the same for what lies outside Config/, by size and time instead of content.
 * Harvest copies saves into a corpus, and ReadCorpus lists that corpus in the form Draw takes.
 */
#include "userfiles.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "career/career.h"
#include "frontend/garage.h"
#include "kernel_fixture.h"
#include "physics/carfile_local.h"
#include "race/ghost_local.h"
#include "race/racelists.h"
#include "race/records_local.h"
#include "race/worlddata.h"
#include "race/worlddata_local.h"
#include "testutil.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace fs = std::filesystem;

namespace combo {

namespace {

// Only the last part of the path is tested, so the folder a temporary lies in does not matter.
bool IsSaveTemp(const std::string& rel) {
  std::string name = fs::path(rel).filename().string();
  return name.rfind(".zsave-", 0) == 0;
}

// Looks at the whole path, so a file inside a folder renamed to .bad counts as well, and so does a
// name with more after the .bad.
bool IsBad(const std::string& rel) { return rel.find(".bad") != std::string::npos; }

// A save as the game writes it whole, read back with the game's own reader
// of its kind; a kind without one has bytes at all.
bool ValidSave(const std::string& rel, const std::string& bytes) {
  if (bytes.empty()) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string ext = fs::path(rel).extension().string(), why;
  if (fs::path(rel).filename() == "options.cfg") {
    int refused = 0;
    // Passing needs both a successful parse and a refused count of 0.
    return OptParseText(
               bytes.data(), bytes.size(), rel.c_str(), false, [](const char*, const char*, const char*) {},
               &refused) &&
           refused == 0;
  }
  // Judged by size alone: one byte more or less makes it invalid, while the content is not looked
  // at.
  if (ext == ".cvs") return bytes.size() == 262200;
  if (ext == ".gcf") {
    GhostHeader h;
    std::vector<uint8_t> frames;
    return GhostParseFile(data, bytes.size(), &h, &frames, &why);
  }
  if (ext == ".sco") {
    RecordFile board(data, bytes.size(), &why);
    // The constructor has no result to return, so an empty reason is what tells that the board was
    // accepted.
    return why.empty();
  }
  // A .dat outside the career folder has no reader here and passes at the end if it is not empty.
  if (ext == ".dat" && fs::path(rel).parent_path() == "career") {
    CareerInfo info;
    return CareerParseFile(data, bytes.size(), &info, &why);
  }
  if (ext == ".set") {
    SetupSet set;
    int replaced = 0;
    // A set in which the reader had to replace something does not count as written whole, even
    // when the parse succeeds.
    return SetupSetParse(data, bytes.size(), rel.c_str(), CarSetup{}, &set, &replaced) && replaced == 0;
  }
  if (ext == ".csu") {
    CarSetup setup;
    return CarSetupParse(data, bytes.size(), &setup, &why);
  }
  if (ext == ".rpl") {
    // The race record before the recording, as the replay loader reads it
    // (the recording itself needs the race's world to be read).
    WorldData w;
    // The size is checked first because the reader is told WORLDDATA_SIZE bytes whatever the real
    // length is.
    return bytes.size() >= size_t(WORLDDATA_SIZE) && WorldDataFromBytes(data, WORLDDATA_SIZE, &w, &why);
  }
  return true;
}

// An options file the game reads without refusing a line: damage that left
// one (a cut at a line's end, a flipped bit in a value) is no damage to it,
// and the game may write it anew.
bool OptionsSound(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    // A last line without a line end is taken up to the end of the text, as a cut can leave one.
    size_t eol = bytes.find('\n', at);
    std::string line = bytes.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = eol == std::string::npos ? bytes.size() : eol + 1;
  }
  int version = 0;
  // An empty text or a damaged first line fails at once, since the version must read as 1.
  if (lines.empty() || sscanf(lines[0].c_str(), "version %d", &version) != 1 || version != 1) return false;
  for (size_t n = 1; n < lines.size(); n++) {
    const std::string& line = lines[n];
    if (line.empty() || line[0] == ';') continue;
    // Marks where the name ends: in "track 3" the blank is at 5, and lengths of 1 to 31 are
    // accepted below. A section line counts as name throughout.
    size_t blank = line[0] == '[' ? line.size() : line.find(' ');
    for (size_t i = 0; i < line.size(); i++) {
      unsigned char c = (unsigned char)line[i];
      // Control characters are refused anywhere, bytes from 0x80 up only as far as the blank.
      // Without a blank the position is npos, the largest value, so the whole line is held to the
      // stricter rule.
      if (c < 0x20 || c == 0x7F || (c >= 0x80 && i <= blank)) return false;
    }
    if (line[0] == '[') {
      if (line.find(']') == std::string::npos) return false;
    } else if (blank == std::string::npos || blank == 0 || blank >= 32) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The result depends only on the bytes and the damage, so the same plan harms a file the same way
// each time.
std::string Damaged(const std::string& bytes, const FileDamage& d) {
  std::mt19937_64 rng(d.where);
  std::string out = bytes;
  auto flip = [&](size_t from, size_t to) {
    // An empty range has no position to draw, and the modulo below would divide by zero.
    if (to <= from) return;
    // A bit drawn twice flips back, so d.bits is the most that can differ, not an exact number.
    for (int i = 0; i < d.bits; i++) {
      size_t at = from + size_t(rng() % (to - from));
      out[at] = char(out[at] ^ (1 << (rng() % 8)));
    }
  };
  switch (d.harm) {
    case Harm::FlipHeader:
      flip(0, std::min<size_t>(out.size(), 64));
      break;
    case Harm::FlipBody:
      // A file of 64 bytes or fewer has no body by this split and comes back unchanged.
      flip(std::min<size_t>(out.size(), 64), out.size());
      break;
    case Harm::Truncate:
      // The kept length is always below the old one: a `where` of 1000 on 300 bytes keeps 100. An
      // empty file stays empty, which also avoids a modulo by zero.
      out.resize(out.empty() ? 0 : size_t(d.where % out.size()));
      break;
    case Harm::Empty:
      out.clear();
      break;
    case Harm::Folder:
    case Harm::Fifo:
    case Harm::Loop:
      break;
  }
  return out;
}

std::set<std::string> PlaceUserFiles(const std::string& root, const Plan& p, const std::string& options) {
  std::string config = root + "/Config";
  fs::create_directories(config);
  // Written before the damages, so that one for options.cfg replaces it.
  ztest::WriteFile(config + "/options.cfg", options);
  std::set<std::string> damaged;
  for (const FileDamage& f : p.files) {
    std::string path = config + "/" + f.path;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Clears the name first, because mkfifo and create_symlink fail on one that exists, as
    // options.cfg does by now.
    fs::remove_all(path, ec);
    if (f.harm == Harm::Folder) {
      fs::create_directories(path, ec);
      // This gives the folder content to lose. If the folder is moved to a .bad name, the file
      // turns up under that path with the same bytes, which CheckUserFiles accepts as kept.
      ztest::WriteFile(path + "/inside", "a file in the folder\n");
    } else if (f.harm == Harm::Fifo) {
      mkfifo(path.c_str(), 0644);
    } else if (f.harm == Harm::Loop) {
      // The target is the link's own bare name, resolved in its own folder, so following it leads
      // back to itself.
      fs::create_symlink(fs::path(path).filename(), path, ec);
    } else {
      std::string bytes = Damaged(f.source.empty() ? options : ztest::ReadFile(f.source), f);
      ztest::WriteFile(path, bytes);
      // Sound options stay out of the set, so CheckUserFiles lets the game replace them with a
      // valid file without asking for a .bad copy.
      if (f.path == "options.cfg" && OptionsSound(bytes)) continue;
    }
    damaged.insert(f.path);
  }
  return damaged;
}

// A missing folder gives an empty map. Keys are relative paths in sorted order, so two snapshots
// can be compared by name.
std::map<std::string, Entry> ReadTree(const std::string& folder) {
  std::map<std::string, Entry> tree;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return tree;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    std::string rel = it->path().lexically_relative(folder).string();
    Entry e;
    // A FIFO would block the read, a link may lead anywhere: only what they are is kept.
    fs::file_status st = it->symlink_status(ec);
    // The link test works because symlink_status describes the link itself, where status would
    // follow it.
    if (fs::is_symlink(st))
      e.other = "link to " + fs::read_symlink(it->path(), ec).string();
    else if (fs::is_directory(st))
      e.dir = true;
    else if (fs::is_regular_file(st))
      e.bytes = ztest::ReadFile(it->path().string());
    else
      e.other = fs::is_fifo(st) ? "fifo" : "special file";
    tree[rel] = std::move(e);
  }
  return tree;
}

std::map<std::string, std::string> Listing(const std::string& root) {
  // Names are compared with the path from the root, so a file of the same name in a subfolder is
  // still listed.
  static const std::set<std::string> own = {"log.log", "except.log",  "timer.log", "zorvo.lock",
                                            "out.txt", "widgets.txt", "sound.raw", "capture-now"};
  std::map<std::string, std::string> list;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    std::string rel = it->path().lexically_relative(root).string();
    if (rel == "Config" || rel.rfind("Config/", 0) == 0) {
      // Config is not entered at all; its content is what CheckUserFiles compares.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (own.count(rel) || rel.rfind("frame", 0) == 0) continue;
    // The installation's data are links to the build's: a link is what it
    // points to and the size and time of that (a write through the link
    // changes them).
    std::string link;
    if (it->is_symlink(ec)) link = "link to " + fs::read_symlink(it->path(), ec).string() + ": ";
    struct stat st;
    // stat follows links, so one with no target or in a loop fails here. It stays in the list as
    // unreadable, and a change to or from that state still shows.
    if (stat(it->path().c_str(), &st) != 0) {
      list[rel] = link + "unreadable";
      continue;
    }
    // A folder's own time changes with what is in it: its entries say that.
    list[rel] =
        link + (S_ISDIR(st.st_mode) ? std::string("folder")
                                    : std::to_string(st.st_size) + " bytes, time " + std::to_string(st.st_mtim.tv_sec) +
                                          "." + std::to_string(st.st_mtim.tv_nsec));
  }
  return list;
}

// Enters root because the links and both resource folders below are given as relative paths. The
// working directory belongs to the whole process, so other relative paths resolve under root while
// the scope lives. A failure on the way leaves begun_ unset.
RaceListsScope::RaceListsScope(const std::string& root) {
  if (!getcwd(cwd_, sizeof cwd_) || chdir(root.c_str()) != 0) return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ZORVO_DATA_DIR, ec))
    if (e.path().extension() == ".car" || e.path().filename() == "common.res")
      fs::create_symlink(e.path(), e.path().filename(), ec);
  fs::create_directories("Config", ec);
  if (!ResourceBegin(".", "Config")) return;
  ResourceSetLoad("common.res");
  RaceListsBegin();
  begun_ = true;
}

// Undoes the steps in reverse. Lists and resources are ended only if they were begun, while the
// working directory is restored even after a failed start.
RaceListsScope::~RaceListsScope() {
  if (begun_) {
    RaceListsEnd();
    ResourceFreeAll();
    ResourceEnd();
  }
  if (cwd_[0] && chdir(cwd_) != 0) perror("chdir");
}

// A file from before passes if it is unchanged, if a .bad file holds exactly its old bytes, or,
// unless it was damaged, if it is now a valid save. Otherwise it is a fault. New files are judged
// in the second loop.
std::vector<std::string> CheckUserFiles(const std::map<std::string, Entry>& before,
                                        const std::map<std::string, Entry>& after,
                                        const std::set<std::string>& damaged) {
  // The game's readers log what they refuse: a kernel of their own.
  ztest::KernelScope kernel(ztest::KernelOptions{.mem = true});
  // Declared after the kernel and so destroyed before it, which leaves the kernel's root while
  // that still exists.
  RaceListsScope lists(kernel.root());
  std::vector<std::string> faults;
  for (const auto& [rel, was] : before) {
    if (!was.file()) continue;
    auto now = after.find(rel);
    if (now != after.end() && now->second.file() && now->second.bytes == was.bytes) continue;
    bool kept = false;
    // The copy is found by content, not by name, so whatever the game adds after .bad does not
    // matter, but a single changed byte does.
    for (const auto& [r, e] : after) kept |= e.file() && IsBad(r) && r != rel && e.bytes == was.bytes;
    if (kept) continue;
    bool is_damaged = damaged.count(rel) > 0;
    // An empty file holds nothing a player could lose.
    if (was.bytes.empty()) continue;
    if (is_damaged) {
      faults.push_back("lost: the damaged " + rel + " (" + std::to_string(was.bytes.size()) + " bytes) was " +
                       (now == after.end() ? "removed" : "overwritten") + " without a .bad copy");
      continue;
    }
    if (now != after.end() && now->second.file() && ValidSave(rel, now->second.bytes)) continue;
    faults.push_back((now == after.end() ? "lost: " : "torn: ") + rel + " (" + std::to_string(was.bytes.size()) +
                     " bytes before, " +
                     (now == after.end() ? "gone" : std::to_string(now->second.bytes.size()) + " bytes after") + ")");
  }
  for (const auto& [rel, e] : after) {
    if (!e.dir && IsSaveTemp(rel)) faults.push_back("an unfinished save was left behind: " + rel);
    // Only names that were not there before; changed ones were judged above and would be reported
    // twice.
    if (e.file() && before.count(rel) == 0 && !IsBad(rel) && !ValidSave(rel, e.bytes))
      faults.push_back("torn: " + rel + " was written with " + std::to_string(e.bytes.size()) + " bytes");
  }
  return faults;
}

// Compares the descriptions Listing made, so a file rewritten with the same size still shows
// through its time.
std::vector<std::string> CheckOutside(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> faults;
  for (const auto& [rel, what] : after) {
    auto was = before.find(rel);
    if (was == before.end())
      faults.push_back("written outside Config/: " + rel + " (" + what + ")");
    else if (was->second != what)
      faults.push_back("changed outside Config/: " + rel + " (" + was->second + " -> " + what + ")");
  }
  for (const auto& [rel, what] : before)
    if (!after.count(rel)) faults.push_back("removed outside Config/: " + rel);
  return faults;
}

void Harvest(const std::map<std::string, Entry>& config, const std::string& corpus) {
  std::map<std::string, int> have;
  for (const Source& s : ReadCorpus(corpus)) have[Kind(s.rel)]++;
  for (const auto& [rel, e] : config) {
    if (!e.file() || e.bytes.empty() || IsBad(rel) || IsSaveTemp(rel) || rel == "options.cfg") continue;
    // At most three saves of a kind are gathered: with two "setups|.set" files present, one more
    // is taken and the next is skipped. Names already in the corpus are never replaced.
    if (have[Kind(rel)] >= 3) continue;
    std::string to = corpus + "/" + rel;
    std::error_code ec;
    if (fs::exists(to, ec)) continue;
    fs::create_directories(fs::path(to).parent_path(), ec);
    // The bytes go to a name with the process number first and are then renamed, so a reader of
    // the corpus does not meet half a file, and processes harvesting at once do not share a
    // temporary.
    std::string tmp = to + ".part" + std::to_string(getpid());
    ztest::WriteFile(tmp, e.bytes);
    fs::rename(tmp, to, ec);
    have[Kind(rel)]++;
  }
}

// The sorted map gives the list a stable order, which Draw needs to pick the same file for the
// same seed. Names with .part are copies Harvest has not finished.
std::vector<Source> ReadCorpus(const std::string& corpus) {
  std::vector<Source> out;
  for (const auto& [rel, e] : ReadTree(corpus))
    if (e.file() && rel.find(".part") == std::string::npos) out.push_back({rel, corpus + "/" + rel});
  return out;
}

}  // namespace combo
