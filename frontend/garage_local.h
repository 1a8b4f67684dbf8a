// The garage's pages and panels, shared by its files.
#pragma once

#include <vector>

#include "frontend/garage.h"
#include "graphics/graphics_api.h"
#include "ui/ui_api.h"

// Stamps a page holds for one garage run.
class GarageStamps {
 public:
  explicit GarageStamps(std::initializer_list<const char*> names);
  ~GarageStamps();
  GarageStamps(const GarageStamps&) = delete;
  GarageStamps& operator=(const GarageStamps&) = delete;
  // Draws stamp i (in the order named) with its top-left at x, y.
  void Draw(int i, int x, int y, int frame = 0) const;

 private:
  std::vector<Stamp*> stamps_;
};

// Builds the rows of the pages: a value display with its two arrows.
struct GarageRows {
  std::vector<UIItem> items;
  // A setting shown as setting x scale + offset; fixed: "---" and no arrows.
  void Value(int x, int y, float* v, float scale, float offset, const char* fmt, bool fixed, int steps, float lo,
             float hi, int left_x, int right_x);
  void Label(int x, int y, const char* text, int style);
  void Add(const UIItem& it) { items.push_back(it); }
  UIItem* Items();
};

// Text at x, y in a style (mode 0).
void GarageText(int style, int x, int y, const char* text);
// The common parts of every page: "Front", "Rear" and the car picture.
void GarageAddCommon(GarageRows* rows);

class GarageChassisPage : public Control {
 public:
  GarageChassisPage();
  void Open() override;
  void Close() override;
  void Attach() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override;
  int graph = 1;

 private:
  GarageStamps stamps_;
};

class GarageAlignPage : public Control {
 public:
  GarageAlignPage();
  void Open() override;
  void Close() override;
  void Attach() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override;
  int graph = 1;

 private:
  GarageStamps stamps_;
};

class GaragePowerPanel : public Control {
 public:
  GaragePowerPanel();
  void Draw(Canvas* page) override;

 private:
  GarageStamps stamps_;
};

class GarageDrivetrainPage : public Control {
 public:
  GarageDrivetrainPage();
  void Open() override;
  void Close() override;
  void Attach() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override;
  int graph = 0;
  int sixth_group = 0;

 private:
  GarageStamps stamps_;
  GaragePowerPanel power_;
};

class GarageAeroPage : public Control {
 public:
  GarageAeroPage();
  void Open() override;
  void Close() override;
  void Attach() override;
  void Notify(int id, void* data) override { Redraw(); }
  void Draw(Canvas* page) override;
  int adjustable_group = 0;
  int kit_group = 0;
  bool HasKit() const;

 private:
  GarageStamps stamps_;
};

class GarageBalancePanel : public Control {
 public:
  GarageBalancePanel();
  void Open() override;
  void Close() override;
  void Notify(int id, void* data) override { Redraw(); }
  void Draw(Canvas* page) override;

 private:
  GarageStamps stamps_;
};

class GarageFilePage : public Control {
 public:
  GarageFilePage();
  void Open() override;
  void Close() override;
  void Attach() override;
  void Notify(int id, void* data) override { Redraw(); }
  void Draw(Canvas* page) override;

 private:
  GarageStamps stamps_;
};
