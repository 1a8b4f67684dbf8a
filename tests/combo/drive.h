// One run of a combination: the real game (or several: a LAN host and its
// guest, the dedicated server and two games) in private installations,
// driven through the plan's choices and actions, and what went wrong.
#pragma once

#include <string>
#include <vector>

#include "plan.h"

namespace combo {

struct Outcome {
  // "" when the run passed; else crash, panic, assertion, sanitizer, hang,
  // exit (an unclean end), files (a user file lost or torn, or a file written
  // outside Config/), or stuck (the runner could not reach a screen it
  // drives to while the game kept answering).
  std::string kind;
  std::string why;
  std::string excerpt;              // log tails, the crash report
  std::vector<std::string> steps;   // the last steps of the run
  std::vector<std::string> tracks;  // tracks raced, from the logs
  double seconds = 0;
};

struct RunSettings {
  std::string out;     // where a failed run's logs and files are kept
  std::string corpus;  // saves of earlier runs ("" for none)
  bool verbose = false;
  bool keep = false;       // the logs and user files of a passing run kept too
  std::string net_prefix;  // 127.A: the loopback addresses of network runs (127.A.N.x); "" for the runner's own
};

Outcome RunPlan(const Plan& p, const RunSettings& s);

}  // namespace combo
