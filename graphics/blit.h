// Copies between canvases: format-converting blits, alpha blits, zoom,
// pixel doubling and the 5:6:5 to 5:5:5 reduction.
#pragma once

#include "graphics/canvas.h"

void gxBlit(Canvas* src, int x, int y);
void gxCanvasGrab(Canvas* dest, int x, int y);
void gxAlphaBlit(Canvas* src, int x, int y);
void gxZoom(Canvas* src, int x, int y, float xscale, float yscale);
void gxBlitDouble(Canvas* src, int x, int y);
void gxCanvasReduce(Canvas* cp);

void gx_copy(Canvas* src, int sx1, int sy1, int sx2, int sy2, Canvas* dest, int dx, int dy);
void gx_alpha_copy(Canvas* src, int sx1, int sy1, int sx2, int sy2, Canvas* dest, int dx, int dy);
