// The race session and its frame loop.
#include "race/session.h"
#include "race/aiview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/devvars.h"
#include "race/devvars_local.h"
#include "race/overlays_local.h"
#include "race/pacer.h"
#include "race/session_local.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "sound/sound_api.h"
#include "useful/bg.h"
#include "useful/file.h"
#include "useful/key.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/telemetry.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

// Takes one race from set-up to results. RaceSession prepares the world, keys, sound and hooks,
// lets RaceFrameLoop run the race, then ends these and fills the results. Keys and the escape menu
// mostly leave flags in the shared SessionState, and the loop acts on them in its next steps.
// DrawPass builds each picture, with the current debug view adding its own drawing and keys.
constexpr int DEFAULT_RACE_CAMERA = 5;
// Length of the lead-in before the physics starts, and of the run-out after it reports the race
// over, in passes of the frame loop.
constexpr int PASS_COUNT = 10;
constexpr KeyCode KEY_ESCAPE = 27;
constexpr KeyCode KEY_PGUP = 289, KEY_PGDN = 290, KEY_HOME = 292;
constexpr KeyCode KEY_F1 = 368, KEY_F11 = 378, KEY_F12 = 379;

// The race keys the filter lets through: F1-F10, F11, F12, Escape, P, Page
// Up, Page Down, Home, 1-6 and the grave key.
const uint8_t kRaceKeys[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
                             0x01, 0x19, 0xC9, 0xD1, 0xC7, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x29};
static_assert(sizeof kRaceKeys == 24);

struct SessionState {
  bool race_over = false;
  // The player's own pause by P. The escape menu's pause is not recorded here, so closing the menu
  // does not undo a pause made before it.
  bool paused = false;
  // Set by the escape menu and carried out by the frame loop, not inside the menu's own call.
  bool restart_request = false;
  bool menu_mouse = false;  // the escape menu has had the mouse since it opened
  int frames = 0;
  uint32_t fps_ms = 0;
  // The flips on the beat of the physics packets (one each background period).
  FramePacer pacer{(int64_t)BG_PERIOD_MS * 1000000};
};

SessionState& S() {
  static SessionState s;
  return s;
}

// ZORVO_FRAME_TRACE=<file>: a line for each race frame with the times of
// its steps (nanoseconds of the timer), for the benchmarks of the race's
// flips: the pass's start, the packet taken, the 3D queued, the page
// locked, the overlay done (ready), the time due, the wake, the flip done,
// the beat of the packet; then whether the packet was waiting, and the main
// thread's CPU time. Off (and free) without the setting.
enum TraceStep {
  TRACE_START,
  TRACE_PACKET,
  TRACE_QUEUED3D,
  TRACE_LOCKED,
  TRACE_READY,
  TRACE_DUE,
  TRACE_WOKE,
  TRACE_FLIPPED,
  TRACE_BEAT,
  TRACE_STEPS
};
struct FrameTrace {
  // A valid file is also the switch for tracing: the Trace functions do nothing without one.
  file_id out = FILEID_INVALID;  // open for a race's frames when tracing
  int64_t t[TRACE_STEPS] = {};
  bool queued = false;
};
FrameTrace g_trace;

// The races of one run append to the one trace.
void TraceOpen() {
  const char* path = getenv("ZORVO_FRAME_TRACE");
  if (path && path[0]) g_trace.out = FileOpenAppend(path);
}

void TraceClose() {
  if (g_trace.out != FILEID_INVALID) FileClose(&g_trace.out);
}

// The clock is read only when tracing is on.
inline void TraceAt(TraceStep step) {
  if (g_trace.out != FILEID_INVALID) g_trace.t[step] = TimerNowNs();
}

void TraceSet(TraceStep step, int64_t when) {
  if (g_trace.out != FILEID_INVALID) g_trace.t[step] = when;
}

void TraceWrite() {
  FrameTrace& t = g_trace;
  if (t.out == FILEID_INVALID) return;
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  // A 64-bit number takes at most 20 characters with its sign, and the space makes 21. The spare
  // 32 hold the waiting flag, the CPU time, the line end and the closing zero.
  char line[TRACE_STEPS * 21 + 32];
  int n = 0;
  for (int64_t v : t.t) n += snprintf(line + n, sizeof line - n, "%lld ", (long long)v);
  n += snprintf(line + n, sizeof line - n, "%d %lld\n", t.queued ? 1 : 0,
                (long long)cpu.tv_sec * 1000000000 + cpu.tv_nsec);
  FileWrite(t.out, line, (unsigned)n);
  // Zeroed so that a step the next frame does not reach shows 0 instead of an old time.
  for (int64_t& v : t.t) v = 0;
}

const RaceHooks& H() { return RaceGetHooks(); }
bool NetRace() { return PhysGetServices().MultiEnabled(); }

// One row per debug view.
struct DebugView {
  void (*pre_draw)();
  void (*overlay)(Canvas* page);
  void (*per_frame)();
  bool (*key)(KeyCode key);
  const uint8_t* keys;  // ends with 0xFF
};

void DashPreDraw() { H().DashPreDraw(); }
void DashOverlay(Canvas* page) { H().DashOverlay(page); }
void DashPerFrame() { H().DashPerFrame(); }

void PhysicsOverlay(Canvas* page) { PhysicsPageDraw(page, WorldGetFocusCar(), WorldGetCamera()); }
void TVCameraOverlay(Canvas* page) { TVCameraPageDraw(page, WorldGetCamera()); }

// View 4 has no row of its own and gets the empty one, since DrawPass handles it directly.
DebugView View(int v) {
  switch (v) {
    case 0:
      return DebugView{DashPreDraw, DashOverlay, DashPerFrame, nullptr, nullptr};
    case 1:
      return DebugView{nullptr, AIViewOverlay, AIViewPerFrame, AIViewKey, AIViewKeys()};
    case 2:
      return DebugView{nullptr, PhysicsOverlay, nullptr, PhysicsPageKey, PhysicsPageKeys()};
    case 3:
      return DebugView{nullptr, LodOverlay, nullptr, LodKey, LodKeys()};
    case 5:
      return DebugView{nullptr, TVCameraOverlay, nullptr, TVCameraPageKey, nullptr};
    default:
      return DebugView{nullptr, nullptr, nullptr, nullptr, nullptr};
  }
}

void ClampDebugView() {
  int v = ShellGetDebugView();
  if (v < 0 || v > 5) ShellSetDebugView(0);
}

// A car without a recorded race time keeps -1 for its times and position 0. Places count from 1,
// so the first in the order gets pos + 1 = 1.
void FillResults(const WorldData* w, RaceResults* r) {
  memset(r, 0, sizeof *r);
  r->num_cars = w->num_cars();
  Deity* d = DeityCurrent();
  for (int n = 0; n < w->num_cars() && n < MAX_CARS; n++) {
    float t = -1.0f, best = -1.0f;
    if (!H().RecordGetRace(n, &t, &best)) t = best = -1.0f;
    r->car[n].race_time = t;
    r->car[n].best_lap = best;
  }
  // Positions from the referee's final order, which its finish re-sorted
  // (the cars' last status records may be older than that).
  for (int pos = 0; pos < w->num_cars() && pos < MAX_CARS; pos++) {
    // Without a referee the cars are taken in index order.
    int n = d ? d->GetCarAtPosition(pos) : pos;
    if (n >= 0 && n < MAX_CARS && r->car[n].race_time > 0.0f) r->car[n].position = pos + 1;
  }
}

void DrawDeveloperTexts(Canvas* page) {
  int w = page->wid, h = page->hit;
  if (GetCurrentCamera() == CAMERA_BLIMP) gxDebugText(10, h - 10, "Hit F12 to copy blimp to clipboard", GX_YELLOW);
  gxDebugText(w - 50, h - 10, "DEBUG", GX_YELLOW);
  static const char* realism[] = {"ARC", "INT", "SIM"};
  int r = PhysicsGetRealism();
  if (r >= 0 && r < 3) gxDebugText(w - 160, h - 10, realism[r], GX_YELLOW);
  if (PhysicsGetSyncMode() == PHYSICS_SYNC_SLOMO) gxDebugText(w - 120, h - 10, "SLO-MO", GX_YELLOW);
}

// Draws one pass: world in 3D, then input and physics, then the 2D overlays on the locked page.
// The flip is left to RaceFrameLoop.
void DrawPass() {
  SessionState& s = S();
  int view = ShellGetDebugView();
  DebugView dv = View(view);
  TraceAt(TRACE_START);
  // Asked before WorldUpdate, which takes the packet; afterwards the answer would no longer tell
  // whether one had been waiting.
  const bool queued = PhysicsHasNewPacket();
  WorldUpdate();
  const int64_t taken = TimerNowNs();
  s.pacer.Packet(taken, queued);
  TraceSet(TRACE_PACKET, taken);
  g_trace.queued = queued;
  mrBeginFrame();
  WorldDraw(view != 0);
  if (dv.per_frame) dv.per_frame();
  mrEndFrame();
  TraceAt(TRACE_QUEUED3D);
  TelemetryUpdate(0);
  H().AIFrameUpdate();
  PhysicsUpdateInput();
  PhysicsPump();
  // This view counts 60 passes between its time readings and returns before the page is locked, so
  // none of the overlays below are drawn.
  if (view == 4) {
    if (++s.frames >= 60) {
      uint32_t now = TimerGetMs();
      uint32_t ms = now - s.fps_ms;
      // The monochrome debug display of this text prints nothing here.
      char text[32];
      if (ms > 0) snprintf(text, sizeof text, "\x07\x03%4.1f FPS", 60.0 / ((double)ms * 0.001));
      s.fps_ms = now;
      s.frames = 0;
    }
    return;
  }
  if (dv.pre_draw) dv.pre_draw();
  Canvas page;
  // If the page can't be locked, this pass goes without its overlays.
  if (!gxLockPage(&page)) return;
  TraceAt(TRACE_LOCKED);
  gx_page = &page;
  if (view == 0) {
    // The clip keeps the world's overlay out of the dash's strip. It is lifted again before the
    // dash itself is drawn.
    gxSetClip(&page, 0, WorldDashHeight(page.wid), page.wid, page.hit);
    WorldDrawOverlay(&page);
    gxResetClip(&page);
  } else {
    WorldDrawOverlay(&page);
  }
  if (H().MultiNetActive()) gxDebugText(285, 140, "!! NET !!", GX_YELLOW);
  if (dv.overlay) dv.overlay(&page);
  if (view != 0 || HacksEnabled()) DrawDeveloperTexts(&page);
  H().CountdownDraw(&page);
  // Drawn last so that the menu lies over everything else on the page.
  if (H().EscapeMenuIsOpen()) H().EscapeMenuDraw(&page);
  gxUnlockPage();
}

}  // namespace

// CAMERA_TV_EDIT is the view the loop switches to when a race is over, so it is no starting
// camera. That value, a negative one or one above it becomes the near chase camera.
int RaceCameraFromOption(int stored) {
  if (stored == CAMERA_TV_EDIT || stored < 0 || stored > CAMERA_TV_EDIT) return CAMERA_NEAR_CHASE;
  return stored;
}

// results may be null. end_step, when given, takes the place of the usual screen after the race.
void RaceSession(WorldData* w, RaceResults* results, RaceEndStep end_step) {
  SessionState& s = S();
  const RaceHooks& h = H();
  OptSave();
  // A flythrough keeps the camera that is already set.
  if (GetStartMode() != START_FLYTHROUGH) {
    int cam = DEFAULT_RACE_CAMERA;
    OptGetInt("CONTROL", "race_camera", &cam);
    SetCurrentCamera(RaceCameraFromOption(cam));
  }
  // Must come before RaceEnableKeys, which looks up the keys of this view.
  ClampDebugView();
  ProfReset();
  h.CountdownBegin();
  TelemetryBegin();
  WorldBegin(w);
  ResourceSetMinimizeAll();
  h.DashBegin();
  h.EscapeBegin();
  RaceEnableKeys();
  s.paused = false;
  s.race_over = false;
  s.restart_request = false;
  SoundResume();
  WinFlushRegistry();
  PhysicsSetCamera(GetCurrentCamera());
  h.SplashWait();
  PhysicsPump();
  LogReport("Race started on %.*s with %d cars", LOG_CLIP, w->trackname, w->num_cars());
  bool learning = h.AIIsLearning();
  if (learning)
    h.AINoteTakingLoop(w);
  else
    RaceFrameLoop();
  SoundPause();
  h.MultiRaceEnded();
  RaceDisableKeys();
  PhysicsPostRace();
  h.DashEnd();
  h.EscapeEnd();
  ResourceSetMaximizeAll();
  WorldRestoreVideoMode();
  h.RecordRaceEnd();
  h.MultiRaceCleanup();
  ProfReport();
  // A learning run does not use the frame loop and has no screens after it.
  if (!learning) {
    if (end_step)
      end_step(w);
    else
      h.PostRaceScreen(w);
  }
  // The results need the world's car count and the race records, so they are read after
  // RecordRaceEnd and before WorldEnd.
  if (results) FillResults(w, results);
  WorldEnd(w);
  TelemetryEnd();
  h.CountdownEnd();
  SoundFlushOneShots();
  // The saved camera is stored, not the current one, which the loop has moved to CAMERA_TV_EDIT by
  // the end of a race.
  OptSetInt("CONTROL", "race_camera", GetSavedCamera());
  LogReport("Race ended");
}

// Runs passes until the physics has reported RACE_OVER in ten of them. Setting s.race_over alone
// does not end the loop; it only makes each pass ask the physics for the end.
void RaceFrameLoop() {
  SessionState& s = S();
  const RaceHooks& h = H();
  int end_count = PASS_COUNT, start_count = PASS_COUNT;
  bool shown = false;
  s.frames = 0;
  s.fps_ms = TimerGetMs();
  s.pacer.Reset();
  TraceOpen();
  do {
    WinPumpMessages();
    if (GetRaceState() == RACE_OVER) {
      s.race_over = true;
      end_count--;
    }
    // The count goes 10, 9 and so on down to 0, so the physics is released in the eleventh pass.
    // Race keys are read only after that, and no longer once the race is over.
    if (start_count >= 0) {
      if (start_count == 0) {
        h.MultiRaceStarted();
        PhysicsResume();
        h.DashForceRedraw();
        LogReport("Race running");
      }
      start_count--;
    } else if (!s.race_over) {
      RaceHandleKey();
    }
    if (s.race_over) {
      SetCurrentCamera(CAMERA_TV_EDIT);
      PhysicsRequestRaceEnd();
    }
    // Comes after the key handling, so a restart chosen in the menu is carried out in the same
    // pass.
    if (s.restart_request) RaceRestart();
    if (GetCurrentCamera() == CAMERA_BLIMP) BlimpUpdate();
    PhysicsSetCamera(GetCurrentCamera());
    // In fast mode nothing is drawn; the pass only feeds input to the physics and pumps it.
    if (PhysicsGetSyncMode() != PHYSICS_SYNC_FAST) {
      DrawPass();
    } else {
      PhysicsUpdateInput();
      PhysicsPump();
    }
    h.MultiCheckConnection();
    // The tenth pass brings start_count to 0 and is the first to flip, one pass before the physics
    // is released.
    if (PhysicsGetSyncMode() == PHYSICS_SYNC_NORMAL && start_count <= 0) {
      // Where flips are paced (a window someone looks at), each waits for
      // its beat; elsewhere they come as soon as drawn.
      const int64_t ready = TimerNowNs();
      const int64_t due = s.pacer.Due(ready);
      TraceSet(TRACE_READY, ready);
      TraceSet(TRACE_DUE, due);
      TraceSet(TRACE_BEAT, s.pacer.packet_ns());
      if (gxPacingActive()) TimerSleepUntilNs(due);
      TraceAt(TRACE_WOKE);
      gxFlip();
      TraceAt(TRACE_FLIPPED);
      // Written after the flip so that the line holds all the times of this frame.
      TraceWrite();
      if (!shown) LogReport("First race frame shown");
      shown = true;
    }
  } while (end_count > 0);
  TraceClose();
}

// Handles the menu's mouse and then at most one key a pass. The open escape menu comes first, then
// the debug view, then the race's own keys.
void RaceHandleKey() {
  SessionState& s = S();
  const RaceHooks& h = H();
  if (GetCurrentCamera() != CAMERA_TV_EDIT) SetCurrentCamera(GetCurrentCamera());
  // The open escape menu takes the mouse; clicks from before it opened
  // (the race takes none) are forgotten.
  if (!h.EscapeMenuIsOpen()) {
    s.menu_mouse = false;
  } else if (!s.menu_mouse) {
    MouseFlush();
    s.menu_mouse = true;
  } else {
    MouseEvent ev;
    while (h.EscapeMenuIsOpen() && MouseGetEvent(&ev)) h.EscapeMenuMouse(ev.type, ev.x, ev.y);
    // A click may have closed the menu. Keys still waiting are left for the next pass.
    if (!h.EscapeMenuIsOpen()) return;
  }
  if (!KeyHit()) return;
  KeyCode key = KeyGet();
  if (h.EscapeMenuIsOpen()) {
    h.EscapeMenuKey(key);
    return;
  }
  DebugView dv = View(ShellGetDebugView());
  if (dv.key && dv.key(key)) return;
  if (key == 'P' || key == 'p') {
    // A network race can't be paused by one player.
    if (NetRace()) return;
    s.paused = !s.paused;
    if (s.paused) {
      PhysicsPause();
      SoundPause();
    } else {
      PhysicsResume();
      SoundResume();
    }
    return;
  }
  // In a network race the server opens its menu only while the race runs, a client at any time.
  // Alone, the menu opens only while the player's car is still racing; with no player car, or one
  // that has finished, Escape ends the race at once.
  if (key == KEY_ESCAPE) {
    if (NetRace()) {
      if (h.MultiIsServer()) {
        if (GetRaceState() == RACE_RUNNING) h.EscapeMenuOpen(ESCAPE_SERVER);
      } else {
        h.EscapeMenuOpen(ESCAPE_CLIENT);
      }
      return;
    }
    int player = WorldGetPlayerCar();
    Deity* d = DeityCurrent();
    if (player != -1 && d && !d->IsCarFinished(player))
      h.EscapeMenuOpen(ESCAPE_SINGLE);
    else
      s.race_over = true;
    return;
  }
  if (key == '1') {
    SetDebugView(0);
  } else if (key >= '2' && key <= '6') {
    // The developer's pages, with the 'z' switch only.
    if (HacksEnabled()) SetDebugView(key - '1');
  } else if (key == KEY_PGUP) {
    WorldFocusNextCar();
  } else if (key == KEY_PGDN) {
    WorldFocusPrevCar();
  } else if (key == KEY_HOME) {
    WorldSetFocusCar(WorldGetPlayerCar());
  } else if (key >= KEY_F1 && key <= KEY_F11) {
    // F1..F11 select cameras 0..10. F12 has its own case because a second press, in the blimp,
    // copies its position.
    SetCurrentCamera(key - KEY_F1);
  } else if (key == KEY_F12) {
    if (GetCurrentCamera() == CAMERA_BLIMP)
      BlimpCopyToClipboard();
    else
      SetCurrentCamera(CAMERA_BLIMP);
  }
}

// Starts from nothing enabled, so keys of an earlier debug view do not stay on. The view's list
// must end with 0xFF or the loop runs past it.
void RaceEnableKeys() {
  KeyDisableAll();
  for (uint8_t k : kRaceKeys) KeyEnable(k);
  DebugView dv = View(ShellGetDebugView());
  if (dv.keys)
    for (const uint8_t* k = dv.keys; *k != 0xFF; k++) KeyEnable(*k);
}

void RaceDisableKeys() { KeyEnableAll(); }

// A view outside 0..5 is ignored. The keys are set after the view is stored, because
// RaceEnableKeys reads it from there.
void SetDebugView(int view) {
  if (view < 0 || view > 5) return;
  ShellSetDebugView(view);
  if (RaceHooksInstalled()) H().DashForceRedraw();
  RaceEnableKeys();
}

bool RaceIsOver() { return S().race_over; }

// The request is cleared first, so each one is carried out once. A network race asks through its
// hook; a local one resets the physics directly.
void RaceRestart() {
  S().restart_request = false;
  if (NetRace()) {
    H().MultiRequestRestart();
  } else {
    PhysicsReset();
    LogReport("Race restarted");
  }
}

// Physics already paused by P is not paused again, and a network race keeps running behind the
// menu. Lifting the key filter lets the menu receive all keys.
void EscapeMenuOnOpen() {
  if (!S().paused && !NetRace()) PhysicsPause();
  SoundPause();
  RaceDisableKeys();
}

// Undoes the opening unless the player had paused with P or the race is over. In a network race
// only the sound has to come back.
void EscapeMenuOnClose() {
  RaceEnableKeys();
  if (!S().paused && !S().race_over) {
    if (!NetRace()) PhysicsResume();
    SoundResume();
  }
}

// Restart also clears race_over, so the loop does not go on asking for the end. Choice 3 sets no
// flag here; it passes the request to the network hook.
void EscapeMenuOnChoice(int id) {
  switch (id) {
    case 0:
    case 2:
      S().restart_request = true;
      S().race_over = false;
      break;
    case 1:
      S().race_over = true;
      break;
    case 3:
      H().MultiRequestRaceEnd();
      break;
    default:
      break;
  }
}
