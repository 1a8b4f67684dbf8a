// CarView: one car of a car list turning in 3D with its paint job, title and
// frame; CarChooserPanel: the car page of the single-race menu with the
// paint-job buttons and the paint kit.
#pragma once

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "ui/ui_api.h"
#include "useful/geom.h"

struct StringTable;

typedef int (*CarCountFn)();
typedef const char* (*CarNameFn)(int n);

constexpr int CARVIEW_PAINTS = 8;
constexpr int CARVIEW_POSES = 5;

// The turning view's poses: yaw and pitch (radians), distance offset (m).
struct CarViewPose {
  float yaw, pitch, offset;
};
extern const CarViewPose kCarViewPoses[CARVIEW_POSES];

// The car's place in the view at a pose: turned by the yaw about the
// vertical, then pitched towards the camera.
void CarViewPlace(const CarViewPose& p, Place* out);
// A car of the pre-race grid: seen from above (turned -90 degrees about
// the x axis), turning by `yaw` about its vertical.
void CarGridPlace(float yaw, Place* out);

// The body's paint surfaces ("<car>.tex" and "paint.tex") wearing a paint
// (a built-in paint, or -1 - n for paint-kit slot n); a paint with no
// texture falls back to the car's first paint, then to "paint.tex".
void CarPaintSubst(mrTextureSubst out[2], const char* car, int paint);

class CarView : public Control {
 public:
  CarView(int car_index, CarCountFn count, CarNameFn name);
  ~CarView() override;
  void Open() override;
  void Close() override;
  void Draw(Canvas* page) override;
  void Render3D() override;

  void SetCar(int index);
  void SetPaint(int n);
  int GetPaint() const { return paint_; }
  void NextPaint() { SetPaint((paint_ + 1) % CARVIEW_PAINTS); }
  void PrevPaint() { SetPaint((paint_ + CARVIEW_PAINTS - 1) % CARVIEW_PAINTS); }
  int GetCar() const { return car_; }
  const char* GetCarTitle() const;
  const char* GetCarName() const;
  bool HasModel() const { return model_ != nullptr; }
  mrModel* Model() const { return model_; }
  // The pose interpolation now (tests): yaw, pitch and offset.
  CarViewPose CurrentPose() const;
  int Pose() const { return pose_; }
  float AnimTime() const { return anim_time_; }
  // Advances the turning by dt seconds, as one frame of the 3D pass does.
  void Animate(float dt);

 private:
  void LoadCar();
  void LoadModel(const char* model_name);
  void FreeModels();

  int car_ = 0;
  CarCountFn count_;
  CarNameFn name_;
  int paint_ = 0;
  char set_name_[32] = {};
  Stamp* frame_ = nullptr;
  mrModel* model_ = nullptr;
  mrTextureSubst subst_[2] = {};
  mrModel* front_wheel_ = nullptr;
  mrModel* rear_wheel_ = nullptr;
  StringTable* spec_ = nullptr;
  CarFile car_file_{};
  bool have_car_file_ = false;
  Place camera_{};
  Place car_place_{};
  float anim_time_ = -0.5f;
  int pose_ = 0;
};

class CarChooserPanel : public Control {
 public:
  CarChooserPanel(int car_index, CarCountFn count, CarNameFn name, int spare1 = 0, int spare2 = 0);
  ~CarChooserPanel() override;
  void Attach() override;
  void Draw(Canvas* page) override {}
  CarView& View() { return view_; }

 private:
  CarView view_;
  int spare1_, spare2_;
};

CarChooserPanel* CarChooserLive();
