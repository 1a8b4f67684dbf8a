/*
 * Checks the matrix, vector, quaternion and place functions against values worked out by hand.
 * Functions that produce a vector, matrix or quaternion return a pointer to it, so the tests
 * dereference the call straight into the Expect helpers, which compare within a tolerance. Several
 * tests repeat a call with one object as both input and output. The fatal-error checks come last
 * and use the service fixture, because they read the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/phys_vec_local.h"
#include "svc_fixture.h"
#include "useful/geom.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float TOL = 1e-6f;

Matrix M(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  // Values go in row by row, so element 5 in a failure message is row 1, column 2, counting from
  // zero.
  return Matrix{{a, b, c, d, e, f, g, h, i}};
}

void ExpectMatrix(const Matrix& got, const Matrix& want, float tol = TOL) {
  for (int k = 0; k < 9; k++) EXPECT_NEAR(got.m[k], want.m[k], tol) << "element " << k;
}
void ExpectPoint(const Point3D& got, const Point3D& want, float tol = TOL) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}
// Compares component by component, so q and -q differ here although they stand for the same
// rotation. The slerp test relies on that to see a negation.
void ExpectQuat(const Quat& got, const Quat& want, float tol = TOL) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}

// A rotation's transpose is its inverse, so the two products turn opposite ways. For the Y quarter
// turn, (1,0,0) picks out the first row, (0,0,-1), in one and the first column, (0,0,1), in the
// other. The half turn and the zero angle have symmetric matrices, so there both products agree.
TEST(Geometry, RowAndColumnProductsTurnVectorsOppositeWays) {
  struct Case {
    const char* what;
    Matrix* (*rot)(Matrix*, float);
    float angle;
    Point3D v;
    Point3D row_times;  // v times m
    Point3D m_times;    // m times v
  } cases[] = {
      {"Y", MatrixRotateY, PI / 2, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}},
      {"Y", MatrixRotateY, PI / 2, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}},
      {"X", MatrixRotateX, PI / 2, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}},
      {"Z", MatrixRotateZ, PI / 2, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}},
      {"Y", MatrixRotateY, PI, {1, 2, 3}, {-1, 2, -3}, {-1, 2, -3}},
      {"Z", MatrixRotateZ, 0.0f, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix m;
    c.rot(&m, c.angle);
    Point3D out;
    ExpectPoint(*VectorMatrixMultiply(&out, &c.v, &m), c.row_times);
    ExpectPoint(*MatrixTransformVector(&out, &c.v, &m), c.m_times);
    // With input and output the same vector, a component stored too early would spoil the sums
    // still to come.
    Point3D in_place = c.v;
    ExpectPoint(*VectorMatrixMultiply(&in_place, &in_place, &m), c.row_times);
    in_place = c.v;
    ExpectPoint(*MatrixTransformVector(&in_place, &in_place, &m), c.m_times);
  }
}

TEST(Geometry, MultiplyByHandAndWithAliasedOutput) {
  const Matrix a = M(1, 2, 3, 4, 5, 6, 7, 8, 9), b = M(9, 8, 7, 6, 5, 4, 3, 2, 1);
  const Matrix want = M(30, 24, 18, 84, 69, 54, 138, 114, 90);
  Matrix out;
  ExpectMatrix(*MatrixMultiply(&out, &a, &b), want);
  Matrix x = a;
  ExpectMatrix(*MatrixMultiply(&x, &x, &b), want);
  x = b;
  ExpectMatrix(*MatrixMultiply(&x, &a, &x), want);
  Matrix id;
  MatrixIdentity(&id);
  ExpectMatrix(*MatrixMultiply(&out, &id, &a), a);
}

TEST(Geometry, EulerAnglesComposeZTimesXTimesY) {
  Matrix e, r, rx, rz, want;
  ExpectMatrix(*MatrixFromEulerAngles(&e, 0.7f, 0, 0), *MatrixRotateY(&r, 0.7f));
  ExpectMatrix(*MatrixFromEulerAngles(&e, 0, 0, -1.2f), *MatrixRotateZ(&r, -1.2f));
  ExpectMatrix(*MatrixFromEulerAngles(&e, 0, 0.4f, 0), *MatrixRotateX(&r, 0.4f));
  MatrixRotateY(&r, 0.3f);
  MatrixRotateX(&rx, -0.5f);
  MatrixRotateZ(&rz, 1.1f);
  MatrixMultiply(&want, &rx, &r);
  // Writes over its own right operand, leaving Z * (X * Y). A row vector times this matrix is
  // turned by Z first, then X, then Y.
  MatrixMultiply(&want, &rz, &want);
  ExpectMatrix(*MatrixFromEulerAngles(&e, 0.3f, -0.5f, 1.1f), want);
}

TEST(Geometry, VectorOperations) {
  Point3D a{1, 2, 3}, b{-4, 0.5f, 2}, out;
  ExpectPoint(*VectorAdd(&out, &a, &b), {-3, 2.5f, 5});
  ExpectPoint(*VectorSubtract(&out, &a, &b), {5, 1.5f, 1});
  ExpectPoint(*VectorAddScaled(&out, &a, &b, 2), {-7, 3, 7});
  ExpectPoint(*VectorCross(&out, &a, &b), {2.5f, -14, 8.5f});
  Point3D x = a;
  ExpectPoint(*VectorCross(&x, &x, &b), {2.5f, -14, 8.5f});
  x = b;
  ExpectPoint(*VectorCross(&x, &a, &x), {2.5f, -14, 8.5f});
  Point3D l{3, 4, 12};
  EXPECT_FLOAT_EQ(VectorLength(&l), 13.0f);
  ExpectPoint(*VectorNormalize(&l), {3.0f / 13, 4.0f / 13, 12.0f / 13});
}

TEST(Geometry, OrthonormalizeKeepsTheRightAxis) {
  Matrix m;
  MatrixFromEulerAngles(&m, 0.3f, 0.2f, -0.9f);
  Matrix keep = m;
  ExpectMatrix(*MatrixOrthonormalize(&m), keep, 1e-6f);
  // Right (2,0,0); up is discarded; forward (0,1,1) only steers the new up.
  m = M(2, 0, 0, 5, 5, 5, 0, 1, 1);
  // Forward (0,1,1) normalizes to (0,h,h), and its cross product with the right axis (1,0,0) gives
  // the new up, (0,h,-h).
  const float h = std::sqrt(0.5f);
  ExpectMatrix(*MatrixOrthonormalize(&m), M(1, 0, 0, 0, h, -h, 0, h, h));
}

TEST(Geometry, QuaternionFromMatrixTakesEachBranch) {
  const float h = std::sqrt(0.5f);
  // Scratch space: each table entry copies the matrix by value before the next initializer
  // overwrites r.
  Matrix r;
  struct Case {
    const char* what;
    Matrix m;
    Quat q;
  } cases[] = {
      {"identity", *MatrixIdentity(&r), {0, 0, 0, 1}},
      {"Y half turn (i = 1)", M(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},
      {"X half turn (i = 0)", M(1, 0, 0, 0, -1, 0, 0, 0, -1), {1, 0, 0, 0}},
      {"Z half turn (i = 2)", M(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},
      {"Y quarter turn", *MatrixRotateY(&r, PI / 2), {0, h, 0, h}},
      {"X quarter turn", *MatrixRotateX(&r, PI / 2), {h, 0, 0, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quat q;
    ExpectQuat(*MatrixToQuat(&q, &c.m), c.q);
  }
}

TEST(Geometry, SlerpEndsMidpointAndNegation) {
  const float h = std::sqrt(0.5f);
  Quat id{0, 0, 0, 1}, quarter{0, h, 0, h}, out;
  ExpectQuat(*QuatSlerp(&out, &id, &quarter, 0), id);
  ExpectQuat(*QuatSlerp(&out, &id, &quarter, 1), quarter);
  // A quarter turn is stored with half its angle, PI/4, so the halfway point has PI/8.
  ExpectQuat(*QuatSlerp(&out, &id, &quarter, 0.5f), {0, std::sin(PI / 8), 0, std::cos(PI / 8)});
  // Extrapolation follows the same great circle.
  ExpectQuat(*QuatSlerp(&out, &id, &quarter, 2), {0, 1, 0, 0}, 1e-5f);
  // Output into `to`.
  Quat to = quarter;
  ExpectQuat(*QuatSlerp(&to, &id, &to, 0.5f), {0, std::sin(PI / 8), 0, std::cos(PI / 8)});

  // More than a half turn apart: the caller's `from` comes back negated.
  Quat from{0, -h, 0, -h};
  ExpectQuat(*QuatSlerp(&out, &from, &id, 0.5f), {0, std::sin(PI / 8), 0, std::cos(PI / 8)});
  ExpectQuat(from, {0, h, 0, h});
  // Exactly opposite: negated, no angle left, the result is the negated from.
  Quat a{0.5f, 0.5f, 0.5f, 0.5f}, b{-0.5f, -0.5f, -0.5f, -0.5f};
  ExpectQuat(*QuatSlerp(&out, &a, &b, 0.3f), b);
  ExpectQuat(a, b);
}

TEST(Geometry, PlacesAreMatricesWithAnOrigin) {
  Place p;
  MatrixRotateY(&p, PI / 2);
  p.origin = {1, 2, 3};
  Point3D body{1, 0, 0}, world;
  // The product uses only the rotation part; adding the origin would give (1,2,2).
  ExpectPoint(*VectorMatrixMultiply(&world, &body, &p), {0, 0, -1});
  EXPECT_TRUE(PlaceIsLegal(&p));
  // The limit itself is already illegal, in both signs. NaN compares false with everything, so a
  // check that only looks for values beyond the limits would let it pass.
  for (float bad : {100000.0f, -100000.0f, NAN}) {
    Place q = p;
    q.origin.y = bad;
    EXPECT_FALSE(PlaceIsLegal(&q)) << bad;
  }
}

class GeometryFatal : public svc::Services {};

TEST_F(GeometryFatal, ZeroLengthNormalizeNamesTheCaller) {
  // Not exactly zero, but short enough to be treated as zero-length.
  Point3D z{0, 0, 1e-8f};
  EXPECT_FATAL(VectorNormalize(&z), "VectorNormalize: vector is zero-length (");
  EXPECT_NE(LogText().find("geom_test.cpp:"), std::string::npos);
  // The right axis is zero, so the failure comes from the normalize inside the orthonormalize.
  Matrix m = M(0, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_FATAL(MatrixOrthonormalize(&m), "VectorNormalize: vector is zero-length (");
}

}  // namespace
