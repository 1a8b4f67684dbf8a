// What the race draws over its picture besides the dashboard: the start
// countdown, the escape menu (a short list of choices driven by keys) and
// the splashes (a centred stamp or framed message, such as "Loading").
#pragma once

struct Canvas;

// ---------------------------------------------------------------- countdown

void CountdownBegin();
void CountdownEnd();
// 3, 2, 1 (blank for 4 and 5) at the screen centre, then GO for 2.5 s.
void CountdownDraw(Canvas* page);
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

void EscapeBegin();
void EscapeEnd();
// Opens a menu unless one is open already.
void EscapeMenuOpen(EscapeMenu* menu);
// The race's menus by kind (ESCAPE_SINGLE, ESCAPE_SERVER, ESCAPE_CLIENT).
void EscapeMenuOpenKind(int kind);
bool EscapeMenuIsOpen();
int EscapeMenuSelected();
void EscapeMenuDraw(Canvas* page);
// The line under the escape menu naming the bound keys that put the car
// back on the track (airlift) and right it (help).
void EscapeRecoveryText(char* out, int n);
// Enter or Space choose, Escape takes the escape id, Up and Down move (wrapping).
void EscapeMenuKey(int key);
void EscapeMenuChoose(int id);
// The item drawn under a point of a w x h screen, or -1.
int EscapeMenuItemAt(int x, int y, int w, int h);
// The pointer over an item selects it; a left click on an item (pressed and
// let go on it) chooses it.
void EscapeMenuMouse(int type, int x, int y);

// ---------------------------------------------------------------- splashes

void SplashShow(const char* stamp, const char* text, bool present);
void SplashShowText(const char* text);
void SplashLoading();
void SplashLoadingDraw();
// Waits, pumping events, until the loading splash has been up long enough.
void SplashWait();
// Pumps events until a key waits or the time is up; the key or 0.
int SplashWaitKey(int seconds);
// Nothing in the game calls these five; kept with the rest of the interface.
void SplashYouWin();
void SplashYouLose();
void SplashDNF();
void SplashSeriesVictory();
void SplashSeriesLoser();
