// careerbuild <seasons.txt> <out folder>: writes the payloads of the career
// seasons "season0.ssn" .. "season3.ssn" from their text description:
//
//   season <level 0..3>
//   prize <8 season prizes, 1st .. 8th>
//   purse <8 race prizes>        (for the events that follow)
//   points <8 race points>       (for the events that follow)
//   event <track> <0|1 reversed> <laps>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "career/career.h"

namespace {

// Ends the program with status 1, so the checks below need no else branch and may use their values
// right after the call.
[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  fprintf(stderr, "careerbuild: %s: %s\n", where.c_str(), why.c_str());
  exit(1);
}

void ReadEight(std::istringstream& in, int32_t* out, const std::string& where) {
  // A missing, unreadable or negative amount ends the run; a row with fewer than eight is not
  // padded with zeros.
  for (int k = 0; k < 8; ++k)
    if (!(in >> out[k]) || out[k] < 0) Fail(where, "needs 8 amounts of 0 or more");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage", "careerbuild <seasons.txt> <out folder>");
  std::ifstream file(argv[1]);
  if (!file) Fail(argv[1], "cannot read");
  SeasonInfo seasons[CLASS_MAX] = {};
  bool seen[CLASS_MAX] = {};
  int level = -1, line_no = 0;
  // These live outside the line loop and a season line does not reset them, so a purse or points
  // row holds for later events, across seasons too, until another replaces it.
  int32_t purse[8] = {}, points[8] = {};
  std::string line;
  while (std::getline(file, line)) {
    ++line_no;
    std::string where = std::string(argv[1]) + ":" + std::to_string(line_no);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string key;
    // Rows that are blank, or empty once the # comment is cut, are passed over but still counted
    // in line_no.
    if (!(in >> key)) continue;
    if (key == "season") {
      // The range is tested before seen[level] is read, so a bad level never indexes the array.
      // Seasons may come in any order.
      if (!(in >> level) || level < 0 || level >= CLASS_MAX || seen[level]) Fail(where, "season 0..3, once each");
      seen[level] = true;
      continue;
    }
    if (level < 0) Fail(where, "a season line must come first");
    SeasonInfo& s = seasons[level];
    if (key == "prize") {
      ReadEight(in, s.season_prize, where);
    } else if (key == "purse") {
      ReadEight(in, purse, where);
    } else if (key == "points") {
      ReadEight(in, points, where);
    } else if (key == "event") {
      std::string track;
      int rev = 0, laps = 0;
      if (!(in >> track >> rev >> laps) || track.size() > 15 || rev < 0 || rev > 1 || laps < 1)
        Fail(where, "event <track of 1..15 characters> <0|1> <laps>");
      // Tested before num_events is used as an index and raised, so the entry taken below stays
      // inside the array.
      if (s.num_events >= MAX_SEASON_EVENTS) Fail(where, "more than 32 events");
      SeasonEvent& e = s.events[s.num_events++];
      memset(&e, 0, sizeof e);
      // Only the characters are copied, without a terminator; the memset before it leaves the
      // bytes after them zero.
      memcpy(e.track, track.data(), track.size());
      e.is_reversed = (uint8_t)rev;
      e.laps = laps;
      // Each event keeps its own copy, so a later purse row changes only the events after it.
      memcpy(e.prize, purse, sizeof purse);
      memcpy(e.points, points, sizeof points);
    } else {
      Fail(where, "unknown key " + key);
    }
  }
  for (int l = 0; l < CLASS_MAX; ++l) {
    if (!seen[l] || seasons[l].num_events < 1) Fail(argv[1], "season " + std::to_string(l) + " has no events");
    std::string payload = SeasonPayload(seasons[l]);
    std::string path = std::string(argv[2]) + "/season" + std::to_string(l) + ".ssn";
    FILE* f = fopen(path.c_str(), "wb");
    // The result of fclose counts as well, because buffered bytes may reach the disk only then. If
    // fopen fails, the chain stops before f is used.
    if (!f || fwrite(payload.data(), 1, payload.size(), f) != payload.size() || fclose(f) != 0)
      Fail(path, "cannot write");
  }
  return 0;
}
