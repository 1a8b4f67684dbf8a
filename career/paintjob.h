// Paint jobs: the names of the painting and texture files of a car's paint
// slot, the 16-bit texture file the race loads, and the built-in paint jobs
// of the default car installed at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics_api.h"

constexpr int PAINT_TEX_SIZE = 256;
constexpr int PAINT_SLOTS = 9;
constexpr size_t PAINT_TEX_RECORD_SIZE = 174828;
constexpr size_t PAINT_TEX_FILE_SIZE = 20 + PAINT_TEX_RECORD_SIZE;

// The texture record of a 16-bit 256 x 256 canvas: every level takes the
// top-left pixel of each block of the painting, no filtering.
std::vector<uint8_t> PaintTexRecord(const Canvas* canvas);
// Writes the paint texture file (single-resource header and record) of a
// 5:6:5 canvas of 256 x 256 with rows of 512 bytes.
bool PaintTexWrite(Canvas* canvas, const char* path);

// User-folder paths of a paint job: the painting ("paint\paint<slot>.cvs"
// for the default car, "paint\<car>.cvs" for another) and its texture
// ("paint<slot>.tex" or "<car>.tex").
std::string PaintCanvasPath(const char* car, int slot);
std::string PaintTexturePath(const char* car, int slot);
bool PaintIsDefaultCar(const char* car);
