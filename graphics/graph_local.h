// The plots' own side: a point's pixel, the frame, the label text service
// and the tick labels.
#pragma once

#include "graphics/color.h"
#include "graphics/graph.h"

bool GraphMap(const GraphInfo* info, float x, float y, int* px, int* py);
void GraphFrame(const GraphInfo* info, gxColor colour);

// How labels are measured and drawn: right-aligned at x with their top at y.
// Until a text service is set, the debug font in the axes' colour is used.
typedef int (*GraphTextWidthFn)(const char* text);
typedef void (*GraphTextDrawFn)(int x, int y, const char* text, gxColor colour);
void GraphSetText(GraphTextWidthFn width, GraphTextDrawFn draw);
// A tick label: "%0.1f" without trailing zeros and point ("2", "2.5").
void GraphLabel(float v, char* out, int n);
