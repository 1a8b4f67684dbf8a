// The race's art: the loading banner, the dashboard's status band,
// tachometer, award and results panel.
#pragma once

#include <string>
#include <vector>

// The stamp files this makes.
const std::vector<std::string>& RaceArtNames();
// Writes every one of them into the folder; the count written.
int RaceArtWrite(const std::string& out_dir);

// The replay player's art: its background, transport buttons, arrows and
// jog wheel.
const std::vector<std::string>& ReplayArtNames();
int ReplayArtWrite(const std::string& out_dir);
