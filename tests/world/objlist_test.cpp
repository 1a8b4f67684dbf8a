// The track object list: every line form, the faults of its text, the start
// frame of a reversed track, the grid places and the record layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/phobroot.h"
#include "physics/phys_vec.h"
#include "physics/phys_vec_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "race/objlist.h"
#include "race/objlist_local.h"

using namespace pv;

namespace {

// What the parser reported, one line of text per call.
class Recorder : public ObjListSink {
 public:
  // Each callback becomes one string in calls, so a test checks both the order and the values with
  // one comparison; %g prints 10.0f as "10", which is why the expected strings carry no decimals.
  void Car(float x, float z) override { Add("car %g %g", x, z); }
  void Obstacle(int shape, const char* model, float x, float z, float heading, float mass) override {
    char b[300];
    snprintf(b, sizeof b, "obstacle %d %s %g %g %g %g", shape, model, x, z, heading, mass);
    calls.push_back(b);
  }
  // Both integers go through float because Add takes two floats; small values such as kind 1, id 8
  // come out unchanged as "wobble 1 8".
  void Wobble(int kind, int id) override { Add("wobble %g %g", (float)kind, (float)id); }
  // The text holds only the origin and the size. The axes are kept in last_static, where the
  // rotation test compares them with a tolerance instead of as printed text.
  void StaticBox(const Place& p, const Point3D& s) override {
    char b[200];
    snprintf(b, sizeof b, "static %g %g %g size %g %g %g", p.origin.x, p.origin.y, p.origin.z, s.x, s.y, s.z);
    calls.push_back(b);
    last_static = p;
  }
  void Checkpoint(const char* name, float x1, float z1, float x2, float z2) override {
    char b[300];
    snprintf(b, sizeof b, "checkpoint %s %g %g %g %g", name, x1, z1, x2, z2);
    calls.push_back(b);
  }
  void Skipped(const char* text) override { calls.push_back(std::string("skip: ") + text); }
  // fmt must hold exactly two floating-point conversions, since a and b are passed on as doubles
  // whatever it says.
  void Add(const char* fmt, float a, float b) {
    char buf[100];
    snprintf(buf, sizeof buf, fmt, a, b);
    calls.push_back(buf);
  }
  std::vector<std::string> calls;
  Place last_static{};
};

// Carries the outcome out of Parse after its Recorder is gone. last_static is not part of it, so a
// test that needs the axes calls ObjListParse itself.
struct Parsed {
  bool ok;
  std::string fatal;
  std::vector<std::string> calls;
};

// A list of rows (row 0 is the header the reader skips).
Parsed Parse(const std::vector<std::string>& lines, bool skip_statics = false) {
  // The tests' own lines start at row 1; without this header the first of them would be skipped.
  std::vector<std::string> rows = {"header"};
  rows.insert(rows.end(), lines.begin(), lines.end());
  Recorder r;
  ObjListOptions o;
  o.skip_statics = skip_statics;
  std::string fatal;
  // The callback hands out pointers into rows, so rows must stay unchanged until the parser
  // returns.
  bool ok = ObjListParse((int)rows.size(), [&](int i) { return rows[(size_t)i].c_str(); }, o, &r, &fatal);
  return {ok, fatal, r.calls};
}

using Calls = std::vector<std::string>;

}  // namespace

TEST(ObjList, EveryLineForm) {
  Parsed p = Parse({
      "obj car 10, -20",
      "obj obstacle cube cone.mod 5,6:90 150",
      "obj wobble pole 7",
      "obj wobble flap 8",
      "obj static box 1,2,3 0,0,0 4,5,6",
      "obj checkpoint start -10,0 10,0",
      "map dundas",
      "ai whatever follows",
      "obj car",
  });
  // Nine rows give seven calls: the map and ai rows are accepted without a report, and the bare
  // "obj car" still reports a car, at 0 0.
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.calls, (Calls{"car 10 -20", "obstacle 1 cone.mod 5 6 90 150", "wobble 0 7", "wobble 1 8",
                            "static 1 2 3 size 4 5 6", "checkpoint start -10 0 10 0", "car 0 0"}));
}

TEST(ObjList, CommentsCaseAndTheEnd) {
  // Blank and comment rows do not end the list but END does, in either case of letters, so the car
  // at 3, 4 must not appear. A trailing comment is cut from its row without harming the numbers
  // before it.
  Parsed p = Parse({
      "; a comment row",
      "",
      "   ",
      "OBJ CAR 1, 2 ; a place for the first car",
      "Obj Checkpoint gate 0,0 5,0",
      "obj obstacle BALL barrel.mod 1,1:0 20",
      "END",
      "obj car 3, 4",
  });
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.calls, (Calls{"car 1 2", "checkpoint gate 0 0 5 0", "obstacle 0 barrel.mod 1 1 0 20"}));
}

TEST(ObjList, BadLinesAreLoggedAndPassedOver) {
  struct {
    const char* line;
    const char* log;
  } cases[] = {
      {"obj obstacle cube cone.mod 5,6 150", "skip: Bad obstacle record"},
      {"obj obstacle cube cone.mod 5,6:nan 150", "skip: Bad obstacle record"},
      {"obj obstacle cube cone.mod 5,6:0 -3", "skip: Bad obstacle record"},
      {"obj wobble pole", "skip: Bad wobble record"},
      {"obj static box 1,2,3 0,0,0 4,5", "skip: Bad static record"},
      {"obj static box 1,2,inf 0,0,0 4,5,6", "skip: Bad static record"},
      // A checkpoint with four numbers would leave its second z unread.
      {"obj checkpoint start -10,0 10", "skip: Bad checkpoint record"},
      {"obj checkpoint start 3,3 3,3", "skip: Bad checkpoint record"},
      {"obj tree oak.mod 1,1", "skip: Unknown object type tree"},
      {"obj", "skip: Unknown object type "},
      {"banana split", "skip: Bad token: banana"},
  };
  // The good car row after each bad one proves that the parser goes on: exactly one skip text,
  // then "car 1 1", and the result is still true.
  for (const auto& c : cases) {
    Parsed p = Parse({c.line, "obj car 1, 1"});
    EXPECT_TRUE(p.ok) << c.line;
    EXPECT_EQ(p.calls, (Calls{c.log, "car 1 1"})) << c.line;
  }
}

TEST(ObjList, UnknownKindsOfKnownObjectsAreFatal) {
  struct {
    const char* line;
    const char* fatal;
  } cases[] = {
      {"obj obstacle cone cone.mod 5,6:0 150", "Bad obstacle type: cone"},
      {"obj wobble tree 3", "Unknown wobble type: tree"},
      {"obj static sphere 1,2,3 0,0,0 4,5,6", "Bad static type: sphere"},
  };
  for (const auto& c : cases) {
    // The bad row sits between two good ones: the first car shows that calls already made stand,
    // and the missing second car shows that parsing stops at the fault. The reason comes back in
    // fatal, not through Skipped.
    Parsed p = Parse({"obj car 1, 1", c.line, "obj car 2, 2"});
    EXPECT_FALSE(p.ok) << c.line;
    EXPECT_EQ(p.fatal, c.fatal);
    EXPECT_EQ(p.calls, (Calls{"car 1 1"})) << c.line;
  }
}

TEST(ObjList, LongWordsStayInTheLine) {
  std::string word(400, 'x');
  // The three long rows make one call each and the car makes the fourth. For the two in the middle
  // only the count is checked, not the text.
  Parsed p = Parse({"obj obstacle cube " + word + " 1,1:0 5", "obj " + word, word, "obj car 1, 1"});
  EXPECT_TRUE(p.ok);
  // This has to be an ASSERT, because the lines below index calls up to 3.
  ASSERT_EQ(p.calls.size(), 4u);
  // The row is cut at 255 characters, so the obstacle's fields are gone.
  EXPECT_EQ(p.calls[0], "skip: Bad obstacle record");
  EXPECT_EQ(p.calls[3], "car 1 1");
}

TEST(ObjList, StaticsLeftOutOnRequest) {
  // An unknown static kind is fatal when statics are read, as the sphere row above shows. With the
  // option set, "obj static cone" passes without a call or an error, so the kind is not judged at
  // all.
  Parsed p = Parse({"obj static box 1,2,3 0,0,0 4,5,6", "obj static cone", "obj car 1, 1"}, true);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.calls, (Calls{"car 1 1"}));
}

TEST(ObjList, StaticAxesFromTheRotationVector) {
  std::vector<std::string> rows = {"h", "obj static box 0,0,0 0,1.5707964,0 1,1,1"};
  Recorder r;
  std::string fatal;
  ASSERT_TRUE(ObjListParse(
      2, [&](int i) { return rows[(size_t)i].c_str(); }, {}, &r, &fatal));
  // A quarter turn about y: the right axis points along -z.
  EXPECT_NEAR(r.last_static.m[0], 0.0f, 1e-6f);
  // The matrix holds three axes of three floats each: m[0..2] is the right axis and m[6..8] the
  // forward one. For 90 degrees that makes right (0, 0, -1) and forward (1, 0, 0).
  EXPECT_NEAR(r.last_static.m[2], -1.0f, 1e-6f);
  EXPECT_NEAR(r.last_static.m[6], 1.0f, 1e-6f);
  Matrix id;
  // A vector this short has no reliable direction to divide out, so the result must be the
  // identity exactly, hence EXPECT_EQ. The indices 0, 4 and 8 are the diagonal.
  MatrixFromRotationVector(&id, 0, 0, 1e-8f);
  for (int i = 0; i < 9; i++) EXPECT_EQ(id.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
  // A huge finite angle still gives a rotation: finite unit axes.
  Matrix big;
  // The square of 2.2e31 is about 4.8e62, beyond the float limit of about 3.4e38, so a length
  // worked out in plain float would become infinite and spoil the axes.
  MatrixFromRotationVector(&big, 2.2e31f, 0.5f, 0.0f);
  for (int col = 0; col < 3; col++) {
    float n = 0;
    for (int k = 0; k < 3; k++) {
      ASSERT_TRUE(std::isfinite(big.m[col * 3 + k]));
      n += big.m[col * 3 + k] * big.m[col * 3 + k];
    }
    // n is the squared length of one axis, so 1 means a unit axis.
    EXPECT_NEAR(n, 1.0f, 1e-4f);
  }
}

TEST(ObjList, StartFrameOfAReversedTrack) {
  std::vector<std::string> rows = {
      "h",
      "obj checkpoint short 1,2 3",
      "OBJ CHECKPOINT first 10,20 30,60",
      "obj checkpoint second 0,0 1,1",
  };
  // Rows past the end give a null pointer instead of an index outside the vector.
  auto row = [&](int i) { return i < (int)rows.size() ? rows[(size_t)i].c_str() : nullptr; };
  Place f;
  // Not reversed, the frame leaves points where they are, so the comparisons below are exact.
  ASSERT_TRUE(ObjListStartFrame((int)rows.size(), row, false, &f));
  Point3D q = ObjListMapPoint(f, mk(10, 0, 20));
  EXPECT_EQ(q.x, 10.0f);
  EXPECT_EQ(q.z, 20.0f);
  // Reversed: a half turn about the middle of the first whole checkpoint
  // (the upper-case one; the four-field row is passed over).
  ASSERT_TRUE(ObjListStartFrame((int)rows.size(), row, true, &f));
  // The middle of 10,20 and 30,60 is 20,40, and a half turn sends a point to twice the middle
  // minus itself: 10,20 becomes 40 - 10, 80 - 20, or 30,60. The two ends of the checkpoint change
  // places.
  q = ObjListMapPoint(f, mk(10, 0, 20));
  EXPECT_NEAR(q.x, 30.0f, 1e-4f);
  EXPECT_NEAR(q.z, 60.0f, 1e-4f);
  // The middle itself stays put, and the height of 5 is kept because the turn is about the
  // vertical.
  q = ObjListMapPoint(f, mk(20, 5, 40));
  EXPECT_NEAR(q.x, 20.0f, 1e-4f);
  EXPECT_NEAR(q.y, 5.0f, 1e-4f);
  EXPECT_NEAR(q.z, 40.0f, 1e-4f);

  std::vector<std::string> none = {"h", "obj car 1, 1", "obj checkpoint short 1,2 3"};
  // Without one whole checkpoint the call fails even when the track is not reversed.
  EXPECT_FALSE(ObjListStartFrame(
      3, [&](int i) { return none[(size_t)i].c_str(); }, false, &f));
}

TEST(ObjList, GridPlacesAlongTheLine) {
  // A straight line along +z from the origin, 500 m long.
  auto lookup = [](float d, Point3D* p, Point3D* t) {
    // Reports failure outside the line, which is what the last check of this test relies on.
    if (d < 0 || d > 500) return false;
    *p = mk(0, 0, d);
    *t = mk(0, 0, 3);  // any length: the place normalises it
    return true;
  };
  Place g[4];
  // Places count back from the given distance of 500: place 0 lies 28 m before it, at 472, and
  // place 3 lies 73 m before it, at 427. That is 45 m over three steps, or 15 m a place.
  for (int k = 0; k < 4; k++) ASSERT_TRUE(ObjGridPlaceOnLine(&g[k], k, 500.0f, lookup));
  EXPECT_FLOAT_EQ(g[0].origin.z, 500.0f - 28.0f);
  EXPECT_FLOAT_EQ(g[3].origin.z, 500.0f - 73.0f);
  // Even places stand 4 m to the +x side of the line and odd ones 4 m to the other, which makes
  // two staggered columns.
  EXPECT_FLOAT_EQ(g[0].origin.x, 4.0f);
  EXPECT_FLOAT_EQ(g[2].origin.x, 4.0f);
  EXPECT_FLOAT_EQ(g[1].origin.x, -4.0f);
  EXPECT_FLOAT_EQ(g[3].origin.x, -4.0f);
  // Facing along the line, upright, right-handed.
  EXPECT_FLOAT_EQ(g[0].m[8], 1.0f);
  EXPECT_FLOAT_EQ(g[0].m[4], 1.0f);
  EXPECT_FLOAT_EQ(g[0].m[0], 1.0f);
  // Past the start of the line there is no place.
  Place p;
  // At 15 m a place, place 40 would lie 28 + 600 = 628 m back, at -128, where lookup fails; the
  // failure must reach the caller.
  EXPECT_FALSE(ObjGridPlaceOnLine(&p, 40, 500.0f, lookup));
}

TEST(ObjList, HermiteAndAngles) {
  Point3D p0 = mk(0, 9, 0), p1 = mk(10, 9, 0), t0 = mk(10, 0, 10), t1 = mk(10, 0, -10), out;
  HermitePoint(&out, &p0, &p1, &t0, &t1, 0.0f);
  EXPECT_EQ(out.x, 0.0f);
  // Both end points have y = 9, yet the result is 0: the curve is worked out in x and z only and
  // the height is cleared.
  EXPECT_EQ(out.y, 0.0f);
  HermitePoint(&out, &p0, &p1, &t0, &t1, 1.0f);
  EXPECT_EQ(out.x, 10.0f);
  HermitePoint(&out, &p0, &p1, &t0, &t1, 0.5f);
  // At the half-way point both ends weigh 0.5 and the tangents 0.125 and -0.125, so x is 0.5 * 10
  // + 0.125 * 10 - 0.125 * 10 = 5.
  EXPECT_FLOAT_EQ(out.x, 5.0f);
  EXPECT_FLOAT_EQ(out.z, 2.5f);  // h10 t0 + h11 t1 = 0.125 * 10 + 0.125 * 10

  Matrix m;
  MatrixFromAngles(&m, 3.14159265f, 0, 0);
  // The first angle turns about y, so half a turn flips the right and forward axes. The constant
  // is a rounded pi, hence the tolerance.
  EXPECT_NEAR(m.m[0], -1.0f, 1e-6f);
  EXPECT_NEAR(m.m[8], -1.0f, 1e-6f);
  // b turns about x, c about z, each on the right.
  MatrixFromAngles(&m, 0, 0.5f, 0);
  EXPECT_FLOAT_EQ(m.m[4], cosf(0.5f));
  // The signs fix the sense of the turns: a positive b tips the up axis, m[3..5], towards +z, and
  // below a positive c lifts the right axis towards +y.
  EXPECT_FLOAT_EQ(m.m[5], sinf(0.5f));
  MatrixFromAngles(&m, 0, 0, 0.5f);
  EXPECT_FLOAT_EQ(m.m[1], sinf(0.5f));
  EXPECT_FLOAT_EQ(m.m[3], -sinf(0.5f));
}

TEST(ObjList, RecordLayouts) {
  unsigned char r[56];
  ObjMakeObstacle(r, 200.0f, mk(1, 2, 3), 45.0f, mk(1, 2, 3), OBJ_SHAPE_PRISM);
  EXPECT_EQ(get_u32(r), PHOB_OBST);
  // Each record opens with its type tag at byte 0 and its whole size in bytes at 4; the fields are
  // read back by byte offset.
  EXPECT_EQ(get_u32(r + 4), 56u);
  EXPECT_FLOAT_EQ(get_f(r + 8), 200.0f);
  // The three terms grow with the square of one dimension each and are stored in the order y, z,
  // x: for dy = 2 it is 200 * 4 * 10.749798, about 8599.8.
  EXPECT_FLOAT_EQ(get_f(r + 12), 200.0f * 4 * 10.749798f);  // dy
  EXPECT_FLOAT_EQ(get_f(r + 16), 200.0f * 9 * 10.749798f);  // dz
  EXPECT_FLOAT_EQ(get_f(r + 20), 200.0f * 1 * 10.749798f);  // dx
  EXPECT_FLOAT_EQ(get_f(r + 32), 3.0f);
  EXPECT_FLOAT_EQ(get_f(r + 36), 45.0f);
  EXPECT_FLOAT_EQ(get_f(r + 44), 2.0f);
  EXPECT_EQ(get_i32(r + 52), 2);

  // The ball record is also 56 bytes and overwrites the obstacle in r.
  ObjMakeBall(r, 1.5f, 7);
  EXPECT_EQ(get_u32(r), PHOB_BALL);
  EXPECT_FLOAT_EQ(get_f(r + 8), 5000.0f);
  EXPECT_FLOAT_EQ(get_f(r + 20), 20000.0f);
  // The 1.5 passed in is stored on top of 5000.
  EXPECT_FLOAT_EQ(get_f(r + 28), 5001.5f);
  EXPECT_FLOAT_EQ(get_f(r + 36), 20.0f);
  EXPECT_FLOAT_EQ(get_f(r + 44), 0.6f);
  EXPECT_FLOAT_EQ(get_f(r + 48), 10.0f);
  EXPECT_EQ(get_i32(r + 52), 7);

  unsigned char w[32];
  ObjMakeWobble(w, 17, OBJ_WOBBLE_FLAP);
  EXPECT_EQ(get_u32(w), PHOB_WOBL);
  EXPECT_EQ(get_u32(w + 4), 32u);
  EXPECT_FLOAT_EQ(get_f(w + 8), 10000.0f);
  EXPECT_FLOAT_EQ(get_f(w + 16), 12500.0f);
  EXPECT_EQ(get_i32(w + 24), 17);
  // The flap is stored as 1, the same number the parser reports for it.
  EXPECT_EQ(get_i32(w + 28), 1);

  unsigned char s[72];
  Place p;
  identity(p);
  p.origin = mk(4, 5, 6);
  ObjMakeStatic(s, p, mk(7, 8, 9));
  EXPECT_EQ(get_u32(s), PHOB_STAT);
  EXPECT_EQ(get_u32(s + 4), 72u);
  EXPECT_FLOAT_EQ(get_f(s + 8), 1.0f);
  // The nine matrix floats start at byte 8, so m[4] is at 8 + 4 * 4 = 24. The origin follows at
  // 44, an integer at 56 and the size at 60, which puts the size's z at 68.
  EXPECT_FLOAT_EQ(get_f(s + 24), 1.0f);
  EXPECT_FLOAT_EQ(get_f(s + 48), 5.0f);
  EXPECT_EQ(get_i32(s + 56), 0);
  EXPECT_FLOAT_EQ(get_f(s + 68), 9.0f);

  unsigned char c[32];
  ObjMakeCheckpoint(c, mk(1, 2, 3), mk(4, 5, 6));
  EXPECT_EQ(get_u32(c), PHOB_CHKP);
  EXPECT_EQ(get_u32(c + 4), 32u);
  EXPECT_FLOAT_EQ(get_f(c + 12), 2.0f);
  // The two points start at bytes 8 and 20, so the second one's z is at 20 + 8 = 28.
  EXPECT_FLOAT_EQ(get_f(c + 28), 6.0f);
  // Each record passes the physics' own check.
  std::string why;
  EXPECT_TRUE(PhobValidateRecord(r, 56, &why)) << why;
  EXPECT_TRUE(PhobValidateRecord(w, 32, &why)) << why;
  EXPECT_TRUE(PhobValidateRecord(s, 72, &why)) << why;
  EXPECT_TRUE(PhobValidateRecord(c, 32, &why)) << why;
}
