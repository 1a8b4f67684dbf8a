// The race setup panel of the single-race menu: realism, damage, race type
// and direction or the test-track event, AI skill, AI car count and ghost.
#pragma once

#include "ui/ui_api.h"

struct GameOptions;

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
};
