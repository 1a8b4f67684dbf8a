// Inputs found by fuzzing the physics readers, kept as regression cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "phys_test_util.h"
#include "physics/bsp.h"
#include "physics/bsp_local.h"

using phystest::P;

// A point exactly on a polygon's rim (an edge or a corner, in its plane) has
// no direction from the nearest point: the face's normal is reported instead
// of a fatal zero-length vector.
TEST(PhysFuzzRegress, NearestFromPointOnPolygonRim) {
  BspTree t = BspBuild({BspMakePoly(P(-10, 0, -10), P(-10, 0, 10), P(10, 0, 10))});
  const BspPoly& face = t.polys[0];
  BspSetCurrent(&t);
  const Point3D on_rim[] = {P(-10, 0, 0), P(0, 0, 0), P(-10, 0, -10), P(10, 0, 10)};
  for (const Point3D& p : on_rim) {
    Point3D out, n;
    ASSERT_EQ(BspNearest(&p, 1.0f, &out, &n), 0) << p.x << "," << p.z;
    EXPECT_NEAR(out.x, p.x, 1e-4f);
    EXPECT_NEAR(out.z, p.z, 1e-4f);
    EXPECT_EQ(n.x, face.n.x);
    EXPECT_EQ(n.y, face.n.y);
    EXPECT_EQ(n.z, face.n.z);
  }
  // Just off the corner, the normal still points from the corner to the point.
  Point3D off = P(-10.5f, 0, -10.5f), out, n;
  ASSERT_EQ(BspNearest(&off, 1.0f, &out, &n), 0);
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(n.z, -std::sqrt(0.5f), 1e-4f);
  BspSetCurrent(nullptr);
}

// A polygon read from a file whose edge planes all face inwards puts every
// point outside all three edges: it is no candidate, and the query goes on.
TEST(PhysFuzzRegress, NearestSkipsPolygonWithInwardEdges) {
  // Small enough that a point above its middle is within reach of all edges.
  BspTree good = BspBuild({BspMakePoly(P(-0.5f, 0, -0.5f), P(-0.5f, 0, 0.5f), P(0.5f, 0, 0.5f))});
  std::vector<uint8_t> img = BspWrite(good);
  BspTree t;
  std::string err;
  ASSERT_TRUE(BspParse(img.data(), img.size(), &t, &err)) << err;
  for (Point3D& e : t.polys[0].e) e = P(-e.x, -e.y, -e.z);
  BspSetCurrent(&t);
  Point3D p = P(-1.0f / 6, 0.5f, 1.0f / 6), out, n;
  EXPECT_EQ(BspNearest(&p, 1.0f, &out, &n), -1);
  BspSetCurrent(nullptr);
}
