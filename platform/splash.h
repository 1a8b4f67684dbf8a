// The loading window: a borderless window without a task-bar entry,
// centred on the display, showing one picture, drawn once.
#pragma once

// False (nothing shown) without a display or without the picture.
bool PlatSplashShow(const char* title, const char* bmp_path, int w, int h);
void PlatSplashDestroy();
