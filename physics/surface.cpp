// The surface table.
#include "physics/surface.h"
#include "physics/surface_local.h"

namespace {

// Finds how a surface id affects a wheel by scanning a small constant table, with one shared set
// as the fallback, so any integer yields a valid reference.
struct Entry {
  Surface id;
  SurfaceProps props;
};

//                      grip  drag  rough mild  effect marks
const Entry kSurfaces[] = {
    {Surface::Road, {1.0f, 0.0f, 0.0f, 0.0f, 0, SurfaceMarks::Skid}},
    {Surface::Gravel, {0.8f, 2.5f, 9.0f, 3.0f, 5, SurfaceMarks::SprayWhenSliding}},
    {Surface::Grass, {0.8f, 2.5f, 3.0f, 3.0f, 5, SurfaceMarks::SprayWhenSliding}},
    {Surface::Sand, {0.8f, 2.5f, 3.0f, 3.0f, 5, SurfaceMarks::SprayWhenSliding}},
    {Surface::Dirt, {0.8f, 2.5f, 3.0f, 3.0f, 5, SurfaceMarks::SprayWhenSliding}},
    {Surface::Kerb, {0.9f, 0.1f, 3.0f, 3.0f, -1, SurfaceMarks::None}},
    {Surface::Puddle, {0.9f, 0.2f, 3.0f, 3.0f, -1, SurfaceMarks::Spray}},
};

// Every other id, the verge included.
const SurfaceProps kOther = {0.9f, 0.1f, 3.0f, 3.0f, -1, SurfaceMarks::SprayWhenSliding};

}  // namespace

// The verge (1) and water (14) have no row and get the shared set. No id has two rows, so row
// order does not affect the result.
const SurfaceProps& SurfacePropsOf(int id) {
  for (const Entry& e : kSurfaces)
    if (SurfaceIs(id, e.id)) return e.props;
  return kOther;
}
