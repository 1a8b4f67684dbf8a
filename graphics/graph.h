// Function plots with axes, ticks and labels in a pixel rectangle of the
// current page.
#pragma once

#include "graphics/color.h"

struct GraphInfo {
  int x0, y0, x1, y1;  // the pixel rectangle; y0 top, y1 bottom
  int samples;         // function samples, at least 2
  float x_min, x_max, y_min, y_max;
};

typedef float (*GraphFn)(float x, void* user);

void GraphPlot(const GraphInfo* info, GraphFn fn, void* user, gxColor colour);
void GraphAxes(const GraphInfo* info, int x_ticks, int y_ticks, gxColor colour);
// Told of what GraphAxes draws, in page pixels with exclusive ends: each axis
// with its ticks (text null) and each tick label (for the widget dump).
typedef void (*GraphWatchFn)(int x1, int y1, int x2, int y2, const char* text);
void GraphSetWatch(GraphWatchFn watch);
