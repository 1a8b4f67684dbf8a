// Input devices for tests: a virtual joystick that the platform lists, opens
// and reads like an attached one, and key presses queued as the keyboard
// queues them, so the game's polls and pumps read them unchanged. Only
// tests use these.
#pragma once

#include <cstdint>

// Attaches a virtual joystick of 6 axes, 32 buttons and one hat, at rest
// (axes centred, buttons up, hat centred). Its device index, or -1. Attach
// it before the joystick module begins, or let the message pump announce
// it. One at a time: attaching again detaches the last one first.
int PlatVirtualJoyAttach(const char* name);
void PlatVirtualJoyDetach();
// The device's axis 0..5 at a value in -1..1, button 0..31, and the hat's
// direction in hundredths of a degree clockwise from up (0xFFFF centred,
// else a multiple of 4500). False without a device or for a bad number.
bool PlatVirtualJoyAxis(int axis, float value);
bool PlatVirtualJoyButton(int button, bool down);
bool PlatVirtualJoyPov(unsigned hundredths);

// A key press or release by its scan code (set 1, 0x80 added for extended
// keys), queued for the next event poll. False for a code no key has or
// when the events are not running.
bool PlatInjectKey(uint8_t scan, bool down);
