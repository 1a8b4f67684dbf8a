// The view of a race: the player's graphics options turned into the
// renderer's settings (video mode, mip-mapping, draw distance, detail, fog,
// lighting, filtering, time-of-day lighting and background), the sky
// cylinder that follows the camera, the mirror's projection, and the frame
// rate of the race.
#pragma once

#include "physics/physics_api.h"
#include "useful/geom.h"

constexpr float VIEW_FIELD_OF_VIEW = 1.2217305f;  // 70 degrees
constexpr float VIEW_MIRROR_FIELD = 20.0f;        // as the renderer takes it
constexpr float VIEW_MIRROR_FAR = 150.0f;

// What the options give, clamped to their ranges (tests and the view).
struct ViewSettings {
  float draw_distance = 300.0f;  // metres
  float detail = 0.0f;
  float lod_multiplier = 2.0f;
  int car_detail_bias = 3;
};
ViewSettings ViewSettingsFrom(float draw_distance_option, float detail_option);

void ViewApplyVideoMode();
void ViewRestoreVideoMode();
// Per race: the options' lighting, background and sky. A time of day
// outside 0..2 is a panic (outside records are validated before).
void ViewBegin(const GameOptions* options);
void ViewEnd();
// Sky and track graphics of one frame, after mrSetCamera.
void ViewDrawScene(const Place* camera);
void ViewMirrorBegin();
void ViewMirrorEnd();
void ViewMirrorTrack();
bool ViewInMirror();
int ViewCarDetailBias();
float ViewDrawDistance();
float ViewNearRange();
// Nothing in the game calls this; kept with the rest of the interface.
bool ViewSkyOn();
// The background colour of the race's sky, 0..1 each.
