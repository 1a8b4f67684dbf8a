// The track chooser page of the single-race menu: the preview of one track
// (TrackView) and the panel with its step buttons and the scores button,
// which keeps the race's laps and the circuit flag in step with the track.
#pragma once

#include "ui/ui_api.h"

struct GameOptions;

// The eight circuits in the order the step buttons go through them.
constexpr int TRACK_ORDER_COUNT = 8;
extern const char* const kTrackOrder[TRACK_ORDER_COUNT];
// The test track, offered by the step buttons after the circuits.
extern const char* const kTestTrack;
// The neighbour `step` places from the named track (found without regard to
// case) in the circuits' order followed by the test track, wrapping; a name
// not among them logs and gives the first circuit.
const char* TrackOrderStep(int step, const char* name);

class TrackView : public Control {
 public:
  TrackView();
  ~TrackView() override;
  void Draw(Canvas* page) override;

  // -1 shows no track.
  void SelectTrack(int n);
  void Next();
  void Prev();
  int GetTrack() const { return track_; }
  const char* GetTrackName() const;   // empty for none
  const char* GetTrackTitle() const;  // empty for none

 private:
  Stamp* preview_ = nullptr;
  Stamp* frame_ = nullptr;
  int track_ = -1;
};

class TrackChooserPanel : public Control {
 public:
  TrackChooserPanel(int flags, bool* circuit, char* title, GameOptions* options);
  ~TrackChooserPanel() override;
  void Attach() override;
  void Open() override;
  void Close() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override {}

  TrackView& View() { return view_; }
  void CopyTitle();
  GameOptions* Options() { return options_; }

 private:
  TrackView view_;
  char* title_;
  int flags_;
  GameOptions* options_;
  bool* circuit_;
};

// The live panel (for the button callbacks), or null.
TrackChooserPanel* TrackChooserLive();
