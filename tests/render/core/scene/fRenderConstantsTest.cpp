/*
 * Checks the per-view shader constants, the noise texture, effect lookup by name variant, base
 * names and matrix inversion without a device. The view tests fill in a camera, call Compute and
 * compare the result with matrices or closed forms worked out here separately. Matrices act on row
 * vectors, so a translation sits in row 3, while results whose names end in T are stored
 * transposed and must be turned back before use. The lookup tests share a symbol table and an
 * effect table through their fixture, and tell effects apart by address alone.
 */
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
fRenderMatrix ConstMul(const fRenderMatrix& a, const fRenderMatrix& b) { return a * b; }

// A camera at `eye` looking along `forward`: view = world to camera (row vectors), projection a
// reversed-depth perspective.
fViewConstantInputs RandomCamera(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-50, 50), angle(0.3f, 1.5f);
    std::normal_distribution<float> n;
    float f[3] = {n(rng), n(rng), n(rng)};
    // Three normal samples scaled to unit length give a direction spread evenly over the sphere,
    // which samples from a cube would not.
    float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& c : f)
        c /= len;
    float up[3] = {0, 1, 0};
    // Right is up cross forward. It is scaled to unit length below because its length shrinks as
    // forward nears the vertical.
    float r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (float& c : r)
        c /= len;
    // Forward cross right. Both are unit vectors at right angles, so the result needs no scaling.
    float uu[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    fViewConstantInputs in = {};
    const float eye[3] = {u(rng), u(rng), u(rng)};
    for (int i = 0; i < 3; ++i)
    {
        in.position[i] = eye[i];
        in.basis[0][i] = r[i], in.basis[1][i] = uu[i], in.basis[2][i] = f[i];
    }
    // Camera-to-world rows are the basis; world-to-camera is its inverse.
    fRenderMatrix cameraToWorld = fRenderMatrix::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            cameraToWorld.m[i][j] = in.basis[i][j];
    for (int j = 0; j < 3; ++j)
        cameraToWorld.m[3][j] = eye[j];
    cameraToWorld.Inverse(&in.view);
    in.fov = angle(rng);
    // Near falls in 0.1 to 0.6 and far in 500 to 1000, so near stays below far and the divisions
    // by their difference are well defined.
    in.nearDistance = 0.1f + std::fabs(u(rng)) * 0.01f;
    in.farDistance = 500.0f + std::fabs(u(rng)) * 10.0f;
    const float ys = 1.0f / std::tan(in.fov * 0.5f), xs = ys / 1.5f;
    fRenderMatrix proj = {};
    proj.m[0][0] = xs;
    proj.m[1][1] = ys;
    // Depth is reversed. At z = near the numerator is near * (near - far) / (near - far) = near,
    // and dividing by w = near gives 1; at z = far the two terms cancel and give 0.
    proj.m[2][2] = in.nearDistance / (in.nearDistance - in.farDistance);
    proj.m[2][3] = 1.0f;
    proj.m[3][2] = -in.farDistance * in.nearDistance / (in.nearDistance - in.farDistance);
    in.viewProjection = in.view * proj;
    // The previous frame starts equal to the current one, so the result describes a still camera
    // until a test overwrites these fields.
    in.previousView = in.view;
    for (int i = 0; i < 3; ++i)
        in.previousPosition[i] = eye[i];
    return in;
}

TEST(RenderViewConstants, ClipAndUnpackDataMatchTheirClosedForms)
{
    fViewConstantInputs in = {};
    in.nearDistance = 0.1f, in.farDistance = 1000.0f;
    in.view = in.previousView = in.viewProjection = fRenderMatrix::Identity();
    const fViewConstantValues v = fViewConstantValues::Compute(in);
    EXPECT_FLOAT_EQ(v.clipData[0], 1.0f / 999.9f);
    EXPECT_FLOAT_EQ(v.clipData[1], 0.1f);
    // With near 0.1 and far 1000, far - near is 999.9 and far * near is 100. The entry is minus
    // their quotient, about -9.999, and the next one is 1 / near = 10.
    EXPECT_NEAR(v.clipData[2], -999.9f / 100.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v.clipData[3], 10.0f);
    // These two values fit 1 / z = depth * 9.999 + 0.001: depth 1 gives 10, so z = 0.1 (near), and
    // depth 0 gives 0.001, so z = 1000 (far).
    EXPECT_NEAR(v.unpackZ[0], 9.999f, 1e-4f);
    EXPECT_FLOAT_EQ(v.unpackZ[1], 0.001f);
}

TEST(RenderViewConstants, ObjectToLightingToClipEqualsObjectToClipForRandomCameras)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int round = 0; round < 200; ++round)
    {
        const fViewConstantInputs in = RandomCamera(rng);
        const fViewConstantValues v = fViewConstantValues::Compute(in);
        fRenderMatrix world = fRenderMatrix::Identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                world.m[i][j] += 0.3f * u(rng);
        // The object stays within 20 units of the camera on each axis, while the camera itself may
        // be 50 units from the origin.
        for (int j = 0; j < 3; ++j)
            world.m[3][j] = in.position[j] + 20.0f * u(rng);
        // Object to lighting: the camera position taken off the translation.
        fRenderMatrix toLighting = world;
        for (int j = 0; j < 3; ++j)
            toLighting.m[3][j] -= in.position[j];
        // The constant is stored transposed for the shader, so it is transposed back before it
        // joins a row-vector product.
        const fRenderMatrix viaLighting = ConstMul(toLighting, v.lightingToClipT.Transposed());
        const fRenderMatrix direct = ConstMul(world, in.viewProjection);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                // Entries above 1 are compared by relative error and smaller ones by absolute
                // error, so large translations do not fail on float rounding alone.
                const float scale = std::max(1.0f, std::fabs(direct.m[i][j]));
                ASSERT_NEAR(viaLighting.m[i][j] / scale, direct.m[i][j] / scale, 1e-5f) << round;
            }
        // Both factors are transposed, and the transposes of a matrix and its inverse still
        // multiply to the identity. The bound is wider because inverting a perspective with far /
        // near in the hundreds or thousands magnifies rounding.
        const fRenderMatrix id = ConstMul(v.lightingToClipT, v.invLightingToClipT);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-3f);
    }
}

TEST(RenderViewConstants, MotionCorrectionIsTheIdentityForAStillCameraAndTheProductForAMovingOne)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 100; ++round)
    {
        fViewConstantInputs in = RandomCamera(rng);
        const fViewConstantValues still = fViewConstantValues::Compute(in);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_NEAR(still.motionCorrectionT.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
        // Moved and turned since the previous frame.
        const fViewConstantInputs before = RandomCamera(rng);
        in.previousView = before.view;
        for (int i = 0; i < 3; ++i)
            in.previousPosition[i] = before.position[i];
        const fViewConstantValues moved = fViewConstantValues::Compute(in);
        fRenderMatrix rotation = fRenderMatrix::Identity();
        // Only the 3 x 3 part is taken. The camera's movement enters separately, as a difference
        // of positions.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation.m[i][j] = in.view.m[i][j];
        fRenderMatrix r;
        rotation.Inverse(&r);
        fRenderMatrix p = fRenderMatrix::Identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                p.m[i][j] = before.view.m[i][j];
        // Row 3 starts as (0, 0, 0, 1) and gains the camera's displacement turned by the previous
        // view. Taking the difference of positions first keeps large world coordinates out of the
        // product.
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k)
                p.m[3][j] += (in.position[k] - before.position[k]) * before.view.m[k][j];
        // For a still camera p is the current rotation and r its inverse, so this product reduces
        // to the identity checked above.
        const fRenderMatrix expected = ConstMul(p, r).Transposed();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_NEAR(moved.motionCorrectionT.m[i][j], expected.m[i][j], 1e-4f * (1 + std::fabs(expected.m[i][j])));
    }
}

TEST(RenderViewConstants, TheNoiseTextureShufflesEachChannelOfFourRuns)
{
    uint8_t texels[32 * 32 * 4];
    fRenderGlobalConstants::FillNoise(texels);
    for (int c = 0; c < 4; ++c)
    {
        int histogram[256] = {};
        for (int t = 0; t < 1024; ++t)
            ++histogram[texels[t * 4 + c]];
        // 32 * 32 = 1024 texels hold four runs of the 256 byte values, so each value must occur
        // exactly 4 times in a channel, not just on average.
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(histogram[v], 4) << c << " " << v;
    }
    // The channels are shuffled apart.
    int same = 0;
    for (int t = 0; t < 1024; ++t)
        same += texels[t * 4] == texels[t * 4 + 1];
    // Two unrelated shuffles agree in about 1024 / 256 = 4 texels, while a shuffle shared by both
    // channels would agree in all 1024. The limit lies far from both.
    EXPECT_LT(same, 100);
}

class RenderEffectLookup : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override
    {
        // The order matters: the names are released through the global symbol table, so that table
        // has to go last.
        delete table;
        for (uint16_t& h : held)
            SymbolTable::Global()->Release(&h);
        SymbolTable::ReleaseGlobal();
    }
    uint16_t Intern(const char* name)
    {
        SymbolTable* s = SymbolTable::Global();
        // Each call's id is kept, so TearDown gives back one reference per call, even when a name
        // is interned twice.
        held.push_back(s->Intern(name, s->Hash(name), false));
        return held.back();
    }
    // Gives a distinct address to compare with. There is no effect behind it, so it must not be
    // dereferenced.
    f3dxEffect* Fake(int i) { return reinterpret_cast<f3dxEffect*>(&storage[i]); }
    // Member initialisers run before SetUp, so this table is constructed before the fixture
    // creates the symbol table.
    fRenderEffectTable* table = new fRenderEffectTable(nullptr);
    std::vector<uint16_t> held;
    uint64_t storage[4] = {};
};

TEST_F(RenderEffectLookup, TheFirstKnownVariantWinsAndAKnownNameWithoutEffectStops)
{
    const fStringA names[4] = {fStringA("DWN"), fStringA(), fStringA("DW"), fStringA("DWM")};
    const uint16_t prefix = Intern("Terrain");
    table->AddEntry(Intern("TerrainDW"), Fake(0));
    table->AddEntry(Intern("TerrainDWM"), Fake(1));
    bool notDrawn = true;
    // TerrainDWN was never interned and is passed over. The empty variant gives Terrain, which is
    // interned but has no entry yet, so the search goes on to TerrainDW and never reaches
    // TerrainDWM.
    EXPECT_EQ(fRenderPass::FindEffect(table, &notDrawn, names, 4, prefix), Fake(0));
    EXPECT_FALSE(notDrawn);
    // The empty variant is the prefix alone: known without an effect, it stops the search.
    table->AddEntry(prefix, nullptr);
    EXPECT_EQ(fRenderPass::FindEffect(table, &notDrawn, names, 4, prefix), nullptr);
    EXPECT_TRUE(notDrawn);
    // Empty prefix: the variants as they stand.
    table->AddEntry(Intern("DWM"), Fake(2));
    // Without the prefix the earlier Terrain entries do not match, and DWM is the only variant
    // with an entry of its own.
    EXPECT_EQ(fRenderPass::FindEffect(table, &notDrawn, names, 4, 0), Fake(2));
    // A name never interned is never found.
    const fStringA unknown[1] = {fStringA("NeverInterned")};
    EXPECT_EQ(fRenderPass::FindEffect(table, &notDrawn, unknown, 1, prefix), nullptr);
    // A plain miss returns null too, so this flag is what tells it from a name known to have no
    // effect.
    EXPECT_FALSE(notDrawn);
}

TEST(RenderEffectTableNames, BaseNamesDropFolderAndExtension)
{
    // Either kind of slash ends a folder. In the next two cases a dot inside a folder name is not
    // an extension, and only the last dot of the file name is cut at.
    EXPECT_STREQ(fRenderEffectTable::BaseName("a\\b/GlobalInclude.fx").CStr(), "GlobalInclude");
    EXPECT_STREQ(fRenderEffectTable::BaseName("dir.v2/Name").CStr(), "Name");
    EXPECT_STREQ(fRenderEffectTable::BaseName("x/y.z.glsl").CStr(), "y.z");
}
}  // namespace

// A render matrix times its inverse is the identity; a singular one gives the identity and false.
TEST(RenderMatrixInverse, AnInverseTimesItsMatrixIsTheIdentityAndASingularOneIsRefused)
{
    fRenderMatrix a = fRenderMatrix::Identity();
    // Column 3 is not (0, 0, 0, 1), so a shortcut that assumes an affine row-vector matrix would
    // fail here. The determinant is 5.
    const float values[4][4] = {{2, 0, 1, 3}, {0, 1, 0, -2}, {1, 0, 3, 0.5f}, {0, 0, 0, 1}};
    std::memcpy(a.m, values, sizeof values);
    fRenderMatrix inverse;
    ASSERT_TRUE(a.Inverse(&inverse));
    const fRenderMatrix product = a * inverse;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
    fRenderMatrix singular = a;
    // Row 2 becomes exactly twice row 0, (4, 0, 2, 6), which makes the determinant zero.
    for (int j = 0; j < 4; ++j)
        singular.m[2][j] = 2.0f * singular.m[0][j];
    EXPECT_FALSE(singular.Inverse(&inverse));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(inverse.m[i][j], i == j ? 1.0f : 0.0f);
}
