// The replay player's screens: the control window over the full-screen
// replay, the transport actions, the load and save actions and the
// full-screen view.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/devvars.h"
#include "race/devvars_local.h"
#include "race/racelists.h"
#include "race/racelists_local.h"
#include "race/racesetup.h"
#include "race/replay_local.h"
#include "race/shellstate.h"
#include "race/world.h"
#include "race/world_local.h"
#include "sound/sound_api.h"
#include "ui/ui_api.h"
#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/key.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/resource.h"
#include "useful/scan.h"

namespace {

// Plays back a replay, either a race handed over as WorldData or one opened from a file, on a
// single ReplayState shared through RS(). Buttons, hot keys and the full-screen loop go through
// the same transport actions, which do nothing until s.loaded is set; a jog is just a request in
// s.jog that ReplayJogStep carries out. While the control window runs, ReplayIdle opens a pending
// file, picks the visible buttons, jogs, sets the sound and refreshes the label texts.
// ReplayPlayerBegin must come before the window and ReplayPlayerEnd after it, with the same
// benchmark flag.
constexpr int CAMERA_COUNT = 12;
constexpr int CAMERA_BLIMP = 11;
constexpr KeyCode KEY_ESC = 27;
constexpr KeyCode KEY_LEFT = KEY_CODE + 37, KEY_RIGHT = KEY_CODE + 39, KEY_DOWN = KEY_CODE + 40;
constexpr KeyCode KEY_SHIFT_LEFT = KEY_SHIFT + KEY_LEFT, KEY_SHIFT_RIGHT = KEY_SHIFT + KEY_RIGHT;
constexpr KeyCode KEY_PGUP = 289, KEY_PGDN = 290, KEY_HOME = 292, KEY_F1 = 368;
constexpr int SCAN_LSHIFT = 0x2A, SCAN_RSHIFT = 0x36, SCAN_LEFT = 0xCB, SCAN_RIGHT = 0xCD;
// Id of the Analysis button. RunControlWindow catches this result and runs the window again
// instead of leaving.
constexpr int RESULT_ANALYSIS = 13;
constexpr int LABEL_STYLE = 18;

bool ShiftDown() { return ScanIsDown(SCAN_LSHIFT) || ScanIsDown(SCAN_RSHIFT); }

void ErrorBox(const char* title_key, const char* text_key) {
  XlatString title(title_key), text(text_key);
  UIMessageDialog(title.Text(), text.Text());
}

// The player's own camera: the race's current and saved cameras stay as the
// race left them.
void SetCamera(int c) {
  // An index outside 0..11 is ignored, so the camera in use stays as it was.
  if (c < 0 || c >= CAMERA_COUNT) return;
  RS().camera = c;
}

// The camera arrows step through 0..10; the blimp only by F12.
void StepCamera(int d) {
  int c = RS().camera;
  // From the blimp, forward starts at -1 and gives (-1 + 1 + 11) % 11 = 0, while back starts at 11
  // and gives (11 - 1 + 11) % 11 = 10. The added 11 also keeps a step back from camera 0 positive:
  // it gives 10.
  if (c >= CAMERA_BLIMP) c = d > 0 ? -1 : 11;
  SetCamera((c + d + 11) % 11);
}

// Keys shared by the window and the full-screen view; true when used.
bool TransportKey(KeyCode k) {
  ReplayState& s = RS();
  // F1..F12 pick cameras 0..11. This stands before the loaded test, so a camera can be chosen
  // while no replay is open.
  if (k >= KEY_F1 && k < KEY_F1 + CAMERA_COUNT) {
    SetCamera(k - KEY_F1);
    return true;
  }
  if (!s.loaded) return false;
  switch (k) {
    case KEY_PGUP:
      WorldFocusNextCar();
      return true;
    case KEY_PGDN:
      WorldFocusPrevCar();
      return true;
    case KEY_HOME:
      // With no player car (a negative index) Home goes to car 0.
      WorldSetFocusCar(WorldGetPlayerCar() >= 0 ? WorldGetPlayerCar() : 0);
      return true;
    case KEY_SHIFT_LEFT:
      ReplayRewindToStart();
      return true;
    case KEY_SHIFT_RIGHT:
      ReplayGoToEnd();
      return true;
    default:
      return false;
  }
}

// The id is the key code itself, as ReplayBuildPanel sets it up. Whether TransportKey used the key
// does not matter here: the result is false either way, as with the other handlers.
bool OnKey(int id) {
  TransportKey((KeyCode)id);
  return false;
}
// Toggles between play and stop. At the end of the recording the key has no effect, because
// ReplayPlay refuses to start there.
bool OnPlayKey(int) {
  if (!RS().loaded) return false;
  if (PhysReplayIsPaused())
    ReplayPlay();
  else
    ReplayStop();
  return false;
}
bool OnRewind(int) { return ReplayRewindToStart(), false; }
bool OnEnd(int) { return ReplayGoToEnd(), false; }
// Only leaves a request. ReplayJogStep clears it after each step, so the jog goes on only as long
// as something sets it again.
bool OnBack(int) { return RS().jog = -1, false; }
bool OnForward(int) { return RS().jog = 1, false; }
bool OnPlay(int) { return ReplayPlay(), false; }
bool OnStop(int) { return ReplayStop(), false; }
// Without a replay the && stops before the focus moves; with one the comma gives false. The result
// is false in both cases.
bool OnNextCar(int) { return RS().loaded && (WorldFocusNextCar(), false); }
bool OnPrevCar(int) { return RS().loaded && (WorldFocusPrevCar(), false); }
bool OnCamPrev(int) { return StepCamera(-1), false; }
bool OnCamNext(int) { return StepCamera(1), false; }
bool OnLoad(int) { return ReplayLoadAction(), false; }

bool OnSave(int) {
  ReplayState& s = RS();
  if (!s.loaded) return false;
  // The replay is held while the dialog is up, and it stays paused afterwards, also when the user
  // cancels.
  ReplayStop();
  FileMakeDir(s.folder.c_str());
  XlatString title("ReplaySaveDialog:Title"), text("ReplaySaveDialog:ReplayFile");
  char path[UI_FILE_PATH_SIZE];
  // The buffer carries the default name into the dialog and is then used as the path to save to.
  snprintf(path, sizeof path, "%s", REPLAY_DEFAULT_NAME);
  if (!UISaveDialog(title.Text(), text.Text(), "*.rpl", path, s.folder.c_str())) return false;
  std::string why;
  // The detailed reason goes to the log only; the user gets the general translated message.
  if (!ReplaySaveFile(path, &why)) {
    LogReport("Replay not saved: %.*s", LOG_CLIP, why.c_str());
    ErrorBox("ReplaySaveErrorDialog:ErrTitle", "ReplaySaveErrorDialog:CouldntSaveReplay");
  }
  return false;
}

bool OnFullScreen(int);

// The replay control: the full-screen 3D view behind the window, and the
// focus car's and the camera's labels.
class ReplayControl : public Control {
 public:
  void Render3D() override {
    if (RS().loaded) {
      WorldUpdate();
      PhysicsSetCamera(RS().camera);
      WorldDraw(true);  // sets and clears the full-screen viewport itself
    } else {
      // Nothing else draws behind the window: what closed dialogs left goes.
      mrSetViewport(0, 0, gx_screen_wid, gx_screen_hit, true);
    }
  }
  // Joins the five label texts and asks for a redraw only when the result differs from the one
  // last noted, so an idle or paused replay does not repaint the control on each poll.
  void Poll() override {
    ReplayState& s = RS();
    char now[160];
    snprintf(now, sizeof now, "%s|%s|%s|%s|%s", s.driver_text, s.camera_text, s.time_text, s.speed_text, s.rpm_text);
    if (strcmp(now, shown_) != 0) {
      // Both buffers have the same size, so the copy is never cut. A shorter shown_ could differ
      // from now for ever and redraw on each poll.
      snprintf(shown_, sizeof shown_, "%s", now);
      Redraw();
    }
  }
  void Draw(Canvas* page) override {
    ReplayState& s = RS();
    UIDrawText(LABEL_STYLE, x + 51, y + 80, s.driver_text, 0);
    UIDrawText(LABEL_STYLE, x + 186, y + 80, s.camera_text, 0);
    UIDrawText(LABEL_STYLE, x + 290, y + 44, s.time_text, 0);
    UIDrawText(LABEL_STYLE, x + 290, y + 60, s.speed_text, 0);
    UIDrawText(LABEL_STYLE, x + 290, y + 76, s.rpm_text, 0);
  }

 private:
  // Starts empty, while the joined text holds at least its four bars, so the first Poll always
  // redraws.
  char shown_[160] = "";
};

// Without a replay only Load, Full screen, Analysis and Exit; with one the
// transport too, and of play and stop the one that applies.
void ShowControls(WidgetWindow* ww) {
  ReplayState& s = RS();
  if (!s.loaded) {
    // The group numbers live in the state because ReplayBuildPanel hands their addresses to the
    // group items.
    for (int g : {s.group_transport, s.group_play, s.group_stop}) UIWindowHideGroup(ww, (uint32_t)g);
    return;
  }
  UIWindowShowGroup(ww, (uint32_t)s.group_transport);
  bool paused = PhysReplayIsPaused();
  // Paused shows Play and hides Stop; running does the reverse. Asking the physics on each call
  // keeps the buttons right also when a jog or a jump paused the replay.
  UIWindowHideGroup(ww, (uint32_t)(paused ? s.group_stop : s.group_play));
  UIWindowShowGroup(ww, (uint32_t)(paused ? s.group_play : s.group_stop));
}

}  // namespace

// One pass of work while the control window is up. The labels come last, so they show the time
// after this pass's jog.
void ReplayIdle() {
  ReplayState& s = RS();
  // A path chosen earlier in ReplayLoadDialog is opened here, once the window is running.
  if (!s.pending.empty()) {
    ReplayLoadAction();
    s.pending.clear();
  }
  // Done before the loaded test, so that the transport buttons are hidden when there is no replay.
  if (WidgetWindow* ww = UICurrentWindow()) ShowControls(ww);
  if (!s.loaded) return;
  ReplayJogStep(UIGetFrameTime());
  BlimpUpdate();
  // The sound follows the pause state on each pass. The transport actions can therefore leave the
  // sound alone.
  if (PhysReplayIsPaused())
    SoundPause();
  else
    SoundResume();
  ReplayRefreshLabels();
}

// The panel owns both controls, but the window's items hold plain pointers to them. The panel must
// outlive the window: RunControlWindow declares it first and deletes the window before it goes out
// of scope.
ReplayPanel::ReplayPanel() : view(new ReplayControl), wheel(ReplayNewJogWheel()) {}
ReplayPanel::~ReplayPanel() {
  delete view;
  delete wheel;
}

// Fills a window with the player's buttons, labels, wheel and hot keys. exit_result is the id of
// the Exit button, so the caller chooses which result means leaving.
void ReplayBuildPanel(WidgetWindow* ww, ReplayPanel* panel, int exit_result) {
  ReplayState& s = RS();
  // Static, so that the text pointers given to the items stay good after this function returns.
  static XlatString load("Replay:LoadButton"), save("Replay:SaveButton"), full("Replay:FullScreenButton"),
      analysis("Replay:AnalysisButton"), exitb("Replay:ExitButton");
  // A group item with id 0 opens a group and one with id 1 closes it, so the play and stop groups
  // lie inside the transport group. Save and Load share one place: a race's replay can be saved,
  // otherwise a file can be loaded. Analysis and Exit have an id but no handler. The empty item
  // ends the list.
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 380, 100, {}, 0, UIData((void*)panel->view)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&s.group_transport)),
      UIItem(ITEM_STAMP_BUTTON, 0, 121, 71, 0, 0, "rscrollr.stp", 0, UIData(OnNextCar)),
      UIItem(ITEM_STAMP_BUTTON, 0, 16, 71, 0, 0, "lscrollr.stp", 0, UIData(OnPrevCar)),
      UIItem(ITEM_STAMP_BUTTON, 0, 152, 71, 0, 0, "lscrollr.stp", 0, UIData(OnCamPrev)),
      UIItem(ITEM_STAMP_BUTTON, 0, 257, 71, 0, 0, "rscrollr.stp", 0, UIData(OnCamNext)),
      UIItem(ITEM_STAMP_BUTTON, 0, 20, 38, 0, 0, "rp_rws.stp", 0, UIData(OnRewind)),
      UIItem(ITEM_STAMP_BUTTON, 0, 70, 38, 0, 0, "rp_rw.stp", 1, UIData(OnBack)),
      UIItem(ITEM_STAMP_BUTTON, 0, 120, 38, 0, 0, "rp_ff.stp", 1, UIData(OnForward)),
      UIItem(ITEM_STAMP_BUTTON, 0, 170, 38, 0, 0, "rp_ffe.stp", 0, UIData(OnEnd)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&s.group_play)),
      UIItem(ITEM_STAMP_BUTTON, 0, 20, 8, 0, 0, "rp_play.stp", 0, UIData(OnPlay)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData((void*)&s.group_play)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&s.group_stop)),
      UIItem(ITEM_STAMP_BUTTON, 0, 170, 8, 0, 0, "rp_stop.stp", 0, UIData(OnStop)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData((void*)&s.group_stop)),
      UIItem(ITEM_CONTROL, 0, 230, 13, 48, 48, {}, 0, UIData((void*)panel->wheel)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData((void*)&s.group_transport)),
      s.in_game ? UIItem(ITEM_BUTTON, 0, 385, 6, 0, 0, save.Text(), 0, UIData(OnSave), 4)
                : UIItem(ITEM_BUTTON, 0, 385, 6, 0, 0, load.Text(), 0, UIData(OnLoad), 4),
      UIItem(ITEM_BUTTON, 0, 385, 28, 0, 0, full.Text(), 0, UIData(OnFullScreen), 4),
      UIItem(ITEM_BUTTON, RESULT_ANALYSIS, 385, 50, 0, 0, analysis.Text(), 0, {}, 4),
      UIItem(ITEM_BUTTON, exit_result, 385, 72, 0, 0, exitb.Text(), 0, {}, 4),
      UIItem(ITEM_KEY, 0, KEY_DOWN, 0, 0, 0, {}, 0, UIData(OnPlayKey)),
      UIItem(ITEM_KEY, 0, 'p', 0, 0, 0, {}, 0, UIData(OnPlayKey)),
      UIItem(ITEM_KEY, 0, 'P', 0, 0, 0, {}, 0, UIData(OnPlayKey)),
      UIItem(),
  };
  UIBuildItems(ww, items);
  // Escape leaves as Exit does (the Back id brings its own Escape).
  if (exit_result != UI_RESULT_BACK) {
    UIItem esc[] = {UIItem(ITEM_KEY, exit_result, UI_KEY_ESCAPE, 0, 0, 0, {}, 0, {}), UIItem()};
    UIBuildItems(ww, esc);
  }
  // Hot keys that keep the window open carry their own code as the id.
  const KeyCode keys[] = {KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_SHIFT_LEFT, KEY_SHIFT_RIGHT};
  for (KeyCode k : keys) {
    UIItem key[] = {UIItem(ITEM_KEY, (int)k, (int)k, 0, 0, 0, {}, 0, UIData(OnKey)), UIItem()};
    UIBuildItems(ww, key);
  }
  // One key item for each camera, F1 + c for camera c, which TransportKey turns back into c.
  for (int c = 0; c < CAMERA_COUNT; c++) {
    UIItem key[] = {UIItem(ITEM_KEY, KEY_F1 + c, KEY_F1 + c, 0, 0, 0, {}, 0, UIData(OnKey)), UIItem()};
    UIBuildItems(ww, key);
  }
  // Sets the right buttons at once instead of waiting for the first idle pass.
  ShowControls(ww);
}

namespace {

// Runs the control window until a result other than Analysis comes back, and returns that result.
int RunControlWindow() {
  ReplayState& s = RS();
  ReplayPanel panel;
  // Centred across the screen: at a width of 1024 the left edge is (1024 - 500) / 2 = 262.
  WidgetWindow* ww = UINewWindow("replback.stp", (gx_screen_wid - 500) / 2, 20, 500, 100, UI_3D_BEFORE);
  UISetWindowName(ww, "replay_player");
  ReplayBuildPanel(ww, &panel, UI_RESULT_BACK);
  UISetIdle(ww, ReplayIdle);
  s.window = ww;
  int result;
  for (;;) {
    result = UIRunWindow(ww);
    if (result != RESULT_ANALYSIS) break;
    // Without a replay Analysis does nothing but redraw the window. When ReplayAnalysis returns
    // false the player is left as by Exit.
    if (s.loaded && !ReplayAnalysis()) {
      result = UI_RESULT_BACK;
      break;
    }
    UIWindowRedrawAll(ww);
  }
  // Cleared before the window is deleted, so the state never points at a window that is gone.
  s.window = nullptr;
  UIDeleteWindow(ww);
  return result;
}

// Runs its own frame loop inside the button's handler, so the window's idle step does not do the
// jogging here. Escape or a mouse event other than a move ends it.
bool OnFullScreen(int) {
  ReplayState& s = RS();
  MouseEvent e;
  // Old events are dropped first; otherwise what is left of the click on the button could end the
  // view at once.
  while (MouseGetEvent(&e)) {
  }
  for (;;) {
    if (MouseGetEvent(&e) && e.type != MOUSE_MOVE) break;
    BlimpUpdate();
    bool done = false;
    // Takes all waiting keys in one frame. Escape only marks the end, so keys queued behind it are
    // still carried out.
    while (KeyHit()) {
      KeyCode k = KeyGet();
      if (k == KEY_ESC) done = true;
      if (k == 'p' || k == 'P' || k == KEY_DOWN) OnPlayKey(0);
      TransportKey(k);
    }
    if (done) break;
    if (s.loaded) ReplayJogStep(UIGetFrameTime());
    ReplayDrawFrame();
    // The jog above takes its step from this frame time, so it has to be brought up to date on
    // each turn of the loop.
    UIUpdateFrameTime();
    gxFlip();
  }
  if (WidgetWindow* ww = UICurrentWindow()) UIWindowRedrawAll(ww);
  return false;
}

}  // namespace

// ---------------------------------------------------------------- actions

void ReplayPlay() {
  // Nothing happens when the replay already runs or stands at its end. Otherwise the effects are
  // released before the time moves on.
  if (!RS().loaded || !PhysReplayIsPaused() || PhysReplayAtEnd()) return;
  WorldEffectsResume();
  PhysReplayResume();
}

void ReplayStop() {
  if (RS().loaded) PhysReplayPause();
}

// Leaves the replay paused at the start, so a separate Play is needed to run it. The effects are
// frozen before the jump, as in the other actions that move the time.
void ReplayRewindToStart() {
  if (!RS().loaded) return;
  WorldEffectsFreeze();
  PhysReplayRewind();
  PhysReplayPause();
}

void ReplayGoToEnd() {
  if (!RS().loaded) return;
  WorldEffectsFreeze();
  PhysReplayGoToEnd();
  PhysReplayPause();
}

// Moves the replay by one jog step of ft seconds and speeds up while the direction holds. The
// factor starts at 1 and grows by 4 a second up to 10, which takes 2.25 seconds. At ft = 0.05 the
// first seek is 0.05, the second 0.05 * 1.2 = 0.06.
void ReplayJogStep(float ft) {
  ReplayState& s = RS();
  // Shift with an arrow jumps to the start or end, so the arrows must not jog while Shift is down.
  if (!ShiftDown()) {
    if (ScanIsDown(SCAN_LEFT)) s.jog = -1;
    if (ScanIsDown(SCAN_RIGHT)) s.jog = 1;
  }
  // A slow frame counts as a quarter second at most, which limits one seek to 0.25 * 10 = 2.5.
  if (ft > 0.25f) ft = 0.25f;
  int r = s.jog;
  if (r != 0 && s.loaded) {
    WorldEffectsFreeze();
    PhysReplayPause();
    s.jog_factor = r == s.prev_jog ? std::fmin(s.jog_factor + 4.0f * ft, 10.0f) : 1.0f;
    PhysReplaySeek(ft * (float)r * s.jog_factor);
  } else {
    s.jog_factor = 1.0f;
  }
  // The direction is kept for the next pass before the request is cleared. A pass without a
  // request stores 0, so the next jog starts again at factor 1.
  s.prev_jog = r;
  s.jog = 0;
}

void ReplayRefreshLabels() {
  ReplayState& s = RS();
  int car = WorldGetFocusCar();
  // A focus index outside the car table gives no info; speed and revs then read 0 and the driver's
  // name is blank.
  const CarMgrInfo* info = car >= 0 && car < MAX_CARS ? CarMgrGetInfo(car) : nullptr;
  float speed = 0, rpm = 0;
  if (info && info->car_msg) {
    float v[3];
    // The velocity is three floats at byte 108 of the car's message, copied out so that their
    // alignment does not matter. Its length is the speed: (3, 4, 0) gives 5, then scaled to the
    // user's unit.
    memcpy(v, info->car_msg + 108, sizeof v);
    speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * units_info->speed.factor;
    memcpy(&rpm, info->car_msg + 52, 4);
  }
  s.speed = speed;
  snprintf(s.speed_text, sizeof s.speed_text, "%1.0f %s", (double)speed, units_info->speed.name);
  // An engine turns one way: a car standing still shows 0, not the
  // small negative value its engine settles at (nor "-0").
  int revs = rpm > 0.0f ? (int)std::lround(std::fmin(rpm, 99999.0f)) : 0;
  snprintf(s.rpm_text, sizeof s.rpm_text, "%d RPM", revs);
  snprintf(s.driver_text, sizeof s.driver_text, "%.31s", info ? info->driver_name : "");
  const char* cam = GetCameraName(s.camera);
  snprintf(s.camera_text, sizeof s.camera_text, "%.31s", cam ? cam : "");
  s.time = PhysReplayRaceTime(PhysicsGetTickCount());
  snprintf(s.time_text, sizeof s.time_text, "%s", PhysicsFormatTime(s.time, true));
  // Keeps one digit after the last dot and cuts the rest without rounding, so an ending of ".456"
  // becomes ".4".
  if (char* dot = strrchr(s.time_text, '.')) dot[2] = 0;
}

// Draws one frame for a loop that runs outside the window. It does not flip; the caller does.
void ReplayDrawFrame() {
  mrSetViewport(0, 0, gx_screen_wid, gx_screen_hit, true);
  mrBeginFrame();
  if (RS().loaded) {
    WorldUpdate();
    PhysicsSetCamera(RS().camera);
    WorldDraw(true);
  }
  mrEndFrame();
}

// Opens the pending path, or asks for a file if there is none. Returns true only when the replay
// was opened.
bool ReplayLoadAction() {
  ReplayState& s = RS();
  if (s.in_game) LogPanic("Can't press load button during game!");
  if (s.loaded) ReplayStop();
  SoundPause();
  std::string path = s.pending;
  // Taken out of the state before it is tried, so a file that fails is not opened again on the
  // next idle pass.
  s.pending.clear();
  if (path.empty()) {
    XlatString title("ReplayLoadDialog:Title"), text("ReplayLoadDialog:ReplayFile");
    char buf[UI_FILE_PATH_SIZE] = "";
    if (!UILoadDialog(title.Text(), text.Text(), "*.rpl", buf, s.folder.c_str())) {
      LogReport("cancel open file box");
      // Cancelling leaves the replay that was open in place, but paused.
      return false;
    }
    path = buf;
  }
  RaceSetupGetServices().SplashLoading();
  std::string why;
  ReplayLoadError e = ReplayOpenFile(path.c_str(), &why);
  if (e != REPLAY_OK)
    LogReport("Replay %.*s refused: %.*s", LOG_CLIP, FileShownPath(path.c_str()).c_str(), LOG_CLIP, why.c_str());
  switch (e) {
    case REPLAY_OK:
      break;
    case REPLAY_CANT_OPEN:
      ErrorBox("ReplayLoadErrorDialog:ErrTitle", "ReplayLoadErrorDialog:CouldntLoadReplayFile");
      break;
    case REPLAY_BAD_RECORD:
      ErrorBox("ReplayLoadErrorDialog:ErrTitle", "ReplayLoadErrorDialog:BadReplayFile_CorruptOrObsolete");
      break;
    case REPLAY_BAD_RECORDING:
      ErrorBox("ReplayLoadErrorDialog:ErrTitle", "ReplayLoadErrorDialog:ErrorLoading_CorruptOrOldVersion");
      break;
  }
  mrSetViewport(0, 0, gx_screen_wid, gx_screen_hit, false);
  return e == REPLAY_OK;
}

// ---------------------------------------------------------------- screens

bool ReplayLoadDialog() {
  ReplayState& s = RS();
  s.folder = std::string(ResourceUserFolder()) + REPLAY_DIR;
  FileMakeDir(s.folder.c_str());
  XlatString title("ReplayLoadDialog:Title"), text("ReplayLoadDialog:ReplayFile");
  char buf[UI_FILE_PATH_SIZE] = "";
  if (!UILoadDialog(title.Text(), text.Text(), "*.rpl", buf, s.folder.c_str())) return false;
  s.pending = buf;
  return true;
}

// With a world the player shows that race's recording; with null it starts empty, and ReplayIdle
// loads the pending file, if there is one.
void ReplayPlayerBegin(WorldData* w, bool benchmark) {
  ReplayState& s = RS();
  WorldApplyVideoMode();
  s.folder = std::string(ResourceUserFolder()) + REPLAY_DIR;
  // A race ended before its restart recorded a frame has nothing to play.
  s.in_game = w != nullptr;
  s.loaded = s.in_game && PhysReplayPresent();
  if (s.in_game && !s.loaded) LogReport("Replay: nothing of the race was recorded");
  if (!w && !s.pending.empty()) LogReport("Please open: %.*s", LOG_CLIP, FileShownPath(s.pending.c_str()).c_str());
  s.jog = s.prev_jog = 0;
  s.jog_factor = 1.0f;
  // No labels of an earlier replay before this one has any.
  s.speed = 0.0f;
  s.speed_text[0] = s.rpm_text[0] = s.driver_text[0] = s.camera_text[0] = s.time_text[0] = 0;
  // Tests w and not s.loaded, so PhysReplayBegin also runs for a race without a recording.
  // ReplayPlayerEnd pairs it with PhysReplayEnd by testing in_game.
  if (w) {
    WorldEffectsFreeze();
    SoundPause();
    s.data = *w;
    PhysReplayBegin();
  }
  // "ui.res" stays loaded, as for a race: the toolkit's styles and arrows
  // come from it, and the player's window draws them.
  if (!benchmark) ResourceSetLoad("postrace.res");
  ResourceSetLoad("race.res");
  // Camera 10 is the last one the camera arrows reach; a benchmark starts from camera 5.
  SetCamera(benchmark ? 5 : 10);
}

void ReplayPlayerEnd(bool benchmark) {
  ReplayState& s = RS();
  SoundPause();
  RaceSetupGetServices().SplashLoading();
  // in_game is tested first because a race's replay has loaded set as well, yet has no file to
  // close.
  if (s.in_game)
    PhysReplayEnd();
  else if (s.loaded)
    ReplayCloseFile();
  ResourceSetUnload("race.res");
  if (!benchmark) ResourceSetUnload("postrace.res");
  WorldRestoreVideoMode();
  // Both flags go with the player: a later load or benchmark must not see
  // the race's world or a replay that is gone.
  s.pending.clear();
  s.loaded = false;
  s.in_game = false;
}

void ReplayPlayer(WorldData* w) {
  ReplayPlayerBegin(w, false);
  RunControlWindow();
  ReplayPlayerEnd(false);
}
