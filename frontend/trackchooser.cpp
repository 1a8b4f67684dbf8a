// The track chooser page: preview, title, difficulty, step buttons, scores.
#include "frontend/trackchooser.h"

#include <cstdio>
#include <cstring>

#include "frontend/board.h"
#include "frontend/menus.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/strcase.h"

// Lets the player step through the tracks and keeps the race options in line with the choice. The
// button callbacks have no object of their own, so they reach the panel through TrackChooserLive,
// move its view and copy the new title into the caller's buffer. That buffer is watched, and its
// change is what brings Notify to set the laps and the circuit flag. A step without CopyTitle
// would therefore leave the options of the previous track.
const char* const kTrackOrder[TRACK_ORDER_COUNT] = {"bemidji", "heaven", "uptown", "hastings",
                                                    "limbo",   "dundas", "nfield", "kenyon"};
const char* const kTestTrack = "hell";

namespace {

constexpr int kTitleStyle = 17;
constexpr int kCircuits = 8;  // track numbers 0..7 have a difficulty
// Set by the panel's constructor and cleared by its destructor, so callbacks must allow for null.
TrackChooserPanel* g_live_track_panel = nullptr;

bool EqualNoCase(const char* a, const char* b) { return StrCaseCmp(a, b) == 0; }

// Does nothing without a live panel. The title is copied after the step, as it is read from the
// track now shown.
bool StepPrev(int) {
  if (TrackChooserPanel* p = TrackChooserLive()) {
    p->View().Prev();
    p->CopyTitle();
  }
  return false;
}

bool StepNext(int) {
  if (TrackChooserPanel* p = TrackChooserLive()) {
    p->View().Next();
    p->CopyTitle();
  }
  return false;
}

bool ShowScores(int) {
  if (TrackChooserPanel* p = TrackChooserLive()) {
    // The options are read at the press, so the board opens for the realism, race type and
    // direction set at that moment.
    const GameOptions* o = p->Options();
    BoardMenu(p->View().GetTrackName(), o->realism, o->race_type, o->is_reversed != 0, o->event_type);
  }
  return false;
}

}  // namespace

const char* TrackOrderStep(int step, const char* name) {
  // The buttons go through the circuits and then the test track, round again.
  constexpr int kSteps = TRACK_ORDER_COUNT + 1;
  // With nine places, adding kSteps below makes the sum non-negative for any step above -9; % on a
  // negative sum would give a negative index.
  if (!(step > -kSteps)) LogAssert(__LINE__, __FILE__, "rel > -int(ARRAY_N(order))");
  auto at = [](int i) { return i < TRACK_ORDER_COUNT ? kTrackOrder[i] : kTestTrack; };
  for (int i = 0; i < kSteps; ++i)
    if (name && EqualNoCase(at(i), name)) return at((i + step + kSteps) % kSteps);
  // An empty name also ends here, so stepping from a view without a track lands on the first
  // circuit.
  LogReport("trkview: Can't find track %.*s in order table!", LOG_CLIP, name ? name : "");
  return kTrackOrder[0];
}

TrackChooserPanel* TrackChooserLive() { return g_live_track_panel; }

// ---- TrackView ----------------------------------------------------------------

TrackView::TrackView() {
  int n = 0;
  OptGetInt("GLOBAL", "track_no", &n);
  // A number that names no track (a hand-edited options file) starts on the
  // first one.
  if (n < 0 || n > GetTrackCount() - 1) n = 0;
  frame_ = gxStampGet("carfrm.stp");
  // With no tracks at all n is 0 here, and SelectTrack turns that into -1.
  SelectTrack(n);
}

TrackView::~TrackView() {
  gxStampRelease(preview_);
  gxStampRelease(frame_);
  // A view without a track leaves the stored number alone, so the earlier choice is kept for the
  // next time.
  if (track_ != -1) OptSetInt("GLOBAL", "track_no", track_);
}

// Any number out of range becomes -1 and shows the empty picture, so track_ is either -1 or a
// valid track number.
void TrackView::SelectTrack(int n) {
  if (n < -1 || n >= GetTrackCount()) n = -1;
  track_ = n;
  // The old stamp is held until the new one is in place, so preview_ is not left pointing at a
  // released stamp.
  Stamp* old = preview_;
  char name[64];
  if (n == -1)
    snprintf(name, sizeof name, "emptytrk.stp");
  else
    snprintf(name, sizeof name, "%.40s.stp", ::GetTrackName(n));
  preview_ = gxStampGet(name);
  gxStampRelease(old);
  Redraw();
}

// Goes by name because the button order is that of kTrackOrder and not of the track numbers. A
// name that gives no valid number shows no track.
void TrackView::Next() { SelectTrack(FindTrackNumber(TrackOrderStep(1, GetTrackName()))); }
void TrackView::Prev() { SelectTrack(FindTrackNumber(TrackOrderStep(-1, GetTrackName()))); }

// Returns an empty string and not null, which lets Notify test the first character and CopyTitle
// clear the title.
const char* TrackView::GetTrackName() const { return track_ == -1 ? "" : ::GetTrackName(track_); }
const char* TrackView::GetTrackTitle() const { return track_ == -1 ? "" : ::GetTrackTitle(track_); }

// The order is the stacking: preview, black bars, texts, and the frame on top.
void TrackView::Draw(Canvas* page) {
  if (preview_) {
    gxStampDraw(preview_, x, y, 0, nullptr);
    UINoteStamp(preview_, x, y);
  }
  gxFillRect(x, y, x + w, y + 19, GX_BLACK);
  // The test track and any row past the circuits has no difficulty.
  if (track_ >= 0 && track_ < kCircuits) {
    static XlatString names[3] = {XlatString("TrackDifficulty:Easy"), XlatString("TrackDifficulty:Medium"),
                                  XlatString("TrackDifficulty:Hard")};
    int d = GetTrackDifficulty(track_);
    // Keeps the index inside names; any other difficulty draws no label.
    if (d >= 0 && d < 3) {
      const char* text = names[d].Text();
      int tw = UITextWidth(kTitleStyle, text);
      int right = x + w, bottom = y + h;
      gxFillRect(right - tw - 8, bottom - 14, right, bottom, GX_BLACK);
      UIDrawText(kTitleStyle, right - tw / 2 - 5, bottom - 8, text, UI_MODE_HOVER);
    }
  }
  UIDrawText(kTitleStyle, x + w / 2, y + 9, GetTrackTitle(), UI_MODE_PLAIN);
  if (frame_) gxStampDraw(frame_, x, y, 0, nullptr);
}

// ---- TrackChooserPanel ------------------------------------------------------------

TrackChooserPanel::TrackChooserPanel(int flags, bool* circuit, char* title, GameOptions* options)
    : title_(title), flags_(flags), options_(options), circuit_(circuit) {
  ASSERT(circuit && title && options);
  // The newest panel takes over. The destructor compares before clearing, so an older panel
  // destroyed later does not unhook the newer one.
  g_live_track_panel = this;
}

TrackChooserPanel::~TrackChooserPanel() {
  if (g_live_track_panel == this) g_live_track_panel = nullptr;
}

// The buffer belongs to the caller and must hold TRACK_TITLE_SIZE bytes, the same size that Open
// watches.
void TrackChooserPanel::CopyTitle() { snprintf(title_, TRACK_TITLE_SIZE, "%s", view_.GetTrackTitle()); }

void TrackChooserPanel::Attach() {
  static XlatString scores("Race_Menu:SCORES");
  UIItem items[] = {
      UIItem(ITEM_STAMP_BUTTON, 1, x - 2, y + 156, 0, 0, "prev.stp", 0, UIData(StepPrev)),
      UIItem(ITEM_STAMP_BUTTON, 2, x + 136, y + 156, 0, 0, "next.stp", 0, UIData(StepNext)),
      UIItem(ITEM_CONTROL, 0, x, y, 179, 141, {}, 0, UIData((void*)&view_)),
      UIItem(ITEM_BUTTON, 3, x + 42, y + 152, 0, 0, scores.Text(), 0, UIData(ShowScores), 1),
      UIItem(),
  };
  AddItems(items);
  // Fills the title before Open starts to watch it.
  CopyTitle();
}

void TrackChooserPanel::Open() {
  AddNotify(0, &options_->race_type, 4);
  // The whole title: two titles alike in their first letters still notify.
  AddNotify(0, title_, TRACK_TITLE_SIZE);
  // The watches report changes, so this call sets the laps and the circuit flag for the track
  // shown at the start.
  Notify(0, nullptr);
}

void TrackChooserPanel::Close() {
  RemoveNotify(&options_->race_type);
  RemoveNotify(title_);
}

// Ignores its arguments and works everything out again from the shown track and the race type, so
// both watches and the direct call in Open can share it. Without a track the options stay as they
// are.
void TrackChooserPanel::Notify(int id, void* data) {
  const char* name = view_.GetTrackName();
  if (!*name) return;
  // The test track has a fixed 20 laps whatever the race type, and it is handled before the type
  // is looked at.
  if (EqualNoCase(name, kTestTrack)) {
    options_->laps = 20;
    *circuit_ = false;
    return;
  }
  int rt = options_->race_type;
  // Corrects the local copy for the lookup; the stored race type keeps its value.
  if (rt < 0 || rt >= RT_NORMAL_COUNT) rt = RT_SPRINT;
  // A row that is not one of the circuits (such as "random") takes the
  // race type's lap count of the first circuit.
  int n = FindTrackNumber(name);
  options_->laps = GetLapCountFromType(rt, n >= 0 && n < kCircuits ? name : ::GetTrackName(0));
  *circuit_ = true;
}
