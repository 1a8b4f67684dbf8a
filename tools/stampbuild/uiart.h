// The UI toolkit's art: button and field frames, check and radio boxes,
// arrows, slider troughs, the text cursor and the dialog panels.
#pragma once

#include <string>
#include <vector>

// The stamp files this makes (names as the toolkit asks for them).
const std::vector<std::string>& UiArtNames();
// The standard dialogs' panel, "dialog1.stp" (320 x 200).
struct StampWriter;
StampWriter UiArtDialogPanel();
// Writes every one of them into the folder; the count written.
int UiArtWrite(const std::string& out_dir);
