// Panels shared by the career screens: the status bar (player, week, funds)
// and the summary of one career record.
#pragma once

#include "career/career.h"
#include "ui/ui_api.h"

// A text style of a font with the career's colours: white, grey when off
// (mode 1), yellow when highlighted (mode 2). Freed with UIFreeStyle.
int CareerStyle(const char* font, int flags);

class CareerStatusBar : public Control {
 public:
  CareerStatusBar();
  void Attach() override;
  void Open() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas*) override {}
  void Refresh();

  char week_text[64] = {};
  char funds_text[64] = {};
};

class CareerSummary : public Control {
 public:
  explicit CareerSummary(const CareerInfo* rec);
  ~CareerSummary() override;
  void Open() override;
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas* page) override;
  void Point(const CareerInfo* rec) { rec_ = rec; }

 protected:
  const CareerInfo* rec_;
  int label_style_, value_style_;
};
