// Principal directions of a 3x3 matrix A: V (a proper rotation whose columns are the eigenvectors
// of A^T A) and B = A V, columns sorted by decreasing length. Jacobi sweeps with approximate
// Givens rotations held as quaternions; the sweep count is fixed, so the cost is constant.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

struct fPrincipalAxes
{
    fRotation V;
    fRotation A;
    fRotation B;
    int32_t computed = 0;

    void Compute();
};

// Sorts the columns of b by decreasing squared length and applies the same swaps to v; each swap
// negates one column so that a proper rotation stays proper.
void fSortColumnsByLength(fRotation& b, fRotation& v);

// Library constants filled at start-up: gamma = 3 + 2 sqrt 2, cos(pi/8), sin(pi/8), in lane 0.
extern fVector1 fPrincipalAxesGamma;
extern fVector1 fPrincipalAxesCosPi8;
extern fVector1 fPrincipalAxesSinPi8;
