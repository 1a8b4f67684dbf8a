// The garage's File window: the working setup's summary, and Save, Load and
// Default with the slot dialogs of the track's setup set.
#include <cstdio>
#include <cstring>

#include "frontend/garage_local.h"
#include "graphics/graphics_api.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {

// Shows the working setup as a summary sheet and moves setups between it and the slots of the
// track's set. The three buttons lead to the save, load and default actions, which ask about
// unsaved changes where the working setup would be replaced. Saving copies the working setup into
// a slot and into g.loaded; loading copies a slot back, clamps it and refreshes g.loaded too. The
// page watches the setup's values and its name, so any of these actions can make it redraw.
GarageState& G() { return GarageGet(); }

// The working setup stored as it is into the current slot.
void StoreWorking(int slot) {
  // The caller must pass a valid slot, as the index isn't checked here; SlotDialog brings its
  // result into range for this.
  GarageState& g = G();
  // Version and size are set before the copies, so that g.loaded and the slot both carry them.
  g.setup.version = 1;
  g.setup.size = CARSETUP_SIZE;
  g.loaded = g.setup;
  g.set.current = slot;
  // A float copy of the slot number, which has to change together with g.set.current.
  g.slot_display = (float)slot;
  g.set.slot[slot] = g.setup;
}

// The slot dialog: with a name entry for Save. True when confirmed.
bool SlotDialog(bool save, int* slot, char* name, int name_size) {
  static XlatString save_title("Garage_Save:SaveSetupTitle"), load_title("Garage_Load:LoadSetupTitle"),
      choose("Garage_File:ChooseSlot"), ok("UI:Ok"), cancel("UI:Cancel");
  ListBox list(SETUP_SET_SLOTS, 32);
  for (const CarSetup& s : G().set.slot) {
    char n[32];
    // Reads at most 31 characters of a slot's name, which with the terminator just fills the
    // buffer.
    snprintf(n, sizeof n, "%.31s", s.name);
    list.Add(n);
  }
  // A vector rather than a fixed array, because the name entry is there only for Save; name may be
  // null when save is false.
  std::vector<UIItem> items;
  items.push_back(UIItem(ITEM_LABEL, 0, 160, 32, 0, 0, choose.Text(), 0, {}, 14));
  if (save) items.push_back(UIItem(ITEM_TEXT_ENTRY, 0, 40, 35, 240, 16, 1, name_size, name, 9));
  items.push_back(UIItem(ITEM_LIST, 0, 50, 66, 220, 130, {}, 0, &list, 0, 0.0f, 0.0f, slot));
  items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_OK, 9, 203, 0, 0, ok.Text(), 0, {}, 0));
  items.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 215, 203, 0, 0, cancel.Text(), 0, {}, 0));
  // An empty item ends the list.
  items.push_back(UIItem());
  UIDialog d{
      save ? save_title.Text() : load_title.Text(), "fdialog.stp", -2, items.data(), nullptr, "garage_setup_slots"};
  bool confirmed = UIRunDialog(&d, 320, 250, UI_CENTRE, UI_CENTRE, UI_3D_NONE) == UI_RESULT_OK;
  // Done on cancel as well, so the caller gets a usable index in either case; anything out of
  // range becomes slot 0.
  if (*slot < 0 || *slot >= SETUP_SET_SLOTS) *slot = 0;
  return confirmed;
}

// Asks before an unsaved setup is replaced: UI_RESULT_OK, UI_RESULT_NO or back.
int WarnUnsaved() {
  static XlatString title("Garage_Warning:FileNotSavedTitle"), text("Garage_Warning:SaveSetupBeforeChangingPrompt");
  return UIYesNoCancelDialog(title.Text(), text.Text());
}

// The callbacks return false so that the File window stays open after the action, whether or not
// it was cancelled.
bool RunSaveSlot(int) {
  GarageSaveSlotDialog();
  return false;
}

bool RunLoad(int) {
  GarageLoadAction();
  return false;
}

bool RunDefault(int) {
  GarageDefaultAction();
  return false;
}

// Changes the text in place, so it needs a writable buffer and not a literal.
void Text(int x, int y, char* text) {
  LangFixDecimal(text);
  GarageText(12, x, y, text);
}

// v x scale + offset with `decimals` places.
void Line(int x, int y, float v, float scale, float offset, int decimals) {
  char text[64];
  GarageNumber(text, sizeof text, v, scale, offset, decimals);
  Text(x, y, text);
}

}  // namespace

bool GarageSaveSlotDialog() {
  GarageState& g = G();
  // The slot and name are edited as local copies, so cancelling or a refused name leaves the
  // working setup and the set as they were.
  int slot = g.set.current;
  char name[sizeof g.setup.name];
  // A leading '*' is left out of the name offered: "*Wet" appears as "Wet".
  snprintf(name, sizeof name, "%s", g.setup.name[0] == '*' ? g.setup.name + 1 : g.setup.name);
  if (!SlotDialog(true, &slot, name, (int)sizeof name)) return false;
  if (!SetupNameIsAcceptable(name)) {
    static XlatString title("Garage_Save:SaveSetupTitle"), bad("Garage_Save:BadName");
    UIMessageDialog(title.Text(), bad.Text());
    return false;
  }
  snprintf(g.setup.name, sizeof g.setup.name, "%s", name);
  StoreWorking(slot);
  return true;
}

// Only moves the current slot; copying the setup out of it is left to the caller.
bool GarageLoadSlotDialog() {
  GarageState& g = G();
  int slot = g.set.current;
  if (!SlotDialog(false, &slot, nullptr, 0)) return false;
  g.set.current = slot;
  g.slot_display = (float)slot;
  return true;
}

void GarageLoadAction() {
  GarageState& g = G();
  if (GarageSetupUnsaved()) {
    int answer = WarnUnsaved();
    // Back drops the whole load, OK saves first, and No goes on without saving.
    if (answer == UI_RESULT_BACK) return;
    if (answer == UI_RESULT_OK) {
      // A named setup is stored straight into the current slot, while an unnamed one needs the
      // dialog; cancelling that dialog also stops the load, so the edits aren't lost.
      if (g.setup.name[0])
        StoreWorking(g.set.current);
      else if (!GarageSaveSlotDialog())
        return;
    }
  }
  if (!GarageLoadSlotDialog()) return;
  g.setup = g.set.slot[g.set.current];
  // Clamped before g.loaded is taken, so that the two are equal after a load even if clamping
  // changed a value.
  GarageClampSetup(&g.setup);
  g.loaded = g.setup;
}

void GarageDefaultAction() {
  GarageState& g = G();
  if (GarageSetupUnsaved()) {
    int answer = WarnUnsaved();
    if (answer == UI_RESULT_BACK) return;
    // Saving always goes through the dialog here, even for a named setup.
    if (answer == UI_RESULT_OK && !GarageSaveSlotDialog()) return;
  }
  CarFileDefaultSetup(&g.setup, g.car, g.track);
  GarageClampSetup(&g.setup);
  // Without a name the sheet shows the untitled text, and a later save from the load action asks
  // for one.
  g.setup.name[0] = 0;
}

// ---- The page ------------------------------------------------------------------------

GarageFilePage::GarageFilePage() : stamps_({"gsidecar.stp"}) {}

void GarageFilePage::Open() {
  AddNotify(0, &G().setup, CARSETUP_VALUES);
  // The name has its own watch besides the values; Notify ignores the id, so both just redraw.
  AddNotify(1, G().setup.name, (int)sizeof G().setup.name);
}

void GarageFilePage::Close() {
  RemoveNotify(G().setup.name);
  RemoveNotify(&G().setup);
}

void GarageFilePage::Attach() {
  static XlatString save("Garage_File:Save"), load("Garage_File:Load"), def("Garage_File:Default");
  UIItem items[] = {UIItem(ITEM_BUTTON, 0, 325, 425, 0, 0, save.Text(), 0, UIData(RunSaveSlot), 0),
                    UIItem(ITEM_BUTTON, 0, 425, 425, 0, 0, load.Text(), 0, UIData(RunLoad), 0),
                    UIItem(ITEM_BUTTON, 0, 525, 425, 0, 0, def.Text(), 0, UIData(RunDefault), 0), UIItem()};
  AddItems(items);
}

void GarageFilePage::Draw(Canvas*) {
  const GarageState& g = G();
  const CarSetup& s = g.setup;
  const CarFile& f = g.file;
  // A dark panel under the sheet, as the other pages' graphs have: the
  // texts stay off the picture behind.
  gxFillRect(x, y, x + w, y + h, gx_rgb(16, 20, 41));
  gxLine(x, y, x + w - 1, y, gx_rgb(123, 142, 181));
  gxLine(x + w - 1, y, x + w - 1, y + h - 1, gx_rgb(123, 142, 181));
  gxLine(x + w - 1, y + h - 1, x, y + h - 1, gx_rgb(123, 142, 181));
  gxLine(x, y + h - 1, x, y, gx_rgb(123, 142, 181));
  stamps_.Draw(0, x + 130, y + 5);
  char name[sizeof s.name];
  snprintf(name, sizeof name, "%s", s.name);
  GarageText(12, x + 10, y + 10, name[0] ? name : Xlat("Garage:Untitled"));
  GarageText(11, x + 10, y + 35, "Summary");
  // Each side shows setting x scale + offset with the row's decimals.
  struct Side {
    // A default Side is all zeros and stands in for a missing rear value.
    float v, scale, offset;
  };
  struct Pair {
    const char* key;
    Side front, rear;
    int decimals;
    bool both = true;
  };
  auto percent = [](float v) { return Side{v, 100.0f, 0.0f}; };
  // Maps a 0..1 setting onto the file's range: from -2 to 2, a setting of 0.75 gives 0.75 x 4 - 2
  // = 1.
  auto physical = [](float v0, float v1, float v) { return Side{v, v1 - v0, v0}; };
  // Brake bias is stored as the rear share, so 0.4 reads 60 front and 40 rear. Wheel lock has one
  // value for the car, hence both = false.
  const Pair rows[] = {
      {"Garage_Shocks:Bump", percent(s.bump0), percent(s.bump1), 0},
      {"Garage_Shocks:Rebound", percent(s.rebound0), percent(s.rebound1), 0},
      {"Garage_Shocks:Springs", percent(s.spring[0]), percent(s.spring[1]), 0},
      {"Garage_Shocks:AntiRoll", percent(s.anti_roll[0]), percent(s.anti_roll[1]), 0},
      {"Garage_Wheels:ToeIn", physical(f.susp0[10], f.susp1[10], s.toe_in[0]),
       physical(f.susp0[11], f.susp1[11], s.toe_in[1]), 1},
      {"Garage_Wheels:Camber", physical(f.susp0[8], f.susp1[8], s.camber[0]),
       physical(f.susp0[9], f.susp1[9], s.camber[1]), 1},
      {"Garage_Wheels:BrakeBias", Side{1.0f - s.brake_bias, 100.0f, 0.0f}, percent(s.brake_bias), 0},
      {"Garage_Wheels:WheelLock", Side{s.wheel_lock, f.steer_lock, 0.0f}, Side{}, 0, false},
      {"Garage_Aero:SpoilerSize", percent(s.spoiler[0]), percent(s.spoiler[1]), 0},
  };
  // Nine rows of 12 pixels bring ly to y + 163, where the final drive goes; a new row pushes it
  // down.
  int ly = y + 55;
  for (const Pair& p : rows) {
    char label[96];
    snprintf(label, sizeof label, "%s:", Xlat(p.key));
    GarageText(12, x + 20, ly, label);
    Line(x + 185, ly, p.front.v, p.front.scale, p.front.offset, p.decimals);
    if (p.both) Line(x + 240, ly, p.rear.v, p.rear.scale, p.rear.offset, p.decimals);
    ly += 12;
  }
  char label[96];
  snprintf(label, sizeof label, "%s:", Xlat("Garage_Drivetrain:FinalDrive"));
  GarageText(12, x + 20, ly, label);
  char drive[32];
  GaragePhysicalNumber(drive, sizeof drive, f.final_drive[0], f.final_drive[1], s.final_drive, 2);
  Text(x + 212, ly, drive);
  GarageText(11, x + 290, y + 35, Xlat("Garage_Drivetrain:GearBox"));
  static const char* const gears[6] = {"I", "II", "III", "IV", "V", "VI"};
  for (int k = 0; k < 6; k++) {
    GarageText(12, x + 300, y + 55 + 12 * k, gears[k]);
    Line(x + 400, y + 55 + 12 * k, s.gear_ratio[k], 1.0f, 0.0f, 2);
  }
}

bool GarageFileWindow(int) {
  static XlatString back("UI:Back"), title("Titles:Garage");
  // The dialog's item points at this local page, which is fine because UIRunDialog returns only
  // when the window is closed.
  GarageFilePage page;
  UIItem items[] = {UIItem(ITEM_LABEL, 0, 400, 22, 0, 0, G().title, 0, {}, 16),
                    UIItem(ITEM_CONTROL, 0, 40, 130, 520, 210, {}, 0, &page),
                    UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6), UIItem()};
  UIDialog d{title.Text(), "main_t.stp", -2, items, nullptr, "garage_file"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  return false;
}
