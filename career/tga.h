// The paint kit's image exchange: TGA files of the painting's size, 24 bits
// per pixel, read and written with the header checked field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/graphics_api.h"

constexpr int TGA_HEADER_SIZE = 18;
constexpr int TGA_FOOTER_SIZE = 28;

struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t color_map_type = 0;
  uint8_t image_type = 2;  // 2 uncompressed true-colour, 10 the same run-length coded
  uint8_t color_map_spec[5] = {};
  uint16_t x_origin = 0;
  uint16_t y_origin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixel_depth = 24;
  uint8_t descriptor = 8;  // bit 5: the first row in the file is the top row
};

void TgaHeaderPack(const TgaHeader& h, uint8_t out[TGA_HEADER_SIZE]);
TgaHeader TgaHeaderUnpack(const uint8_t in[TGA_HEADER_SIZE]);
// The header the writer writes for a canvas of this size.
TgaHeader TgaExpectedHeader(int width, int height);

// Compares the required fields in order and logs the first mismatch as
// "TGA: bad <field> (<found> != <expected>)".
bool TgaCheckHeader(const TgaHeader& found, const TgaHeader& expected);

// Decodes the pixel data that follows a checked header into a GX_8888
// canvas of the header's size (rows in the file's order, run-length runs of
// image type 10 expanded). False, with the reason, when the data is short
// or a run crosses the end of the image.
bool TgaDecodePixels(const TgaHeader& h, const uint8_t* data, size_t n, Canvas* canvas, std::string* err);

bool TgaWrite(Canvas* canvas, const char* path);
bool TgaRead(Canvas* canvas, const char* path);
