// Spherical-harmonic constants computed in single precision from pi and square roots.
#include "kestro/src/core/kestromath/fSphericalHarmonics.h"

#include <cmath>

// Fills seven global tables in one pass: band factors, basis constants plain and scaled, and four
// coefficient sets. The init function takes no input, so a repeat call writes the same values.
fVector1 fSHBandFactors[12];
fVector1 fSHBasisConstants[16];
fVector1 fSHScaledBasisConstants[16];
fVector1 fSHCoefficientsOne[9];
fVector1 fSHCoefficientsTwo[9];
fVector1 fSHCoefficientsThree[3];
fVector1 fSHCoefficientsFour[3];

void fInitSphericalHarmonicConstants()
{
    static const float bandFactors[12] = {3.544908f, 2.046653f, 1.585331f, 1.339849f, 1.181636f, 1.06883f,
                                          0.9831805f, 0.9152912f, 0.8597664f, 0.8132576f, 0.7735623f, 0.7391644f};
    for (int l = 0; l < 12; ++l)
        fSHBandFactors[l] = fVector1(bandFactors[l]);

    const float pi = 3.14159265f;
    const float sqrtPi = std::sqrt(pi), sqrt2 = std::sqrt(2.0f);
    const float y0 = 1.0f / (2.0f * sqrtPi);
    const float y1 = std::sqrt(3.0f) / (2.0f * sqrtPi);
    const float y2a = std::sqrt(15.0f) / (2.0f * sqrtPi);
    const float y2b = std::sqrt(5.0f) / (4.0f * sqrtPi);
    const float y2c = std::sqrt(15.0f) / (4.0f * sqrtPi);
    const float y3a = (sqrt2 * std::sqrt(35.0f)) / (8.0f * sqrtPi);
    const float y3b = std::sqrt(105.0f) / (2.0f * sqrtPi);
    const float y3c = (sqrt2 * std::sqrt(21.0f)) / (8.0f * sqrtPi);
    const float y3d = std::sqrt(7.0f) / (4.0f * sqrtPi);
    const float y3e = std::sqrt(105.0f) / (4.0f * sqrtPi);
    // Entries with odd m are negative: k = 5 is l = 2, m = -1, and k = 6 is m = 0 and positive.
    // Code that multiplies by these must not apply that sign again.
    const float basis[16] = {y0, -y1, y1, -y1, y2a, -y2a, y2b, -y2a, y2c, -y3a, y3b, -y3c, y3d, -y3c, y3e, -y3a};
    for (int k = 0; k < 16; ++k)
    {
        // Bands start at the squares 0, 1, 4 and 9, so k = 7 is in band 2. Scaling brings k = 2 to
        // 0.4886 x 2.0467, about 1.
        const int band = k < 1 ? 0 : (k < 4 ? 1 : (k < 9 ? 2 : 3));
        fSHBasisConstants[k] = fVector1(basis[k]);
        fSHScaledBasisConstants[k] = fVector1(basis[k] * bandFactors[band]);
    }
    // Multiplied by y0 this gives 1, so a set holding it in entry 0 and zeros elsewhere describes
    // the constant 1.
    const float sqrt4Pi = std::sqrt(4.0f * pi);
    for (int i = 0; i < 9; ++i)
    {
        fSHCoefficientsOne[i] = fVector1(i == 0 ? sqrt4Pi : 0.0f);
        fSHCoefficientsTwo[i] = fVector1(0.0f);
    }
    for (int i = 0; i < 3; ++i)
    {
        fSHCoefficientsThree[i] = fVector1(i == 0 ? sqrt4Pi : 0.0f);
        fSHCoefficientsFour[i] = fVector1(0.0f);
    }
}
