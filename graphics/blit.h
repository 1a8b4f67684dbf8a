// Copies between canvases: format-converting blits, alpha blits and zoom.
#pragma once

#include "graphics/canvas.h"

void gxBlit(Canvas* src, int x, int y);
void gxCanvasGrab(Canvas* dest, int x, int y);
void gxAlphaBlit(Canvas* src, int x, int y);
void gxZoom(Canvas* src, int x, int y, float xscale, float yscale);

void gx_copy(Canvas* src, int sx1, int sy1, int sx2, int sy2, Canvas* dest, int dx, int dy);
