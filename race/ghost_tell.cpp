// Telling the player of the damaged ghost files a race met at its start.
#include <string>

#include "race/ghost_local.h"
#include "race/shellstate.h"
#include "ui/ui_api.h"
#include "useful/file_keep.h"
#include "useful/lang.h"
#include "useful/log.h"

void GhostTellDamaged() {
  const std::vector<UserFileDamage>& damaged = GhostDamagedFiles();
  if (damaged.empty()) return;
  // A network race does not wait on one player's message; a start mode has
  // no one to read it.
  bool net = PhysServicesInstalled() && PhysGetServices().MultiEnabled();
  if (net || GetStartMode() != START_NORMAL || !UIHasBegun()) {
    LogReport("The damaged ghost files are not told: %s", net ? "a network race" : "no menus");
    return;
  }
  static XlatString title("Race_Warning:GhostDamagedTitle"), kept("Race_Warning:GhostDamagedKept"),
      left("Race_Warning:GhostDamagedLeft");
  std::string names;
  bool any_left = false;
  for (const UserFileDamage& d : damaged) {
    if (!d.kept) {
      any_left = true;
      continue;
    }
    if (!names.empty()) names += ", ";
    names += FileKeepBadName(d.bad);
  }
  std::string text;
  if (!names.empty()) text = std::string(kept.Text()) + " " + names + ".";
  if (any_left) text += (text.empty() ? "" : " ") + std::string(left.Text());
  UIWrappedMessageDialog(title.Text(), text.c_str());
}
