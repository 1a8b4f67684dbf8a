// Replay recording and playback: every race is recorded into a ring of
// frames (one every 6 ticks) while it runs; afterwards the physics can be
// switched into play mode, in which every object is set from the two frames
// around the current tick. The recording can be saved to and loaded from a
// file. Recording and playback run in the physics task; the controls on
// "<main>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "useful/file.h"

// Handles one recorded event at playback; returns the payload's length.
typedef int (*ReplayEventHandler)(const void* payload);

// ---- Physics task side ------------------------------------------------------------

class PhobRoot;
void PhysReplayInstallEventHandler(int type, ReplayEventHandler handler);
int PhysReplayUninstallEventHandler(ReplayEventHandler handler);
// A car's 60-byte frames of the span of ticks that ends now, out of the ring
// (for ghosts): at most *count, the newest that the ring holds whole; *count
// becomes the number copied, and the ticks of the span's beginning that they
// miss are returned.
int PhysReplayCopyCarFrames(int car, int from_tick, int span, unsigned char* buffer, int* count);
bool PhysReplayPlayMode();

// ---- Game side ------------------------------------------------------------------------

void PhysReplayBegin();
void PhysReplayEnd();
void PhysReplayRewind();
void PhysReplayGoToEnd();
void PhysReplaySeek(float seconds);
void PhysReplayPause();
void PhysReplayResume();
bool PhysReplayIsPaused();
bool PhysReplayAtEnd();
struct ReplayTelemetry;
bool PhysReplayGetTelemetry(ReplayTelemetry* out, float seconds);
// The recording as the replay file holds it after the race record,
// appended to `out`; PhysReplaySave writes the same bytes to a file.
void PhysReplayAppendImage(std::vector<uint8_t>* out);
bool PhysReplayLoad(file_id f);
bool PhysReplayPresent();
// The race time of a replay tick in seconds: counted from the start the
// recording began at (a restart's, or the race's), so a restarted run
// reads 0:00 at its own start. A recording loaded from a file that filled
// the ring counts from the race's start, as its first frame is lost.
float PhysReplayRaceTime(int tick);
