// Stamps (run-length-coded sprites with dual palettes) and palettes.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/canvas.h"

constexpr int STAMP_MAX_USERDATA = 256;
constexpr uint32_t STAMP_VERSION = 3;
constexpr int STAMP_HEADER_SIZE = 2076;  // up to the row offsets

// A loaded stamp: the resource payload and what was found in it on the first
// fetch. Callers only hold the pointer.
struct Stamp {
  const uint8_t* payload = nullptr;
  int size = 0;  // payload bytes
  int width = 0, height = 0, hot_x = 0, hot_y = 0, frames = 0;
  uint16_t pal555[256];
  uint16_t pal565[256];
  uint32_t user[STAMP_MAX_USERDATA];
  std::vector<uint32_t> row_start;  // per frame row: offset of its runs in data
  const uint8_t* data = nullptr;    // the run-length data
  uint32_t data_size = 0;
};

// 256 colours in 5:5:5, then the same 256 in 5:6:5.
struct DualPalette {
  uint16_t entry[512];
};
static_assert(sizeof(DualPalette) == 1024);

constexpr short PAL_NULL = 0;
constexpr short PAL_BUILTIN = -1;

Stamp* gxStampGet(const char* name);
void gxStampRelease(Stamp* s);
int gxStampsHeld();  // stamps fetched and not yet released, for leak checks
void gxStampDraw(Stamp* s, int x, int y, int frame, DualPalette* pal);
void gxStampDrawMask(Canvas* dest, Stamp* s, gxColor c, int frame);
bool gxStampContains(Stamp* s, int px, int py);
int gxStampWidth(Stamp* s);
int gxStampHeight(Stamp* s);
int gxStampFrames(Stamp* s);
void gxStampHotspot(Stamp* s, int* px, int* py);
uint32_t gxStampUserData(Stamp* s, int frame);

DualPalette* gxPaletteAlloc();
void gxPaletteFree(DualPalette* p);
void gxPaletteSet(DualPalette* p, int id, gxColor c);
gxColor gxPaletteGet(DualPalette* p, int id);
void gxPaletteGradient(DualPalette* p, gxColor from, gxColor to);

void palConvertBuiltin();
uint16_t* palGrab(short id);
void palReduce(uint16_t* table);
void palReduceFormat(uint16_t* table, uint8_t format);

// Checks a stamp payload (header, row table, every row's runs) and fills
// `out` from it. False with a reason for a damaged payload.
bool StampParse(const uint8_t* payload, int size, Stamp* out, const char** why);

// Writes stamp payloads. Frames are width x height palette indices; a
// pixel equal to `transparent` (when 0..255) becomes a skip run.
struct StampWriter {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  uint16_t pal555[256] = {};
  uint16_t pal565[256] = {};
  std::vector<std::vector<int>> frames;  // each width*height indices, -1 transparent
  std::vector<uint32_t> user;            // per frame (missing: 0)
  // Sets both palette halves from 8-bit RGB.
  void SetColor(int i, int r, int g, int b);
  std::vector<uint8_t> Payload() const;
  // The single-resource file (".stp", ".fnt").
  std::vector<uint8_t> File() const;
};
