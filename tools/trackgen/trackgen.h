// Track generation from a small text description: the centre line sampled
// into cross sections (road, kerbs, run-off, walls), the track-side objects
// the physics must know (walls, marker poles, braking boards, described
// solids), and from them the ground tree, the collision tree and the static
// object list. The track builder makes the graphics and the other files of
// a track set from the same sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/bpp.h"
#include "physics/bsp.h"
#include "physics/staticlist.h"

// Ground surfaces the track uses (the wheel's surface ids).
constexpr int SURFACE_ROAD = 0;
constexpr int SURFACE_KERB = 1;
constexpr int SURFACE_GRASS = 10;
constexpr int SURFACE_GRAVEL = 11;
constexpr int SURFACE_SAND = 13;

// What lies between the road (or its kerb) and the wall.
enum class Runoff : uint8_t { Grass, Gravel, Asphalt, Sand, Pavement };
// What stands at the outer edge of the run-off.
enum class WallKind : uint8_t { None, Armco, Tyres, Concrete, Fence };

struct TrackPoint {
  float x, y, z;  // centre line, metres
  float width;    // road width (-1: the description's default)
  float bank;     // degrees, positive lifts the left edge
};

// A setting that holds over a stretch of the track, on one or both sides.
struct TrackStretch {
  float s0 = 0, s1 = 0;  // distances along the centre line from the start line
  int sides = 3;         // bit 0 left, bit 1 right
  enum Key : uint8_t { Verge, RunoffKind, Wall, Kerb } key = Verge;
  float value = 0;  // width (Verge, Kerb)
  Runoff runoff = Runoff::Grass;
  WallKind wall = WallKind::Armco;
};

// Scenery placed along the track: distance, side (-1 left, 1 right),
// offset beyond the wall line, and its own sizes.
struct TrackFeature {
  enum Kind : uint8_t { Pits, Stand, Building, Cones, Pole, Trees } kind = Building;
  float s0 = 0, s1 = 0;  // the stretch (s1 = s0 for a single object)
  int side = 1;
  float offset = 0;  // metres beyond the wall line
  float w = 0, d = 0, h = 0;
  int style = 0;  // building style, cone count, tree count
};

// Scenery placed by position.
struct TrackPatch {
  enum Kind : uint8_t { Forest, Lake, Hill } kind = Forest;
  float x = 0, z = 0, r = 0;
  float h = 0;  // hill height; forest tree count
};

struct TrackDesc {
  std::string name;
  std::string theme = "parkland";  // the scenery's look (see TrackParse)
  bool closed = false;             // a circuit: the last point joins the first
  float spacing = 5.0f;            // centre-line sample spacing, metres
  float width = 12.0f;
  float verge = 6.0f;
  float kerb = 1.2f;  // kerb width where the road bends
  bool walls = true;
  float wall_height = 1.0f;
  WallKind wall = WallKind::Armco;
  float sector2 = -1, sector3 = -1;  // sector starts (metres from the start line); -1: thirds
  float trees = 0;                   // track-side trees per kilometre
  std::vector<TrackPoint> points;
  std::vector<TrackStretch> stretches;
  std::vector<TrackFeature> features;
  std::vector<TrackPatch> patches;
  std::vector<SoblObjectDesc> objects;  // described solids
};

// Reads a description; false with the line and reason in `err`. Lines
// ('#' starts a comment; S are distances along the centre line from the
// first point, the start line; SIDE is left, right or both):
//   name N                  1 to 8 letters, digits and '_'
//   theme T                 parkland, city, coast, desert, forest, lakes, mountain, test
//   closed 0|1, spacing M, width M, verge M, kerb M, walls 0|1, wall_height M
//   wall KIND               none, armco, tyres, concrete, fence (the default)
//   point X Z [Y [WIDTH [BANK]]]
//   sectors S2 S3           where sectors 2 and 3 begin (default: thirds)
//   trees N                 track-side trees per kilometre
//   verge S0 S1 SIDE M      run-off width over a stretch
//   runoff S0 S1 SIDE KIND  grass, gravel, asphalt, sand, pavement
//   wallkind S0 S1 SIDE KIND
//   kerb S0 S1 SIDE M       kerbs (0: none) over a stretch, bend or not
//   pits S0 S1 SIDE         pit building and pit wall
//   stand S0 S1 SIDE        grandstand
//   building S SIDE OFFSET W D H STYLE   STYLE 0..5: house, shop, office, tower, barn, hall
//   cones S SIDE N          a row of N cones across the run-off
//   pole S SIDE             a marker pole that swings when hit
//   forest X Z R N, lake X Z R, hill X Z R H
//   box X Y Z HX HY HZ [HEADING [ID]], sphere X Y Z R [ID], tube X Y Z R HALF [ID]
bool TrackParse(const std::string& text, TrackDesc* out, std::string* err);

// One cross section of the sampled track. Offsets are metres from the
// centre along `right` (negative to the left); index 0 is the left side.
struct TrackSection {
  float s;          // distance from the start line along the centre line
  Point3D c;        // centre point
  Point3D t;        // unit tangent in the ground plane
  Point3D right;    // unit right vector (t.z, 0, -t.x)
  float width;      // road width
  float bank;       // degrees
  float curvature;  // 1 / radius, positive in a right-hand bend
  float kerb[2];    // kerb width (0: none)
  float verge[2];   // run-off width beyond the kerb
  Runoff runoff[2];
  WallKind wall[2];
  // Edge points: road edge, kerb outer edge, wall line.
  Point3D road[2], kerb_edge[2], wall_line[2];
};

// A swinging track-side object: a static volume that a wobble takes over,
// and the graphics tree's dyno model of the same id.
struct TrackWobble {
  enum Kind : uint8_t { Pole, Flap } kind = Pole;
  int id = 0;   // 1..511: static object id and dyno model id
  Place place;  // the static object's place (row 2 points down)
  float s = 0;  // where along the track
  int side = 1;
  int label = 0;  // flaps: the distance the braking board shows (150, 100, 50)
};

struct TrackBuild {
  std::vector<TrackSection> sections;   // in order from the start line
  float length = 0;                     // of the centre line
  std::vector<BppTriangle> ground;      // road, kerbs and run-off
  std::vector<SoblObjectDesc> statics;  // walls, wobbles, then the described objects
  std::vector<TrackWobble> wobbles;
  std::vector<Point3D> centre;         // the sampled centre line
  std::vector<uint8_t> bpp, bsp, sol;  // resource images
};

// The centre line as the track is built from the description: the points'
// spline, sampled about `spacing` apart.
std::vector<Point3D> TrackCentreLine(const TrackDesc& desc);

// Generates everything; false with a reason in `err`.
bool TrackGenerate(const TrackDesc& desc, TrackBuild* out, std::string* err);

// The section nearest to distance s (wrapping on a circuit), and the signed
// curvature there smoothed over a few sections.
const TrackSection& TrackSectionAt(const TrackBuild& b, float s);
