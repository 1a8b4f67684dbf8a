// The track object list parser, the geometry it needs and the record layouts.
#include "race/objlist.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/physics_api.h"
#include "race/objlist_local.h"
#include "useful/strcase.h"

using namespace pv;

// ---- Geometry ---------------------------------------------------------------

void MatrixFromAngles(Matrix* axes, float a, float b, float c) {
  Matrix rb, rc;
  float* m = axes->m;
  float ca = cosf(a), sa = sinf(a);
  // The rows are the turned axes. With b = c = 0 and a = pi they come out as (-1, 0, 0), (0, 1,
  // 0), (0, 0, -1) up to rounding, the half turn that ObjListStartFrame asks for.
  m[0] = ca, m[1] = 0.0f, m[2] = -sa;
  m[3] = 0.0f, m[4] = 1.0f, m[5] = 0.0f;
  m[6] = sa, m[7] = 0.0f, m[8] = ca;
  float cb = cosf(b), sb = sinf(b), cc = cosf(c), sc = sinf(c);
  rb = Matrix{{1, 0, 0, 0, cb, sb, 0, -sb, cb}};
  rc = Matrix{{cc, sc, 0, -sc, cc, 0, 0, 0, 1}};
  // The product is written over its own left operand, so this relies on MatrixMultiply accepting
  // one matrix in both roles. The order of the two calls matters when b and c are both set.
  MatrixMultiply(axes, axes, &rb);
  MatrixMultiply(axes, axes, &rc);
}

void MatrixFromRotationVector(Matrix* axes, float rx, float ry, float rz) {
  // Length in double: the squares of large finite floats overflow a float.
  double len = std::sqrt((double)rx * rx + (double)ry * ry + (double)rz * rz);
  // The negated test also sends a NaN length to the identity, and it keeps a zero length out of
  // the divisions below.
  if (!(len > GEOM_EPSILON)) {
    MatrixIdentity(axes);
    return;
  }
  float ax = (float)(rx / len), ay = (float)(ry / len), az = (float)(rz / len);
  // Whole turns are dropped in double before the cosine and sine are taken. For (0, pi/2, 0), c =
  // 0, s = 1 and t = 1 give the rows (0, 0, -1), (0, 1, 0), (1, 0, 0), which agrees with
  // MatrixFromAngles for a = pi/2.
  double angle = std::fmod(len, 2.0 * M_PI);
  float c = (float)std::cos(angle), s = (float)std::sin(angle), t = 1.0f - c;
  float* m = axes->m;
  m[0] = c + t * ax * ax, m[1] = t * ax * ay + az * s, m[2] = t * ax * az - ay * s;
  m[3] = t * ax * ay - az * s, m[4] = c + t * ay * ay, m[5] = t * ay * az + ax * s;
  m[6] = t * ax * az + ay * s, m[7] = t * ay * az - ax * s, m[8] = c + t * az * az;
}

void HermitePoint(Point3D* out, const Point3D* p0, const Point3D* p1, const Point3D* t0, const Point3D* t1, float f) {
  float f2 = f * f, f3 = f2 * f;
  // h00 + h01 is 1 for every f, so the curve runs from p0 at f = 0 to p1 at f = 1. At f = 0.5 the
  // weights are 0.5, 0.5, 0.125 and -0.125. The tangents are taken per unit of f, not per metre.
  float h00 = 2 * f3 - 3 * f2 + 1, h01 = -2 * f3 + 3 * f2, h10 = f3 - 2 * f2 + f, h11 = f3 - f2;
  out->x = h00 * p0->x + h01 * p1->x + h10 * t0->x + h11 * t1->x;
  out->y = 0.0f;
  out->z = h00 * p0->z + h01 * p1->z + h10 * t0->z + h11 * t1->z;
}

// ---- Records ----------------------------------------------------------------

void ObjMakeBall(unsigned char* r, float ground_y, int owner_car) {
  memset(r, 0, OBJ_BALL_RECORD_SIZE);
  put_u32(r, PHOB_BALL);
  put_u32(r + 4, OBJ_BALL_RECORD_SIZE);
  put_f(r + 8, 5000.0f);
  for (int k = 0; k < 3; k++) put_f(r + 12 + 4 * k, 20000.0f);
  // Offset 24 is where an obstacle keeps its position; the ball starts 5000 above the given ground
  // at x = z = 0, so ground 20 gives 5020.
  put_v(r + 24, mk(0.0f, ground_y + 5000.0f, 0.0f));
  put_f(r + 36, 20.0f);
  put_f(r + 40, 5000.0f);
  put_f(r + 44, 0.6f);
  put_f(r + 48, 10.0f);
  put_i32(r + 52, owner_car);
}

void ObjMakeObstacle(unsigned char* r, float m, const Point3D& pos, float heading, const Point3D& e, int shape) {
  memset(r, 0, OBJ_OBSTACLE_RECORD_SIZE);
  put_u32(r, PHOB_OBST);
  put_u32(r + 4, OBJ_OBSTACLE_RECORD_SIZE);
  put_f(r + 8, m);
  // Each of the three terms grows with the mass and the square of one extent, in the order y, z, x
  // rather than x, y, z. Mass 2 and e.y = 1 give 21.499596 here.
  put_f(r + 12, m * e.y * e.y * 10.749798f);
  put_f(r + 16, m * e.z * e.z * 10.749798f);
  put_f(r + 20, m * e.x * e.x * 10.749798f);
  put_v(r + 24, pos);
  put_f(r + 36, heading);
  put_v(r + 40, e);
  put_i32(r + 52, shape);
}

void ObjMakeWobble(unsigned char* r, int dyno_id, int kind) {
  memset(r, 0, OBJ_WOBBLE_RECORD_SIZE);
  put_u32(r, PHOB_WOBL);
  put_u32(r + 4, OBJ_WOBBLE_RECORD_SIZE);
  put_f(r + 8, 10000.0f);
  for (int k = 0; k < 3; k++) put_f(r + 12 + 4 * k, 12500.0f);
  put_i32(r + 24, dyno_id);
  put_i32(r + 28, kind);
}

void ObjMakeStatic(unsigned char* r, const Place& place, const Point3D& size) {
  memset(r, 0, OBJ_STATIC_RECORD_SIZE);
  put_u32(r, PHOB_STAT);
  put_u32(r + 4, OBJ_STATIC_RECORD_SIZE);
  // Nine floats fill offsets 8 to 43, so the origin starts at 44; the zero at 56 and the size at
  // 60 complete the 72 bytes.
  for (int k = 0; k < 9; k++) put_f(r + 8 + 4 * k, place.m[k]);
  put_v(r + 44, place.origin);
  put_i32(r + 56, 0);
  put_v(r + 60, size);
}

void ObjMakeCheckpoint(unsigned char* r, const Point3D& a, const Point3D& b) {
  memset(r, 0, OBJ_CHECKPOINT_RECORD_SIZE);
  put_u32(r, PHOB_CHKP);
  put_u32(r + 4, OBJ_CHECKPOINT_RECORD_SIZE);
  put_v(r + 8, a);
  put_v(r + 20, b);
}

// ---- Parser -----------------------------------------------------------------

namespace {

// Column 0 of a row in a line buffer, cut at the first ';'.
void CopyLine(char* line, const char* text) {
  // A null cell becomes an empty line, which the readers pass over as having no words. Text beyond
  // 255 characters is cut off before the comment is looked for.
  snprintf(line, OBJ_LINE_MAX, "%s", text ? text : "");
  if (char* semi = strchr(line, ';')) *semi = 0;
}

// The text after the first n blank-separated words.
const char* SkipWords(const char* s, int n) {
  // Both inner loops stop at the terminator, so asking for more words than there are gives an
  // empty string. The blanks before the next word stay: one word skipped from "obj car 3, 4"
  // leaves " car 3, 4".
  for (int i = 0; i < n; i++) {
    while (*s == ' ' || *s == '\t') s++;
    while (*s && *s != ' ' && *s != '\t') s++;
  }
  return s;
}

// Needed because sscanf's %f also accepts words such as "nan" and "inf".
bool Finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The word fits the message line.
std::string Message(const char* fmt, const char* word) {
  // The 64 extra bytes are for the fixed text around a word of at most 255 characters; snprintf
  // cuts anything longer.
  char buf[OBJ_LINE_MAX + 64];
  snprintf(buf, sizeof buf, fmt, word);
  return buf;
}

// Reads one object line at a time and sorts faults into two kinds: Skip reports the line and
// parsing goes on, while Fail stores the message and its false travels up through ObjListParse. It
// only borrows its options, sink and message string, so it must not outlive the call that made it.
struct Parser {
  const ObjListOptions& options;
  ObjListSink* sink;
  std::string* fatal;

  bool Fail(const char* fmt, const char* word) {
    if (fatal) *fatal = Message(fmt, word);
    return false;
  }
  void Skip(const std::string& text) { sink->Skipped(text.c_str()); }

  // The object line after "obj"; false on a fatal fault.
  bool Object(const char* rest) {
    char type[OBJ_LINE_MAX] = "";
    if (sscanf(rest, "%255s", type) != 1) {
      Skip(Message("Unknown object type %s", ""));
      return true;
    }
    const char* fields = SkipWords(rest, 1);
    char w1[OBJ_LINE_MAX], w2[OBJ_LINE_MAX];
    if (StrCaseCmp(type, "car") == 0) {
      // The count of fields read is ignored on purpose of the defaults: "obj car 5" gives (5, 0)
      // and a bare "obj car" gives (0, 0). The car is reported in every case, and one non-finite
      // number resets both.
      float x = 0, z = 0;
      sscanf(fields, "%f, %f", &x, &z);
      if (!Finite({x, z})) x = z = 0;
      sink->Car(x, z);
    } else if (StrCaseCmp(type, "obstacle") == 0) {
      float x, z, heading, mass;
      // The count is tested first, so the uninitialised numbers are read only when all six fields
      // were filled. The negated mass test refuses zero and negative masses.
      if (sscanf(fields, "%255s %255s %f,%f:%f %f", w1, w2, &x, &z, &heading, &mass) != 6 ||
          !Finite({x, z, heading, mass}) || !(mass > 0.0f)) {
        Skip("Bad obstacle record");
        return true;
      }
      // The shape is checked only after the whole record was read, so an unknown shape is fatal on
      // a complete line, while an incomplete line is just skipped.
      int shape;
      if (StrCaseCmp(w1, "ball") == 0)
        shape = OBJ_SHAPE_BALL;
      else if (StrCaseCmp(w1, "cube") == 0)
        shape = OBJ_SHAPE_CUBE;
      else if (StrCaseCmp(w1, "prism") == 0)
        shape = OBJ_SHAPE_PRISM;
      else
        return Fail("Bad obstacle type: %s", w1);
      sink->Obstacle(shape, w2, x, z, heading, mass);
    } else if (StrCaseCmp(type, "wobble") == 0) {
      int id;
      if (sscanf(fields, "%255s %d", w1, &id) != 2) {
        Skip("Bad wobble record");
        return true;
      }
      int kind;
      if (StrCaseCmp(w1, "pole") == 0)
        kind = OBJ_WOBBLE_POLE;
      else if (StrCaseCmp(w1, "flap") == 0)
        kind = OBJ_WOBBLE_FLAP;
      else
        return Fail("Unknown wobble type: %s", w1);
      sink->Wobble(kind, id);
    } else if (StrCaseCmp(type, "static") == 0) {
      // This comes before any check, so with statics switched off even a malformed or unknown
      // static line passes without a report or a fatal fault.
      if (options.skip_statics) return true;
      float v[9];
      if (sscanf(fields, "%255s %f,%f,%f %f,%f,%f %f,%f,%f", w1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                 &v[8]) != 10 ||
          !Finite({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]})) {
        Skip("Bad static record");
        return true;
      }
      if (StrCaseCmp(w1, "box") != 0) return Fail("Bad static type: %s", w1);
      Place p;
      // The nine numbers are position, rotation vector and size, in that order; the rotation fills
      // the axes of the Place and the position its origin.
      MatrixFromRotationVector(&p, v[3], v[4], v[5]);
      p.origin = mk(v[0], v[1], v[2]);
      sink->StaticBox(p, mk(v[6], v[7], v[8]));
    } else if (StrCaseCmp(type, "checkpoint") == 0) {
      float x1, z1, x2, z2;
      // The ends must lie more than 0.001 apart: (0, 0) and (0.0005, 0) have a squared distance of
      // 2.5e-7 and are refused.
      if (sscanf(fields, "%255s %f,%f %f,%f", w1, &x1, &z1, &x2, &z2) != 5 || !Finite({x1, z1, x2, z2}) ||
          !((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1) > 1e-6f)) {
        Skip("Bad checkpoint record");
        return true;
      }
      sink->Checkpoint(w1, x1, z1, x2, z2);
    } else {
      Skip(Message("Unknown object type %s", type));
    }
    return true;
  }
};

}  // namespace

bool ObjListParse(int rows, const ObjListRow& row, const ObjListOptions& options, ObjListSink* sink,
                  std::string* fatal) {
  Parser p{options, sink, fatal};
  char line[OBJ_LINE_MAX], word[OBJ_LINE_MAX];
  for (int r = 1; r < rows; r++) {
    CopyLine(line, row(r));
    if (sscanf(line, "%255s", word) != 1) continue;
    if (StrCaseCmp(word, "end") == 0) break;
    if (StrCaseCmp(word, "map") == 0 || StrCaseCmp(word, "ai") == 0) continue;
    if (StrCaseCmp(word, "obj") == 0) {
      // A fatal line ends the parse at once, but what the sink was told about earlier lines
      // stands.
      if (!p.Object(SkipWords(line, 1))) return false;
      continue;
    }
    p.Skip(Message("Bad token: %s", word));
  }
  return true;
}

bool ObjListStartFrame(int rows, const ObjListRow& row, bool reversed, Place* frame) {
  // The frame is set even when no checkpoint row is found. A race that is not reversed still needs
  // such a row for a true result, though it keeps the identity.
  identity(*frame);
  char line[OBJ_LINE_MAX], w0[OBJ_LINE_MAX], w1[OBJ_LINE_MAX], name[OBJ_LINE_MAX];
  for (int r = 1; r < rows; r++) {
    CopyLine(line, row(r));
    // Words in any case, and all five fields: a reversed race needs both ends.
    float x1, z1, x2, z2;
    if (sscanf(line, "%255s %255s", w0, w1) != 2 || StrCaseCmp(w0, "obj") != 0 || StrCaseCmp(w1, "checkpoint") != 0)
      continue;
    if (sscanf(SkipWords(line, 2), "%255s %f,%f %f,%f", name, &x1, &z1, &x2, &z2) != 5 || !Finite({x1, z1, x2, z2}))
      continue;
    if (reversed) {
      Point3D m = mk((x1 + x2) / 2.0f, 0.0f, (z1 + z2) / 2.0f);
      MatrixFromAngles(&mat(*frame), 3.14159265f, 0.0f, 0.0f);
      // The origin is chosen so that the midpoint maps to itself, which needs the axes set first.
      // For ends (10, 0) and (30, 0), m is (20, 0, 0), its turned image (-20, 0, 0) and the origin
      // (40, 0, 0); the point (25, 0, 5) then lands on (15, 0, -5).
      frame->origin = sub(m, to_world(m, mat(*frame)));
    }
    return true;
  }
  return false;
}

Point3D ObjListMapPoint(const Place& frame, const Point3D& p) { return add(to_world(p, mat(frame)), frame.origin); }

bool ObjGridPlaceOnLine(Place* out, int slot, float line_length, const ObjLineLookup& lookup) {
  float side = (slot % 2 == 0) ? 4.0f : -4.0f;
  Point3D p, t;
  // Slots go back from the end of the line in steps of 15, starting 28 before it: on a line of
  // 1000, slot 0 stands at 972 and slot 1 at 957. A lookup that refuses the distance, as
  // LineLookup does for a negative one, leaves out untouched.
  if (!lookup(line_length - (15.0f * (float)slot + 28.0f), &p, &t)) return false;
  Point3D h = mk(t.x, 0.0f, t.z);
  VectorNormalize(&h);
  // Even slots shift 4 along the right axis and odd slots 4 against it, making two staggered
  // columns. For a heading of (0, 0, 1), right is (1, 0, 0) and slot 0 moves to x + 4.
  float x = p.x + side * h.z, z = p.z - side * h.x;
  Point3D right = mk(h.z, 0.0f, -h.x), up = mk(0.0f, 1.0f, 0.0f);
  // Crossing right with up gives back the flattened heading, so the car stands level and faces
  // along the line whatever the slope of the tangent.
  Point3D fwd = cross(right, up);
  VectorNormalize(&right);
  VectorNormalize(&fwd);
  set_row(*out, 0, right);
  set_row(*out, 1, up);
  set_row(*out, 2, fwd);
  out->origin = mk(x, p.y, z);
  return true;
}
