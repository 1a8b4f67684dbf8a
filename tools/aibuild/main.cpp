// Roster builder: data/ai/roster.txt into the 'AIDr' payload "aidriver.adr".
// The driver names must agree with the language texts that display them.
#include <cstdio>
#include <string>

#include "ai/drivers.h"
#include "ai/rostertext.h"
#include "buildutil.h"

int main(int argc, char** argv) {
  databuild::SetToolName("aibuild");
  if (argc != 4) databuild::Fail("usage: aibuild <roster.txt> <lang.txt> <out payload>");
  std::string text, lang;
  if (!databuild::ReadText(argv[1], &text)) databuild::Fail(std::string("can't read ") + argv[1]);
  if (!databuild::ReadText(argv[2], &lang)) databuild::Fail(std::string("can't read ") + argv[2]);
  AIRosterText r;
  std::string err;
  if (!AIRosterFromText(text, &r, &err)) databuild::Fail(std::string(argv[1]) + ": " + err);
  for (int s = 0; s < AI_STRENGTH_COUNT; s++)
    for (size_t i = 0; i < r.names[s].size(); i++) {
      std::string want = "AIDriverName:" + std::string(AIStrengthName(s)) + ":Driver" + std::to_string(i) + " = " +
                         r.names[s][i] + "\n";
      if (lang.find(want) == std::string::npos)
        databuild::Fail(std::string(argv[2]) + ": wants the line " + want.substr(0, want.size() - 1));
    }
  std::vector<uint8_t> out = AIRosterPayload(r.roster);
  if (!AIRosterParse(out.data(), out.size(), AIDR_VERSION, nullptr, &err)) databuild::Fail("built roster: " + err);
  databuild::WriteOutput(argv[3], out.data(), out.size());
  return 0;
}
