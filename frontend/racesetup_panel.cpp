// The race setup panel: its items and the groups it keeps in step.
#include "frontend/racesetup_panel.h"

#include <cstdio>

#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"

// Lets the player set the options of a single race or a test-track event, and shows only the
// choices that fit. Attach binds the items directly to the fields of the caller's GameOptions, so
// a click changes the options at once. Open loads the stored car count and watches those fields;
// Notify then shows or hides the item groups and rewrites the lap texts. Close stops the watching,
// turns the choice into a total car count and stores the settings. The event label helper is
// separate from the panel, and the pre-race screen uses it too.
void RaceSetupEventLabel(int event_type, char* out, int size) {
  const char* name = GetEventTypeName(event_type);
  bool speed = event_type == EV_ZEROTO60 || event_type == EV_ZEROTO100 || event_type == EV_TOZERO;
  // Without unit information a speed event is shown by its bare name.
  if (speed && units_info)
    snprintf(out, (size_t)size, "%s %s", name, units_info->speed.name);
  else
    snprintf(out, (size_t)size, "%s", name);
}

// The pointers are kept, not copied, so their targets must outlive the panel. Only description may
// be null; Notify then skips that text.
RaceSetupPanel::RaceSetupPanel(int* car_count, int* ai_strength, GameOptions* options, bool* circuit, char* description,
                               int description_size)
    : car_count_(car_count),
      ai_strength_(ai_strength),
      options_(options),
      circuit_(circuit),
      description_(description),
      description_size_(description_size) {
  ASSERT(car_count && ai_strength && options && circuit);
  event_ = 1;
  OptGetInt("GAME", "event_type", &event_);
  // Only these three events have a radio button here, so any other stored value falls back to
  // EV_ZEROTO60.
  if (event_ != EV_ZEROTO60 && event_ != EV_QUARTERMILE && event_ != EV_TOZERO) event_ = EV_ZEROTO60;
}

void RaceSetupPanel::Attach() {
  static XlatString realism("GameOptions:Realism"), damage("GameOptions:EnableDamage"),
      race_type("GameOptions:RaceType"), reversed("GameOptions:Reversed"), skill("GameOptions:AISkill"),
      cars("PackChooser:Cars"), ghost("PackChooser:Ghost"), ghost_type("GameOptions:GhostCarType"),
      off("GameOptions:GhostType:Brief:Off"), normal("GameOptions:GhostType:Brief:Normal"),
      best("GameOptions:GhostType:Brief:BestEver");
  UIMultiString(ghost_list_, sizeof ghost_list_, off.Text(), normal.Text(), best.Text(), nullptr);
  GameOptions* o = options_;
  const int events[3] = {EV_ZEROTO60, EV_QUARTERMILE, EV_TOZERO};
  for (int i = 0; i < 3; ++i) RaceSetupEventLabel(events[i], event_labels_[i], sizeof event_labels_[i]);
  // The lap count follows the heading, whose width depends on the language. The heading starts at
  // 240, so a 70-pixel text ends at 310 and the count starts at 320.
  int laps_x = 250 + UITextWidth(11, race_type.Text());
  // The circuit and test groups share the area at x = 240, and the AI and ghost groups the one at
  // x = 450. They would draw over each other if Notify did not hide one of each pair.
  UIItem items[] = {
      UIItem(ITEM_LABEL, 0, 40, 310, 0, 0, realism.Text(), 0, {}, 11),
      UIItem(ITEM_RADIO, 0, 50, 325, 0, 0, GetRealismName(0), 0, UIData(&o->realism), 8),
      UIItem(ITEM_RADIO, 0, 50, 339, 0, 0, GetRealismName(1), 1, UIData(&o->realism), 8),
      UIItem(ITEM_RADIO, 0, 50, 353, 0, 0, GetRealismName(2), 2, UIData(&o->realism), 8),
      UIItem(ITEM_CHECK_BOX, 0, 40, 371, 0, 0, damage.Text(), 0, UIData((void*)&o->damage_on), 7),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&group_circuit_)),
      UIItem(ITEM_LABEL, 0, 240, 310, 0, 0, race_type.Text(), 0, {}, 11),
      UIItem(ITEM_LABEL, 0, laps_x, 311, 0, 0, laps_text_, 0, {}, 11),
      UIItem(ITEM_RADIO, 0, 250, 325, 0, 0, GetRaceTypeName(1), 1, UIData(&o->race_type), 8),
      UIItem(ITEM_RADIO, 0, 250, 339, 0, 0, GetRaceTypeName(2), 2, UIData(&o->race_type), 8),
      UIItem(ITEM_RADIO, 0, 250, 353, 0, 0, GetRaceTypeName(3), 3, UIData(&o->race_type), 8),
      UIItem(ITEM_CHECK_BOX, 0, 240, 371, 0, 0, reversed.Text(), 0, UIData((void*)&o->is_reversed), 7),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&group_circuit_)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&group_test_)),
      UIItem(ITEM_RADIO, 0, 240, 311, 0, 0, event_labels_[0], EV_ZEROTO60, UIData(&o->event_type), 8),
      UIItem(ITEM_RADIO, 0, 240, 325, 0, 0, event_labels_[1], EV_QUARTERMILE, UIData(&o->event_type), 8),
      UIItem(ITEM_RADIO, 0, 240, 339, 0, 0, event_labels_[2], EV_TOZERO, UIData(&o->event_type), 8),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&group_test_)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&group_ai_)),
      UIItem(ITEM_LABEL, 0, 450, 310, 0, 0, skill.Text(), 0, {}, 11),
      UIItem(ITEM_RADIO, 0, 460, 325, 0, 0, GetAIStrengthName(0), 0, UIData(&o->ai_strength), 8),
      UIItem(ITEM_RADIO, 0, 460, 339, 0, 0, GetAIStrengthName(1), 1, UIData(&o->ai_strength), 8),
      UIItem(ITEM_RADIO, 0, 460, 353, 0, 0, GetAIStrengthName(2), 2, UIData(&o->ai_strength), 8),
      UIItem(ITEM_LABEL, 0, 450, 366, 0, 0, cars.Text(), 0, {}, 12),
      UIItem(ITEM_FLOAT, 0, 540, 366, 0, 0, "%2.0f", 0, UIData(&ai_cars_), 21, 1.0f, 0.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 521, 367, 0, 0, {}, 7, UIData(&ai_cars_), UIDIR_LEFT, 1.0f, 7.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 587, 367, 0, 0, {}, 7, UIData(&ai_cars_), UIDIR_RIGHT, 1.0f, 7.0f),
      UIItem(ITEM_LABEL, 0, 450, 380, 0, 0, ghost.Text(), 0, {}, 12),
      UIItem(ITEM_MULTI_TEXT, 0, 540, 380, 0, 0, ghost_list_, 0, UIData(&o->gc_type), 21),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&group_ai_)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&group_ghost_)),
      UIItem(ITEM_LABEL, 0, 450, 310, 0, 0, ghost_type.Text(), 0, {}, 11),
      UIItem(ITEM_RADIO, 0, 460, 325, 0, 0, GetGhostTypeName(1), 1, UIData(&o->gc_type), 8),
      UIItem(ITEM_RADIO, 0, 460, 339, 0, 0, GetGhostTypeName(2), 2, UIData(&o->gc_type), 8),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&group_ghost_)),
      UIItem(),
  };
  AddItems(items);
}

void RaceSetupPanel::Open() {
  *car_count_ = 8;
  // Until Close, car_count_ holds the number of AI cars; only Close adds the player's car.
  OptGetInt("GAME", "ai_car_count", car_count_);
  // A stored count outside what a race can hold is clamped (0..15 AI cars).
  if (*car_count_ < 0) *car_count_ = 0;
  if (*car_count_ > 15) *car_count_ = 15;
  // Close must remove these same six addresses; a watch added here needs its counterpart there.
  AddNotify(0, &options_->field, 4);
  AddNotify(0, &options_->event_type, 4);
  AddNotify(0, &options_->gc_type, 4);
  AddNotify(0, circuit_, 1);
  AddNotify(0, &options_->race_type, 4);
  AddNotify(0, &options_->laps, 4);
  // Brings the groups and texts in step with the options before anything has changed.
  Notify(0, nullptr);
  // The number and its slider arrows work on a float, so the count is edited in ai_cars_ and
  // turned back to an int in Close.
  ai_cars_ = (float)*car_count_;
}

// Ignores which field changed and works out the whole state again, so one handler serves the six
// watches and the direct call from Open.
void RaceSetupPanel::Notify(int id, void* data) {
  GameOptions* o = options_;
  if (!*circuit_) {
    // The test track runs the player's car alone: no field, no ghost.
    UIWindowHideGroup(Window(), (uint32_t)(group_ai_));
    UIWindowHideGroup(Window(), (uint32_t)(group_ghost_));
    if (test_hidden_) UIWindowHideGroup(Window(), (uint32_t)(*test_hidden_));
  } else if (o->field == FI_THEPACK || o->field == FI_IROC) {
    // Races against AI cars show the AI group, which has its own ghost choice. Other fields show
    // the ghost group instead, and only while a ghost is chosen.
    UIWindowShowGroup(Window(), (uint32_t)(group_ai_));
    UIWindowHideGroup(Window(), (uint32_t)(group_ghost_));
  } else {
    UIWindowHideGroup(Window(), (uint32_t)(group_ai_));
    if (o->gc_type != GC_NONE)
      UIWindowShowGroup(Window(), (uint32_t)(group_ghost_));
    else
      UIWindowHideGroup(Window(), (uint32_t)(group_ghost_));
  }
  if (!*circuit_) {
    UIWindowHideGroup(Window(), (uint32_t)(group_circuit_));
    UIWindowShowGroup(Window(), (uint32_t)(group_test_));
    // event_type also marks the mode: EV_RACE means a circuit race. Arriving from a circuit it is
    // EV_RACE, so the remembered event is put back; otherwise the player's new choice is
    // remembered.
    if (o->event_type != EV_RACE)
      event_ = o->event_type;
    else
      o->event_type = event_;
    return;
  }
  UIWindowShowGroup(Window(), (uint32_t)(group_circuit_));
  UIWindowHideGroup(Window(), (uint32_t)(group_test_));
  if (test_hidden_) UIWindowShowGroup(Window(), (uint32_t)(*test_hidden_));
  // Must come before the next line overwrites the choice. After a quarter mile, event_ keeps
  // EV_QUARTERMILE while event_type becomes EV_RACE, and returning to the test track restores it.
  if (o->event_type != EV_RACE) event_ = o->event_type;
  o->event_type = EV_RACE;
  static XlatString laps("RaceSetup:Laps"), lap("GameOptions:Lap");
  const char* unit = o->laps == 1 ? lap.Text() : laps.Text();
  snprintf(laps_text_, sizeof laps_text_, "%d %s", o->laps, unit);
  if (description_ && description_size_ > 0) {
    int f = o->field >= 0 && o->field < 3 ? o->field : 0;
    snprintf(description_, (size_t)description_size_, "%s: %d %s", GetOpponentTypeName(f), o->laps, unit);
  }
}

void RaceSetupPanel::Close() {
  for (void* p : {(void*)&options_->field, (void*)&options_->event_type, (void*)&options_->gc_type, (void*)circuit_,
                  (void*)&options_->race_type, (void*)&options_->laps})
    RemoveNotify(p);
  // Stays 0 for a test event or a race against the clock, which gives a total of one car; 7 AI
  // cars give 8.
  int ai = 0;
  if (options_->event_type != EV_RACE) {
    event_ = options_->event_type;
  } else if (options_->field != FI_THECLOCK) {
    ai = (int)ai_cars_;
  }
  if (ai < 0) ai = 0;
  if (ai > 15) ai = 15;
  *car_count_ = ai + 1;
  OptSetInt("GAME", "event_type", event_);
  // Stores the slider's value rather than ai, so a test event or a race against the clock does not
  // wipe the player's usual number of AI cars.
  OptSetInt("GAME", "ai_car_count", (int)ai_cars_);
}
