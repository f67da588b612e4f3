// Spherical-harmonic tables hold the stated constants after start-up initialisation.
#include "kestro/src/core/kestromath/fSphericalHarmonics.h"

#include <gtest/gtest.h>

TEST(SphericalHarmonics, TablesHoldTheStatedConstants)
{
    // The tables are read only after this call, so the test does not lean on another one having
    // filled them.
    fInitSphericalHarmonicConstants();
    const float basis[16] = {0.2820948f, -0.4886025f, 0.4886025f, -0.4886025f, 1.092548f, -1.092548f, 0.3153916f, -1.092548f,
                             0.5462742f, -0.5900436f, 2.890611f, -0.4570458f, 0.3731763f, -0.4570458f, 1.445306f, -0.5900436f};
    // Band l owns 2l + 1 consecutive entries, so 1 + 3 + 5 + 7 fills the 16 slots; entry 9 is the
    // first to use factor 3.
    const int band[16] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_NEAR(fSHBasisConstants[k].X(), basis[k], 2e-6f) << k;
        // Compared exactly, unlike the line above: a scaled entry must be the very float product
        // of its two table values.
        EXPECT_EQ(fSHScaledBasisConstants[k].X(), fSHBasisConstants[k].X() * fSHBandFactors[band[k]].X()) << k;
    }
    EXPECT_EQ(fSHBandFactors[0].X(), 3.544908f);
    EXPECT_EQ(fSHBandFactors[11].X(), 0.7391644f);
    EXPECT_NEAR(fSHCoefficientsOne[0].X(), 3.5449077f, 1e-6f);
    EXPECT_EQ(fSHCoefficientsOne[8].X(), 0.0f);
    EXPECT_NEAR(fSHCoefficientsThree[0].X(), 3.5449077f, 1e-6f);
    EXPECT_EQ(fSHCoefficientsTwo[4].X(), 0.0f);
    EXPECT_EQ(fSHCoefficientsFour[2].X(), 0.0f);
}
