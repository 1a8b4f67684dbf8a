// The dashboard: the 640 x 64 status band across the top of the race view
// (position, lap, times, gaps, speed, driver) kept on a canvas of its own and
// copied by dirty areas, and below it the tachometer or gear, the banners,
// the winner's award and the results panel. It describes the focus car.
#pragma once

struct Canvas;
struct CarStatus;

void DashBegin();
void DashEnd();
void DashForceRedraw();
// Debug view 0's steps: the band (before the page is locked), the rest on
// the page, and the per-frame step.
void DashPreDraw();
void DashOverlay(Canvas* page);
void DashPerFrame();
