// The front end's art: the title, the single-race and results backgrounds,
// the view frames and step buttons, the opponent pictures, one preview per
// track, the pre-race pictures and the name plate.
#pragma once

#include <string>
#include <vector>

// The stamp files this makes.
const std::vector<std::string>& MenuArtNames();
// Writes every one of them into the folder; the count written. The track
// previews and maps are drawn from the track descriptions in `tracks_dir`.
int MenuArtWrite(const std::string& out_dir, const std::string& tracks_dir);
