// The high-score board: a title control, the board panel of the pre-race
// screen and the full-screen board with its Clear button.
#pragma once

#include "frontend/scores.h"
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

// The records of the score file's selected block.
class BoardTable : public Control {
 public:
  explicit BoardTable(ScoreFile* file);
  ~BoardTable() override;
  void Draw(Canvas* page) override;
  ScoreFile* File() { return file_; }

 private:
  void Line(int y, const ScoreRecord* r, bool with_race_time);
  void Headings(int y);
  Font* font_;
  DualPalette* heading_;
  DualPalette* value_;
  DualPalette* highlight_;
  ScoreFile* file_;
};

// The board panel of the pre-race screen (its table at 40, 130).
class BoardControl : public Control {
 public:
  BoardControl(int track, ScoreFile* file);
  ~BoardControl() override;
  void Attach() override;
  void Draw(Canvas* page) override {}
  BoardTable* Table() { return table_; }

 private:
  BoardTable* table_;
  ScoreFile* file_;
  int track_;
};

// A new board panel for the track's block; an unknown track shows an empty
// board.
BoardControl* BoardCreatePanel(const char* track, int realism, int race_type, bool reversed);
// The full-screen board of a track.
void BoardMenu(const char* track, int realism, int race_type, bool reversed);
BoardTable* BoardTableLive();
