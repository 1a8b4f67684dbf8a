// A warning box for the last words of the program, when someone can see it.
#pragma once

// Shows a warning box with the caption and text and waits for the user; only
// when there is a display, SDL's video is not its dummy driver and the
// standard error is a terminal (a person started the program). Returns at
// once otherwise.
void PlatWarningBox(const char* caption, const char* text);
