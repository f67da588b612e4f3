// Jacobi eigen-analysis of A^T A with quaternion-accumulated approximate Givens rotations.
#include "kestro/src/core/kestromath/fPrincipalAxes.h"

#include <cmath>
#include <utility>

using namespace fLane;

// Diagonalises S = A^T A by turning one coordinate plane at a time and gathers the turns in a
// quaternion. That quaternion then gives V directly and B by rotating the rows of A, and both are
// sorted together so that B = A V still holds. Compute reads only A and these three constants, and
// overwrites V and B.
fVector1 fPrincipalAxesGamma(5.82842731f);
fVector1 fPrincipalAxesCosPi8(0.923879504f);
fVector1 fPrincipalAxesSinPi8(0.382683426f);

namespace
{
constexpr int kSweeps = 20;

// Row-form matrix of a quaternion (rows are the images of the axes).
void RowsOf(const float q[4], float m[3][3])
{
    // Holds only for a unit quaternion; any other length would add scale or shear to the matrix.
    const float X = q[0], Y = q[1], Z = q[2], W = q[3];
    m[0][0] = 1 - 2 * (Y * Y + Z * Z); m[0][1] = 2 * (X * Y + W * Z); m[0][2] = 2 * (X * Z - W * Y);
    m[1][0] = 2 * (X * Y - W * Z); m[1][1] = 1 - 2 * (X * X + Z * Z); m[1][2] = 2 * (Y * Z + W * X);
    m[2][0] = 2 * (X * Z + W * Y); m[2][1] = 2 * (Y * Z - W * X); m[2][2] = 1 - 2 * (X * X + Y * Y);
}

// Hamilton product a * b: rotation b first, then a.
void Multiply(const float a[4], const float b[4], float out[4])
{
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x; out[1] = y; out[2] = z; out[3] = w;
}

void SwapColumns(fRotation& m, int i, int j)
{
    // Column i is lane i of the three rows. The pair (a, b) becomes (b, -a), a quarter turn rather
    // than a mirror, so the determinant keeps its sign.
    fVector3* rows[3] = {&m.R, &m.U, &m.F};
    for (fVector3* row : rows)
    {
        const float a = (*row)[i];
        (*row)[i] = (*row)[j];
        (*row)[j] = -a;
    }
}

float ColumnLengthSq(const fRotation& m, int i) { return m.R[i] * m.R[i] + m.U[i] * m.U[i] + m.F[i] * m.F[i]; }
} // namespace

void fSortColumnsByLength(fRotation& b, fRotation& v)
{
    float l0 = ColumnLengthSq(b, 0), l1 = ColumnLengthSq(b, 1), l2 = ColumnLengthSq(b, 2);
    if (l0 < l1)
    {
        SwapColumns(b, 0, 1);
        SwapColumns(v, 0, 1);
        // The lengths travel with their columns because the later tests read them. Squared lengths
        // 1, 4, 9 become 4, 1, 9, then 9, 1, 4, then 9, 4, 1.
        std::swap(l0, l1);
    }
    if (l2 > l0)
    {
        SwapColumns(b, 0, 2);
        SwapColumns(v, 0, 2);
        std::swap(l0, l2);
    }
    if (l1 < l2)
    {
        SwapColumns(b, 1, 2);
        SwapColumns(v, 1, 2);
    }
}

void fPrincipalAxes::Compute()
{
    float a[3][3], s[3][3];
    // Indexes R, U and F as an array of three, so they must stay adjacent and in this order in
    // fRotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = (&A.R)[i][j];
    // s[i][j] is the dot product of columns i and j of A, so s is symmetric and its off-diagonal
    // entries vanish once the columns are perpendicular.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s[i][j] = (a[0][i] * a[0][j] + a[1][i] * a[1][j]) + a[2][i] * a[2][j];

    const float gamma = fPrincipalAxesGamma.X(), cStar = fPrincipalAxesCosPi8.X(), sStar = fPrincipalAxesSinPi8.X();
    float q[4] = {0, 0, 0, 1};
    static const int planes[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    for (int sweep = 0; sweep < kSweeps; ++sweep)
    {
        for (const auto& plane : planes)
        {
            const int p = plane[0], r = plane[1], k = plane[2];
            // (ch, sh) is the cosine and sine of half the turn, before scaling. With diagonal
            // entries 3 and 1 and off-diagonal 0.5 it is (4, 0.5), a turn of about 14.2 degrees
            // where the exact one is 13.3; later sweeps remove the remainder.
            float ch = 2.0f * (s[p][p] - s[r][r]), sh = s[p][r];
            // True while the half angle is below pi/8, as 1 / sqrt(gamma) = tan(pi/8). Otherwise
            // the turn is fixed at 45 degrees; this also catches ch = sh = 0, where the scaling
            // would divide by zero.
            if (gamma * sh * sh < ch * ch)
            {
                const float inv = 1.0f / std::sqrt(ch * ch + sh * sh);
                ch *= inv;
                sh *= inv;
            }
            else
            {
                ch = cStar;
                sh = sStar;
            }
            // Rotation about -(e_p x e_r): it turns e_p away from e_r, which reduces S[p][r].
            float g[4] = {0, 0, 0, ch};
            // e_0 x e_2 is -e_1, hence the opposite sign for the plane whose remaining axis is 1.
            g[k] = (k == 1) ? sh : -sh;
            float m[3][3];
            RowsOf(g, m);
            float t[3][3], n[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    t[i][j] = (s[i][0] * m[0][j] + s[i][1] * m[1][j]) + s[i][2] * m[2][j];
            // Together with t this forms M^T S M, which keeps the eigenvalues of S.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    n[i][j] = (m[0][i] * t[0][j] + m[1][i] * t[1][j]) + m[2][i] * t[2][j];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    s[i][j] = n[i][j];
            float acc[4];
            // The new turn goes on the left because it follows those already gathered in q.
            Multiply(g, q, acc);
            for (int i = 0; i < 4; ++i)
                q[i] = acc[i];
        }
    }

    // Sixty products let rounding move q off unit length, and RowsOf needs a unit quaternion to
    // give a proper rotation.
    const fVector4 unit = fSafeNormalise4(fVector4(q[0], q[1], q[2], q[3]));
    float vq[4] = {unit.X(), unit.Y(), unit.Z(), unit.W()};
    float v[3][3];
    RowsOf(vq, v);
    V = {fVector3(v[0][0], v[0][1], v[0][2], 0), fVector3(v[1][0], v[1][1], v[1][2], 0), fVector3(v[2][0], v[2][1], v[2][2], 0)};

    // B = A V: each row of A turned by the accumulated (not renormalised) quaternion.
    const __m128 qv = _mm_setr_ps(q[0], q[1], q[2], 0.0f);
    const float w = q[3];
    fVector3* outRows[3] = {&B.R, &B.U, &B.F};
    const fVector3* inRows[3] = {&A.R, &A.U, &A.F};
    for (int i = 0; i < 3; ++i)
    {
        const __m128 row = WithW(*inRows[i], 0.0f);
        *outRows[i] = fVector3(row * Splat(2.0f * w * w - 1.0f) + Splat(2.0f * Dot3(qv, row)) * qv + Splat(2.0f * w) * Cross3(qv, row));
    }
    fSortColumnsByLength(B, V);
    computed = 1;
}
