// The career's menus: the slot chooser with the new-career dialog, the
// career menu, the events calendar and the testing menu.
#pragma once

#include "career/career.h"

struct UpgradeSet;

// A slot 0..7 to run, or -1 for Back.
int CareerSlotChooser();
bool CareerNewDialog(int id = 0);
void CareerListSlots();
// A career's name as its licence card shows it, right of the card's photo:
// on two lines broken at a space when one does not fit. Returns the card's
// font for it: 0 the card's own, 1 the smaller one that a word too wide for
// the room needs.
int CareerCardText(const char* name, char* out, int size);
// The slot list as last refreshed.
const CareerInfo& CareerSlotRecord(int slot);
CareerFileStatus CareerSlotStatus(int slot);
// False when the player leaves the career; else testing says which entry.
bool CareerMainMenu(bool* testing);
bool CareerLeaveQuery(int id = 0);
bool CareerCalendar();
void CareerTesting();
bool CareerTestingMenu(char* track, int size, bool* reversed);
// The car's upgrade set while the career menu runs, else null.
UpgradeSet* CareerGetUpgradeSet();
