// The dashboard's own parts: the race it asks, the texts it notes for the
// tests' widget dump, its band's areas and the values it draws.
#pragma once

#include "race/dash.h"

// What the dashboard asks of the race (the world's answers unless set).
struct DashWorld {
  int (*FocusCar)();
  int (*PlayerCar)();
  int (*EventType)();
  int (*CameraType)();
};
// test seam: the dash reads the race's world by default; tests give it their own (null: the world's)
void DashSetWorld(const DashWorld* w);

// With the tests' widget dump on, the texts on the race's page: those the
// band holds (as copied to the page) and those drawn on the page this frame.
// DashNoteText adds one drawn on the page (with the font printer's flags);
// DashWriteNotes writes them all to the dump and forgets the page's.
struct Font;
void DashNoteText(Font* f, int flags, int x, int y, const char* text);
void DashWriteNotes();

// The band's areas (x1, y1, x2, y2; x2, y2 exclusive): the three restored
// every frame, then the nine with a dirty bit each (1, 2, 4, ... 0x100).
struct DashArea {
  int x1, y1, x2, y2;
};
const DashArea* DashDirtyAreas();  // 9
// The dirty mask the last pre-draw left for the overlay (0xFFFF: whole band).
int DashDirtyMask();
// The areas the last overlay copied into its page: the changes of every frame
// since that page of the flip chain was last drawn.
int DashCopiedMask();
// The needle's tip for an engine speed on a screen of height h.
void DashNeedleTip(float rpm, int h, int* x, int* y);
// The band shrunk to a scale k below 1 into out (made or remade to size):
// each pixel the mean of those it covers. False for a band it cannot read.
bool DashShrink(const Canvas* band, float k, Canvas* out);
// The speed field: the shown speed truncated, "999" past three digits.
void DashSpeedText(float shown_speed, char* out, int n);
