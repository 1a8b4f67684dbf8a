// Process entry: installs the subsystems' services, rebuilds the
// command-line text and runs WinMain.
#include <string>

#include "app/shell.h"
#include "race/race_api.h"
#include "useful/kernel.h"

int main(int argc, char** argv) {
  AppInstallServices();
  // The arguments after the program name, joined by single blanks.
  std::string command_line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  static int instance_tag;
  int rc = WinMain(&instance_tag, nullptr, command_line.c_str(), 1);
  return rc != 0 ? rc : ShellExitCode();
}
