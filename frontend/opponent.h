// The opponent page of the single-race menu: the pack, the clock, or the
// clock with a translucent ghost car; it sets the race's field and ghost type.
#pragma once

#include "graphics/graphics_api.h"
#include "ui/ui_api.h"
#include "useful/geom.h"

struct GameOptions;

enum : int { OPPONENT_PACK = 0, OPPONENT_CLOCK = 1, OPPONENT_GHOST = 2, OPPONENT_COUNT = 3 };

class OpponentViewer : public Control {
 public:
  OpponentViewer(GameOptions* options, int* car_count);
  ~OpponentViewer() override;
  void Attach() override;
  void Open() override;
  void Close() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override;
  void Render3D() override;

  void SetCar(const char* name);
  void Step(int step);
  int Opponent() const { return opponent_; }
  int PackGhostType() const { return pack_gc_; }
  int SoloGhostType() const { return solo_gc_; }
  bool HasModel() const { return model_ != nullptr; }

 private:
  void Refresh();
  void ApplyGhostType();
  void LoadModel(const char* name);

  int opponent_ = 0;
  int pack_gc_ = 1;
  int solo_gc_ = 1;
  GameOptions* options_;
  int* car_count_;
  char ghost_car_[32] = {};
  char set_name_[40] = {};
  mrModel* model_ = nullptr;
  mrTextureSubst subst_[2] = {};
  bool translucent_ = false;
  Stamp* frame_ = nullptr;
  Stamp* clock_ = nullptr;
  Stamp* pack_ = nullptr;
  bool opened_ = false;
  const char* display_ = "";
  Place camera_{};
  Place model_place_{};
};

OpponentViewer* OpponentViewerLive();
