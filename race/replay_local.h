// The replay player's state, shared by its files and screens.
#pragma once

#include <string>

#include "race/replay.h"

struct WidgetWindow;
class Control;

struct ReplayState {
  WorldData data;        // the record of the replay in memory
  bool loaded = false;   // a replay is in memory
  bool in_game = false;  // opened from the post-race screen: the race's world exists
  std::string pending;   // a file chosen before the player opened
  std::string folder;    // user folder + "replay\"
  int camera = 10;
  int jog = 0, prev_jog = 0;
  float jog_factor = 1.0f;
  float speed = 0.0f;  // the focus car's speed as its label shows it
  char speed_text[16] = "";
  char rpm_text[16] = "";
  char driver_text[32] = "";
  char camera_text[32] = "";
  float time = 0.0f;
  char time_text[32] = "";
  int group_load = 0, group_save = 0, group_play = 0, group_stop = 0;
  int group_transport = 0;  // every control that needs a replay: hidden without one
  WidgetWindow* window = nullptr;
};

ReplayState& RS();

// The load action of the player: the pending name or a file dialog, with
// the error dialogs. True when a replay was loaded.
bool ReplayLoadAction();
// Play, stop, rewind, go to end and the jog request.
void ReplayPlay();
void ReplayStop();
void ReplayRewindToStart();
void ReplayGoToEnd();
// One step of the arrow-key jog and the jog request (frame time in seconds).
void ReplayJogStep(float frame_time);
// The labels of the focus car, the camera and the time.
void ReplayRefreshLabels();
// The replay's 3D view over the whole screen with the replay camera.
void ReplayDrawFrame();
// The analysis page; false when it ended with its Exit.
bool ReplayAnalysis();
// The player's idle step: an open request served, the jog, the play and
// stop groups and the labels.
void ReplayIdle();
// A new jog wheel (the caller deletes it).
Control* ReplayNewJogWheel();
// The controls of one window of the player: the replay view (the 3D world
// behind the window and the focus car's labels) and the jog wheel.
struct ReplayPanel {
  ReplayPanel();
  ~ReplayPanel();
  ReplayPanel(const ReplayPanel&) = delete;
  ReplayPanel& operator=(const ReplayPanel&) = delete;
  Control* view;
  Control* wheel;
};
// The control panel of the player's window and of the analysis page: the
// view, transport, car and camera buttons, the jog wheel, Load or Save,
// Full screen, Analysis, Exit (ending with exit_result) and the hot keys.
void ReplayBuildPanel(WidgetWindow* ww, ReplayPanel* panel, int exit_result);
// What the player does on open and on exit; the benchmark keeps the
// menus' sets loaded and uses camera 5.
void ReplayPlayerBegin(WorldData* w, bool benchmark);
void ReplayPlayerEnd(bool benchmark);

// The analysis page's graph: a bar's height (0..1) at replay time t for the
// current type; the graph keys; the state (type 2, span 5 s at start).
float AnalysisBarValue(float t);
// The graph of the current type around replay time t, into the rectangle
// (x, y, w, h) of the current page: white, with the bars in black.
void AnalysisDrawGraph(int x, int y, int w, int h, float t);
bool AnalysisKey(int key);
void AnalysisReset();
int& AnalysisType();
float& AnalysisSpan();
// The jog wheel's seek angle: mouse angle minus detent angle in (-pi, pi].
float JogWheelDelta(float mouse_angle, float detent_angle);

// The folder below the user folder and the default file name.
constexpr const char* REPLAY_DIR = "replay\\";
constexpr const char* REPLAY_DEFAULT_NAME = "replay.rpl";

// ---------------------------------------------------------------- files

// Why a replay file was refused (the dialog text that goes with it).
enum ReplayLoadError {
  REPLAY_OK = 0,
  REPLAY_CANT_OPEN,     // the file cannot be opened
  REPLAY_BAD_RECORD,    // short, wrong version, or a setup record that fails its checks
  REPLAY_BAD_RECORDING  // the world or the physics recording refused it
};

// A setup record from a file, checked before anything uses it: every field
// (WorldDataValidate), a track and cars of the local lists, and their sets
// present. False with the reason.
bool ReplayCheckRecord(const WorldData& w, std::string* why);

// Opens a replay file: checks its record, loads the sets, begins the world
// in replay mode and loads the recording. On failure nothing stays loaded.
ReplayLoadError ReplayOpenFile(const char* path, std::string* why);
// Releases what ReplayOpenFile loaded (the world, telemetry and sets).
void ReplayCloseFile();
// Writes the record of the world being replayed and the recording to path
// (atomically: a failed write leaves the old file).
bool ReplaySaveFile(const char* path, std::string* why);

// What the player holds: a replay in memory; opened from the post-race screen.
bool ReplayIsLoaded();
bool ReplayIsInGame();
// The record of the replay in memory.
const WorldData& ReplayRecord();
