// The light propagation volume's CPU half: the cascade placement around the culling camera (whole
// cells, nested cell sizes, still centres for a still camera), the globals the binder publishes,
// the constant blocks at the defaults and the reflective shadow map's sizes.
#include "render/post/LightPropagation/LightPropagationConstants.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/views/frCamera.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Builds a camera turned by yaw about the y axis, with its axes in rows 0 to 2 and its position in
// row 3. A yaw of 0 gives the identity rotation, looking along +z. The fields are written
// directly, so DirtyFlags is set to cover all of them.
frCamera LpvTestCamera(float x, float y, float z, float yaw)
{
    frCamera c;
    c.ZNear = 0.5f;
    c.ZFar = 2000.0f;
    c.FOVY = 1.0f;
    c.AspectRatio = 16.0f / 9.0f;
    const float s = std::sin(yaw), k = std::cos(yaw);
    c.Transform.row[0] = fVector4(k, 0.0f, -s, 0.0f);
    c.Transform.row[1] = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    c.Transform.row[2] = fVector4(s, 0.0f, k, 0.0f);
    c.Transform.row[3] = fVector4(x, y, z, 1.0f);
    c.DirtyFlags = frCamera::DirtyAll;
    return c;
}

// The tolerance is a thousandth of a cell, not a distance, so it suits fine and coarse cascades
// alike. With a cell of 0.5, v = 1.5 gives n = 3 and passes, while v = 1.6 gives 3.2 and fails.
bool LpvOnGrid(float v, float cell)
{
    const float n = v / cell;
    return std::fabs(n - std::nearbyint(n)) < 1e-3f;
}
}  // namespace

// One volume is placed several times in a row, because each UpdateCascades also moves the current
// centres into previousCentre. The checks compare neighbouring placements, so the order of the
// calls matters.
TEST(LightPropagationVolumePlacement, CascadesNestAndMoveByWholeCellsOnly)
{
    for (int32_t code : {0, 1})
    {
        SCOPED_TRACE(code);
        LightPropagationVolumeSettings settings;
        settings.resolutionCode = code;
        // Placement is plain arithmetic on the settings and the camera, so a volume without a
        // device is enough.
        fRenderLightPropagationVolume volume(nullptr, settings);
        ASSERT_EQ(volume.Resolution(), code == 1 ? 64u : 32u);
        ASSERT_EQ(volume.CascadeCount(), 4u);
        volume.UpdateCascades(LpvTestCamera(3.3f, 7.1f, -12.7f, 0.4f));
        // Starting from 0.125 puts cascade 0 under the same rule as the others: its own cell must
        // be a whole multiple of 0.125.
        float lastCell = 0.125f;
        for (uint32_t k = 0; k < 4; ++k)
        {
            const auto& c = volume.CascadeAt(k);
            const float cell = c.size / float(volume.Resolution());
            EXPECT_GT(cell, 0.0f);
            const float ratio = cell / lastCell;
            EXPECT_NEAR(ratio, std::nearbyint(ratio), 1e-4f) << "cascade " << k << "'s cell is a whole multiple of the finer one's";
            lastCell = cell;
            for (uint32_t a = 0; a < 3; ++a)
                EXPECT_TRUE(LpvOnGrid(c.centre[a], cell)) << k << " " << a << " " << c.centre[a];
            EXPECT_EQ(c.previousSize, 0.0f) << "nothing was placed before the first frame";
        }
        // A still camera keeps every centre; moves of the camera move centres by whole cells.
        volume.UpdateCascades(LpvTestCamera(3.3f, 7.1f, -12.7f, 0.4f));
        // The comparison is exact on purpose: the same camera must give the same bits, without
        // drift from repeated snapping.
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t a = 0; a < 3; ++a)
                EXPECT_EQ(volume.CascadeAt(k).centre[a], volume.CascadeAt(k).previousCentre[a]);
        // A move of about a tenth of a metre, a middling one, and a long one that also turns the
        // camera. Each is measured against the placement before it.
        const float moves[][4] = {{3.41f, 7.1f, -12.7f, 0.4f}, {10.0f, 8.0f, 30.0f, 0.4f}, {-250.0f, 40.0f, 90.0f, 2.0f}};
        for (const auto& m : moves)
        {
            volume.UpdateCascades(LpvTestCamera(m[0], m[1], m[2], m[3]));
            for (uint32_t k = 0; k < 4; ++k)
            {
                const auto& c = volume.CascadeAt(k);
                const float cell = c.size / float(volume.Resolution());
                for (uint32_t a = 0; a < 3; ++a)
                {
                    EXPECT_TRUE(LpvOnGrid(c.centre[a] - c.previousCentre[a], cell)) << k << " " << a;
                    // The cascade holds the camera with room to spare.
                    EXPECT_LT(std::fabs(m[a] - c.centre[a]), 0.5f * c.size);
                }
            }
        }
    }
}

TEST(LightPropagationVolumePlacement, PublishedGlobalsAtTheDefaults)
{
    struct Case
    {
        int32_t cascadeCode;
        uint32_t cascades;
        float lastEnd;
    };
    // Codes 0, 2 and 3 give one cascade more than the code. Code 7 lies outside that range and
    // falls back to a single cascade.
    for (const Case& t : {Case{3, 4, 432.0f}, Case{0, 1, 16.0f}, Case{2, 3, 144.0f}, Case{7, 1, 16.0f}})
    {
        SCOPED_TRACE(t.cascadeCode);
        LightPropagationVolumeSettings settings;
        settings.cascadeCode = t.cascadeCode;
        fRenderLightPropagationVolume volume(nullptr, settings);
        ASSERT_EQ(volume.CascadeCount(), t.cascades);
        volume.UpdateCascades(LpvTestCamera(1.0f, 2.0f, 3.0f, 0.0f));
        const float camera[3] = {1.0f, 2.0f, 3.0f};
        const LightPropagationVolumeGlobals g = volume.Globals(camera);
        EXPECT_EQ(g.enabled, 1);
        EXPECT_FLOAT_EQ(g.intensityScale, 3.0f);
        EXPECT_FLOAT_EQ(g.lastCascadeEndDistance, t.lastEnd);
        for (uint32_t k = 0; k < 4; ++k)
        {
            // Unused cascades get distances of FLT_MAX and a zero scale and offset, so all four
            // entries hold defined values whatever the cascade count.
            if (k >= t.cascades)
            {
                EXPECT_EQ(g.cascadeParams[k][0], FLT_MAX);
                EXPECT_EQ(g.cascadeParams[k][1], FLT_MAX);
                EXPECT_EQ(g.cascadeParams[k][2], 0.0f);
                for (uint32_t a = 0; a < 4; ++a)
                {
                    EXPECT_EQ(g.transformScales[k][a], 0.0f);
                    EXPECT_EQ(g.transformOffsets[k][a], 0.0f);
                }
                continue;
            }
            // The fade starts three quarters of the way through the cascade. For a first cascade
            // ending at 16 it starts at 12, so the line has slope -1/4 and offset 4: 12 gives 1
            // and 16 gives 0.
            const float E = settings.cascadeEndDistances[k], B0 = k ? settings.cascadeEndDistances[k - 1] : 0.0f;
            const float S = B0 + (E - B0) * 0.75f;
            EXPECT_FLOAT_EQ(g.cascadeParams[k][0], E);
            EXPECT_FLOAT_EQ(g.cascadeParams[k][1], k + 1 == t.cascades ? E : S) << "the last cascade publishes its end";
            // The fade weight d * z + w is 1 at S and 0 at E, for the last cascade too.
            EXPECT_NEAR(S * g.cascadeParams[k][2] + g.cascadeParams[k][3], 1.0f, 1e-5f);
            EXPECT_NEAR(E * g.cascadeParams[k][2] + g.cascadeParams[k][3], 0.0f, 1e-5f);
            // The camera maps to the middle of its cascade's cells, within cascade k's slice.
            const auto& c = volume.CascadeAt(k);
            // The cascades share one texture, stacked along z, so only the z scale is divided by
            // their number. The offset alone is the camera's own coordinate, which makes the
            // mapping one for positions relative to the camera.
            const float P = c.size;
            EXPECT_FLOAT_EQ(g.transformScales[k][0], 1.0f / P);
            EXPECT_FLOAT_EQ(g.transformScales[k][2], 1.0f / (P * float(t.cascades)));
            const float w = g.transformOffsets[k][2];
            EXPECT_GE(w, float(k) / float(t.cascades));
            EXPECT_LE(w, float(k + 1) / float(t.cascades));
            EXPECT_NEAR(g.transformOffsets[k][0], (camera[0] - c.centre[0] + 0.5f * P) / P, 1e-6f);
        }
    }
}

TEST(LightPropagationVolumeConstants, GlobalsBlockHoldsTheTunedAmounts)
{
    const LpvGlobals g = BuildLpvGlobals(32);
    uint32_t words[16];
    // The block is compared as raw words, so a field moved within the struct fails at its byte
    // offset even if its value is right. Three integers come first (32, 32 and 32 * 32), then
    // thirteen floats.
    std::memcpy(words, &g, sizeof words);
    EXPECT_EQ(words[0], 32u);
    EXPECT_EQ(words[1], 32u);
    EXPECT_EQ(words[2], 1024u);
    const float want[13] = {1.7320508f, 0.75f, 0.25f, 0.75f, 0.25f, 0.3f, 0.4f, 0.3f, 0.4f, 0.25f, 0.075f, 0.675f, 0.0f};
    for (uint32_t i = 0; i < 13; ++i)
    {
        float v;
        std::memcpy(&v, &words[3 + i], 4);
        EXPECT_NEAR(v, want[i], 1e-6f) << "offset " << 4 * (3 + i);
    }
}

TEST(LightPropagationVolumeConstants, ShadowMapSizesFollowTheAtlasColumns)
{
    // The initial shadow block: quality 3 (two columns), 1024 texels a cascade.
    const uint32_t quality[7] = {0, 1, 2, 3, 4, 5, 6}, atlas[7] = {256, 512, 768, 512, 768, 1024, 0};
    for (uint32_t i = 0; i < 7; ++i)
    {
        // Both outputs start at 1, a value no case expects, so an output left unwritten fails.
        uint32_t A = 1, B = 1;
        LpvShadowMapSizes(quality[i], 1024, &A, &B);
        EXPECT_EQ(A, atlas[i]) << quality[i];
        EXPECT_EQ(B, 256u);
    }
}

// After a single placement the previous size is still 0, and dividing by it would give infinities.
// The block must instead map each cell onto itself.
TEST(LightPropagationVolumeConstants, FirstFrameReprojectionStaysInsideTheSlice)
{
    LightPropagationVolumeSettings settings;
    fRenderLightPropagationVolume volume(nullptr, settings);
    volume.UpdateCascades(LpvTestCamera(5.0f, 1.0f, 5.0f, 0.3f));
    const float camera[3] = {5.0f, 1.0f, 5.0f};
    const float r = 32.0f;
    for (uint32_t k = 0; k < 4; ++k)
    {
        const LpvVolumeCascadeConstants c = BuildLpvVolumeCascade(volume, k, camera);
        EXPECT_EQ(c.volumeCascadeOffset[2], k * 32u);
        for (uint32_t a = 0; a < 3; ++a)
        {
            ASSERT_TRUE(std::isfinite(c.toPreviousVolumeScale[a]) && std::isfinite(c.toPreviousVolumeOffset[a])) << k;
            // Unmoved: cell (x, y, z) reads its own texel centre.
            const float at = 7.0f * c.toPreviousVolumeScale[a] + c.toPreviousVolumeOffset[a];
            // Cell 7 reads 7.5 / 32 = 0.234375 on x and y. On z, cascade 1 reads (0.234375 + 1) /
            // 4 = 0.30859375, since the four cascades lie one behind the other.
            const float want = a == 2 ? (7.5f / r + float(k)) / 4.0f : 7.5f / r;
            EXPECT_NEAR(at, want, 1e-5f) << k << " " << a;
            EXPECT_GE(at, c.previousVolumeMin[a]);
            EXPECT_LE(at, c.previousVolumeMax[a]);
        }
        // The finer and coarser neighbours' maps exist only where the neighbour does.
        EXPECT_EQ(c.toPrevCascadeScale[0] != 0.0f, k > 0);
        EXPECT_EQ(c.toNextCascadeScale[0] != 0.0f, k < 3);
        if (k < 3)
        {
            // The cascade's centre cell lies at the coarser cascade's centre region.
            const float mid = 16.0f * c.toNextCascadeScale[0] + c.toNextCascadeOffset[0];
            EXPECT_GT(mid, c.nextCascadeMin[0]);
            EXPECT_LT(mid, c.nextCascadeMax[0]);
        }
    }
}
