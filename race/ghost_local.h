// Ghost files: the lap and header records, the file names, the checked
// reader and the writer, and the lap the ghost car drives.
#pragma once

#include "race/ghost.h"

// The ghost files this race's GhostBegin found damaged (each kept as ".bad"
// or, when it could not be copied, left as it is).
const std::vector<UserFileDamage>& GhostDamagedFiles();
// Tells the player of them (a message at the race's start, in a race the
// player started from the menus).
void GhostTellDamaged();

constexpr int GHOST_MAX_FRAMES = 2400;
constexpr int GHOST_FRAME_SIZE = 60;
constexpr int GHOST_HEADER_SIZE = 460;
constexpr int GHOST_FILE_MAX = GHOST_HEADER_SIZE + GHOST_MAX_FRAMES * GHOST_FRAME_SIZE;  // 144460
constexpr int GHOST_MAX_LAP_TICKS = GHOST_MAX_FRAMES * 6;                                // 14400

// One stored lap: how long, how much of its beginning is not stored, frames.
struct GhostLap {
  int32_t ticks;
  int32_t start_tick;
  int32_t frame_count;
};

// The 460-byte header of a ".gcf" file.
struct GhostHeader {
  int32_t version = 0;
  int32_t max_frames = GHOST_MAX_FRAMES;
  int32_t max_bytes = GHOST_FILE_MAX;
  int32_t realism = 0;
  char trackname[13] = {};
  uint8_t reversed = 0;
  CarEntry entry{};
  float lap_time = 0;
  GhostLap lap{0, 0, 0};
};
void GhostHeaderPack(const GhostHeader& h, uint8_t out[GHOST_HEADER_SIZE]);
void GhostHeaderUnpack(const uint8_t in[GHOST_HEADER_SIZE], GhostHeader* h);

// The version of a track's ghost files by its name; -1 for a track that
// keeps none.
int GhostTrackVersion(const char* trackname);
// The short code of a car in ghost file names ("zorvo" -> "zorv").
std::string GhostCarCode(const char* car_name);
// The file name in the user folder: "ghostcar\" + 3 letters of the track,
// the realism letter (moved on for a reversed race), the car code or "____".
std::string GhostFileName(const char* trackname, int realism, bool reversed, const char* car_name);

// Checks a whole ghost file image; false with the reason ("Mismatched size",
// "Bad Version", "Bogus data") for a file to delete.
bool GhostParseFile(const uint8_t* data, size_t n, GhostHeader* h, std::vector<uint8_t>* frames, std::string* why);
std::vector<uint8_t> GhostFileImage(const GhostHeader& h, const uint8_t* frames);

// ---- The module ---------------------------------------------------------------

bool GhostGetTargetLap(int* car, GhostLap* lap, const uint8_t** frames);
int GhostPlayerCar();

// ---- The ghost car (physics object 'GCAR') --------------------------------------

// A lap completed in this race, offered to the current ghost car; the
// frames stay valid until the followed car's next lap start.
void GCarOfferLap(const GhostLap* info, const uint8_t* frames, int car);
