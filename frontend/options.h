// The options screen: graphics, sound, controls, driving aids and the
// developer page, the control tuning dialog with its input bars, and the
// sound output chooser.
#pragma once

#include "physics/physics_api.h"
#include "ui/ui_api.h"

// The replay benchmark of the graphics page: plays the benchmark replay as
// fast as it can and returns its frames per second. Without one the page
// shows no benchmark button.
void OptionsSetBenchmark(float (*run)());

// The value of GLOBAL options_menu the screen opens on: a tab bit, else 1.
int OptionsFirstTab(int stored, bool hacks);

// Where the radio buttons of the video modes go: the offered modes 1..4 fill
// two rows (y 150, 170) and columns x 50, 200, 350, top to bottom first.
// Modes not offered get x = -1.
void OptionsModeLayout(const bool offered[5], int x[5], int y[5]);

// ---- Controls ------------------------------------------------------------------

constexpr int OPTION_BINDINGS = 12;
// The option keys of the twelve bindings, in the page's order.
extern const char* const kOptionBindingKeys[OPTION_BINDINGS];

class ControllerPicture;

class ControlsPage : public Control {
 public:
  ControlsPage();
  ~ControlsPage() override;
  void Attach() override;
  void Draw(Canvas*) override {}
  // Writes force_feedback and the bindings into the options.
  void Save();
  // The default sets: 0 keyboard, 1 joystick, 2 wheel.
  void DefaultSet(int id);
  ControlBinding* Binding(const char* key);

  bool force_feedback = false;
  ControlBinding bindings[OPTION_BINDINGS] = {};
  ControllerPicture* picture;
};

class ControllerPicture : public Control {
 public:
  explicit ControllerPicture(ControlsPage* page);
  ~ControllerPicture() override;
  void Open() override;
  void Close() override;
  void Notify(int, void*) override { Redraw(); }
  void Poll() override;
  void Draw(Canvas*) override;
  float steer = 0.0f, throttle = 0.0f, brake = 0.0f, clutch = 0.0f;
  float timer = 0.0f;

 private:
  ControlsPage* page_;
  Stamp* ball_;
  Stamp* picture_;
};

// The tuning dialog of the controls page (returns false: the page stays).
bool OptionsTuneDialog(int id);
// The controls page the tuning dialog saves first (null outside the screen).
void OptionsSetControlsPage(ControlsPage* page);

// A live input: a bar from the left (0..1), or from the centre (-1..1).
class InputBar : public Control {
 public:
  explicit InputBar(float* value) : value_(value) {}
  void Open() override { AddNotify(0, value_, 4); }
  void Close() override { RemoveNotify(value_); }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas*) override;

 private:
  float* value_;
};

class CentredInputBar : public Control {
 public:
  explicit CentredInputBar(float* value) : value_(value) {}
  void Open() override { AddNotify(0, value_, 4); }
  void Close() override { RemoveNotify(value_); }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas*) override;

 private:
  float* value_;
};

// ---- Sound output ------------------------------------------------------------

// Lists the sound devices as radio buttons and switches to the one chosen;
// shows the group that needs a software mixer only when the device has one.
class MixerChooser : public Control {
 public:
  MixerChooser(int* chosen, int* group);
  void Open() override;
  void Close() override;
  void Attach() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas*) override {}

 private:
  int* chosen_;
  int running_;
  int* group_;
  char names_[6][64] = {};
};
