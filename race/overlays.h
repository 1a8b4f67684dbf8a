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

// ---------------------------------------------------------------- escape menu

void EscapeBegin();
void EscapeEnd();
// The race's menus by kind (ESCAPE_SINGLE, ESCAPE_SERVER, ESCAPE_CLIENT).
void EscapeMenuOpenKind(int kind);
bool EscapeMenuIsOpen();
void EscapeMenuDraw(Canvas* page);
// Enter or Space choose, Escape takes the escape id, Up and Down move (wrapping).
void EscapeMenuKey(int key);
// The pointer over an item selects it; a left click on an item (pressed and
// let go on it) chooses it.
void EscapeMenuMouse(int type, int x, int y);

// ---------------------------------------------------------------- splashes

void SplashShowText(const char* text);
void SplashLoading();
// Waits, pumping events, until the loading splash has been up long enough.
void SplashWait();
