// The turning car of the car chooser and the chooser page around it.
#include "frontend/carview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/frontend_services.h"
#include "graphics/graphics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/strcase.h"
#include "useful/strtab.h"

// Shows one car of a list as a turning 3D model with its paint, and builds the chooser page around
// it. A change of car or paint goes through LoadCar, which swaps the resource set and title table
// when the car differs, then LoadModel, which rebuilds the body and wheel copies. Each 3D pass
// reads the current pose, places body and wheels by it and then moves the clock on. The button
// callbacks carry no view of their own, so they find it through the live panel pointer that the
// panel's constructor sets.
const CarViewPose kCarViewPoses[CARVIEW_POSES] = {
    {3.6651917f, -0.31415927f, 0.5f}, {1.5707964f, 0.0f, 0.4f}, {0.0f, -0.24166098f, 0.8f},
    {1.5707964f, -1.5707964f, -1.0f}, {3.1415927f, 0.0f, 1.0f},
};

namespace {

constexpr int kTitleStyle = 17;
constexpr int kBand = 19;  // rows of the title band
constexpr int kInset = 6;  // the viewport lies this far inside the view
constexpr float kFov = 1.2217305f;
CarChooserPanel* g_live_car_panel = nullptr;

void Identity(Place* p) {
  MatrixIdentity(p);
  p->origin = Point3D{0.0f, 0.0f, 0.0f};
}

// Smooth step of the turning: 0 before the start, 1 after the end.
float Ease(float t) {
  // The clock runs from -0.5 up to about 1.1, so both ends must be clamped before the cubic. In
  // between, 0.25 gives 0.156 and 0.5 gives 0.5, with no speed at either end.
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  return 3.0f * t * t - 2.0f * t * t * t;
}

// A copy of the wheel scaled to width x diameter; null for a flat wheel.
mrModel* ScaledWheel(mrModel* wheel, float width, float diameter) {
  float x0, x1, y0, y1, z0, z1;
  mrModelGetExtent(wheel, &x0, &x1, &y0, &y1, &z0, &z1);
  float ex = x1 - x0, ey = y1 - y0, ez = z1 - z0;
  // Written as a negated test so that a NaN extent is refused too; the extents are divisors below.
  if (!(ex > 1e-4f && ey > 1e-4f && ez > 1e-4f)) {
    LogReport("wheel_1.mod is flat--no wheels shown");
    return nullptr;
  }
  float m[9] = {width / ex, 0, 0, 0, diameter / ey, 0, 0, 0, diameter / ez};
  return mrModelCopyTransformed(wheel, m);
}

bool PaintPrev(int) {
  if (CarChooserPanel* p = CarChooserLive()) p->View().PrevPaint();
  return false;
}

bool PaintNext(int) {
  if (CarChooserPanel* p = CarChooserLive()) p->View().NextPaint();
  return false;
}

bool OpenPaintKit(int) {
  CarChooserPanel* p = CarChooserLive();
  if (!p) return false;
  CarView& v = p->View();
  // Without a car there is nothing to paint.
  if (!*v.GetCarName()) return false;
  FrontGetServices().PaintKitMenu(v.GetCarName(), v.GetPaint());
  // Setting the same slot again is deliberate: it runs LoadCar, which builds the model anew with
  // its texture looked up again after the paint kit.
  v.SetPaint(v.GetPaint());
  return false;
}

}  // namespace

CarChooserPanel* CarChooserLive() { return g_live_car_panel; }

void CarPaintSubst(mrTextureSubst out[2], const char* car, int paint) {
  char tex[48], own[48];
  WorldPaintTextureName(tex, car, paint);
  // Each check tests the name left by the step before, so the order is the order of preference.
  // For car "abc" the fallbacks are "abc1.tex" and then "paint.tex", which is used unchecked.
  if (!ResourceExists(tex)) snprintf(tex, sizeof tex, "%.31s1.tex", car);
  if (!ResourceExists(tex)) snprintf(tex, sizeof tex, "paint.tex");
  snprintf(own, sizeof own, "%.31s.tex", car);
  for (int k = 0; k < 2; ++k) {
    memset(&out[k], 0, sizeof out[k]);
    snprintf(out[k].name, sizeof out[k].name, "%.15s", k == 0 ? own : "paint.tex");
    snprintf(out[k].replacement, sizeof out[k].replacement, "%.15s", tex);
  }
}

void CarViewPlace(const CarViewPose& p, Place* out) {
  MatrixFromAngles(out, p.yaw, p.pitch, 0.0f);
  // With the camera at the origin a larger offset brings the car nearer: 1.0 puts it at 3.5, -1.0
  // at 5.5.
  out->origin = Point3D{0.0f, -0.5f, 4.5f - p.offset};
}

void CarGridPlace(float yaw, Place* out) {
  MatrixFromAngles(out, yaw, -1.5707964f, 0.0f);
  out->origin = Point3D{0.0f, 0.0f, 4.7f};
}

// ---- CarView ---------------------------------------------------------------------

CarView::CarView(int car_index, CarCountFn count, CarNameFn name) : count_(count), name_(name) {
  ASSERT(count && name);
  if (car_index == -1) {
    car_index = 0;
    OptGetInt("GLOBAL", "car_no", &car_index);
  }
  OptGetInt("GLOBAL", "player_paintjob", &paint_);
  if (paint_ < 0 || paint_ >= CARVIEW_PAINTS) paint_ = 0;
  // With an empty list the index stays 0 though no such car exists; LoadCar, GetCarName and
  // GetCarTitle therefore test it against the count themselves.
  if (car_index < 0 || car_index >= count_()) car_index = 0;
  car_ = car_index;
  Identity(&camera_);
  Identity(&car_place_);
  frame_ = gxStampGet("carfrm.stp");
  // Must come after car_ and paint_ are settled, as the load uses both.
  LoadCar();
}

CarView::~CarView() {
  // The car choice is stored here, not in SetCar, while SetPaint stores the paint at once.
  OptSetInt("GLOBAL", "car_no", car_);
  FreeModels();
  if (spec_) StringTableFree(spec_);
  spec_ = nullptr;
  if (set_name_[0]) ResourceSetUnload(set_name_);
  gxStampRelease(frame_);
}

void CarView::SetCar(int index) {
  car_ = index;
  LoadCar();
}

void CarView::SetPaint(int n) {
  paint_ = n;
  OptSetInt("GLOBAL", "player_paintjob", n);
  LoadCar();
}

const char* CarView::GetCarTitle() const {
  if (car_ < 0 || car_ >= count_() || !spec_ || StringTableNumRows(spec_) < 1 || StringTableNumColumns(spec_) < 2)
    return "";
  return StringTableCell(spec_, 0, 1);
}

const char* CarView::GetCarName() const {
  if (car_ < 0 || car_ >= count_()) return "";
  return name_(car_);
}

void CarView::FreeModels() {
  for (mrModel** m : {&model_, &front_wheel_, &rear_wheel_}) {
    if (!*m) continue;
    // The wheels come from mrModelCopyTransformed and the body from a loader, so they are released
    // by different calls. The pointers are nulled so that a second FreeModels does nothing.
    if (m == &model_)
      mrModelDestroy(*m);
    else
      mrModelDestroyCopy(*m);
    *m = nullptr;
  }
}

void CarView::LoadCar() {
  if (car_ < 0 || car_ >= count_()) {
    LoadModel(nullptr);
    Redraw();
    return;
  }
  const char* name = name_(car_);
  char set[32], model[40];
  snprintf(set, sizeof set, "%.26s.car", name);
  snprintf(model, sizeof model, "%.30s0.mod", name);
  // An equal set name means the same car, usually with another paint: the set and its table stay
  // loaded and just the model is rebuilt.
  if (StrCaseCmp(set, set_name_) != 0) {
    LoadModel(nullptr);
    if (spec_) StringTableFree(spec_);
    spec_ = nullptr;
    if (set_name_[0]) ResourceSetUnload(set_name_);
    // Cleared before the attempt, so a failed load leaves no set to unload and the next call tries
    // again.
    set_name_[0] = 0;
    if (!ResourceSetTryLoad(set)) {
      LogReport("Can't load %s", set);
      Redraw();
      return;
    }
    snprintf(set_name_, sizeof set_name_, "%s", set);
    LoadModel(model);
    char tab[40];
    snprintf(tab, sizeof tab, "%.30s1.tab", name);
    if (ResourceExists(tab)) spec_ = StringTableLoad(tab);
  } else {
    LoadModel(model);
  }
  Redraw();
}

void CarView::LoadModel(const char* model_name) {
  FreeModels();
  have_car_file_ = false;
  if (!model_name) return;
  const char* dot = strrchr(model_name, '.');
  if (!dot) LogAssert(__LINE__, __FILE__, "nptr");
  char base[40];
  // Drops the dot and the digit before it: "abc0.mod" gives n = 3 and base "abc". The clamp below
  // matters because printf takes a negative precision as none and would copy the whole name.
  int n = (int)(dot - model_name) - 1;
  if (n < 0) n = 0;
  snprintf(base, sizeof base, "%.*s", n, model_name);
  // Paint 0..7 becomes -1..-8, the form that CarPaintSubst takes for paint-kit slots.
  CarPaintSubst(subst_, base, -(paint_ + 1));
  model_ = mrModelLoadSubst(model_name, subst_, 2);
  char cf[48];
  snprintf(cf, sizeof cf, "%s.cf", base);
  if (!CarFileLoad(&car_file_, cf, nullptr, 0)) {
    LogReport("Can't load %s", cf);
  } else {
    have_car_file_ = true;
    const float* tf = car_file_.tire_front;
    const float* tr = car_file_.tire_rear;
    // Width and diameter in metres from a tire size. For 205, 55, 15 the width is 0.205, the
    // sidewall 0.11275 and the rim radius 0.1905, so the diameter is 0.6065.
    float fw = tf[0] * 0.001f, fd = 2.0f * (tf[0] * tf[1] * 0.00001f + tf[2] * 0.0127f);
    float rw = tr[0] * 0.001f, rd = 2.0f * (tr[0] * tr[1] * 0.00001f + tr[2] * 0.0127f);
    if (ResourceExists("wheel_1.mod")) {
      mrModel* wheel = mrModelLoad("wheel_1.mod");
      if (wheel) {
        front_wheel_ = ScaledWheel(wheel, fw, fd);
        rear_wheel_ = ScaledWheel(wheel, rw, rd);
        // The loaded wheel is just the pattern for the two scaled copies, so it goes once both are
        // made.
        mrModelDestroy(wheel);
      }
    }
  }
  // At a quarter unit a second this holds the first pose for two seconds after each load before
  // the turning starts.
  anim_time_ = -0.5f;
  pose_ = 0;
  Redraw();
}

void CarView::Open() {
  Identity(&camera_);
  Identity(&car_place_);
}

void CarView::Close() {
  FreeModels();
  if (model_) LogAssert(__LINE__, __FILE__, "model == MODEL_NULL");
  if (spec_) StringTableFree(spec_);
  spec_ = nullptr;
  if (set_name_[0]) ResourceSetUnload(set_name_);
  set_name_[0] = 0;
}

CarViewPose CarView::CurrentPose() const {
  float u = Ease(anim_time_);
  const CarViewPose& a = kCarViewPoses[pose_];
  // The last pose turns back into the first. Halfway from pose 0 to pose 1 the yaw is 2.618 and
  // the offset 0.45.
  const CarViewPose& b = kCarViewPoses[(pose_ + 1) % CARVIEW_POSES];
  return {a.yaw + (b.yaw - a.yaw) * u, a.pitch + (b.pitch - a.pitch) * u, a.offset + (b.offset - a.offset) * u};
}

void CarView::Animate(float dt) {
  // A move takes four seconds, and the stretch from 1.0 to 1.1 rests on the reached pose for
  // another 0.4.
  anim_time_ += dt * 0.25f;
  if (anim_time_ > 1.1f) {
    pose_ = (pose_ + 1) % CARVIEW_POSES;
    // Subtracting keeps the overshoot, so 1.12 goes on from 0.02 and the pace does not depend on
    // the frame rate.
    anim_time_ -= 1.1f;
  }
}

void CarView::Render3D() {
  if (!model_ || !self) return;
  int wx, wy;
  UIWindowOrigin(Window(), &wx, &wy);
  // The viewport starts under the title band, so the car never covers it.
  int top = kBand > kInset ? kBand : kInset;
  // For the panel's 179 x 141 view this gives 167 x 116 pixels, starting 19 rows down.
  mrSetViewport(wx + x + kInset, wy + y + top, w - 2 * kInset, h - top - kInset, false);
  mrSetClip(0.2f, 1000.0f, kFov);
  mrSetCamera(&camera_);
  mrFeatureOn(MR_FILTER);
  mrFeatureOn(MR_LIGHTING);
  mrFeatureOn(MR_SPECULAR);
  CarViewPose p = CurrentPose();
  CarViewPlace(p, &car_place_);
  // The rows of the place matrix serve as the car's own axes, so wheel offsets measured along them
  // turn with the body.
  const Point3D right{car_place_.m[0], car_place_.m[1], car_place_.m[2]};
  const Point3D up{car_place_.m[3], car_place_.m[4], car_place_.m[5]};
  const Point3D fwd{car_place_.m[6], car_place_.m[7], car_place_.m[8]};
  mrModelDraw(model_, &car_place_);
  if (have_car_file_ && front_wheel_ && rear_wheel_) {
    const CarFile& f = car_file_;
    // Half the wheelbase, in metres: 100 gives 1.27 ahead of and behind the car's origin. The
    // track is halved the same way and widened by 0.0508 on each side.
    float hgt = f.tire_front[2] * 0.0127f - 0.0508f, a = f.wheelbase * 0.0127f;
    float wf = f.track_front * 0.0127f + 0.0508f, wr = f.track_rear * 0.0127f + 0.0508f;
    const Point3D& o = car_place_.origin;
    for (int i = 0; i < 4; ++i) {
      bool front = i < 2;
      float side = (i & 1) ? -1.0f : 1.0f;
      float along = front ? a : -a, across = side * (front ? wf : wr);
      // A copy of the body's place, so each wheel keeps its rotation and only the origin differs.
      Place wp = car_place_;
      wp.origin = Point3D{o.x + hgt * up.x + along * fwd.x + across * right.x,
                          o.y + hgt * up.y + along * fwd.y + across * right.y,
                          o.z + hgt * up.z + along * fwd.z + across * right.z};
      mrModelDraw(front ? front_wheel_ : rear_wheel_, &wp);
    }
  }
  mrFeatureOff(MR_SPECULAR);
  // Comes last, so body and wheels share one pose within a frame. The early return above means the
  // turning stands still while there is no model.
  Animate(UIGetFrameTime());
}

void CarView::Draw(Canvas* page) {
  gxFillRect(x, y, x + w, y + kBand, GX_BLACK);
  UIDrawText(kTitleStyle, x + w / 2, y + 9, GetCarTitle(), UI_MODE_PLAIN);
  if (frame_) gxStampDraw(frame_, x, y, 0, nullptr);
}

// ---- CarChooserPanel ---------------------------------------------------------------

CarChooserPanel::CarChooserPanel(int car_index, CarCountFn count, CarNameFn name, int spare1, int spare2)
    : view_(car_index, count, name), spare1_(spare1), spare2_(spare2) {
  g_live_car_panel = this;
}

CarChooserPanel::~CarChooserPanel() {
  // A newer panel may have taken the pointer already; an older one must not clear it when it goes.
  if (g_live_car_panel == this) g_live_car_panel = nullptr;
}

void CarChooserPanel::Attach() {
  static XlatString paint("CarChooser:Paint");
  // The view is handed over by address and stays owned by the panel. The empty item ends the list.
  UIItem items[] = {
      UIItem(ITEM_STAMP_BUTTON, 1, x - 2, y + 156, 0, 0, "prev.stp", 0, UIData(PaintPrev)),
      UIItem(ITEM_STAMP_BUTTON, 2, x + 136, y + 156, 0, 0, "next.stp", 0, UIData(PaintNext)),
      UIItem(ITEM_CONTROL, 0, x, y, 179, 141, {}, 0, UIData((void*)&view_)),
      UIItem(ITEM_BUTTON, 3, x + 42, y + 152, 0, 0, paint.Text(), 0, UIData(OpenPaintKit), 1),
      UIItem(),
  };
  AddItems(items);
}
