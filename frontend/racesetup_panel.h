// The race setup panel of the single-race menu: realism, damage, race type
// and direction or the test-track event, AI skill, AI car count and ghost.
#pragma once

#include "ui/ui_api.h"

struct GameOptions;

// A test-track event's name as the screens show it: its speed with the
// language's unit ("0 to 96 km/h", "160 to 0 km/h", "Quarter mile").
void RaceSetupEventLabel(int event_type, char* out, int size);

class RaceSetupPanel : public Control {
 public:
  RaceSetupPanel(int* car_count, int* ai_strength, GameOptions* options, bool* circuit, char* description = nullptr,
                 int description_size = 0);
  ~RaceSetupPanel() override {}
  void Attach() override;
  void Open() override;
  void Close() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override {}

  // A group of the menu's (the opponents) that the test track hides too.
  void HideOnTestTrack(int* group) { test_hidden_ = group; }
  // The test events' labels: the speeds with their unit ("0 to 96 km/h").
  const char* EventLabel(int i) const { return event_labels_[i]; }

  float AICarCount() const { return ai_cars_; }
  int RememberedEvent() const { return event_; }
  int AIGroup() const { return group_ai_; }
  int GhostGroup() const { return group_ghost_; }
  int CircuitGroup() const { return group_circuit_; }
  int TestGroup() const { return group_test_; }

 private:
  int* car_count_;
  int* ai_strength_;
  GameOptions* options_;
  bool* circuit_;
  char* description_;
  int description_size_;
  int event_ = 1;
  float ai_cars_ = 8.0f;
  int group_ai_ = 0, group_ghost_ = 0, group_circuit_ = 0, group_test_ = 0;
  char laps_text_[64] = {};
  char ghost_list_[160] = {};
  int* test_hidden_ = nullptr;
  char event_labels_[3][64] = {};
};
