// Symmetric eigen decomposition: unit, orthogonal, right-handed eigenvector columns ordered by
// decreasing eigenvalue magnitude, and A v = lambda v for each.
#include "kestro/src/core/kestromath/fSymmetricEigen3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Takes the column before the row. The matrix is stored as three row vectors starting at R, so
// component r of eigenvector c is element c of row r.
float EigenCol(const fRotation& m, int c, int r) { return (&m.R)[r][c]; }

// Tests the defining properties instead of expected vectors, so either sign of an eigenvector
// passes, and so does whichever basis is chosen for a repeated eigenvalue. Only the A v = lambda v
// comparison uses tol; the basis itself is held to 1e-5.
void ExpectEigenBasis(const fRotation& a, const fRotation& v, const fVector3& values, float tol)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            float dot = 0.0f;
            for (int r = 0; r < 3; ++r)
                dot += EigenCol(v, i, r) * EigenCol(v, j, r);
            EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    // Right-handed: column 0 x column 1 = column 2.
    const float c0[3] = {EigenCol(v, 0, 0), EigenCol(v, 0, 1), EigenCol(v, 0, 2)};
    const float c1[3] = {EigenCol(v, 1, 0), EigenCol(v, 1, 1), EigenCol(v, 1, 2)};
    // Dot products cannot tell a rotation from a reflection. Negating one column keeps them all
    // unchanged but flips this cross product against column 2.
    const float cross[3] = {c0[1] * c1[2] - c0[2] * c1[1], c0[2] * c1[0] - c0[0] * c1[2], c0[0] * c1[1] - c0[1] * c1[0]};
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(cross[r], EigenCol(v, 2, r), 1e-5f);
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            const fVector3& row = (&a.R)[r];
            const float av = row[0] * EigenCol(v, c, 0) + row[1] * EigenCol(v, c, 1) + row[2] * EigenCol(v, c, 2);
            EXPECT_NEAR(av, values[c] * EigenCol(v, c, r), tol);
        }
        if (c > 0)
        {
            EXPECT_GE(std::fabs(values[c - 1]), std::fabs(values[c]));
        }
    }
}
} // namespace

TEST(SymmetricEigen3, DiagonalMatricesComeBackSortedAndRightHanded)
{
    // The magnitudes are 1, 5 and 3, so the order is -5, 3, 1; sorting by signed value would give
    // 3, 1, -5.
    const fRotation a{fVector3(1, 0, 0, 0), fVector3(0, -5, 0, 0), fVector3(0, 0, 3, 0)};
    fVector3 values;
    const fRotation v = fSymmetricEigen3(a, &values);
    EXPECT_FLOAT_EQ(values[0], -5.0f);
    EXPECT_FLOAT_EQ(values[1], 3.0f);
    EXPECT_FLOAT_EQ(values[2], 1.0f);
    // The value -5 belongs to the y axis and 3 to the z axis, hence rows 1 and 2. The sign of an
    // eigenvector is free, so only magnitudes are compared.
    EXPECT_FLOAT_EQ(std::fabs(EigenCol(v, 0, 1)), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(EigenCol(v, 1, 2)), 1.0f);
    ExpectEigenBasis(a, v, values, 1e-5f);
}

TEST(SymmetricEigen3, RandomSymmetricMatricesAreDiagonalised)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    for (int i = 0; i < 500; ++i)
    {
        const float a00 = u(rng), a01 = u(rng), a02 = u(rng), a11 = u(rng), a12 = u(rng), a22 = u(rng);
        const fRotation a{fVector3(a00, a01, a02, 0), fVector3(a01, a11, a12, 0), fVector3(a02, a12, a22, 0)};
        fVector3 values;
        const fRotation v = fSymmetricEigen3(a, &values);
        ExpectEigenBasis(a, v, values, 2e-4f);
    }
    // Repeated eigenvalues: any orthonormal basis of the plane will do.
    const fRotation twice{fVector3(2, 1, 0, 0), fVector3(1, 2, 0, 0), fVector3(0, 0, 3, 0)};
    fVector3 values;
    // The third argument is bound by reference, so the check reads the filled values: 3, 3 and 1
    // here, from the 2-1 block and the last diagonal entry.
    ExpectEigenBasis(twice, fSymmetricEigen3(twice, &values), values, 1e-5f);
}
