// Four-lane kernels of the approximations, forced inline so that callers' loops keep values in
// registers. Every lane is computed on its own from its input alone.
#define KESTRO_APPROX_INLINE __attribute__((always_inline)) inline

namespace fApproxDetail
{
using namespace fLane;
constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kQuarterPi = 0.785398185f;
constexpr float kMagic23 = 8388608.0f;

KESTRO_APPROX_INLINE __m128i Bits(__m128 v) { return _mm_castps_si128(v); }
KESTRO_APPROX_INLINE __m128 BitMask(__m128 v, uint32_t pattern)
{
    __m128i p = _mm_set1_epi32(int(pattern));
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(Bits(v), p), p));
}
KESTRO_APPROX_INLINE __m128 SignOf(__m128 v) { return _mm_and_ps(v, SignMask()); }
KESTRO_APPROX_INLINE __m128 WithSignOf(__m128 magnitude, __m128 signSource)
{
    return _mm_or_ps(_mm_andnot_ps(SignMask(), magnitude), SignOf(signSource));
}

// Shared reduction of sine, cosine and tangent: r in [-pi/4, pi/4] plus the quadrant masks.
struct Reduced
{
    __m128 r, odd, bit1;
};

KESTRO_APPROX_INLINE Reduced Reduce(__m128 x)
{
    __m128 a = Abs(x);
    __m128 j = a * Splat(0.636619747f) + Splat(kMagic23);
    __m128 q = j - Splat(kMagic23);
    Reduced out;
    out.odd = BitMask(j, 0x4B000001u);
    out.bit1 = BitMask(j, 0x4B000002u);
    __m128 r = ((a - q * Splat(1.5703125f)) - q * Splat(4.83751297e-4f)) - q * Splat(7.54979013e-8f);
    out.r = _mm_xor_ps(r, _mm_and_ps(out.odd, SignMask()));
    return out;
}

KESTRO_APPROX_INLINE __m128 AtanCore(__m128 x)
{
    __m128 a = Abs(x);
    __m128 big = _mm_cmpgt_ps(a, Splat(2.41421366f));
    __m128 mid = _mm_andnot_ps(big, _mm_cmpgt_ps(a, Splat(0.414213568f)));
    __m128 one = Splat(1.0f);
    __m128 tBig = _mm_xor_ps(one / a, SignMask());
    __m128 tMid = (a - one) * (one / (a + one));
    __m128 t = Select(big, tBig, Select(mid, tMid, a));
    __m128 base = Select(big, Splat(kHalfPi), Select(mid, Splat(kQuarterPi), Zero()));
    __m128 z = t * t;
    __m128 p = ((Splat(8.05374458e-2f) * z - Splat(0.138776854f)) * z + Splat(0.199777111f)) * z - Splat(0.333329499f);
    __m128 result = p * (z * t) + (t + base);
    return WithSignOf(result, x);
}

// asin core shared with acos: returns A and the "a > 0.5" mask.
KESTRO_APPROX_INLINE __m128 AsinCore(__m128 x, __m128* bigOut)
{
    __m128 a = Min(Abs(x), Splat(1.0f));
    __m128 big = _mm_cmpgt_ps(a, Splat(0.5f));
    __m128 s = Select(big, _mm_sqrt_ps(Splat(0.5f) - Splat(0.5f) * a), a);
    __m128 z = s * s;
    __m128 p = (((Splat(4.21632007e-2f) * z + Splat(2.41813120e-2f)) * z + Splat(4.54700254e-2f)) * z + Splat(7.49530047e-2f)) * z
               + Splat(0.166667521f);
    *bigOut = big;
    return p * (z * s) + s;
}
} // namespace fApproxDetail

namespace fApprox
{
using namespace fApproxDetail;
KESTRO_APPROX_INLINE __m128 SinCos(__m128 x, __m128* cosOut)
{
    Reduced red = Reduce(x);
    __m128 r = red.r;
    __m128 z = r * r;
    __m128 s = ((Splat(-1.95152956e-4f) * z + Splat(8.33216123e-3f)) * z - Splat(0.166666552f)) * (z * r) + r;
    __m128 c = (((Splat(2.44331568e-5f) * z - Splat(1.38873165e-3f)) * z + Splat(4.16666456e-2f)) * z - Splat(0.5f)) * z
               + Splat(1.0f);
    // Odd quadrants swap S and C: one masked difference serves both picks (s ^ swap is the
    // sine's, c ^ swap the cosine's). Both sign flips of the sine (sign of x, quadrant bit 1)
    // merge into one mask built off the polynomials' path.
    __m128 swap = _mm_and_ps(_mm_xor_ps(s, c), red.odd);
    __m128 sineSign = _mm_and_ps(_mm_xor_ps(x, red.bit1), SignMask());
    __m128 sine = _mm_xor_ps(_mm_xor_ps(s, swap), sineSign);
    if (cosOut)
        *cosOut = _mm_xor_ps(_mm_xor_ps(c, swap), _mm_and_ps(red.bit1, SignMask()));
    return sine;
}

KESTRO_APPROX_INLINE __m128 Tan(__m128 x)
{
    Reduced red = Reduce(x);
    __m128 r = red.r;
    __m128 z = r * r;
    __m128 p = ((((Splat(9.38540231e-3f) * z + Splat(3.11992224e-3f)) * z + Splat(2.44301353e-2f)) * z + Splat(5.34112789e-2f)) * z
                + Splat(0.133387998f)) * z
               + Splat(0.333331555f);
    __m128 t = p * (z * r) + r;
    __m128 result = Select(red.odd, Splat(1.0f) / t, t);
    return _mm_xor_ps(result, SignOf(x));
}

KESTRO_APPROX_INLINE __m128 Atan(__m128 x) { return AtanCore(x); }

KESTRO_APPROX_INLINE __m128 Atan2(__m128 y, __m128 x)
{
    // x counts as "at most zero" when setting its sign bit leaves it equal: negatives and both zeros.
    __m128 xAtMostZero = _mm_cmpeq_ps(_mm_or_ps(x, SignMask()), x);
    __m128 yZero = _mm_cmpeq_ps(y, Zero());
    __m128 xZero = _mm_cmpeq_ps(x, Zero());
    __m128 a = AtanCore(y / x);
    __m128 general = Select(xAtMostZero, WithSignOf(Splat(kPi) - Abs(a), y), a);
    __m128 onYAxis = WithSignOf(Splat(kHalfPi), y);
    __m128 onXAxis = _mm_and_ps(xAtMostZero, Splat(kPi));
    return Select(yZero, onXAxis, Select(xZero, onYAxis, general));
}

KESTRO_APPROX_INLINE __m128 Log2(__m128 x)
{
    __m128i bits = Bits(x);
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F000000)));
    __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126));
    __m128 small = _mm_cmplt_ps(m, Splat(0.707106769f));
    // m + m where the mantissa is doubled, m + 0 (exactly m) elsewhere; then f = that - 1.
    __m128 f = (m + _mm_and_ps(small, m)) - Splat(1.0f);
    e = _mm_add_epi32(e, _mm_castps_si128(small)); // the mask is -1 where the mantissa was doubled
    __m128 z = f * f;
    __m128 z2 = z * z;
    __m128 z4 = z2 * z2;
    __m128 p = Splat(7.03768134e-2f) * z4
               + ((Splat(-0.115146101f) * f + Splat(0.116769969f)) * z + (Splat(-0.124201357f) * f + Splat(0.142493188f))) * z2
               + (Splat(-0.166680574f) * f + Splat(0.200007141f)) * z + (Splat(-0.249999881f) * f + Splat(0.333333254f));
    __m128 lnm = (f * z) * p + (f - Splat(0.5f) * z);
    __m128 result = Splat(1.44269502f) * lnm + _mm_cvtepi32_ps(e);

    // Only 0 < x < +inf keeps the result; of the rest, zeros (and, with denormals-are-zero, the
    // denormals that compare equal to zero) take the log-of-zero pattern, all others the domain one.
    // Straight-line like every kernel: the pattern is always formed and a mask picks it.
    __m128 ok = _mm_and_ps(_mm_cmpgt_ps(x, Zero()), _mm_cmplt_ps(x, FromBits(0x7F800000u)));
    __m128 isZero = _mm_cmpeq_ps(x, Zero());
    __m128 pattern = _mm_xor_ps(FromBits(kMathNaNDomain), _mm_and_ps(isZero, FromBits(kMathNaNDomain ^ kMathNaNLog2OfZero)));
    return Select(ok, result, pattern);
}

KESTRO_APPROX_INLINE __m128 Exp2(__m128 x)
{
    // Rounded to nearest, f = x - n lies in [-0.5, 0.5] for every x the result keeps (|x| <= 127),
    // so the "f > 0.5" correction of other rounding modes never changes a result and is left out.
    __m128 n = _mm_or_ps((Abs(x) + Splat(kMagic23)) - Splat(kMagic23), SignOf(x));
    __m128 f = x - n;
    __m128 one = Splat(1.0f);
    __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(Bits(n + Splat(8388735.0f)), 23));
    __m128 f2 = f * f;
    __m128 f3 = f2 * f;
    __m128 p = f3 * ((Splat(0.00015353362f) * f + Splat(0.00133988739f)) * f2 + (Splat(0.00961843692f) * f + Splat(0.0555033237f)))
               + (Splat(0.240226477f) * f2 + (Splat(0.693147182f) * f + one));
    __m128 result = scale * p;
    // |x| > 127 and NaN lanes are masked in, without a branch.
    result = Select(_mm_cmpgt_ps(x, Splat(127.0f)), FromBits(kMathNaNOverflow), result);
    result = _mm_andnot_ps(_mm_cmplt_ps(x, Splat(-127.0f)), result);
    return Select(_mm_cmpunord_ps(x, x), x, result);
}

KESTRO_APPROX_INLINE __m128 Asin(__m128 x)
{
    __m128 big;
    __m128 a = AsinCore(x, &big);
    return WithSignOf(Select(big, Splat(kHalfPi) - (a + a), a), x);
}

KESTRO_APPROX_INLINE __m128 Acos(__m128 x)
{
    __m128 big;
    __m128 a = AsinCore(x, &big);
    __m128 positive = Select(big, a + a, Splat(kHalfPi) - a);
    __m128 negative = Select(big, Splat(kPi) - (a + a), Splat(kHalfPi) + a);
    return Select(_mm_cmplt_ps(x, Zero()), negative, positive);
}
} // namespace fApprox

#undef KESTRO_APPROX_INLINE
