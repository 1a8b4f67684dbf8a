// The track object list "track.obt" and the physics creation records the
// world writes: the text grammar (read by a parser that only reports what
// it found, so that it can be tested and fuzzed alone), the start frame of a
// reversed track, the grid places of the cars and the record layouts.
//
// Lines (column 0 of a string table; row 0 is a header; ';' starts a
// comment; words compared without regard to case):
//   obj car X, Z
//   obj obstacle ball|cube|prism MODEL.mod X,Z:HEADING MASS
//   obj wobble pole|flap ID
//   obj static box X,Y,Z RX,RY,RZ SX,SY,SZ
//   obj checkpoint NAME X1,Z1 X2,Z2
//   map NAME | ai ... | end
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "race/objlist.h"
#include "useful/geom.h"

struct WorldData;
struct CarEntry;

constexpr int OBJ_LINE_MAX = 256;
constexpr int OBJ_CAR_RECORD_SIZE = 484;
constexpr int OBJ_BALL_RECORD_SIZE = 56;
constexpr int OBJ_OBSTACLE_RECORD_SIZE = 56;
constexpr int OBJ_WOBBLE_RECORD_SIZE = 32;
constexpr int OBJ_STATIC_RECORD_SIZE = 72;
constexpr int OBJ_CHECKPOINT_RECORD_SIZE = 32;

enum { OBJ_SHAPE_BALL = 0, OBJ_SHAPE_CUBE = 1, OBJ_SHAPE_PRISM = 2 };
enum { OBJ_WOBBLE_POLE = 0, OBJ_WOBBLE_FLAP = 1 };

// ---- Geometry ---------------------------------------------------------------

// Cubic Hermite point of (x, z) pairs at f (y is 0).
void HermitePoint(Point3D* out, const Point3D* p0, const Point3D* p1, const Point3D* t0, const Point3D* t1, float f);

// ---- Records ----------------------------------------------------------------

void ObjMakeBall(unsigned char* rec56, float ground_y, int owner_car);
void ObjMakeObstacle(unsigned char* rec56, float mass, const Point3D& position, float heading_deg,
                     const Point3D& extent, int shape);
void ObjMakeWobble(unsigned char* rec32, int dyno_id, int kind);
void ObjMakeStatic(unsigned char* rec72, const Place& place, const Point3D& size);
void ObjMakeCheckpoint(unsigned char* rec32, const Point3D& a, const Point3D& b);

// ---- Parser -----------------------------------------------------------------

// What the object list asks for, one call per line that was read whole.
class ObjListSink {
 public:
  virtual ~ObjListSink() {}
  virtual void Car(float x, float z) = 0;
  virtual void Obstacle(int shape, const char* model, float x, float z, float heading, float mass) = 0;
  virtual void Wobble(int kind, int dyno_id) = 0;
  virtual void StaticBox(const Place& place, const Point3D& size) = 0;
  virtual void Checkpoint(const char* name, float x1, float z1, float x2, float z2) = 0;
  // A line that was skipped, with the log text ("Bad obstacle record").
  virtual void Skipped(const char* text) {}
};

struct ObjListOptions {
  bool skip_statics = false;  // developer switches: no walls, or a paved world
};

// Column 0 of row r; null past the end.
typedef std::function<const char*(int row)> ObjListRow;

// Reads rows 1 .. rows - 1 up to "end". False when a line names an object
// kind that does not exist (a fatal fault of the data), with the message in
// `fatal`; bad lines of known kinds are reported to Skipped and passed over.
bool ObjListParse(int rows, const ObjListRow& row, const ObjListOptions& options, ObjListSink* sink,
                  std::string* fatal);

// The start frame: identity unless reversed; reversed, a half turn about the
// vertical line through the middle of the first checkpoint row that has all
// five fields. False when there is no such row.
bool ObjListStartFrame(int rows, const ObjListRow& row, bool reversed, Place* frame);

// The point p through the start frame.
Point3D ObjListMapPoint(const Place& frame, const Point3D& p);

// ---- The world's use --------------------------------------------------------

// Checks every entry's wheel lock (0.01 .. 1.01); a bad one stops the race.
void setup_cars(WorldData* w);
// What the developer switches ask of the reader: statics left out with no
// walls or a paved world.
ObjListOptions WorldObjectOptions();
// Reads "track.obt", creates every object and then every car that the list
// did not place. True; failures on the way are logged or fatal.
bool WorldParseObjects(WorldData* w);
// Nothing in the game calls this; kept with the rest of the interface.
// The next car entry from an "obj car" line's text after "obj car".
void WorldPlaceCar(const char* fields, WorldData* w);
// The grid place of a start slot (ghosts not counted) on the timing line.
bool WorldGridPlace(Place* out, int slot);
// The grid place of a slot on a line of the given length, from a lookup of
// the point and unit tangent at a distance along it (the timing line's).
typedef std::function<bool(float distance, Point3D* point, Point3D* tangent)> ObjLineLookup;
bool ObjGridPlaceOnLine(Place* out, int slot, float line_length, const ObjLineLookup& lookup);
