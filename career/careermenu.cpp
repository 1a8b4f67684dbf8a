// The career's menus.
#include "career/careermenu.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_api.h"
#include "career/career_api.h"
#include "career/careerpanels.h"
#include "career/careerrun.h"
#include "career/careerscreens.h"
#include "career/shop.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {

// Runs the career screens from the slot chooser down to the single event. CareerMode repeats
// CareerSlotChooser and hands the chosen slot to CareerRun, which loads the save and its season
// and then moves between main menu, testing menu and calendar until the player leaves. The dialogs
// bind their items to fields of one shared menu state, so a selection outlives the dialog that
// made it. CareerListSlots must fill the slot records there before the chooser builds its items;
// CareerRun does not use them but reads the file again.
struct MenuState {
  CareerInfo slots[MAX_CAREER_SLOTS]{};
  CareerFileStatus status[MAX_CAREER_SLOTS]{};
  char cards[MAX_CAREER_SLOTS][48]{};
  int card_font[MAX_CAREER_SLOTS]{};  // the card style of each: 0 the card's font, 1 the smaller
  int slot = 0;
  int group_create = 0, group_load = 0;
  UpgradeSet* upgrades = nullptr;
  int test_track = 0;
  bool test_reversed = false;
};
MenuState g_menu;

int Run(UIDialog* d) { return UIRunDialog(d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE); }

// The chooser's summary: follows the selected slot and offers Create or
// Load and Delete.
class CareerSlotSummary : public CareerSummary {
 public:
  CareerSlotSummary() : CareerSummary(&g_menu.slots[0]) {}
  void Open() override {
    // Both the selection and the records are watched, because the summary must change when another
    // slot is picked and also when a slot's contents change.
    AddNotify(0, &g_menu.slot, sizeof g_menu.slot);
    AddNotify(1, g_menu.slots, sizeof g_menu.slots);
    Update();
  }
  void Notify(int, void*) override { Update(); }
  void Update() {
    // A selection outside 0..7 shows slot 0 and never indexes past the arrays.
    int s = g_menu.slot >= 0 && g_menu.slot < MAX_CAREER_SLOTS ? g_menu.slot : 0;
    Point(&g_menu.slots[s]);
    // A damaged save counts as unused: the player is offered Create, which asks before replacing
    // it, and neither Load nor Delete.
    bool used = g_menu.status[s] == CAREER_FILE_OK;
    if (Window()) {
      if (used) {
        UIWindowHideGroup(Window(), (uint32_t)g_menu.group_create);
        UIWindowShowGroup(Window(), (uint32_t)g_menu.group_load);
      } else {
        UIWindowHideGroup(Window(), (uint32_t)g_menu.group_load);
        UIWindowShowGroup(Window(), (uint32_t)g_menu.group_create);
      }
    }
    Redraw();
  }
};

// True lets the chooser close with its OK result, so a career just created is opened at once.
// False, after a refusal, a cancelled dialog or a failed write, keeps the chooser open.
bool CreateButton(int) {
  int s = g_menu.slot;
  // A damaged save is never overwritten without asking.
  if (g_menu.status[s] == CAREER_FILE_DAMAGED) {
    XlatString title("Career:DamagedDialog:Title"), text("Career:DamagedDialog:Message");
    if (!UIYesNoDialog(title.Text(), text.Text(), nullptr)) return false;
  }
  return CareerNewDialog();
}

// The slots are read again whatever the player answered. Returning true ends the dialog with the
// button's result -128, on which CareerSlotChooser builds it anew.
bool DeleteButton(int) {
  CareerDeleteSlot(g_menu.slot);
  CareerListSlots();
  return true;
}

// The season's table of events, with results for those already raced and the winner's prize for
// those to come. It owns its two text styles from constructor to destructor, and watches the whole
// career record so that a change redraws it.
class CalendarTable : public Control {
 public:
  CalendarTable() : a_(CareerStyle("euro10.fnt", 33)), b_(CareerStyle("ruby9.fnt", 33)) {}
  ~CalendarTable() override {
    UIFreeStyle(a_);
    UIFreeStyle(b_);
  }
  void Open() override { AddNotify(0, &CareerGetInfo(), CAREER_INFO_SIZE); }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas*) override;

 private:
  int a_, b_;
};

const char* PlaceName(int p) {
  static const char* keys[9] = {"Career:Season:DNF", "Career:Season:1st", "Career:Season:2nd",
                                "Career:Season:3rd", "Career:Season:4th", "Career:Season:5th",
                                "Career:Season:6th", "Career:Season:7th", "Career:Season:8th"};
  // Index 0 is the text for not finishing, and a value outside 0..8 falls back to it.
  return Xlat(keys[p >= 0 && p <= 8 ? p : 0]);
}

void CalendarTable::Draw(Canvas*) {
  static XlatString track("Career:Season:Track"), length("Career:Season:Length"), purse("Career:Season:Purse"),
      place("Career:Season:Place"), pts("Career:Season:PointsAbbreviated"), laps("Career:Season:Laps"),
      total("Career:Season:Total");
  const int x0 = x + 25;
  const int cols[5] = {x0 + 10, x0 + 160, x0 + 245, x0 + 345, x0 + 420};
  UIDrawText(a_, cols[0], y + 35, track.Text(), 1);
  UIDrawText(a_, cols[1], y + 35, length.Text(), 1);
  UIDrawText(a_, cols[2], y + 35, purse.Text(), 1);
  UIDrawText(a_, cols[3], y + 35, place.Text(), 1);
  UIDrawText(a_, cols[4], y + 35, pts.Text(), 1);
  const CareerInfo& c = CareerGetInfo();
  const SeasonInfo* s = CareerGetSeason();
  int sum_purse = 0, sum_points = 0;
  char text[96];
  // Without a loaded season no row is drawn, and the headings stand above totals of zero.
  for (int i = 0; s && i < s->num_events; ++i) {
    const SeasonEvent& e = s->events[i];
    // Rows are 20 pixels apart, so event 3 is drawn at y + 115.
    int row = y + 55 + 20 * i;
    int mode = i == c.event ? 2 : 0;
    if (i == c.event) gxFillRect(x0 - 8, row - 5, x0 - 1, row + 2, GX_LIGHTBLUE);
    int t = FindTrackNumber(e.track);
    // A track the table does not know is shown by its file name.
    UIDrawText(a_, cols[0], row, t >= 0 ? GetTrackTitle(t) : e.track, mode);
    snprintf(text, sizeof text, "%d %s", e.laps, laps.Text());
    UIDrawText(a_, cols[1], row, text, mode);
    // An event to come says what it pays its winner.
    if (i >= c.event) {
      UIDrawText(b_, cols[2], row, MoneyText(e.prize[0]), mode);
      // Skipping the rest keeps this prize out of the totals, which count only events already
      // raced.
      continue;
    }
    // Places count from 1 and the prize and point arrays from 0: a second place takes prize[1] and
    // points[1]. A result of 0 means not finished and earns nothing, and testing the range first
    // keeps p - 1 inside the arrays.
    int p = c.standings[CAREER_PLAYER].results[i];
    bool placed = p >= 1 && p <= 8;
    int money = placed ? e.prize[p - 1] : 0;
    int points = placed ? e.points[p - 1] : 0;
    sum_purse += money;
    sum_points += points;
    UIDrawText(b_, cols[2], row, MoneyText(money), mode);
    UIDrawText(b_, cols[3], row, PlaceName(placed ? p : 0), mode);
    snprintf(text, sizeof text, "%d %s", points, pts.Text());
    UIDrawText(b_, cols[4], row, text, mode);
  }
  gxLine(x + 30, y + 221, x + 530, y + 221, GX_BLACK);
  UIDrawText(a_, cols[0], y + 235, total.Text(), 0);
  UIDrawText(b_, cols[2], y + 235, MoneyText(sum_purse), 0);
  snprintf(text, sizeof text, "%d %s", sum_points, pts.Text());
  UIDrawText(b_, cols[4], y + 235, text, 0);
}

// Shows the picture of the selected track. It keeps only a pointer to the selection, which must
// outlive the control, and watches it so that a new choice in the list redraws the picture.
class TrackThumbnail : public Control {
 public:
  explicit TrackThumbnail(const int* sel) : sel_(sel) {}
  void Open() override { AddNotify(0, (void*)sel_, sizeof *sel_); }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas*) override {
    // A selection outside the track table, or a track without a picture, leaves the place empty.
    if (*sel_ < 0 || *sel_ >= GetTrackCount()) return;
    char name[48];
    // At most 40 characters of the name, the extension and the terminator make 45 bytes, within
    // the 48 of the buffer.
    snprintf(name, sizeof name, "%.40s.stp", GetTrackName(*sel_));
    if (!ResourceExists(name)) return;
    Stamp* st = gxStampGet(name);
    if (!st) return;
    gxStampDraw(st, x, y, 0, nullptr);
    UINoteStamp(st, x, y);
    gxStampRelease(st);
  }

 private:
  const int* sel_;
};

// The ranking screen runs inside the handler, and false keeps the career menu open beneath it; the
// shop button works the same way.
bool RankingButton(int) {
  CareerRanking();
  return false;
}
bool ShopButton(int) {
  UpgradeShop();
  return false;
}
bool SaveButton(int) { return CareerSave(); }

bool MenuIdle(int*) {
  if (CareerPromoted()) {
    // The flag is cleared before the certificate is shown, so one promotion shows it once even if
    // this runs again meanwhile.
    CareerSetPromoted(false);
    CareerCertificate();
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- slots

namespace {

// The room on the card right of its photo.
constexpr int kCardRoom = 120 - 46 - 4;
// The index in this list is also the card style: CareerCardText returns it and the chooser makes
// one style for each font.
const char* const kCardFonts[2] = {"ruby9.fnt", "euro8.fnt"};

// The name on one line, or on two broken at a space, when it fits the room
// in the font; `any_break` breaks where the first line is full instead.
bool CardLines(Font* f, const char* name, bool any_break, std::string* out) {
  int n = (int)strlen(name);
  if (gxFontTextWidth(f, name) <= kCardRoom) {
    *out = name;
    return true;
  }
  // Counts how many characters from the start fit the room. The whole name does not fit, so this
  // ends below its length and name[fit] is still a character of it.
  int fit = 0;
  while (fit < n && gxFontTextWidthN(f, name, fit + 1) <= kCardRoom) ++fit;
  // Searches back from the longest first line for a space whose remainder also fits. In "Anna
  // Lindqvist" with room for 9 characters the search goes from 9 down to 4, and the name becomes
  // "Anna" above "Lindqvist". Starting at fit itself accepts a space just past the room, since it
  // is not drawn; stopping above 0 avoids an empty first line.
  for (int i = fit; i > 0; --i)
    if (name[i] == ' ' && gxFontTextWidth(f, name + i + 1) <= kCardRoom) {
      *out = std::string(name, (size_t)i) + "\n" + (name + i + 1);
      return true;
    }
  if (!any_break) return false;
  *out = std::string(name, (size_t)fit) + "\n" + (name + fit);
  return true;
}

}  // namespace

int CareerCardText(const char* name, char* out, int size) {
  // The unbroken name is put in first, so the card has a text even if a font cannot be loaded or
  // the broken name does not fit the buffer.
  snprintf(out, (size_t)size, "%s", name);
  // The card's font, or the smaller one for a word too wide for the room;
  // a word too wide for both is broken in the smaller one.
  for (int k = 0; k < 2; ++k) {
    Font* f = gxFontLoad(kCardFonts[k]);
    if (!f) return 0;
    std::string lines;
    // Only the second, smaller font may break inside a word. In the first font a name that cannot
    // be split at a space is turned down, so the smaller one gets its try.
    bool fits = CardLines(f, out, k == 1, &lines);
    gxFontFree(f);
    if (fits) {
      if (lines.size() < (size_t)size) snprintf(out, (size_t)size, "%s", lines.c_str());
      return k;
    }
  }
  return 0;
}

void CareerListSlots() {
  static XlatString damaged("Career:Chooser:Damaged");
  for (int i = 0; i < MAX_CAREER_SLOTS; ++i) {
    g_menu.status[i] = CareerReadFileStatus(i, &g_menu.slots[i]);
    // A refused or missing file leaves the record as it was, so without this a deleted career
    // would still show its old data in the summary.
    if (g_menu.status[i] != CAREER_FILE_OK) memset(&g_menu.slots[i], 0, sizeof g_menu.slots[i]);
    const char* card = g_menu.status[i] == CAREER_FILE_OK        ? g_menu.slots[i].name
                       : g_menu.status[i] == CAREER_FILE_DAMAGED ? damaged.Text()
                                                                 : "";
    // The text and its style are settled together, because the line breaks were measured in that
    // font.
    g_menu.card_font[i] = CareerCardText(card, g_menu.cards[i], (int)sizeof g_menu.cards[i]);
  }
}

// The mask keeps the index in 0..7, so 9 reads slot 1. It matches MAX_CAREER_SLOTS only while that
// is 8.
const CareerInfo& CareerSlotRecord(int slot) { return g_menu.slots[slot & 7]; }
CareerFileStatus CareerSlotStatus(int slot) { return g_menu.status[slot & 7]; }

int CareerSlotChooser() {
  int slot = 0;
  OptGetInt("GAME", "career_slot", &slot);
  // The stored option may hold any number, and the value is used as an index from here on.
  g_menu.slot = slot >= 0 && slot < MAX_CAREER_SLOTS ? slot : 0;
  // The name sits on the card, right of its photo.
  int card_styles[2];
  for (int k = 0; k < 2; ++k) {
    UIStyleDef card{kCardFonts[k], 33,        GX_WHITE, GX_YELLOW, GX_BLACK, 46,           38,
                    GX_YELLOW,     GX_YELLOW, GX_BLACK, 46,        38,       "license.stp"};
    card_styles[k] = UIStyle(card);
  }
  static XlatString title("Career:Title"), back("UI:Back"), create("Career:Create"), load("Career:Load"),
      del("Career:Delete");
  int r;
  // Each pass lists the slots and builds the dialog from scratch, because a card's style is fixed
  // when its item is made and a deletion can change both text and font. Only Delete gives -128;
  // any other result ends the loop.
  do {
    CareerListSlots();
    CareerSlotSummary summary;
    std::vector<UIItem> items;
    for (int k = 0; k < MAX_CAREER_SLOTS; ++k) {
      // Two columns of four cards: slot 5 is in the right column, x = 146, on the third row, y =
      // 74 + 85 * 2 = 244.
      int x = k % 2 ? 146 : 19, y = 74 + 85 * (k / 2);
      items.push_back(UIItem(ITEM_RADIO, 0, x, y, 0, 0, (const char*)g_menu.cards[k], k, UIData(&g_menu.slot),
                             card_styles[g_menu.card_font[k] & 1]));
    }
    items.push_back(UIItem(ITEM_CONTROL, 0, 313, 193, 165, 134, {}, 0, UIData((void*)&summary)));
    items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6));
    // Create and Load stand at the same position, each in a group opened by an item with 0 and
    // closed by one with 1. The summary hides one group and shows the other, so only one of the
    // two buttons is visible at a time.
    items.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&g_menu.group_create)));
    items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, create.Text(), 0, UIData(CreateButton), 2));
    items.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&g_menu.group_create)));
    items.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&g_menu.group_load)));
    items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, load.Text(), 0, {}, 2));
    items.push_back(UIItem(ITEM_BUTTON, -128, 340, 421, 0, 0, del.Text(), 0, UIData(DeleteButton), 2));
    items.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&g_menu.group_load)));
    items.push_back(UIItem());
    UIDialog d{title.Text(), "chooser.stp", UI_RESULT_OK, items.data(), nullptr, "career_chooser"};
    r = Run(&d);
  } while (r == -128);
  // The styles serve every pass of the loop, so they are freed only after the last one.
  for (int st : card_styles) UIFreeStyle(st);
  // The selection is stored after Back as well, and the chooser opens on it next time.
  OptSetInt("GAME", "career_slot", g_menu.slot);
  return r == UI_RESULT_OK ? g_menu.slot : -1;
}

namespace {

char* g_new_name = nullptr;  // the new-career dialog's name while it runs

// The proposed name is replaced by the first character typed.
bool NewCareerIdle(int*) {
  UITakeWhole(UICurrentWindow(), g_new_name);
  return false;
}

// Create: a career needs a name; without one the dialog says so and stays.
bool NewCareerCreate(int) {
  // Leading blanks are skipped, so a name made only of blanks counts as missing.
  const char* p = g_new_name;
  while (*p == ' ') ++p;
  if (*p) return true;
  static XlatString title("Titles:NewCareer"), text("Career:New:NameMissing");
  UIMessageDialog(title.Text(), text.Text());
  return false;
}

}  // namespace

// Asks for the name and settings, then writes a new career to the selected slot; true only when
// the file has been written. A damaged save is set aside between the two, so cancelling the dialog
// leaves it where it was.
bool CareerNewDialog(int) {
  static XlatString def_name("Career:DefaultPlayerName"), title("Titles:NewCareer"), l_name("Career:New:PlayerName"),
      l_realism("Career:New:Realism"), damage_t("Career:Damage"), create("Career:New:Create"), cancel("UI:Cancel");
  // Room for 12 characters and the terminator, the longest name a save may carry; the text entry
  // is given the same size.
  char name[13] = {};
  // The default name goes in first, and the stored player name is read over it.
  snprintf(name, sizeof name, "%s", def_name.Text());
  OptGetString("GLOBAL", "player_name", name, sizeof name);
  int realism = 1;
  OptGetInt("GAME", "realism", &realism);
  // An unknown stored realism becomes the middle level, so one of the three radio buttons is
  // always selected.
  if (realism < 0 || realism > 2) realism = 1;
  bool damage = true;
  OptGetBool("GAME", "damage_on", &damage);
  UIItem items[] = {
      UIItem(ITEM_LABEL, 0, 50, 30, 0, 0, l_name.Text(), 0, {}, 11),
      UIItem(ITEM_TEXT_ENTRY, 0, 60, 50, 120, 16, 1, (int)sizeof name, UIData(name), 9),
      UIItem(ITEM_LABEL, 0, 50, 70, 0, 0, l_realism.Text(), 0, {}, 11),
      UIItem(ITEM_RADIO, 0, 60, 87, 0, 0, GetRealismName(0), 0, UIData(&realism), 8),
      UIItem(ITEM_RADIO, 0, 60, 102, 0, 0, GetRealismName(1), 1, UIData(&realism), 8),
      UIItem(ITEM_RADIO, 0, 60, 117, 0, 0, GetRealismName(2), 2, UIData(&realism), 8),
      UIItem(ITEM_CHECK_BOX, 0, 60, 135, 0, 0, damage_t.Text(), 0, UIData(&damage), 7),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 9, 153, 0, 0, create.Text(), 0, UIData(NewCareerCreate), 0),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 215, 153, 0, 0, cancel.Text(), 0, {}, 0),
      UIItem(),
  };
  UIDialog d{title.Text(), "dialog1.stp", UI_RESULT_OK, items, NewCareerIdle, "career_new"};
  g_new_name = name;
  int r = UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  // The pointer leads to a local of this function, so it is cleared as soon as the handlers that
  // use it can no longer run.
  g_new_name = nullptr;
  if (r != UI_RESULT_OK || !name[0]) return false;
  // The damaged save the player agreed to replace is kept beside first.
  if (g_menu.status[g_menu.slot] == CAREER_FILE_DAMAGED && !CareerKeepDamaged(g_menu.slot)) {
    XlatString t("Career:DamagedDialog:Title"), m("Career:DamagedNotKept");
    UIMessageDialog(t.Text(), m.Text());
    return false;
  }
  CareerInfo& rec = g_menu.slots[g_menu.slot];
  // This fills only the chooser's record; the running career gets its data when CareerRun reads
  // the file written below.
  CareerNewRecord(&rec, name, realism, damage);
  if (!CareerWriteFile(g_menu.slot, rec)) {
    XlatString t("Career:SaveFailedDialog:Title"), m("Career:SaveFailedDialog:Message");
    UIMessageDialog(t.Text(), m.Text());
    return false;
  }
  LogReport("New career in slot %d", g_menu.slot);
  return true;
}

// ---------------------------------------------------------------- career menu

UpgradeSet* CareerGetUpgradeSet() { return g_menu.upgrades; }

// Decides whether Back may close the career menu. With nothing unsaved it closes at once; No drops
// the changes, Cancel stays, and Yes saves first.
bool CareerLeaveQuery(int) {
  if (!CareerUnsaved()) return true;
  XlatString title("Career:SaveCareerDialog:Title"), text("Career:SaveCareerDialog:Message");
  int r = UIYesNoCancelDialog(title.Text(), text.Text());
  if (r == UI_RESULT_NO) return true;
  if (r == UI_RESULT_OK) {
    // CareerSave returns false whatever happens, so the outcome is read from CareerUnsaved.
    CareerSave();
    // A failed save keeps the player here rather than losing the career.
    return !CareerUnsaved();
  }
  return false;
}

// Runs the menu once; false when the player backs out. Events and Testing both return true and
// differ only in the flag. The upgrade set lives exactly as long as the menu, so
// CareerGetUpgradeSet gives null at other times.
bool CareerMainMenu(bool* testing) {
  char set[48];
  snprintf(set, sizeof set, "%s.car", CareerDefaultCar());
  // The car's resource set may be absent, and only one that was loaded here is unloaded at the
  // end. The upgrade set below is required, as the shop opened from this menu depends on it.
  bool loaded = ResourceSetTryLoad(set);
  snprintf(set, sizeof set, "%s.ugs", CareerDefaultCar());
  g_menu.upgrades = CarFileLoadUpgradeSet(set);
  if (!g_menu.upgrades) LogPanic("Can't load upgrade set %s", set);
  CareerSummary* summary = new CareerSummary(&CareerGetInfo());
  CareerStatusBar bar;
  static XlatString title("Titles:Career"), events("Career:MainMenu:Events"), ranking("Career:MainMenu:Ranking"),
      testing_t("Career:MainMenu:Testing"), upgrades("Career:MainMenu:Upgrades"), save("Career:MainMenu:Save"),
      back("UI:Back");
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_CONTROL, 0, 187, 193, 165, 134, {}, 0, UIData((void*)summary)),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 495, 142, 0, 0, events.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, 0, 495, 191, 0, 0, ranking.Text(), 0, UIData(RankingButton), 2),
      UIItem(ITEM_BUTTON, 33, 495, 240, 0, 0, testing_t.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, 0, 495, 289, 0, 0, upgrades.Text(), 0, UIData(ShopButton), 2),
      UIItem(ITEM_BUTTON, 0, 495, 338, 0, 0, save.Text(), 0, UIData(SaveButton), 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, UIData(CareerLeaveQuery), 6),
      UIItem(),
  };
  UIDialog d{title.Text(), "career.stp", UI_RESULT_OK, items, MenuIdle, "career_menu"};
  int r = Run(&d);
  // Freed only after the dialog has ended, because its buttons work with the set; the pointer is
  // cleared so that nobody is handed the freed one.
  CarFileFreeUpgradeSet(g_menu.upgrades);
  g_menu.upgrades = nullptr;
  // The buffer holds the name of the upgrade set by now, so the car's name is built again for the
  // unload.
  snprintf(set, sizeof set, "%s.car", CareerDefaultCar());
  if (loaded) ResourceSetUnload(set);
  *testing = r == 33;
  delete summary;
  return r != UI_RESULT_BACK;
}

bool CareerCalendar() {
  static XlatString enter("Career:Events:Enter"), back("UI:Back");
  CareerStatusBar bar;
  CalendarTable table;
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_CONTROL, 0, 50, 120, 520, 290, {}, 0, UIData((void*)&table)),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, enter.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(),
  };
  UIDialog d{CareerClassName(CareerGetInfo().level), "calendar.stp", UI_RESULT_OK, items, nullptr, "career_calendar"};
  return Run(&d) == UI_RESULT_OK;
}

// ---------------------------------------------------------------- testing

bool CareerTestingMenu(char* track, int size, bool* reversed) {
  static XlatString title("Career:TestingMenu:Title"), rev("Career:TestingMenu:Reversed"),
      test("Career:TestingMenu:Test"), back("UI:Back");
  ListBox tracks(8, 32);
  // The list takes the first eight tracks in table order, so the selected row is also the track
  // number used for the thumbnail and for the name handed back.
  int count = GetTrackCount() < 8 ? GetTrackCount() : 8;
  for (int i = 0; i < count; ++i) tracks.Add(GetTrackTitle(i));
  // The selection is kept from the last visit, but must lie within the present list.
  if (g_menu.test_track < 0 || g_menu.test_track >= count) g_menu.test_track = 0;
  CareerStatusBar bar;
  TrackThumbnail thumb(&g_menu.test_track);
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_LIST, 0, 60, 150, 150, 150, {}, 0, UIData((void*)&tracks), 0, 0, 0, &g_menu.test_track),
      UIItem(ITEM_CONTROL, 0, 400, 150, 180, 150, {}, 0, UIData((void*)&thumb)),
      UIItem(ITEM_CHECK_BOX, 0, 60, 310, 0, 0, rev.Text(), 0, UIData(&g_menu.test_reversed), 7),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, test.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(),
  };
  UIDialog d{title.Text(), "main_t.stp", UI_RESULT_OK, items, nullptr, "career_testing"};
  // After Back the caller's track and direction stay unchanged.
  if (Run(&d) != UI_RESULT_OK) return false;
  snprintf(track, (size_t)size, "%s", GetTrackName(g_menu.test_track));
  *reversed = g_menu.test_reversed;
  return true;
}

// Returns to the testing menu after each session, with the last track and direction still
// selected, until the player backs out.
void CareerTesting() {
  char track[64];
  bool reversed = false;
  while (CareerTestingMenu(track, sizeof track, &reversed)) CareerTestSession(track, reversed);
}

// ---------------------------------------------------------------- running

void CareerRun(int slot) {
  CareerInfo& c = CareerGetInfo();
  // The reset comes before the read because it zeroes the very record that c refers to. It also
  // sets the slot that later saves go to.
  CareerReset(slot);
  // Gives the race the career's own upgrade flags. Each way out of this function takes them back
  // with null and 0, and a new early return must do the same.
  WorldSetPlayerUpgrades(c.upgrades, CAREER_UPGRADES);
  if (CareerReadFileStatus(slot, &c) != CAREER_FILE_OK) {
    XlatString title("Career:DamagedDialog:Title"), text("Career:LoadFailed");
    UIMessageDialog(title.Text(), text.Text());
    WorldSetPlayerUpgrades(nullptr, 0);
    memset(&c, 0, sizeof c);
    return;
  }
  // Record and copy are equal from here, so leaving without a change asks nothing. Loading the
  // season stores the same class again and keeps them equal.
  CareerSavedCopy() = c;
  CareerLoadSeason(c.level);
  // The record counts seasons completed and events raced, the log those under way: stored values 0
  // and 2 appear as season 1, week 3.
  LogReport("Career of slot %d loaded: class %d, season %d, week %d", slot, c.level, c.season + 1, c.week + 1);
  // A save past its season's end would stop the event run: refused here.
  if (c.event >= CareerGetSeason()->num_events) {
    LogReport("Bad or corrupt career file: event %d of %d", c.event, CareerGetSeason()->num_events);
    XlatString title("Career:DamagedDialog:Title"), text("Career:LoadFailed");
    UIMessageDialog(title.Text(), text.Text());
    CareerReleaseSeason();
    WorldSetPlayerUpgrades(nullptr, 0);
    return;
  }
  bool testing = false;
  while (CareerMainMenu(&testing)) {
    if (testing) {
      CareerTesting();
      continue;
    }
    // The calendar comes back after each event that returns true. Backing out of it, or an event
    // that returns false, leads to the main menu, which reloads its resources.
    while (CareerCalendar()) {
      if (c.event >= CareerGetSeason()->num_events) LogPanic("Can't race--out of events");
      if (!CareerRunEvent(c.event)) break;
    }
  }
  CareerReleaseSeason();
  WorldSetPlayerUpgrades(nullptr, 0);
  AIResetDriverMap();
}

// Slot 0 is a valid choice, so only a negative result ends the loop, and the value returned is the
// chooser's -1. Each return to the chooser reads the save files again and so shows what was saved
// meanwhile.
int CareerMode() {
  int r;
  while ((r = CareerSlotChooser()) >= 0) CareerRun(r);
  return r;
}
