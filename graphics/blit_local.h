// The blits' own side: pixel doubling, the 5:6:5 to 5:5:5 reduction and the
// alpha copy between canvases.
#pragma once

#include "graphics/blit.h"
#include "graphics/canvas.h"

void gxBlitDouble(Canvas* src, int x, int y);
void gxCanvasReduce(Canvas* cp);

void gx_alpha_copy(Canvas* src, int sx1, int sy1, int sx2, int sy2, Canvas* dest, int dx, int dy);
