// Cyclic Jacobi: each rotation zeroes one off-diagonal entry; the sum of squares of the others
// only shrinks, so the sweeps converge quadratically once it is small.
#include "kestro/src/core/kestromath/fSymmetricEigen3.h"

#include <cmath>

namespace
{
constexpr int kEigenMaxSweeps = 20;

// Rotates a (symmetric, full storage) in the (p, q) plane so that a[p][q] becomes 0, and
// accumulates the rotation into the columns of v.
void EigenJacobiRotate(double a[3][3], double v[3][3], int p, int q)
{
    const double apq = a[p][q];
    if (apq == 0.0)
        return;
    const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
    const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
    for (int k = 0; k < 3; ++k)
    {
        const double akp = a[k][p], akq = a[k][q];
        a[k][p] = c * akp - s * akq;
        a[k][q] = s * akp + c * akq;
    }
    for (int k = 0; k < 3; ++k)
    {
        const double apk = a[p][k], aqk = a[q][k];
        a[p][k] = c * apk - s * aqk;
        a[q][k] = s * apk + c * aqk;
    }
    for (int k = 0; k < 3; ++k)
    {
        const double vkp = v[k][p], vkq = v[k][q];
        v[k][p] = c * vkp - s * vkq;
        v[k][q] = s * vkp + c * vkq;
    }
}
} // namespace

fRotation fSymmetricEigen3(const fRotation& matrix, fVector3* eigenvalues)
{
    const fVector3* rows[3] = {&matrix.R, &matrix.U, &matrix.F};
    double a[3][3], v[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // Symmetric by contract: the upper triangle stands for both.
            a[i][j] = double(i <= j ? (*rows[i])[j] : (*rows[j])[i]);
            v[i][j] = i == j ? 1.0 : 0.0;
        }
    for (int sweep = 0; sweep < kEigenMaxSweeps; ++sweep)
    {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (off <= 1e-30 * diag || off == 0.0)
            break;
        EigenJacobiRotate(a, v, 0, 1);
        EigenJacobiRotate(a, v, 0, 2);
        EigenJacobiRotate(a, v, 1, 2);
    }
    // Order the columns by decreasing magnitude; every swap negates one column so the basis stays
    // right-handed (the rotations above keep det = +1).
    double value[3] = {a[0][0], a[1][1], a[2][2]};
    int order[3] = {0, 1, 2};
    double sign[3] = {1.0, 1.0, 1.0};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2 - i; ++j)
            if (std::fabs(value[order[j + 1]]) > std::fabs(value[order[j]]))
            {
                const int o = order[j];
                order[j] = order[j + 1];
                order[j + 1] = o;
                const double s = sign[j];
                sign[j] = sign[j + 1];
                sign[j + 1] = -s;
            }
    fRotation out;
    fVector3* outRows[3] = {&out.R, &out.U, &out.F};
    for (int r = 0; r < 3; ++r)
        *outRows[r] = fVector3(float(sign[0] * v[r][order[0]]), float(sign[1] * v[r][order[1]]),
                               float(sign[2] * v[r][order[2]]), 0.0f);
    if (eigenvalues)
        *eigenvalues = fVector3(float(value[order[0]]), float(value[order[1]]), float(value[order[2]]), 0.0f);
    return out;
}
