// The career and paint kit's public face: what other folders may use.
#pragma once

// Chooser and careers until the player backs out; the main menu's Career.
int CareerMode();

// Runs the paint kit for a car and paint slot (0..8 for the default car).
void PaintKitMenu(const char* car, int slot);

// Builds every missing paint texture of the default car's slots from the
// built-in paintings of "paintkit.res"; existing ones are kept.
void PaintKitInstall();
