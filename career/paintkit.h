// The paint kit: the livery editor of a car's 256 x 256 body texture, with
// its tools, templates, decals and image exchange.
#pragma once

void PaintKitLoad(const char* car);
void PaintKitFree(const char* car);
void PaintKitScreen(int slot);

// The screen's actions (buttons and hot keys).
void PaintUndo();
bool PaintSave();
void PaintDefault();
void PaintExport();
void PaintImport();
bool TemplateDialog();
bool DecalDialog();
