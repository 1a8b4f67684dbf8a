// The AI debug view. It reads the AI cars without a lock (values may be a
// tick old); placing a car goes through the AI's request, applied in the
// physics task.
#include "race/aiview.h"

#include <cmath>
#include <cstdio>

#include "ai/ai_api.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/devvars.h"
#include "race/world.h"
#include "useful/log.h"
#include "useful/mouse.h"

namespace {

// Shared by the drawing, the per-frame step and the key handler; the page and cursor persist until
// a key, the mouse or AIViewSetCursor changes them.
struct AIViewState {
  float cx = 0, cz = 0;  // the cursor on the ground
  bool mouse = false;
  int page = AIVIEW_INFO;
  int frame = 0;
};
AIViewState& V() {
  static AIViewState v;
  return v;
}

// Scan codes: / (?) h i l s 0 b v g.
const uint8_t kKeys[] = {0x35, 0x23, 0x17, 0x26, 0x1F, 0x0B, 0x30, 0x2F, 0x22, 0xFF};

// Null when there is no focus object or it isn't a Car. FocusAI is narrower: it is also null for a
// car that isn't an AICar, such as the player's.
Car* FocusCar() { return dynamic_cast<Car*>(AIGetCarObject(WorldGetFocusCar())); }
const AICar* FocusAI() { return dynamic_cast<const AICar*>(AIGetCarObject(WorldGetFocusCar())); }

// Rounds to the nearest pixel. When the projection fails, the outputs are left untouched, so
// callers must test the result before using them.
bool Project(float x, float y, float z, int* sx, int* sy) {
  Point3D p{x, y, z}, out{};
  if (!mrProject(&p, &out)) return false;
  *sx = (int)std::lround(out.x);
  *sy = (int)std::lround(out.y);
  return true;
}
// Takes the height from the terrain, so the ground markers need only x and z; lift raises the
// point above the surface.
bool ProjectGround(float x, float z, float lift, int* sx, int* sy) {
  return Project(x, TerrainGetHeight(x, z) + lift, z, sx, sy);
}
// The radius goes straight to the screen call, so a marker keeps its size whatever the distance. A
// point that can't be projected is skipped.
void Circle(float x, float z, int r, gxColor c) {
  int sx, sy;
  if (ProjectGround(x, z, 0.1f, &sx, &sy)) gxCircle(sx, sy, r, c);
}
void Square(float x, float z, int size, gxColor c) {
  int sx, sy;
  if (ProjectGround(x, z, 0.1f, &sx, &sy))
    gxFillRect(sx - size / 2, sy - size / 2, sx - size / 2 + size, sy - size / 2 + size, c);
}

// Compares squared ground distances to the segments' own points, not to the curve between them; on
// a tie the earlier one wins. An empty line also gives 0, so callers check Count before using the
// result as an index.
int NearestSegment(const ILine& line, float x, float z) {
  int best = 0;
  float bd = 1e30f;
  for (int i = 0; i < line.Count(); i++) {
    float dx = line.Seg(i).x - x, dz = line.Seg(i).z - z, d = dx * dx + dz * dz;
    if (d < bd) bd = d, best = i;
  }
  return best;
}

// Draws in order, later marks over earlier ones: the segment points, the one nearest the cursor,
// the look-ahead, the car's place on the line, then the controller's points. A car without a line,
// or with an empty one, gets none of them.
void DrawLine(const AICar& car) {
  const ILine* line = car.Line();
  if (!line || line->Count() == 0) return;
  const AIViewState& v = V();
  for (int i = 0; i < line->Count(); i++) {
    Square(line->Seg(i).x, line->Seg(i).z, 3, GX_YELLOW);
    if (v.page != AIVIEW_LINE) continue;
    // Ten extra points per segment at 0.1 to 1.0 of its length parameter; a line of 200 segments
    // gets 2000 more squares, so only the line page draws them.
    for (int k = 1; k <= 10; k++) {
      ILVec p = ILSegHermite(line->Segments(), i, 0.1f * (float)k);
      Square(p.x, p.z, 2, GX_LIGHTGRAY);
    }
  }
  const ILSegRecord& n = line->Seg(NearestSegment(*line, v.cx, v.cz));
  Circle(n.x, n.z, 5, GX_LIGHTCYAN);
  if (line->LookAheadValid()) Circle(line->LookAhead().x, line->LookAhead().z, 5, GX_LIGHTGREEN);
  ILPos at = line->GetPosition();
  if (at.seg >= 0 && at.seg < line->Count()) {
    ILVec p = ILSegHermite(line->Segments(), at.seg, at.f);
    Circle(p.x, p.z, 4, GX_WHITE);
  }
  // The controller's points: the target, and the timing line's look-ahead
  // point with the side vector a finished car drifts along.
  Circle(car.TargetPoint().x, car.TargetPoint().z, 3, GX_LIGHTRED);
  const AICar::Geometry& g = car.geo;
  Circle(g.ahead.x, g.ahead.z, 3, GX_LIGHTMAGENTA);
  int x1, y1, x2, y2;
  // Both ends must project, or the side vector is left out.
  if (ProjectGround(g.ahead.x, g.ahead.z, 0.1f, &x1, &y1) &&
      ProjectGround(g.ahead.x + g.side_vec.x, g.ahead.z + g.side_vec.z, 0.1f, &x2, &y2))
    gxLine(x1, y1, x2, y2, GX_LIGHTMAGENTA);
}

void DrawText() {
  const AIViewState& v = V();
  switch (v.page) {
    case AIVIEW_HELP:
      gxDebugText(10, 10, "help", GX_WHITE);
      gxDebugText(10, 20, "? h help  i info  l line  s save", GX_LIGHTGRAY);
      gxDebugText(10, 30, "0 mouse steers cursor  v cursor to car  V car to cursor", GX_LIGHTGRAY);
      gxDebugText(10, 40, "b blimp to cursor  B cursor to blimp", GX_LIGHTGRAY);
      break;
    case AIVIEW_INFO: {
      gxDebugText(10, 10, "Info", GX_WHITE);
      int focus = WorldGetFocusCar();
      // Shows the block of eight that holds the focus car: focus 13 gives 13 / 8 * 8 = 8, so cars
      // 8 to 15. A negative focus shows cars 0 to 7.
      int first = focus >= 0 ? focus / 8 * 8 : 0;
      for (int r = 0; r < 8; r++) {
        char row[81];
        // The text position follows r, so a car that doesn't exist leaves a blank row and the
        // others keep their places.
        if (!AIViewInfoRow(first + r, row, sizeof row)) continue;
        gxDebugText(10, 20 + 10 * r, row, first + r == focus ? GX_YELLOW : GX_LIGHTGRAY);
      }
      break;
    }
    case AIVIEW_LINE: {
      const AICar* car = FocusAI();
      float speed = 0;
      // Without an AI car or a filled line the speed stays 0 and the page is still drawn.
      if (car && car->Line() && car->Line()->Count() > 0)
        speed = car->Line()->Seg(NearestSegment(*car->Line(), v.cx, v.cz)).speed;
      char text[64];
      snprintf(text, sizeof text, "n %3.3f m   %3.3f mph", 0.0, (double)speed * 2.25);
      gxDebugText(10, 10, text, GX_WHITE);
      break;
    }
    case AIVIEW_SAVE:
      gxDebugText(10, 10, "Save?  Hit any key to abort, or:", GX_WHITE);
      gxDebugText(10, 20, "G : Save line as global default", GX_LIGHTGRAY);
      break;
    default:
      break;
  }
}

}  // namespace

// Formats one car as text, in a short form for a Car that isn't an AICar. Returns false, with out
// untouched, for a number out of range or one with no Car. Text is cut to at most 80 characters
// and a terminator, which is what DrawText's row buffer holds. Speeds are multiplied by 2.25 for
// mph, so 40 prints as 90.0.
bool AIViewInfoRow(int car, char* out, int size) {
  if (car < 0 || car >= MAX_CARS || !AIGetCarObject(car)) return false;
  Car* c = dynamic_cast<Car*>(AIGetCarObject(car));
  const AICar* ai = dynamic_cast<const AICar*>(c);
  if (!c) return false;
  if (!ai) {
    snprintf(out, (size_t)(size < 81 ? size : 81), "%2d player  %5.1f mph", car, (double)c->Speed() * 2.25);
    return true;
  }
  // -1 stands for a car that has no line.
  int seg = ai->Line() ? ai->Line()->GetPosition().seg : -1;
  snprintf(out, (size_t)(size < 81 ? size : 81),
           "%2d seg %4d  %5.1f/%5.1f mph  slow %.2f  lap %6.1f/%6.1f  labels %06x", car, seg, (double)c->Speed() * 2.25,
           (double)ai->TargetSpeed() * 2.25, (double)ai->Slowdown(), (double)ai->TargetLapTime(),
           (double)ai->IdealLapTime(), ai->Labels());
  return true;
}

void AIViewOverlay(Canvas* page) {
  AIViewState& v = V();
  // Counts 0 to 31 and wraps, moving a small mark along the top edge: frame 5 puts it at x 10 to
  // 11. It is drawn before the focus check, so it moves even with no focus car, and its colour
  // tells whether the mouse steers.
  v.frame = (v.frame + 1) & 31;
  gxFillRect(v.frame * 2, 0, v.frame * 2 + 1, 1, v.mouse ? GX_WHITE : GX_DARKGRAY);
  if (!AIGetCarObject(WorldGetFocusCar())) return;
  Circle(v.cx, v.cz, 3, GX_WHITE);
  if (const AICar* car = FocusAI()) DrawLine(*car);
  DrawText();
  (void)page;
}

// Treats the mouse's offset from 320, 240 as a step of the cursor: a mouse at x 340 adds 10 to cx,
// and one at y 260 takes 10 from cz, since screen y runs downwards. Re-centring makes the next
// call measure only new movement.
void AIViewPerFrame() {
  AIViewState& v = V();
  if (!v.mouse) return;
  int x = 0, y = 0, b = 0;
  MouseGetState(&x, &y, &b);
  v.cx += 0.5f * (float)(x - 320);
  v.cz -= 0.5f * (float)(y - 240);
  MouseCenter();
}

// Returns true when the view used the key. On the save page every key is used up and leads back to
// the info page, so the letters below don't have their usual meaning there.
bool AIViewKey(KeyCode key) {
  AIViewState& v = V();
  if (v.page == AIVIEW_SAVE) {
    // "g" answers the prompt; no line is written by the game.
    if (key == 'g' || key == 'G') LogReport("AI view: the line is not saved");
    v.page = AIVIEW_INFO;
    return true;
  }
  Car* car = FocusCar();
  switch (key) {
    case '?':
    case 'h':
      v.page = AIVIEW_HELP;
      return true;
    case 'i':
      v.page = AIVIEW_INFO;
      return true;
    case 'l':
      v.page = AIVIEW_LINE;
      return true;
    case 's':
      // In a reversed race the page stays as it was, but the key still counts as used.
      if (!AIRaceReversed()) v.page = AIVIEW_SAVE;
      return true;
    case '0':
      v.mouse = !v.mouse;
      // Drops the offset the mouse had before steering began, which would otherwise make the
      // cursor jump on the first frame.
      if (v.mouse) MouseCenter();
      return true;
    case 'b': {
      // Starts from the blimp's present place, so only x and z change and its height and the rest
      // are kept.
      Place p = CameraGetBlimp();
      p.origin.x = v.cx;
      p.origin.z = v.cz;
      BlimpReset(p);
      return true;
    }
    case 'B': {
      Place p = CameraGetBlimp();
      v.cx = p.origin.x;
      v.cz = p.origin.z;
      return true;
    }
    case 'v':
      if (car) v.cx = car->place.origin.x, v.cz = car->place.origin.z;
      return true;
    case 'V':
      // Asks for a spot 5 units above the terrain under the cursor, so the car isn't placed in the
      // ground.
      if (car) AIRequestPlaceCar(WorldGetFocusCar(), v.cx, TerrainGetHeight(v.cx, v.cz) + 5.0f, v.cz);
      return true;
    default:
      return false;
  }
}

// The nine codes are followed by 0xFF, so a reader of the list can tell its end without a count.
const uint8_t* AIViewKeys() { return kKeys; }
int AIViewGetPage() { return V().page; }
bool AIViewMouseSteering() { return V().mouse; }
void AIViewGetCursor(float* x, float* z) { *x = V().cx, *z = V().cz; }
void AIViewSetCursor(float x, float z) { V().cx = x, V().cz = z; }
