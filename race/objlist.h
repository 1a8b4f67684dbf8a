// Rotations of the object list's records: the axes of three angles and of a
// rotation vector.
#pragma once

#include "useful/geom.h"

// ---- Geometry ---------------------------------------------------------------

// Rotation about the vertical axis by a, then by b about x, then by c about z,
// each multiplied on the right.
void MatrixFromAngles(Matrix* axes, float a, float b, float c);
// The axes of a rotation vector (axis times angle, radians); identity for an
// angle of 2^-23 or less.
void MatrixFromRotationVector(Matrix* axes, float rx, float ry, float rz);
