// 2D drawing on the current page: clears, pixels, rectangles, triangles,
// lines, circles, and in-place canvas transforms.
#pragma once

#include "graphics/canvas.h"

void gxClear(gxColor c);
void gxClearNoAlpha(gxColor c);
void gxPutPixel(int x, int y, gxColor c);
gxColor gxGetPixel(int x, int y);
void gxFillRect(int x1, int y1, int x2, int y2, gxColor c);
void gxFillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, gxColor c);
void gxLine(int x1, int y1, int x2, int y2, gxColor c);
void gxBrushLine(int x1, int y1, int x2, int y2, Canvas* brush);
void gxXorLine(int x1, int y1, int x2, int y2);
void gxCircle(int cx, int cy, int radius, gxColor c);
void gxCanvasMirror(Canvas* cp);
void gxCanvasFlip(Canvas* cp);
void gxCanvasRotate(Canvas* cp);
