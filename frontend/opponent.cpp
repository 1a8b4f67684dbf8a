// The opponent viewer: what the single race is against.
#include "frontend/opponent.h"

#include "frontend/carview.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {

// Shows what the single race is against, the pack, the clock or a ghost car, and writes that
// choice into the shared GameOptions. The arrow buttons find the viewer through a global pointer
// and only step opponent_; the watch added in Open leads to Notify, which refreshes the field, the
// ghost type and the model. Open reads the stored choices and Close stores them again, with one
// remembered ghost type for the pack and another for the ghost. Draw paints the flat parts and
// Render3D the car.
constexpr int kTitleStyle = 17;
constexpr int kBand = 19;
constexpr int kInset = 6;
OpponentViewer* g_live_viewer = nullptr;

bool PrevOpponent(int) {
  if (OpponentViewer* v = OpponentViewerLive()) v->Step(-1);
  return false;
}

bool NextOpponent(int) {
  if (OpponentViewer* v = OpponentViewerLive()) v->Step(1);
  return false;
}

void Identity(Place* p) {
  MatrixIdentity(p);
  p->origin = Point3D{0.0f, 0.0f, 0.0f};
}

}  // namespace

OpponentViewer* OpponentViewerLive() { return g_live_viewer; }

OpponentViewer::OpponentViewer(GameOptions* options, int* car_count) : options_(options), car_count_(car_count) {
  ASSERT(options && car_count);
  frame_ = gxStampGet("carfrm.stp");
  clock_ = gxStampGet("clock.stp");
  pack_ = gxStampGet("thepack.stp");
  Identity(&camera_);
  Identity(&model_place_);
  g_live_viewer = this;
}

OpponentViewer::~OpponentViewer() {
  // Frees the model and its resource set, which are still held if Close has not run.
  LoadModel(nullptr);
  gxStampRelease(frame_);
  gxStampRelease(clock_);
  gxStampRelease(pack_);
  // A viewer built later takes over the pointer, so an older one must not clear it.
  if (g_live_viewer == this) g_live_viewer = nullptr;
}

void OpponentViewer::SetCar(const char* name) {
  snprintf(ghost_car_, sizeof ghost_car_, "%s", name ? name : "");
  if (opened_) Refresh();
}

void OpponentViewer::Step(int step) {
  int o = opponent_ + step;
  // Wraps both ways: -1 becomes 2 and 3 becomes 0. Nothing is refreshed here, because the watch on
  // opponent_ leads to Notify.
  if (o < 0) o = OPPONENT_COUNT - 1;
  if (o >= OPPONENT_COUNT) o = 0;
  opponent_ = o;
}

void OpponentViewer::Attach() {
  UIItem items[] = {
      UIItem(ITEM_STAMP_BUTTON, 1, x - 2, y + 156, 0, 0, "prev.stp", 0, UIData(PrevOpponent)),
      UIItem(ITEM_STAMP_BUTTON, 2, x + 136, y + 156, 0, 0, "next.stp", 0, UIData(NextOpponent)),
      UIItem(),
  };
  AddItems(items);
}

void OpponentViewer::ApplyGhostType() {
  switch (opponent_) {
    case OPPONENT_PACK:
      options_->gc_type = pack_gc_;
      break;
    case OPPONENT_CLOCK:
      options_->gc_type = GC_NONE;
      break;
    case OPPONENT_GHOST:
      // A remembered type of 0 becomes GC_NORMAL here, whereas the pack may keep it.
      options_->gc_type = solo_gc_ ? solo_gc_ : GC_NORMAL;
      break;
    default:
      break;
  }
}

void OpponentViewer::Open() {
  pack_gc_ = solo_gc_ = 1;
  opened_ = true;
  opponent_ = 0;
  OptGetInt("GLOBAL", "opponent", &opponent_);
  OptGetInt("GLOBAL", "mgc_type", &pack_gc_);
  OptGetInt("GLOBAL", "sgc_type", &solo_gc_);
  // Ghost types of a hand-edited options file stay within the types a race
  // takes (the custom type is a menu name only).
  if (pack_gc_ < GC_NONE || pack_gc_ >= GC_CUSTOM) pack_gc_ = GC_NORMAL;
  if (solo_gc_ < GC_NONE || solo_gc_ >= GC_CUSTOM) solo_gc_ = GC_NORMAL;
  ApplyGhostType();
  Identity(&camera_);
  AddNotify(1, &options_->gc_type, 4);
  AddNotify(0, &opponent_, 4);
  Refresh();
}

void OpponentViewer::Notify(int id, void* data) {
  if (id == 0) {
    Refresh();
    return;
  }
  // A ghost type changed elsewhere is remembered under the current opponent; under the clock it is
  // not kept.
  if (opponent_ == OPPONENT_PACK) pack_gc_ = options_->gc_type;
  if (opponent_ == OPPONENT_GHOST) solo_gc_ = options_->gc_type;
}

void OpponentViewer::Close() {
  RemoveNotify(&options_->gc_type);
  RemoveNotify(&opponent_);
  LoadModel(nullptr);
  // The clock and the ghost both use FI_THECLOCK, so either one sets the car count to 1.
  if (options_->field == FI_THECLOCK) *car_count_ = 1;
  OptSetInt("GLOBAL", "opponent", opponent_);
  OptSetInt("GLOBAL", "mgc_type", pack_gc_);
  OptSetInt("GLOBAL", "sgc_type", solo_gc_);
  opened_ = false;
}

void OpponentViewer::Refresh() {
  static XlatString names[OPPONENT_COUNT] = {XlatString("OpponentViewer:ThePack"),
                                             XlatString("OpponentViewer:TheClock"), XlatString("OpponentViewer:Ghost")};
  translucent_ = false;
  switch (opponent_) {
    case OPPONENT_PACK:
      options_->field = FI_THEPACK;
      LoadModel(nullptr);
      break;
    case OPPONENT_CLOCK:
      options_->field = FI_THECLOCK;
      LoadModel(nullptr);
      break;
    case OPPONENT_GHOST:
      options_->field = FI_THECLOCK;
      translucent_ = true;
      LoadModel(ghost_car_[0] ? ghost_car_ : nullptr);
      break;
    // A stored number outside 0 to 2 ends here, before it can index names; the field and the ghost
    // type keep their values.
    default:
      LogReport("Unknown opponent: %d", opponent_);
      display_ = "";
      Redraw();
      return;
  }
  display_ = names[opponent_].Text();
  ApplyGhostType();
  Redraw();
}

void OpponentViewer::LoadModel(const char* car) {
  // The old model goes before the set it was loaded from, and an empty set_name_ marks that no set
  // is held.
  if (model_) mrModelDestroy(model_);
  model_ = nullptr;
  if (set_name_[0]) ResourceSetUnload(set_name_);
  set_name_[0] = 0;
  if (!car) return;
  char set[40], model[40];
  // The cut to 30 characters keeps both names whole: 30 + 4 + 1 = 35 and 30 + 5 + 1 = 36 bytes,
  // within 40.
  snprintf(set, sizeof set, "%.30s.car", car);
  snprintf(model, sizeof model, "%.30s1.mod", car);
  if (!ResourceSetTryLoad(set)) {
    LogReport("Can't load %s", set);
    return;
  }
  snprintf(set_name_, sizeof set_name_, "%s", set);
  CarPaintSubst(subst_, car, -1);
  if (ResourceExists(model)) model_ = mrModelLoadSubst(model, subst_, 2);
  Redraw();
}

void OpponentViewer::Render3D() {
  if (!model_ || !self) return;
  int wx, wy;
  UIWindowOrigin(Window(), &wx, &wy);
  // The viewport lies inside the frame: kBand below the top, clear of the title, and kInset from
  // the other edges, so it measures w - 12 by h - 25.
  mrSetViewport(wx + x + kInset, wy + y + kBand, w - 2 * kInset, h - kBand - kInset, false);
  mrSetClip(0.2f, 1000.0f, 1.2217305f);
  mrSetCamera(&camera_);
  mrFeatureOn(MR_FILTER);
  mrFeatureOn(MR_LIGHTING);
  MatrixFromAngles(&model_place_, 3.6651917f, -0.31415927f, 0.0f);
  model_place_.origin = Point3D{0.0f, -0.5f, 4.0f};
  if (translucent_) mrModelAlphaOn(0.5f);
  mrModelDraw(model_, &model_place_);
  if (translucent_) mrModelAlphaOff();
}

void OpponentViewer::Draw(Canvas* page) {
  if (opponent_ == OPPONENT_CLOCK && clock_) {
    int sw = gxStampWidth(clock_), sh = gxStampHeight(clock_);
    gxStampDraw(clock_, x + (w - sw) / 2, y + (h - sh) / 2 + 10, 0, nullptr);
  } else if (opponent_ == OPPONENT_PACK && pack_) {
    gxStampDraw(pack_, x, y, 0, nullptr);
  }
  gxFillRect(x, y, x + w, y + kBand, GX_BLACK);
  UIDrawText(kTitleStyle, x + w / 2, y + 9, display_, UI_MODE_PLAIN);
  if (frame_) gxStampDraw(frame_, x, y, 0, nullptr);
}
