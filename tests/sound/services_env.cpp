// The sound tests' race world: the focus and player cars the tests choose.
#include "sound_stack.h"
#include "test_services.h"

namespace {
int Focus() { return snd::g_focus_car; }
int Player() { return snd::g_player_car; }
}  // namespace

ZTEST_INSTALL_SERVICES(Focus, Player);
