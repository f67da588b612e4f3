// Eigen decomposition of a symmetric 3x3 matrix by cyclic Jacobi rotations. The result is a proper
// rotation (right-handed basis) whose columns are the unit eigenvectors, ordered by decreasing
// eigenvalue magnitude.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

// matrix: the three rows of a symmetric matrix (only the upper triangle is read). Column k of the
// result is (R[k], U[k], F[k]); eigenvalues, when asked for, come in lanes 0 to 2 in column order.
// At most 20 sweeps; a matrix that is already diagonal comes back as the identity, sorted.
fRotation fSymmetricEigen3(const fRotation& matrix, fVector3* eigenvalues = nullptr);
