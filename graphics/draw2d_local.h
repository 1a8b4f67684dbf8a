// The 2D drawing's own side: a pixel inverted in place.
#pragma once

#include "graphics/draw2d.h"

void gxInvertPixel(int x, int y);
