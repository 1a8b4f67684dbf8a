// The UI toolkit's art: button and field frames, check and radio boxes,
// arrows, slider troughs, the text cursor and the dialog panels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stamp_local.h"

// The stamp files this makes (names as the toolkit asks for them).
const std::vector<std::string>& UiArtNames();
// The standard dialogs' panel, "dialog1.stp" (320 x 200).
struct StampWriter;
StampWriter UiArtDialogPanel();
// Writes every one of them into the folder; the count written.
int UiArtWrite(const std::string& out_dir);

// A stamp of frames given as 8-bit RGBA pixels (rows top down, alpha below
// 128 transparent), reduced like the toolkit's art, edges laid over `matte`.
StampWriter UiArtFromRgba(const std::vector<std::vector<uint32_t>>& frames, int w, int h, int hot_x, int hot_y,
                          uint32_t matte_rgb);
