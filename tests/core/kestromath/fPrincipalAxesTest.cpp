// Principal axes: V is a proper rotation diagonalising A^T A, B = A V with columns sorted by length.
#include "kestro/src/core/kestromath/fPrincipalAxes.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Reads lane i of row r, so i selects a column. It relies on R, U and F lying next to each other
// in that order.
float Col(const fRotation& m, int i, int r) { return (&m.R)[r][i]; }
float ColDot(const fRotation& a, int i, const fRotation& b, int j)
{
    return Col(a, i, 0) * Col(b, j, 0) + Col(a, i, 1) * Col(b, j, 1) + Col(a, i, 2) * Col(b, j, 2);
}
void ExpectProperRotation(const fRotation& v)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(ColDot(v, i, v, j), i == j ? 1.0f : 0.0f, 1e-5f);
    // Orthonormal columns alone would also allow a mirror image. Requiring F = R x U rules that
    // out.
    fVector3 f(fLane::Cross3(v.R, v.U));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(f[k], v.F[k], 1e-5f);
}
// Recomputes each element of B as row r of A times column c of V, with a looser tolerance since
// the entries of A are not limited to unit size.
void ExpectBIsAV(const fPrincipalAxes& p)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const fVector3& a = (&p.A.R)[r];
            float expected = a.X() * Col(p.V, c, 0) + a.Y() * Col(p.V, c, 1) + a.Z() * Col(p.V, c, 2);
            EXPECT_NEAR((&p.B.R)[r][c], expected, 1e-4f);
        }
}
} // namespace

TEST(PrincipalAxes, IdentityGivesBEqualToV)
{
    fPrincipalAxes p;
    p.A = fRotation::Identity();
    p.Compute();
    EXPECT_EQ(p.computed, 1);
    ExpectProperRotation(p.V);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((&p.B.R)[r][c], (&p.V.R)[r][c], 1e-5f);
    EXPECT_LT(std::fabs(p.V.R.X()), 0.9999f); // the fixed pi/4 steps leave V away from the identity
}

TEST(PrincipalAxes, DiagonalIsSortedByLength)
{
    fPrincipalAxes p;
    // The lengths 1, 3, 2 along x, y, z must be reordered to 3, 2, 1. Column 0 of V is then the y
    // axis, column 1 the z axis and column 2 the x axis. The signs are free, hence the fabs below.
    p.A = {fVector3(1, 0, 0), fVector3(0, 3, 0), fVector3(0, 0, 2)};
    p.Compute();
    ExpectProperRotation(p.V);
    ExpectBIsAV(p);
    EXPECT_NEAR(std::sqrt(ColDot(p.B, 0, p.B, 0)), 3.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(ColDot(p.B, 1, p.B, 1)), 2.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(ColDot(p.B, 2, p.B, 2)), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(Col(p.V, 0, 1)), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(Col(p.V, 1, 2)), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(Col(p.V, 2, 0)), 1.0f, 1e-4f);
}

TEST(PrincipalAxes, RandomMatricesAreDiagonalised)
{
    fMathsRandomSeed.store(17);
    fVector4 lo(-2, -2, -2, 0), hi(2, 2, 2, 0);
    for (int i = 0; i < 300; ++i)
    {
        fPrincipalAxes p;
        fVector4 r[3];
        for (fVector4& row : r)
            fRandomVectorInRange(row, lo, hi);
        if (i % 3 == 0)
            r[2] = fVector4(r[0].m * fLane::Splat(0.5f) - r[1].m); // rank 2: rows in one plane
        p.A = {fVector3(r[0].m), fVector3(r[1].m), fVector3(r[2].m)};
        p.Compute();
        ExpectProperRotation(p.V);
        ExpectBIsAV(p);
        // The columns of B = A V are perpendicular exactly when V diagonalises A^T A, so this
        // tests the decomposition without knowing the eigenvalues.
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                ASSERT_NEAR(ColDot(p.B, a, p.B, b), 0.0f, 2e-3f) << i;
        // Squared lengths are compared without a tolerance, so columns of nearly equal length must
        // be in order too.
        ASSERT_GE(ColDot(p.B, 0, p.B, 0), ColDot(p.B, 1, p.B, 1));
        ASSERT_GE(ColDot(p.B, 1, p.B, 1), ColDot(p.B, 2, p.B, 2));
        if (i % 3 == 0)
        {
            ASSERT_NEAR(std::sqrt(ColDot(p.B, 2, p.B, 2)), 0.0f, 2e-3f);
            // With all rows in one plane, A maps the plane's normal to zero. The shortest column
            // of B must vanish, and the matching column of V must be that normal, up to sign.
            fVector3 normal = fSafeNormalise(fVector3(fLane::Cross3(r[0], r[1])));
            ASSERT_NEAR(std::fabs(normal.X() * Col(p.V, 2, 0) + normal.Y() * Col(p.V, 2, 1) + normal.Z() * Col(p.V, 2, 2)), 1.0f, 1e-3f);
        }
    }
}
