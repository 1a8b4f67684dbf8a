// Roster builder: data/ai/roster.txt with the drivers' lap times of
// data/ai/laptimes.txt into the 'AIDr' payload "aidriver.adr". The driver
// names must agree with the language texts that display them; the tracks'
// numbers are their rows of the track table (data/tables/tracks.txt).
#include <cstdio>
#include <string>
#include <vector>

#include "ai/drivers.h"
#include "ai/drivers_local.h"
#include "ai/rostertext.h"
#include "buildutil.h"
#include "useful/textscan.h"

int main(int argc, char** argv) {
  databuild::SetToolName("aibuild");
  if (argc != 6) databuild::Fail("usage: aibuild <roster.txt> <laptimes.txt> <tracks.txt> <lang.txt> <out payload>");
  std::string text, laps, tracks, lang;
  if (!databuild::ReadText(argv[1], &text)) databuild::Fail(std::string("can't read ") + argv[1]);
  if (!databuild::ReadText(argv[2], &laps)) databuild::Fail(std::string("can't read ") + argv[2]);
  if (!databuild::ReadText(argv[3], &tracks)) databuild::Fail(std::string("can't read ") + argv[3]);
  if (!databuild::ReadText(argv[4], &lang)) databuild::Fail(std::string("can't read ") + argv[4]);
  AIRosterText r;
  std::string err;
  if (!AIRosterFromText(text, &r, &err)) databuild::Fail(std::string(argv[1]) + ": " + err);
  std::vector<std::string> rows;
  TextScan scan(tracks);
  while (scan.NextLine()) {
    std::string name;
    scan.Word(&name);
    rows.push_back(name);
  }
  // The circuits are the rows 0 to 7.
  auto circuit = [&](const std::string& name) {
    for (size_t i = 0; i < rows.size() && i < 8; i++)
      if (rows[i] == name) return (int)i;
    return -1;
  };
  if (!AIRosterLapTimes(laps, circuit, &r, &err)) databuild::Fail(std::string(argv[2]) + ": " + err);
  for (int s = 0; s < AI_STRENGTH_COUNT; s++)
    for (size_t i = 0; i < r.names[s].size(); i++) {
      std::string want = "AIDriverName:" + std::string(AIStrengthName(s)) + ":Driver" + std::to_string(i) + " = " +
                         r.names[s][i] + "\n";
      if (lang.find(want) == std::string::npos)
        databuild::Fail(std::string(argv[4]) + ": wants the line " + want.substr(0, want.size() - 1));
    }
  std::vector<uint8_t> out = AIRosterPayload(r.roster);
  if (!AIRosterParse(out.data(), out.size(), AIDR_VERSION, nullptr, &err)) databuild::Fail("built roster: " + err);
  databuild::WriteOutput(argv[5], out.data(), out.size());
  return 0;
}
