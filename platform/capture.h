// Frame capture: presented frames (or any 16-bit picture) to PNG files.
//
// ZORVO_CAPTURE=<pattern> captures whole runs: the pattern holds one %d (the
// capture's running number, e.g. "shot%04d.png"); ZORVO_CAPTURE_EVERY=N keeps
// every Nth presented frame (default 1); ZORVO_CAPTURE_START=<file> holds the
// capture back until that file exists and ZORVO_CAPTURE_COUNT=N stops it
// after N files (a run of consecutive frames from a moment a test picks).
// With both, the file is removed as the run begins, and made again it starts
// another run of N, numbered on from the last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video.h"

// Encodes a 16-bit picture (565, 555, 1555 or 4444; rows `pitch` bytes apart)
// as an 8-bit RGB PNG in memory. False for a bad size or format.
bool CaptureEncodePng(const uint8_t* pixels, int width, int height, int pitch, VideoFormat format,
                      std::vector<uint8_t>* png);
// Encodes and saves to a host file, whole or not at all. False on failure.
bool CaptureWritePng(const char* path, const uint8_t* pixels, int width, int height, int pitch, VideoFormat format);
// Encodes 0xRRGGBB values (rows of width, top first) as an 8-bit RGB PNG,
// the inverse of CaptureDecodePng. False for a bad size.
bool CaptureEncodeRgbPng(const std::vector<uint32_t>& rgb, int width, int height, std::vector<uint8_t>* png);
// Decodes an 8-bit RGB or RGBA PNG into 0xRRGGBB values (for tests and
// tools). False when the data is not such a PNG.
bool CaptureDecodePng(const std::vector<uint8_t>& png, int* width, int* height, std::vector<uint32_t>* rgb);

// Captures every `every`th presented frame to pattern (one %d, the capture
// number counted from 0). Replaces an earlier capture. False for a bad pattern.
bool CaptureStart(const char* pattern, int every);
void CaptureStop();
int CaptureCount();  // files written since CaptureStart
// Reads ZORVO_CAPTURE and ZORVO_CAPTURE_EVERY (nothing when unset).
void CaptureFromEnv();
// Captures the next presented frame only, to path.
void CaptureNextFrame(const char* path);
// A capture is asked for: the next presented frame is read.
bool CaptureActive();
// Called by the video stand-in with every presented frame.
void CapturePresentedFrame(const uint8_t* pixels, int width, int height, int pitch, VideoFormat format);
