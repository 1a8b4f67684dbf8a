// Every test program runs on SDL's dummy drivers unless told otherwise, also
// when started by hand or by ctest without the test script's environment.
#include <cstdlib>

namespace {
struct HeadlessEnv {
  HeadlessEnv() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
} headless_env;
}  // namespace
