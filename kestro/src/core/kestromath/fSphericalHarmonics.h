// Constant tables of real spherical harmonics, bands 0 to 3, and four global coefficient sets.
// Filled once at start-up by fInitSphericalHarmonicConstants before any reader; read-only after.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

extern fVector1 fSHBandFactors[12];        // sqrt(4 pi / (2l + 1)), l = 0..11
extern fVector1 fSHBasisConstants[16];     // Y(k), k = l^2 + l + m
extern fVector1 fSHScaledBasisConstants[16]; // Y(k) x band factor of k's band
extern fVector1 fSHCoefficientsOne[9];
extern fVector1 fSHCoefficientsTwo[9];
extern fVector1 fSHCoefficientsThree[3];
extern fVector1 fSHCoefficientsFour[3];

void fInitSphericalHarmonicConstants();
