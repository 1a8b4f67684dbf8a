// The stamps' own side: the payload's version and header, the built-in
// palettes, the leak count, frame user data, palette entries and tables,
// the payload check and the writer.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/color.h"
#include "graphics/stamp.h"

constexpr int STAMP_MAX_USERDATA = 256;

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

constexpr uint32_t STAMP_VERSION = 3;
constexpr int STAMP_HEADER_SIZE = 2076;  // up to the row offsets

constexpr short PAL_NULL = 0;
constexpr short PAL_BUILTIN = -1;

int gxStampsHeld();  // stamps fetched and not yet released, for leak checks
uint32_t gxStampUserData(Stamp* s, int frame);

void gxPaletteSet(DualPalette* p, int id, gxColor c);
gxColor gxPaletteGet(DualPalette* p, int id);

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
