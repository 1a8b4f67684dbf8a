// The computer car's controller parts: its state labels, the speed pedals,
// its replay messages and the racing line of each car.
#pragma once

#include "ai/aicar.h"

constexpr int AICAR_REPLAY_SIZE = 72;
constexpr int AI_EVENT = 4;        // replay event of an AI message
constexpr int AI_EVENT_SIZE = 44;  // int kind, int value, int car, char text[32]
constexpr int AI_LABEL_COUNT = 24;
// The traction control a computer car drives with: the level that also
// limits the drive while the tyres slide sideways, since the controller
// takes full throttle out of every slow bend.
constexpr int AI_TRACTION_CONTROL = 2;

// State labels of a tick, by bit.
enum AILabel {
  AIL_LAPTIME_SLOWDOWN,
  AIL_MECCA_ZERO,
  AIL_FOUROFF,
  AIL_BEGIN,
  AIL_BUMP,
  AIL_FREEZE,
  AIL_AFTERSHOCK,
  AIL_HIATUS,
  AIL_ENTER_HOT,
  AIL_MPH,
  AIL_COLD_APEX,
  AIL_CHECK_BRAKE,
  AIL_WATER_CUT,
  AIL_OFFGROUND_CUT,
  AIL_PANIC_BRAKE,
  AIL_VERY_SLOW,
  AIL_CONTACT,
  AIL_LAT_WOULD,
  AIL_LATSLAM_R,
  AIL_LATSLAM_L,
  AIL_SQUEEZEBRAKE,
  AIL_LONSLAM,
  AIL_EDGEBRAKE,
  AIL_CONTACT_FLIP,
};
const char* AILabelName(int label);

// The pedals for the speed over the target: `hot` near a corner entry,
// `hard` a hot entry without the relaxed-entry flag. When `set`, throttle
// and brake replace the driving state's (before the throttle scale); the
// label shown, or -1.
struct AIPedals {
  bool set = false;
  float throttle = 1, brake = 0;
  int label = -1;
};
AIPedals AISpeedPedals(float over, bool hot, bool hard, bool finished, float bias);

// A replay's AI message (event 4); kinds other than 0 and 1 are refused.
bool AIEventParse(const void* payload44, int* kind, int* value, int* car, char text[33]);

// The racing line of each car: the line search's key ("<driver><strength>
// <track index>" in hex and the car code), the search itself (the driver's
// "*notes\<key>.ilq", "<key>.ilg", then "default.ili", or on a reversed
// track "rdefault.ili" or "default.ili" loaded reversed), and the table.
void AILineKey(int car, char* out, int size);
bool AILineSearch(int car, ResIdealLine* line);
ILine* AILoadLine(int car);  // null when no line loads
void AIFreeLine(int car);
// Nothing in the game calls this; kept with the rest of the interface.
ILine* AIGetLine(int car);

// What the AI's own code, tools and tests reach of a computer car beyond
// what other folders see: its learned notes, its counters and its line
// offset, and the word that it was placed elsewhere.
struct AICarAccess {
  using SegNote = AICar::AISegNote;

  static const std::vector<SegNote>& Notes(const AICar& c) { return c.seg_; }
  static int Resets(const AICar& c) { return c.resets_; }
  // Contacts begun with another car and with a wall or object (one that
  // lasts several ticks counts once).
  static int CarContacts(const AICar& c) { return c.car_contacts_; }
  static int WallContacts(const AICar& c) { return c.wall_contacts_; }
  static float LineOffset(const AICar& c) { return c.own_geo_.line_offset; }
  static void Replaced(AICar* c) { c->Replaced(); }
};
