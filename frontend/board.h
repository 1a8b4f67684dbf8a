// The high-score board: a title control, the board panel of the pre-race
// screen and the full-screen board with its Clear button.
#pragma once

#include "frontend/scores.h"
#include "physics/physics_api.h"
#include "ui/ui_api.h"

struct Font;
struct DualPalette;

// One title text drawn right- and top-aligned in "euro12.fnt".
class BoardTitle : public Control {
 public:
  explicit BoardTitle(const char* text);
  ~BoardTitle() override;
  void Draw(Canvas* page) override;

 private:
  const char* text_;
  Font* font_;
  DualPalette* pal_;
};

// The records of the score file's selected block: a race's best lap, top
// speed and race times, or a test-track event's best runs in its measure.
class BoardTable : public Control {
 public:
  explicit BoardTable(ScoreFile* file, int event_type = EV_RACE);
  ~BoardTable() override;
  void Draw(Canvas* page) override;
  ScoreFile* File() { return file_; }

 private:
  void Line(int y, const ScoreRecord* r, bool with_race_time);
  // The column headings; `measure` heads the lap or run column.
  void Headings(int y, const char* measure, bool with_speed);
  void DrawRuns();
  void SpeedCell(int ly, const ScoreRecord* r, bool highlight);
  Font* font_;
  DualPalette* heading_;
  DualPalette* value_;
  DualPalette* highlight_;
  ScoreFile* file_;
  int event_;
};

// The board panel of the pre-race screen (its table at 40, 130).
class BoardControl : public Control {
 public:
  BoardControl(int track, ScoreFile* file, int event_type);
  ~BoardControl() override;
  void Attach() override;
  void Draw(Canvas* page) override {}
  BoardTable* Table() { return table_; }

 private:
  BoardTable* table_;
  ScoreFile* file_;
  int track_;
};

// A new board panel for the track's block (the race type's records, or the
// test-track event's runs when the event is not a race); an unknown track
// shows an empty board.
BoardControl* BoardCreatePanel(const char* track, int realism, int race_type, bool reversed, int event_type);
// The full-screen board of a track, titled with its race type or event.
void BoardMenu(const char* track, int realism, int race_type, bool reversed, int event_type);
BoardTable* BoardTableLive();
