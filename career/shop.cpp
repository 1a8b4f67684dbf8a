// The upgrade shop and its catalogs.
#include "career/shop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "career/career.h"
#include "career/career_api.h"
#include "career/careermenu.h"
#include "career/careerpanels.h"
#include "career/paintkit.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace {

// Shows, sells and removes the upgrades of the career car. UpgradeShop loads the texts and runs a
// dialog with a summary of the car and a button for each catalog; a catalog turns the keys of its
// table into upgrade indices. One index serves the upgrade set, the texts in g_shop and the owned
// bytes in CareerInfo. A click goes to ShopClickRule, which decides without changing the career,
// and Click then asks the player and alters the owned byte and the funds. Both lists register the
// owned bytes with AddNotify, so they redraw after a change.
constexpr int kRowHeight = 95;
constexpr int kStep = 8;
constexpr int kPaintSlot = 8;

struct CatalogEntry {
  // Must match an upgrade's name, ignoring case. A null key ends a table, since CatalogList reads
  // up to it.
  const char* key;
  const char* picture;  // or null
};

// Entries appear in the catalog in this order. A key that the upgrade set lacks ends in LogPanic
// when the catalog is opened.
const CatalogEntry kEngine[] = {{"GlassPackMuffler", "umuffler.stp"},
                                {"AirInduction", "uair.stp"},
                                {"ExhaustSystem", "uexhaust.stp"},
                                {"Headers", "uheaders.stp"},
                                {"ThrottleBody", "uthrottl.stp"},
                                {"PowerControlModule", "umodule.stp"},
                                {"PortedHeads", "uhead.stp"},
                                {"PushRodKit", "urocker.stp"},
                                {"CustomTiming", "ucam.stp"},
                                {"FuelInjectors", "uinject.stp"},
                                {nullptr, nullptr}};
const CatalogEntry kDrive[] = {{"RearEnd", "urearend.stp"},
                               {"RacingRearEnd", "urearend.stp"},
                               {"CloseRatioGearbox", "ucratio.stp"},
                               {"RacingGearbox", "ucratio.stp"},
                               {nullptr, nullptr}};
const CatalogEntry kChassis[] = {{"SportRollBars", "uswaybar.stp"},  {"AdjustableRollBars", "uswaybar.stp"},
                                 {"Bushings", "ubush.stp"},          {"RacingShocks", "ushocks.stp"},
                                 {"LoweringSprings", "ushocks.stp"}, {"RacingSprings", "ushocks.stp"},
                                 {"AlignmentKit", nullptr},          {nullptr, nullptr}};
const CatalogEntry kBody[] = {{"SportsAeroKit", nullptr},
                              {"RacingAeroKit", nullptr},
                              {"WeightReduction1", nullptr},
                              {"WeightReduction2", nullptr},
                              {"WeightReduction3", nullptr},
                              {"WeightReduction4", nullptr},
                              {nullptr, nullptr}};
const CatalogEntry kWheels[] = {{"SportsTires", "utire1.stp"},
                                {"SemiRacingTires", "utire2.stp"},
                                {"RacingTires", "utire2.stp"},
                                {"PrototypeTires", "utire2.stp"},
                                {nullptr, nullptr}};

struct ShopState {
  // Filled by LookUpTexts before the dialog starts; the controls read them while drawing.
  std::vector<std::string> names, descs;  // by set index
};
ShopState g_shop;

UpgradeSet& Set() {
  UpgradeSet* s = CareerGetUpgradeSet();
  if (!s) LogPanic("The upgrade shop runs only inside the career menu");
  return *s;
}

// For keys that have to exist; ShopFindUpgrade is the variant that reports a missing one with -1.
int MustFind(const char* key) {
  int i = ShopFindUpgrade(Set(), key);
  if (i < 0) LogPanic("Can't find upgrade %s", key);
  return i;
}

void LookUpTexts() {
  const UpgradeSet& set = Set();
  g_shop.names.assign(set.upgrades.size(), "");
  g_shop.descs.assign(set.upgrades.size(), "");
  char key[128];
  for (size_t i = 0; i < set.upgrades.size(); ++i) {
    // The name is cut to 63 characters so that the key fits: 9 + 63 + 5 characters and the
    // terminator make 78 of the 128 bytes.
    snprintf(key, sizeof key, "Upgrades:%.63s:Name", set.upgrades[i].name);
    g_shop.names[i] = Xlat(key);
    snprintf(key, sizeof key, "Upgrades:%.63s:Desc", set.upgrades[i].name);
    g_shop.descs[i] = Xlat(key);
  }
}

// An index out of range gives an empty text, so -1 or a call before LookUpTexts does no harm.
const char* Name(int index) {
  return index >= 0 && index < (int)g_shop.names.size() ? g_shop.names[index].c_str() : "";
}

void Message(const char* title, const char* text) { UIMessageDialog(title, text); }

void Click(int index) {
  const Upgrade& u = Set().upgrades[index];
  // A reference into the career's own data: assigning to it below changes what the player owns.
  uint8_t& owned = CareerGetInfo().upgrades[index];
  int req = -1;
  char text[256];
  switch (ShopClickRule(Set(), index, &req)) {
    case SHOP_REMOVE:
      // Removing clears the owned byte and pays nothing back.
      if (UIYesNoDialog(Name(index), Xlat("Upgrade:RemoveItemDialog:Message"), nullptr)) owned = 0;
      break;
    case SHOP_NOT_ALLOWED:
      Message(Name(index), Xlat("Upgrade:NotAllowed"));
      break;
    case SHOP_REQUIRES:
      // Names the upgrade that is missing; the rule has put its index in req.
      snprintf(text, sizeof text, "%s %s", Name(req), Xlat("Upgrade:OtherUpgradeRequiredDialog:Message"));
      Message(Name(index), text);
      break;
    case SHOP_BUY:
      if (UIYesNoDialog(Name(index), Xlat("Upgrade:BuyQuery"), nullptr)) {
        // shop[2] is the price. SHOP_BUY is returned only when the funds cover it, which
        // CareerDebit demands.
        CareerDebit(u.shop[2]);
        owned = 1;
      }
      break;
    case SHOP_CANT_AFFORD:
      Message(Name(index), Xlat("Upgrade:CantAfford"));
      break;
  }
}

class CatalogList : public Control {
 public:
  explicit CatalogList(const CatalogEntry* entries) {
    for (const CatalogEntry* e = entries; e->key; ++e) {
      Row r;
      r.index = MustFind(e->key);
      // A picture that is not named or not among the resources leaves null, and the row is drawn
      // without one.
      r.picture = e->picture && ResourceExists(e->picture) ? gxStampGet(e->picture) : nullptr;
      const char* requires_name = Set().upgrades[r.index].requires_name;
      // -1 means that nothing else is needed first; a named requirement must exist in the set.
      r.required = requires_name[0] ? MustFind(requires_name) : -1;
      rows_.push_back(r);
    }
    style12_ = 12;
  }
  ~CatalogList() override {
    for (Row& r : rows_)
      if (r.picture) gxStampRelease(r.picture);
  }
  void Attach() override {
    // The bar stands 8 pixels right of the list: with the list at 45 and 535 wide, at x = 588. It
    // works on the same scroll_ that Draw and RowAt read.
    UIItem items[] = {UIItem(ITEM_VSCROLL, 0, x + w + 8, y, 20, h, {}, {}, &scroll_), UIItem()};
    AddItems(items);
  }
  void Open() override {
    // The list scrolls in steps of 8 pixels, not in rows. Ten rows make 950 / 8 = 118 steps, of
    // which a height of 285 shows 35.
    scroll_.total = (int)rows_.size() * kRowHeight / kStep;
    scroll_.visible = h / kStep;
    scroll_.top = 0;
    AddNotify(0, CareerGetInfo().upgrades, CAREER_UPGRADES);
    AddNotify(1, &scroll_, sizeof scroll_);
    // Hover and press are registered as well, because they change the frame around a row.
    AddNotify(2, &hover_, sizeof hover_);
    AddNotify(3, &pressed_, sizeof pressed_);
  }
  void Notify(int, void*) override { Redraw(); }
  int RowAt(int px, int py) const {
    if (px < x || px >= x + w || py < y || py >= y + h) return -1;
    // Scrolled pixels are added before dividing by the row height: with top 12, the list's upper
    // edge is at 96, which is row 1.
    int r = (py + scroll_.top * kStep - y) / kRowHeight;
    return r >= 0 && r < (int)rows_.size() ? r : -1;
  }
  void LDown(int px, int py) override {
    pressed_ = 1;
    hover_ = RowAt(px, py);
  }
  void Move(int px, int py) override { hover_ = RowAt(px, py); }
  void Leave() override { hover_ = -1; }
  void LUp(int px, int py) override {
    int r = RowAt(px, py);
    // A click counts only when the press began in this list. The row under the release is taken,
    // even if the press was on another.
    bool was = pressed_ != 0;
    // Cleared before Click, which may run a dialog; the row would otherwise look pressed behind
    // it.
    pressed_ = 0;
    if (was && r >= 0) Click(rows_[r].index);
  }
  void Draw(Canvas*) override;

 private:
  struct Row {
    int index = 0;
    int required = -1;
    Stamp* picture = nullptr;
  };
  std::vector<Row> rows_;
  UIScroll scroll_{0, 0, 0};
  int hover_ = -1;
  int pressed_ = 0;
  int style12_;
};

void CatalogList::Draw(Canvas*) {
  static XlatString price_t("Upgrade:Price"), req_t("Upgrade:RequiresPrefix"), class_t("Upgrade:Class"),
      purchased("Upgrade:Purchased"), available("Upgrade:Available");
  const CareerInfo& c = CareerGetInfo();
  char text[512];
  for (int i = 0; i < (int)rows_.size(); ++i) {
    int yi = y - scroll_.top * kStep + kRowHeight * i;
    // Rows partly in view are drawn too; those fully above or below are skipped.
    if (yi + kRowHeight < y || yi > y + h) continue;
    const Row& row = rows_[i];
    const Upgrade& u = Set().upgrades[row.index];
    // level counts from 0 and shop[1] from 1: at level 0, class 1 is allowed and class 2 is not.
    // ShopClickRule uses the same test.
    bool allowed = c.level + 1 >= u.shop[1];
    bool owned = c.upgrades[row.index] != 0;
    int mode = allowed ? 0 : 1;
    // A row of too high a class gets no frame, even when it can still be clicked.
    if (i == hover_ && allowed) {
      gxColor k = pressed_ ? GX_WHITE : GX_LIGHTGRAY;
      gxLine(x, yi + 2, x + w - 1, yi + 2, k);
      gxLine(x, yi + 93, x + w - 1, yi + 93, k);
      gxLine(x, yi + 2, x, yi + 93, k);
      gxLine(x + w - 1, yi + 2, x + w - 1, yi + 93, k);
    }
    UIDrawText(12, x + 5, yi + 3, Name(row.index), mode);
    UIWrapText(19, 250, text, sizeof text, g_shop.descs[row.index].c_str());
    UIDrawText(19, x + w - 7, yi + 4, text, 0);
    snprintf(text, sizeof text, "%s: %s", price_t.Text(), MoneyText(u.shop[2]));
    UIDrawText(12, x + 5, yi + 18, text, mode);
    if (row.required >= 0) {
      snprintf(text, sizeof text, "%s %s", req_t.Text(), Name(row.required));
      UIDrawText(18, x + 5, yi + 50, text, mode);
    }
    // Four cases: not allowed and not owned shows the class needed, not allowed but owned shows
    // the illegal mark, and an allowed upgrade is either purchased or available.
    if (!allowed && !owned)
      snprintf(text, sizeof text, "%s %d", class_t.Text(), u.shop[1]);
    else if (!allowed)
      snprintf(text, sizeof text, "Illegal!!");
    else
      snprintf(text, sizeof text, "%s", owned ? purchased.Text() : available.Text());
    UIDrawText(12, x + 5, yi + 70, text, mode);
    if (row.picture) {
      gxStampDraw(row.picture, x + 185, yi + 5, 0, nullptr);
      UINoteStamp(row.picture, x + 185, yi + 5);
    }
    // This line lies at the upper edge of the next row, as rows are 95 pixels high.
    gxLine(x + 5, yi + 95, x + w - 5, yi + 95, GX_WHITE);
  }
}

// The car as upgraded; taller than its panel when many parts are owned, so
// it scrolls (by lines of the parts list) with the bar beside it.
class UpgradeSummary : public Control {
 public:
  void Open() override {
    AddNotify(0, CareerGetInfo().upgrades, CAREER_UPGRADES);
    AddNotify(1, &scroll, sizeof scroll);
    // Only the visible lines are known here; Draw finds the total once it has laid out the text.
    scroll.visible = h / kLine;
  }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas*) override;
  UIScroll scroll = {0, 0, 0};
  static constexpr int kLine = 10;

 private:
  int Owned(int category, int* yy);
};

// Lists the owned upgrades of a category, or "Stock"; the lines used.
int UpgradeSummary::Owned(int category, int* yy) {
  int n = 0;
  const UpgradeSet& set = Set();
  // Starts at 1, so upgrade 0 is not listed. The second bound keeps the index inside the owned
  // bytes.
  for (int i = 1; i < (int)set.upgrades.size() && i < CAREER_UPGRADES; ++i)
    if (CareerGetInfo().upgrades[i] && set.upgrades[i].shop[0] == category) {
      UIDrawText(19, x + 285, *yy, Name(i), 0);
      *yy += 10;
      ++n;
    }
  if (!n) {
    UIDrawText(19, x + 285, *yy, Xlat("Upgrades:Stock"), 0);
    *yy += 10;
  }
  // Counts upgrades only: 0 means that the stock line was drawn, although yy moved down by 10 for
  // it.
  return n;
}

void UpgradeSummary::Draw(Canvas*) {
  char cf[48], text[128];
  snprintf(cf, sizeof cf, "%s.cf", CareerDefaultCar());
  CarSetup setup;
  CarFileGenericSetup(&setup);
  CarData cd{};
  // The owned bytes go into the parse, so power, torque and mass are those of the upgraded car. If
  // it fails, the summary stays empty.
  if (!CarFileParse(&cd, &setup, cf, CareerGetInfo().upgrades, CAREER_UPGRADES)) return;
  // Scrolling moves the start up by whole lines; everything below is placed relative to it.
  int top = y + 2 - scroll.top * kLine;
  int yy = top;
  auto heading = [&](const char* key) {
    UIDrawText(12, x + 5, yy, Xlat(key), 0);
    yy += 15;
  };
  auto line = [&](const char* key, const char* value) {
    UIDrawText(18, x + 10, yy, Xlat(key), 0);
    // Without a value yy stays where it is, so the first upgrade listed by Owned lands beside its
    // caption.
    if (value) {
      UIDrawText(19, x + 285, yy, value, 0);
      yy += 10;
    }
  };
  heading("Career:UpgradeSummary:Engine");
  snprintf(text, sizeof text, "%1.0f %s @ %1.0f %s", cd.peak_power, Xlat("Units:HorsepowerAbbreviation"),
           cd.peak_power_rpm, Xlat("Units:RevolutionsPerMinuteAbbreviation"));
  LangFixDecimal(text);
  line("Career:UpgradeSummary:Power", text);
  snprintf(text, sizeof text, "%1.0f %s @ %1.0f %s", cd.peak_torque, Xlat("Units:TorqueAbbreviation"),
           cd.peak_torque_rpm, Xlat("Units:RevolutionsPerMinuteAbbreviation"));
  LangFixDecimal(text);
  line("Career:UpgradeSummary:Torque", text);
  line("Career:UpgradeSummary:Upgrades", nullptr);
  // Owned takes the category from shop[0]: 0 engine, 1 drivetrain, 2 chassis, 3 body.
  Owned(0, &yy);
  yy += 15;
  heading("Career:UpgradeSummary:Chassis");
  line("Career:UpgradeSummary:Upgrades", nullptr);
  Owned(2, &yy);
  yy += 15;
  heading("Career:UpgradeSummary:Drivetrain");
  line("Career:UpgradeSummary:Upgrades", nullptr);
  Owned(1, &yy);
  yy += 15;
  heading("Career:UpgradeSummary:Body");
  // Without unit data the factor is 1 and the unit kg, so the product with the mass is in
  // kilograms: a mass of 2000 shows as 909 kg.
  float factor = units_info ? units_info->weight.factor : 1.0f;
  const char* unit = units_info && units_info->weight.name ? units_info->weight.name : "kg";
  snprintf(text, sizeof text, "%1.0f %s", cd.mass * 0.4545f * factor, unit);
  LangFixDecimal(text);
  line("Career:UpgradeSummary:Weight", text);
  line("Career:UpgradeSummary:Upgrades", nullptr);
  Owned(3, &yy);
  // The whole list's height; the bar follows it, the view stays within it.
  UIScroll want = {(yy - top + 4 + kLine - 1) / kLine, h / kLine, scroll.top};
  // The total is rounded up to whole lines: 301 pixels give (301 + 4 + 9) / 10 = 31. With 27
  // visible, top is held within 0 to 4; a list shorter than the panel gives 0.
  want.top = std::max(0, std::min(want.top, want.total - want.visible));
  // Redraws only when something changed. The next drawing then computes the same values and stops;
  // an unconditional Redraw would repeat without end.
  if (want.total != scroll.total || want.visible != scroll.visible || want.top != scroll.top) {
    scroll = want;
    Redraw();
  }
}

void UpgradeCatalog(const char* title_key, const CatalogEntry* entries) {
  // List and bar live on the stack and the items point at them, so the dialog has to finish before
  // this function returns.
  CatalogList list(entries);
  CareerStatusBar bar;
  static XlatString back("UI:Back");
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_CONTROL, 0, 45, 90, 535, 285, {}, 0, UIData((void*)&list)),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(),
  };
  UIDialog d{Xlat(title_key), "catalog.stp", UI_RESULT_OK, items, nullptr, "shop_catalog"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
}

// The comma runs the whole catalog dialog first and then yields false as the button's result.
bool EngineButton(int) { return UpgradeCatalog("Upgrades:Titles:Engine", kEngine), false; }
bool DriveButton(int) { return UpgradeCatalog("Upgrades:Titles:Transmission", kDrive), false; }
bool ChassisButton(int) { return UpgradeCatalog("Upgrades:Titles:Suspension", kChassis), false; }
bool BodyButton(int) { return UpgradeCatalog("Upgrades:Titles:Body", kBody), false; }
bool WheelsButton(int) { return UpgradeCatalog("Upgrades:Titles:Wheels", kWheels), false; }
bool PaintButton(int) { return PaintKitMenu(CareerDefaultCar(), kPaintSlot), false; }

}  // namespace

int ShopFindUpgrade(const UpgradeSet& set, const char* key) {
  // Also limited by CAREER_UPGRADES, so that a found index is valid for the owned bytes. With
  // equal names the first wins.
  for (size_t i = 0; i < set.upgrades.size() && i < (size_t)CAREER_UPGRADES; ++i)
    if (StrCaseCmp(set.upgrades[i].name, key) == 0) return (int)i;
  return -1;
}

// The order of the tests matters. Owned comes first, so an upgrade can be removed even when its
// class is too high; then class, requirement and money, so the player is told of the first
// obstacle in that order.
ShopClick ShopClickRule(const UpgradeSet& set, int index, int* required_index) {
  const CareerInfo& c = CareerGetInfo();
  const Upgrade& u = set.upgrades[index];
  *required_index = u.requires_name[0] ? ShopFindUpgrade(set, u.requires_name) : -1;
  if (c.upgrades[index]) return SHOP_REMOVE;
  if (c.level + 1 < u.shop[1]) return SHOP_NOT_ALLOWED;
  // A requirement that is not in the set leaves -1 and does not block the purchase.
  if (*required_index >= 0 && !c.upgrades[*required_index]) return SHOP_REQUIRES;
  if (can_afford(u.shop[2])) return SHOP_BUY;
  return SHOP_CANT_AFFORD;
}

// Funds equal to the price are enough.
bool can_afford(int price) { return CareerGetInfo().funds >= price; }

void CareerDebit(int debit) {
  // The caller has to check can_afford first, as Click does through ShopClickRule.
  if (!can_afford(debit)) LogAssert(__LINE__, "career", "can_afford(debit)");
  CareerGetInfo().funds -= debit;
}

void UpgradeShop() {
  // Has to come before the dialog, as the summary and the catalogs draw names from g_shop.
  LookUpTexts();
  CareerStatusBar bar;
  UpgradeSummary summary;
  static XlatString title("Titles:UpgradeShop"), engine("Upgrade:Engine"), drive("Upgrade:DriveTrain"),
      chassis("Upgrade:Chassis"), body("Upgrade:Body"), wheels("Upgrade:Wheels"), paint("Upgrade:Paint"),
      back("UI:Back");
  // The scroll bar item gets the summary's own scroll, so the bar and Draw work on the same
  // values.
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_CONTROL, 0, 40, 95, 420, 270, {}, 0, UIData((void*)&summary)),
      UIItem(ITEM_VSCROLL, 0, 462, 95, 14, 270, {}, 0, UIData((void*)&summary.scroll)),
      UIItem(ITEM_BUTTON, 0, 495, 93, 0, 0, engine.Text(), 0, UIData(EngineButton), 2),
      UIItem(ITEM_BUTTON, 0, 495, 142, 0, 0, drive.Text(), 0, UIData(DriveButton), 2),
      UIItem(ITEM_BUTTON, 0, 495, 191, 0, 0, chassis.Text(), 0, UIData(ChassisButton), 2),
      UIItem(ITEM_BUTTON, 0, 495, 240, 0, 0, body.Text(), 0, UIData(BodyButton), 2),
      UIItem(ITEM_BUTTON, 0, 495, 289, 0, 0, wheels.Text(), 0, UIData(WheelsButton), 2),
      UIItem(ITEM_BUTTON, 0, 495, 338, 0, 0, paint.Text(), 0, UIData(PaintButton), 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(),
  };
  UIDialog d{title.Text(), "shop.stp", UI_RESULT_OK, items, nullptr, "shop"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
}
