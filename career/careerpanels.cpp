// The career's status bar and summary panels.
#include "career/careerpanels.h"

#include <cstdio>

#include "graphics/graphics_api.h"
#include "useful/lang.h"

// Builds the text styles and draws two career panels: a status bar for the running career and a
// summary of one record chosen by the caller. Each registers its record with AddNotify when
// opened, and Notify then brings the panel up to date. The bar keeps formatted strings in member
// buffers, while the summary formats its values afresh on each draw. Styles made here belong to
// the caller.
int CareerStyle(const char* font, int flags) {
  UIStyleDef d{font, flags, GX_WHITE, GX_YELLOW, GX_BLACK, 0, 0, GX_LIGHTGRAY, GX_YELLOW, GX_BLACK, 0, 0, nullptr};
  return UIStyle(d);
}

// ---------------------------------------------------------------- status bar

CareerStatusBar::CareerStatusBar() { Refresh(); }

void CareerStatusBar::Refresh() {
  static XlatString week("Career:Status:Week");
  const CareerInfo& c = CareerGetInfo();
  // The stored week counts from zero, so week 0 shows as 1.
  snprintf(week_text, sizeof week_text, "%s %d", week.Text(), c.week + 1);
  snprintf(funds_text, sizeof funds_text, "%s", MoneyText(c.funds));
}

void CareerStatusBar::Attach() {
  static XlatString player("Career:Status:Player"), funds("Career:Status:Funds");
  UIItem items[] = {
      UIItem(ITEM_STAMP_VIEW, 0, 89, 433, 0, 0, "funds.stp"),
      UIItem(ITEM_LABEL, 0, 400, 20, 0, 0, player.Text(), 0, {}, 12),
      UIItem(ITEM_LABEL, 0, 490, 20, 0, 0, (const char*)CareerGetInfo().name, 0, {}, 12),
      UIItem(ITEM_LABEL, 0, 400, 40, 0, 0, (const char*)week_text, 0, {}, 12),
      UIItem(ITEM_LABEL, 0, 110, 443, 0, 0, funds.Text(), 0, {}, 12),
      UIItem(ITEM_LABEL, 0, 280, 443, 0, 0, (const char*)funds_text, 0, {}, 13),
      UIItem(),
  };
  AddItems(items);
}

// Registers the whole career record; Notify answers by rebuilding both strings, whatever id it
// gets.
void CareerStatusBar::Open() { AddNotify(0, &CareerGetInfo(), CAREER_INFO_SIZE); }

void CareerStatusBar::Notify(int, void*) { Refresh(); }

// ---------------------------------------------------------------- summary

CareerSummary::CareerSummary(const CareerInfo* rec) : rec_(rec) {
  label_style_ = CareerStyle("euro10.fnt", 33);
  value_style_ = CareerStyle("ruby9.fnt", 33);
}

// The two styles were made in the constructor and are owned by this panel, so they are given back
// here.
CareerSummary::~CareerSummary() {
  UIFreeStyle(label_style_);
  UIFreeStyle(value_style_);
}

// The registration covers the record that rec_ points to at this moment.
void CareerSummary::Open() { AddNotify(0, (void*)rec_, CAREER_INFO_SIZE); }

void CareerSummary::Draw(Canvas*) {
  static XlatString l_name("Career:Summary:Name"), l_class("Career:Summary:Class"), l_season("Career:Summary:Season"),
      l_week("Career:Summary:Week"), l_hours("Career:Summary:Hours"), l_funds("Career:Summary:Funds");
  const CareerInfo& r = *rec_;
  // An empty name marks an unused slot: the labels are still drawn, but no values.
  bool used = r.name[0] != 0;
  char v[6][64] = {};
  if (used) {
    snprintf(v[0], sizeof v[0], "%.15s", r.name);
    // A level outside 0..CLASS_MAX-1 gives an empty text rather than a class name lookup.
    snprintf(v[1], sizeof v[1], "%s", r.level >= 0 && r.level < CLASS_MAX ? CareerClassName(r.level) : "");
    snprintf(v[2], sizeof v[2], "%d", r.season + 1);
    snprintf(v[3], sizeof v[3], "%d", r.week + 1);
    // Hours and two-digit minutes, with leftover seconds dropped: 3725 seconds shows as 1:02.
    snprintf(v[4], sizeof v[4], "%d:%02d", r.seconds_played / 3600, r.seconds_played / 60 % 60);
    snprintf(v[5], sizeof v[5], "%s", MoneyText(r.funds));
  }
  XlatString* labels[6] = {&l_name, &l_class, &l_season, &l_week, &l_hours, &l_funds};
  const int rows[6] = {15, 40, 60, 80, 100, 120};
  for (int i = 0; i < 6; ++i) {
    const char* label = labels[i]->Text();
    UIDrawText(label_style_, x + 5, y + rows[i], label, 0);
    // The value starts 8 units after the end of its label, so it follows the label's translated
    // width.
    if (used) UIDrawText(value_style_, x + 13 + UITextWidth(label_style_, label), y + rows[i], v[i], 0);
    if (i == 0) gxLine(x + 3, y + 19, x + w - 3, y + 19, GX_LIGHTGRAY);
  }
}
