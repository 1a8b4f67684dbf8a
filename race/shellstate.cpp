// The game shell's session-wide values (touched on "<main>" only).
#include "race/shellstate.h"
#include "race/shellstate_local.h"

#include <cstring>

namespace {

// Keeps the shell's shared values in one static object behind plain getters and setters. Fresh
// builds the starting values, both at program start and for ShellStateReset. Nothing here locks,
// so the callers must stay on one thread.
constexpr int CAMERA_CHASE = 5;

struct ShellState {
  int start_mode = START_NORMAL;
  int current_camera = CAMERA_CHASE;
  int saved_camera = CAMERA_CHASE;
  int debug_view = 0;
  bool hacks = false;
  bool tri = false;
  bool grid = false;
  Place blimp;
  ShellLocation location;
  int exit_code = 0;
};

void Identity(Place* p) {
  MatrixIdentity(p);
  p->origin = Point3D{0.0f, 0.0f, 0.0f};
}

// The places and the track name have no default initialisers in ShellState, so they are filled
// here; the zeroed track name means no location was given.
ShellState Fresh() {
  ShellState s;
  Identity(&s.blimp);
  memset(s.location.track, 0, sizeof s.location.track);
  Identity(&s.location.place);
  return s;
}

ShellState state = Fresh();

}  // namespace

int GetStartMode() { return state.start_mode; }
void SetStartMode(int mode) { state.start_mode = mode; }
int GetCurrentCamera() { return state.current_camera; }
void SetCurrentCamera(int camera) {
  state.current_camera = camera;
  // Going from camera 5 to 12 leaves 5 saved, so the race camera can be found again after TV
  // editing.
  if (camera != SHELL_CAMERA_TV_EDIT) state.saved_camera = camera;
}
int GetSavedCamera() { return state.saved_camera; }
int ShellGetDebugView() { return state.debug_view; }
void ShellSetDebugView(int view) { state.debug_view = view; }
bool HacksEnabled() { return state.hacks; }
void SetHacksEnabled(bool on) { state.hacks = on; }
bool ShellTriEnabled() { return state.tri; }
void ShellSetTri(bool on) { state.tri = on; }
bool ShellGridEnabled() { return state.grid; }
void ShellSetGrid(bool on) { state.grid = on; }
Place* ShellBlimpPlace() { return &state.blimp; }
ShellLocation* ShellGetLocation() { return &state.location; }
int ShellExitCode() { return state.exit_code; }
void ShellSetExitCode(int code) { state.exit_code = code; }
// Assigns into the same object, so pointers from ShellBlimpPlace and ShellGetLocation stay valid
// and see the starting values.
void ShellStateReset() { state = Fresh(); }
