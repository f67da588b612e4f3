// CPU models of the atmosphere's passes, written from their descriptions: the transmittance table
// of one light and its blur, the sky image's integration of one view direction (reading the
// tables the GPU built, bilinearly), and the composite of one pixel over the sky image.
#pragma once

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "tests/render/post/PostEffectsTestSupport.h"

#include <algorithm>
#include <cmath>

namespace AtmosphericsModel
{
inline float Sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
// The weights add up to 1, so a white transmittance of 1 gives a luminance of 1 and an alpha of 0
// in the table.
inline float Luminance(const float c[3]) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }
inline float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Texel (x, y) of light `light`'s table before its blur.
inline void TableTexel(const AtmosphericsPassConstants& k, uint32_t light, uint32_t x, uint32_t y, float out[4])
{
    // Texel centres. u stands for the ray's angle and v for the height between the planet's
    // surface and the top of the atmosphere.
    const float u = (float(x) + 0.5f) / float(kAtmosphericsTableWidth), v = (float(y) + 0.5f) / float(kAtmosphericsTableHeight);
    // The angle from the zenith runs from about 9 degrees at u = 0 to about 99 degrees at u = 1,
    // just past the horizon. The power 1.5 flattens the curve towards u = 1, so the texels lie
    // closest together at and below the horizon.
    const float theta = 1.5707963f * (1.1f + 0.5f / float(kAtmosphericsTableWidth) - std::pow(1.0f - u, 1.5f));
    const float dx = std::sin(theta), dy = std::cos(theta);
    const float r = k.radii[0] + v * k.radii[3], rc = r * dy;
    // Distance along the ray to the outer sphere. radii[2] is subtracted from r * r, so it must
    // hold that sphere's radius squared. The fabs keeps the root real if the difference comes out
    // below zero.
    const float t = -rc + std::sqrt(std::fabs(rc * rc - (r * r - k.radii[2])));
    const float ds = t / float(kAtmosphericsTableSamples);
    // Inverse scale heights: the first two entries are Rayleigh for lights 0 and 1, the last two
    // Mie in the same order.
    const float invHr = light == 0 ? k.hrHm[0] : k.hrHm[1], invHm = light == 0 ? k.hrHm[2] : k.hrHm[3];
    float px = 0.0f, py = r, dR = 0.0f, dM = 0.0f;
    for (uint32_t i = 0; i < kAtmosphericsTableSamples; ++i)
    {
        // The position moves before the density is read, so samples sit at the far end of their
        // steps and the last one lies on the outer sphere. A shader that sampled midpoints would
        // give other sums.
        px += ds * dx;
        py += ds * dy;
        // Nothing stops the ray at the ground. Below the surface h is negative and the density
        // exceeds 1, which darkens rays under the horizon smoothly instead of cutting them off.
        const float h = std::sqrt(px * px + py * py) - k.radii[0];
        dR += std::exp(-h * invHr) * ds;
        dM += std::exp(-h * invHm) * ds;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = std::exp(-(k.betaRayleigh[c] * dR + k.camera[3] * dM));
    // 0 for clear air and 1 for an opaque path. Integrate and Composite's callers see this channel
    // as a measure of how far the light has set.
    out[3] = 1.0f - std::min(1.0f, Luminance(out));
}

// The whole blurred table of one light (as bytes would hold it: clamped to 0..1).
inline PostImage Table(const AtmosphericsPassConstants& k, uint32_t light)
{
    // The blur reads `raw` and writes `out`, since later texels still need their unblurred
    // neighbours.
    PostImage raw(kAtmosphericsTableWidth, kAtmosphericsTableHeight), out(raw.w, raw.h);
    for (uint32_t y = 0; y < raw.h; ++y)
        for (uint32_t x = 0; x < raw.w; ++x)
            TableTexel(k, light, x, y, raw.At(x, y));
    for (uint32_t y = 0; y < raw.h; ++y)
        for (uint32_t x = 0; x < raw.w; ++x)
        {
            float sum[4] = {}, weights = 0.0f;
            // Blurs along the angle only, and lopsidedly: one texel back and five ahead. The
            // weights 5/6, 1, 5/6, 4/6, 3/6, 2/6 and 1/6 add up to 26/6, which the division below
            // takes out.
            for (int dx = -1; dx <= 5; ++dx)
            {
                const float w = 1.0f - std::fabs(float(dx)) / 6.0f;
                const float* t = raw.Texel(int(x) + dx, int(y), false);
                for (int c = 0; c < 4; ++c)
                    sum[c] += w * t[c];
                weights += w;
            }
            float* o = out.At(x, y);
            for (int c = 0; c < 4; ++c)
                o[c] = sum[c] / weights;
            const float grey = 0.333f * (o[0] + o[1] + o[2]);
            // Strengthens the colour by a quarter around its grey. For (0.9, 0.8, 0.7) grey is
            // 0.7992, so red rises to 0.9252 and blue falls to 0.6752. Alpha is just clamped, so
            // it still reflects the luminance before this step.
            for (int c = 0; c < 3; ++c)
                o[c] = Sat(grey + 1.25f * (o[c] - grey));
            o[3] = Sat(o[3]);
        }
    return out;
}

// The cloud layer's terms as the background reads them (wind offset and clock at 0), its 2D
// value noise (a tiling image whose first channel at (x, y) is its second at (x + 37, y + 17),
// read bilinearly with wrapping) and a worley volume of one texel.
struct Clouds
{
    PostImage noise;
    float worley[2] = {0, 0};
    // With these defaults the layer has no thickness, so At reports no cloud until alt and altMax
    // are set. preCloud of 1 leaves the steps in front of the layer unchanged.
    float density = 0, alt = 0, altMax = 0, depthTerm = 0, scale = 0, gradient = 0, preCloud = 1, time = 0;
    float position[3] = {0, 0, 0};
    float coverage[2] = {0, 1};
    // An offset and a factor for the two lights, then the same for the ambient term. The defaults
    // leave the clamped dot product as it is.
    float wrap[4] = {0, 1, 0, 1};

    float Noise(const float x[3]) const
    {
        float i[3], f[3];
        for (int c = 0; c < 3; ++c)
            i[c] = std::floor(x[c]), f[c] = x[c] - i[c];
        const float rcp = 1.0f / float(noise.w);
        float rg[4];
        // One read yields two z slices: the second channel is slice i[2] and the first is the next
        // one up. At the end of a slice the result is the first channel at (x, y); the next slice
        // starts with the second channel at (x + 37, y + 17), the same value, so the noise is
        // continuous. The 0.5 puts whole coordinates on texel centres.
        noise.Sample((i[0] + 37.0f * i[2] + f[0] + 0.5f) * rcp, (i[1] + 17.0f * i[2] + f[1] + 0.5f) * rcp, rg, true);
        return (1.0f - f[2]) * rg[1] + f[2] * rg[0];
    }
    float Fractal(const float x[3]) const
    {
        const float x2[3] = {2 * x[0] + time, 2 * x[1] + time, 2 * x[2] + time};
        const float x3[3] = {3.99f * x[0], 3.99f * x[1], 3.99f * x[2]};
        // The weights add up to 0.9, so the result stays below 1 even for white noise, and the
        // coverage limits in Shape are measured against that. The clock moves the middle octave
        // alone.
        return 0.55f * Noise(x) + 0.225f * Noise(x2) + 0.125f * Noise(x3);
    }
    float Shape(const float q[3], float lo, float hi) const
    {
        // A smooth step from lo to hi; hi must differ from lo, or this divides by zero.
        const float t = Sat((Fractal(q) - lo) / (hi - lo));
        return t * t * (3.0f - 2.0f * t);
    }
    // The cloud density at p (height h) along d and its lighting factors for lights 0 and 1 and
    // the ambient light.
    void At(const float p[3], float h, const float d[3], const float L0[3], const float L1[3], float c1, float out[4]) const
    {
        // Outside the layer the answer is no density and lighting factors of 1, the same as the
        // `clear` values in Integrate, so such samples behave like plain air.
        out[0] = 0.0f, out[1] = out[2] = out[3] = 1.0f;
        if (!(h > alt && h < altMax))
            return;
        // Fades the layer with the distance c1 to its base: 0 up to 25000, 1 at the 50000 where
        // Integrate caps c1. At 37500, f is 0.5 and fade is 0.125. Meanwhile lo sinks to a third
        // and hi rises to 1, which softens the edges.
        const float f = std::max(c1 - 25000.0f, 0.0f) / 25000.0f;
        const float lo = coverage[0] + f * (0.33f * coverage[0] - coverage[0]), hi = coverage[1] + f * (1.0f - coverage[1]);
        const float fade = (1.0f - f) * (1.0f - f) * (1.0f - f);
        float q[3];
        for (int c = 0; c < 3; ++c)
            q[c] = p[c] * scale + position[c];
        // For the test's volume of 0.75 and 0.5 these are -0.15 and 0.
        const float b1 = 0.8f * worley[0] * worley[0] - 0.6f, b2 = 20.0f * worley[1] * worley[1] - 5.0f;
        float grad[3];
        for (int a = 0; a < 3; ++a)
        {
            float lower[3] = {q[0], q[1], q[2]}, upper[3] = {q[0], q[1], q[2]};
            lower[a] -= gradient;
            upper[a] += gradient;
            const float da = Shape(lower, lo, hi), db = Shape(upper, lo, hi);
            // Lower minus upper, so the vector points from dense cloud towards thin, like an
            // outward normal.
            grad[a] = da * da - db * db;
        }
        // The floor turns a zero gradient into a zero normal instead of a NaN.
        const float len = std::max(std::sqrt(Dot(grad, grad)), 1e-20f);
        float n[3];
        for (int c = 0; c < 3; ++c)
            n[c] = grad[c] / len;
        const float nd = Dot(n, d);
        // Reverses the normal's component along the view ray and keeps the rest. The lighting
        // terms and the blend weight below use this mirrored normal.
        for (int c = 0; c < 3; ++c)
            n[c] -= 2.0f * nd * d[c];
        // The light directions are directions of travel, so the sign is turned to face the light.
        const float toL0 = -Dot(L0, n), toL1 = -Dot(L1, n);
        // The small subtraction makes the factor slightly negative on sides turned away, -0.0025
        // here and -0.05 for the second light, so those samples take a little light from the sums.
        out[1] = std::pow(Sat((toL0 + wrap[0]) * wrap[1]), 2.0f) - 0.0025f;
        out[2] = std::pow(Sat((toL1 + wrap[0]) * wrap[1]), 2.0f) - 0.05f;
        out[3] = Sat((n[1] + wrap[2]) * wrap[3]);
        const float sigma = Shape(q, lo, hi);
        // The worley terms are weighted by 1 - sigma, so they reshape the edges and vanish in a
        // solid core. At sigma = 0.5 with b1 + b2 = -0.15 this gives 0.25 - 0.01875 = 0.23125. The
        // max stops erosion from producing negative density.
        const float dA = std::max(0.0f, sigma * sigma + sigma * sigma * (1.0f - sigma) * (b1 + b2));
        const float dB = std::max(0.0f, sigma + 0.25f * b2 * sigma * (1.0f - sigma));
        const float w = Sat(0.5f * n[1] + 0.66f);
        out[0] = (w * dA + (1.0f - w) * dB) * std::sin((h - alt) * depthTerm) * fade * density;
    }
};

// Running state of one ray, shared by the three legs in Integrate. dR and dM are the optical
// depths so far and t the transmittance that follows from them, starting at 1. A sample is dimmed
// by those before it, so the legs have to run in order.
struct Sums
{
    float dR = 0, dM = 0;
    float t[3] = {1, 1, 1}, sR[3] = {}, sM[3] = {}, sR1[3] = {}, sM1[3] = {}, A[3] = {};
};

// The sky along the unit direction d over a ray of length l, reading the GPU's tables.
inline void Integrate(const AtmosphericsPassConstants& k, const PostImage tables[2], const float d[3], float l, float out[4],
                      const Clouds* clouds = nullptr)
{
    const bool two = k.switches[1] > 1;
    const float* L0 = k.lightDir[0];
    const float* L1 = k.lightDir[1];
    const float H = k.camera[0], Rp = k.radii[0];
    // Distances from the surface to the layer's base and top. They solve t * t + 2 * Rp * d[1] * t
    // + rayCloud = 0, so rayCloud[0] and [1] hold Rp squared minus the squared radius of each
    // shell. The caps keep rays near the horizon from stretching the steps without limit.
    const float c1 = std::min(-Rp * d[1] + std::sqrt(d[1] * Rp * d[1] * Rp - k.rayCloud[0]), 50000.0f);
    const float c2 = std::min(-Rp * d[1] + std::sqrt(d[1] * Rp * d[1] * Rp - k.rayCloud[1]), 60000.0f);
    float G0[4], G1[4];
    // What reaches the ground from each light. A light travelling at y = -0.5 is looked up at u =
    // 1 - 0.7 = 0.3; one far enough under the horizon clamps to u = 1.
    tables[0].Sample(1.0f - Sat(0.2f - L0[1]), 0.0f, G0);
    tables[1].Sample(1.0f - Sat(0.2f - L1[1]), 0.0f, G1);
    float E[3];
    // The second light joins the clouds' ambient only when the first has set: the power pushes
    // even an alpha of 0.9 down to about 0.12.
    for (int c = 0; c < 3; ++c)
        E[c] = two ? std::max(G0[c], G1[c] * std::pow(G0[3], 20.0f)) : G0[c];
    const float ambientOut[3] = {0.4f, 0.4f, 0.4f};
    Sums s;
    const float clear[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    auto sample = [&](const float p[3], float ds, const float* ambient, const float* cloud) {
        // Positions are measured from the planet's centre, so the length of p minus the radius is
        // the height.
        const float rho = std::sqrt(Dot(p, p)), h = rho - Rp;
        const float n[3] = {p[0] / rho, p[1] / rho, p[2] / rho};
        const float v = (h + k.lut[0]) * k.lut[1];
        const float m0[3] = {-L0[0], -L0[1], -L0[2]}, m1[3] = {-L1[0], -L1[1], -L1[2]};
        float T[4], T1[4];
        tables[0].Sample(1.0f - Sat(Dot(n, m0) + 0.2f), v, T);
        tables[1].Sample(1.0f - Sat(Dot(n, m1) + 0.2f), v, T1);
        // The scale heights shift from the day pair to the second pair as the first light's table
        // alpha rises towards 1.
        const float iR = (1.0f - T[3]) * k.hrm[0] + T[3] * k.hrm[2], iM = (1.0f - T[3]) * k.hrm[1] + T[3] * k.hrm[3];
        // Cloud density joins the Mie term alone, so clouds dim and scatter the three channels
        // alike, without the Rayleigh tint.
        const float dRo = std::exp(-h * iR), dMo = std::exp(-h * iM) + cloud[0];
        s.dR += dRo * ds;
        s.dM += dMo * ds;
        for (int c = 0; c < 3; ++c)
        {
            // Updated from the sums that already include this sample, before the sample's own
            // light is added; the other order would make the result brighter.
            s.t[c] = std::exp(-(k.betaRayleigh[c] * s.dR + k.camera[3] * s.dM));
            s.sR[c] += cloud[1] * T[c] * s.t[c] * dRo * ds;
            s.sM[c] += cloud[1] * T[c] * s.t[c] * dMo * ds;
            if (two)
            {
                s.sR1[c] += cloud[2] * T1[c] * s.t[c] * dRo * ds;
                s.sM1[c] += cloud[2] * T1[c] * s.t[c] * dMo * ds;
            }
            s.A[c] += cloud[3] * ambient[c] * dMo * ds * s.t[c];
        }
    };
    // Eight steps to the layer's base, or to the ray's end if that is nearer. With clouds,
    // preCloud stretches or shrinks these steps and thereby the haze in front of the layer.
    const float d1 = std::min(l, c1) * (clouds ? clouds->preCloud : 1.0f) / 8.0f, d2 = (c2 - c1) / 32.0f;
    for (int i = 1; i <= 8; ++i)
    {
        const float p[3] = {d[0] * d1 * i, H + d[1] * d1 * i, d[2] * d1 * i};
        sample(p, d1, ambientOut, clear);
    }
    for (int i = 1; i <= 32; ++i)
    {
        const float a = c1 + d2 * i;
        // Starts from the surface radius Rp rather than the camera's H, because c1 and c2 were
        // solved from there; the other two legs start at the camera.
        const float p[3] = {d[0] * a, Rp + d[1] * a, d[2] * a};
        float cloud[4] = {clear[0], clear[1], clear[2], clear[3]};
        if (clouds)
            clouds->At(p, std::sqrt(Dot(p, p)) - Rp, d, L0, L1, c1, cloud);
        sample(p, d2, E, cloud);
    }
    // The rest of a longer ray, starting again at c1 and reusing the sums, so its light is dimmed
    // by the two legs before it.
    if (l > c1)
    {
        const float d3 = (l - c1) / 8.0f;
        for (int i = 1; i <= 8; ++i)
        {
            const float a = c1 + d3 * i;
            const float p[3] = {d[0] * a, H + d[1] * a, d[2] * a};
            sample(p, d3, ambientOut, clear);
        }
    }
    const float mu = -Dot(d, L0), pR = 0.059683f * (1.0f + mu * mu);
    // Peaks towards the light when phase[0] is positive; the product phase[0] * mu must stay below
    // 1 or the denominator reaches zero.
    const float pM = k.phase[2] / ((1.0f - k.phase[0] * mu) * (1.0f - k.phase[0] * mu));
    const float mu1 = -Dot(d, L1), pR1 = 0.059683f * (1.0f + mu1 * mu1);
    const float pM1 = k.phase[3] / ((1.0f - k.phase[1] * mu1) * (1.0f - k.phase[1] * mu1));
    for (int c = 0; c < 3; ++c)
    {
        const float ambient = (1.0f - G0[3]) * k.ambientScatterColour0[c] + G0[3] * k.ambientScatterColour1[c];
        out[c] = (s.sR[c] * pR * k.betaRayleigh[c] + s.sM[c] * pM * k.betaRayleigh[3]) * k.inScatterColour[0][c] +
                 2.5f * s.A[c] * k.betaRayleigh[3] * ambient;
        // Scaled by how opaque the first light's path to the ground is, so the second light is
        // faint by day and comes in as the first one sets.
        if (two)
            out[c] += G0[3] * (s.sR1[c] * pR1 * k.betaRayleigh[c] + s.sM1[c] * pM1 * k.betaRayleigh[3]) * k.inScatterColour[1][c];
    }
    // Alpha carries the transmittance of the whole ray, which Composite uses to dim the disc
    // behind it.
    out[3] = Luminance(s.t);
}

inline float SkyLength(const AtmosphericsPassConstants& k, const float d[3])
{
    const float H = k.camera[0];
    // The same quadratic from the camera's radius, with camera[2] as H squared minus the outer
    // radius squared. Straight up it reduces to the outer radius minus H.
    return -H * d[1] + std::sqrt(d[1] * H * d[1] * H - k.camera[2]);
}

// The view direction through the screen position (u, v), normalised.
inline void Direction(const AtmosphericsPassConstants& k, float u, float v, float d[3])
{
    // cameraRight and cameraUp have to carry the field of view in their lengths. v grows
    // downwards, so v = 0 adds the full up vector, and (0.5, 0.5) is the forward direction.
    for (int c = 0; c < 3; ++c)
        d[c] = k.cameraForward[c] + (2.0f * u - 1.0f) * k.cameraRight[c] + (1.0f - 2.0f * v) * k.cameraUp[c];
    const float n = std::sqrt(Dot(d, d));
    for (int c = 0; c < 3; ++c)
        d[c] /= n;
}

// The sky image's texel for the unit direction d.
inline void Sky(const AtmosphericsPassConstants& k, const PostImage tables[2], const float d[3], float out[4],
                const Clouds* clouds = nullptr)
{
    const float angle = k.rayCloud[2];
    const bool mirror = k.switches[2] != 0, useCoeff = k.switches[3] != 0;
    // With a negative angle this is 1 from the horizon upwards and falls to 0 at d[1] = angle: for
    // an angle of -0.2, d[1] = -0.1 gives 0.25.
    const float fade = std::pow(1.0f - Sat(d[1] / angle), 2.0f);
    if (k.switches[0] == 0)
    {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        if (mirror && !useCoeff)
            out[3] = d[1] > angle ? fade : 0.0f;
        return;
    }
    const float H = k.camera[0], Rp = k.radii[0];
    // The sign tells up from down: a rising ray gives a negative g and does not hit the ground.
    // From the surface or higher the numerator is at least 10000, so a falling unit ray comes out
    // at the cap of 10000.
    const float g = std::min(std::max(H - Rp + 10000.0f, 0.000001f) / (-d[1]), 10000.0f);
    const bool ground = g >= 0.0f;
    if (!mirror)
    {
        Integrate(k, tables, d, ground ? g : SkyLength(k, d), out, clouds);
        // Zero alpha marks the ground, which hides the disc in Composite.
        if (ground)
            out[3] = 0.0f;
        return;
    }
    if (!useCoeff && d[1] <= angle)
    {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // A ray towards the ground is folded back up, so the mirror shows the sky above the horizon.
    const float dm[3] = {d[0], ground ? -d[1] : d[1], d[2]};
    Integrate(k, tables, dm, SkyLength(k, dm), out, clouds);
    float m = 1.0f;
    if (ground)
    {
        // The reflection grows with the distance to the ground point, from rayCloud[3] close by to
        // 1 at 35000. From 250 up with d[1] = -0.5 the distance is 500, so just 1/70 of the
        // remaining range is added.
        m = k.rayCloud[3] + (1.0f - k.rayCloud[3]) * std::min((H - Rp) / (-d[1]), 35000.0f) / 35000.0f;
        out[3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c)
        out[c] *= m;
    if (useCoeff)
    {
        if (g > 0.00001f)
            out[0] = out[1] = out[2] = Dot(out, k.mirrorCoeff);
    }
    else
        for (int c = 0; c < 4; ++c)
            out[c] *= fade;
}

// The sky image's Catmull-Rom filter at uv from four bilinear taps.
inline void CatmullRom(const AtmosphericsPassConstants& k, const PostImage& sky, float u, float v, float out[4])
{
    float w0[2], w1[2], w2[2], w3[2], i[2];
    const float uv[2] = {u, v};
    for (int a = 0; a < 2; ++a)
    {
        const float t = uv[a] * k.skySize[a] - 0.5f;
        i[a] = std::floor(t);
        const float f = t - i[a], f2 = f * f, f3 = f2 * f;
        w0[a] = -0.5f * f3 + f2 - 0.5f * f;
        w1[a] = 1.5f * f3 - 2.5f * f2 + 1.0f;
        w3[a] = 0.5f * f3 - 0.5f * f2;
        // Taken as the remainder so the four weights add up to 1. At f = 0.5 they are -0.0625,
        // 0.5625, 0.5625 and -0.0625.
        w2[a] = 1.0f - w0[a] - w1[a] - w3[a];
    }
    float p0[2], p1[2], a[2], b[2];
    for (int c = 0; c < 2; ++c)
    {
        a[c] = w0[c] + w1[c];
        b[c] = w2[c] + w3[c];
        // Each tap stands for a pair of texels, placed by the weight of its second one; skySize[2]
        // and [3] turn texels into image coordinates. When f is 0 the far pair weighs nothing, and
        // the floor of 1e-6 avoids 0 / 0.
        p0[c] = (i[c] - 0.5f + w1[c] / std::max(a[c], 1e-6f)) * k.skySize[2 + c];
        p1[c] = (i[c] + 1.5f + w3[c] / std::max(b[c], 1e-6f)) * k.skySize[2 + c];
    }
    float t00[4], t10[4], t01[4], t11[4];
    sky.Sample(p0[0], p0[1], t00);
    sky.Sample(p1[0], p0[1], t10);
    sky.Sample(p0[0], p1[1], t01);
    sky.Sample(p1[0], p1[1], t11);
    // The four products add up to 1, so a flat image passes through unchanged.
    for (int c = 0; c < 4; ++c)
        out[c] = a[0] * a[1] * t00[c] + b[0] * a[1] * t10[c] + a[0] * b[1] * t01[c] + b[0] * b[1] * t11[c];
}

inline float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// The composite's colour of an open-sky pixel at screen position (u, v), without sharpening.
inline void Composite(const AtmosphericsPassConstants& k, const PostImage& sky, const PostImage tables[2], float u, float v,
                      float out[3])
{
    float s[4], d[3];
    CatmullRom(k, sky, u, v, s);
    Direction(k, u, v, d);
    for (int c = 0; c < 3; ++c)
        out[c] = k.atmosphereData[0] * s[c] + k.atmosphereData[2] * std::pow(std::max(s[c], 0.0f), k.atmosphereData[1]);
    if (k.composite[2] == 0.0f)
        return;
    float T0[4];
    // Looked up along the view direction instead of the light's, as the disc is drawn just where
    // the two agree.
    tables[0].Sample(1.0f - Sat(d[1] + 0.2f), k.composite[1], T0);
    const float largest = std::max(std::max(T0[0], T0[1]), T0[2]);
    const float m0[3] = {-k.lightDir[0][0], -k.lightDir[0][1], -k.lightDir[0][2]};
    // A soft edge 0.0001 wide in cosine: 0 at lightColour0[3] - 0.0001, 1 from lightColour0[3] on.
    const float t = Sat((Dot(d, m0) - (k.lightColour0[3] - 0.0001f)) / 0.0001f);
    // Dividing by the largest channel keeps the hue of the transmittance but not its dimming; the
    // brightness loss comes from the sky's alpha, which is 0 over the ground.
    for (int c = 0; c < 3; ++c)
        out[c] += std::max(T0[c], 0.001f) / std::max(largest, 0.0001f) * k.lightColour0[c] * (s[3] * k.atmosphereData[3]) * Smooth(t);
}

inline float GrainHash(uint32_t x)
{
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    x ^= x >> 15;
    // The low 24 bits fit a float exactly and map 0 to -1 and 16777215 to 1.
    return float(x & 0xFFFFFFu) * (2.0f / 16777215.0f) - 1.0f;
}

// The composite's film grain on the open-sky pixel (x, y) of a w x h view: the grain image tiled
// over the view (centred on mid grey) times the colour, and the per-pixel hash's noise.
inline void Grain(const AtmosphericsPassConstants& k, const PostImage* grain, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                  float colour[3])
{
    if (grain)
    {
        float g[4];
        const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
        // The vertical coordinate is scaled by h / w, so the grain's tiles stay square in a view
        // that is not.
        grain->Sample(u * k.grain[0], v * k.grain[0] * float(h) / float(w), g, true);
        // Mid grey of 0.5 leaves the colour as it is, and black stays black because the change is
        // proportional.
        for (int c = 0; c < 3; ++c)
            colour[c] += colour[c] * (g[c] * 2.0f - 1.0f) * k.grain[1];
    }
    const uint32_t n = w * h, i = y * w + x;
    // Offsets of n give the channels separate seed ranges: in a 16 x 16 view pixel (1, 2) uses 33,
    // 289 and 545. This noise is added whatever the colour, and without a grain image too.
    const float noise[3] = {GrainHash(i), GrainHash(i + n), GrainHash(i + 2 * n)};
    for (int c = 0; c < 3; ++c)
        colour[c] += noise[c] * k.grain[2];
}
}  // namespace AtmosphericsModel
