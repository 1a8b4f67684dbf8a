// The track loader: a race's track set ("<track>.trk"), the sky heights of
// the track, its graphics tree and the physics' two ground trees.
//
// The world begins a track with TrackBegin once the set is loaded and draws
// it every frame with TrackDraw after setting the camera; TrackEnd frees
// what TrackBegin made. The set may stay loaded between races (several
// races from one set-up): every TrackBegin makes the track's models afresh.
#pragma once

// Longest track name: the file name and the names made from it (score and
// ghost files) leave room for 8 characters.
constexpr int TRACK_NAME_MAX = 8;

// Whether a name can name a track set: 1 to 8 letters, digits or '_'.
bool TrackNameIsValid(const char* track);

// Loads "<track>.trk" (or takes one more reference to it); false, logged,
// for a bad name, a set that cannot be loaded or one whose graphics tree is
// refused (a value out of its range names the node, the vertex and the field).
bool TrackSetLoad(const char* track);
void TrackSetUnload(const char* track);

// Sky heights of the track, sets the distance bias of the graphics tree (2 m)
// and loads "track.grf", "track.bsp" and "track.bpp" from the newest loaded
// set. False, logged, when the graphics tree is missing or refused; the
// ground trees' own loaders stop the program when those are bad.
bool TrackBegin(const char* track);
void TrackEnd();
bool TrackIsBegun();
// Draws the graphics tree for the current camera.
void TrackDraw();

// The sky cylinder's bottom and top relative to the camera, in metres, of
// the track last begun (-25 and 200 before any), and the bottom a track's
// sky has (tracks with deep valleys see their horizon lower down).
float TrackSkyBottomFor(const char* track);
float TrackSkyBottom();
float TrackSkyTop();
