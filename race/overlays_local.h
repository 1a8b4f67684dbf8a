// The countdown's glyphs, the escape menu's items and choices, and the
// splashes the race shows itself.
#pragma once

#include "race/overlays.h"

// ---------------------------------------------------------------- countdown

// What CountdownDraw shows for a countdown value at a time: the character
// ('1'..'3', ' ', 0 for nothing) or "GO" (go set).
char CountdownGlyph(int value, unsigned now_ms, bool* go);

// ---------------------------------------------------------------- escape menu

constexpr int ESCAPE_NO_CHOICE = -666666;

struct EscapeMenuItem {
  const char* text;
  int id;
};
struct EscapeMenu {
  EscapeMenuItem item[4];
  int num_items;
  int escape_id;
  void (*on_open)();
  void (*on_close)();
  void (*on_choice)(int id);
};

// Opens a menu unless one is open already.
void EscapeMenuOpen(EscapeMenu* menu);
int EscapeMenuSelected();
// The line under the escape menu naming the bound keys that put the car
// back on the track (airlift) and right it (help).
void EscapeRecoveryText(char* out, int n);
void EscapeMenuChoose(int id);
// The item drawn under a point of a w x h screen, or -1.
int EscapeMenuItemAt(int x, int y, int w, int h);

// ---------------------------------------------------------------- splashes

void SplashShow(const char* stamp, const char* text, bool present);
void SplashLoadingDraw();
// Pumps events until a key waits or the time is up; the key or 0.
int SplashWaitKey(int seconds);
// Nothing in the game calls these five; kept with the rest of the interface.
void SplashYouWin();
void SplashYouLose();
void SplashDNF();
void SplashSeriesVictory();
void SplashSeriesLoser();
