// What other folders ask of the video back end: whether a mode can be set and
// how many buffers its flip chain has.
#pragma once

bool VidModeSupported(int vmode);
int VidNumBuffers();
