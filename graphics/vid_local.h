// The video back end: finds the 3D device, takes the display, lists and sets
// the 16-bit modes with their flip chain and z-buffer, locks the back buffer
// as a 2D page, flips, restores lost surfaces.
#pragma once

#include <cstdint>

#include "graphics/canvas.h"
#include "graphics/dd.h"
#include "graphics/vid.h"

extern DDObject* vid_dd;
extern DDSurface* vid_front;
extern DDSurface* vid_back;
extern DDSurface* vid_3d;
extern DDSurface* vid_zbuffer;
extern int vid_screen_wid;
extern int vid_screen_hit;
extern uint8_t vid_screen_format;

bool VidOK();
void VidUsePrimary();
bool VidBegin();
void VidEnd();
bool VidSetMode(int vmode, bool triple);
void VidUnsetMode();
bool VidLockPage(Canvas* page);
void VidUnlockPage();
void VidFlip(bool paced = false);
// True when paced flips wait for the display (a real window, a cap set).
bool VidPacingActive();
bool VidFlipDone();
bool VidHas3D();
int VidVramMegs();
bool VidSurfaceLost();
void VidReportTextureMem();
// Nothing in the game calls this; kept with the rest of the interface.
void VidSetActive(bool active);
int VidCurrentMode();
// Window deactivated or minimised: every screen surface and texture is lost.
void VidLoseSurfaces();
