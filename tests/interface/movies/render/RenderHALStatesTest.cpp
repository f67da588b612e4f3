// The HAL's state tables on the recording device: each made state is the one the kit's mode tables
// describe, and the applies pick the right entry as blend, depth-stencil and raster modes change.
#include "interface/movies/render/RenderHALStates.h"

#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace movies
{
namespace
{
// The device layer's numbers, written out here so that the tables are checked against the modes'
// meanings rather than against the code's own constants.
constexpr uint32_t kHsZero = 0, kHsOne = 1, kHsSrcA = 4, kHsInvSrcA = 5, kHsDestC = 8, kHsInvDestC = 9;
constexpr uint32_t kHsAdd = 0, kHsRevSub = 2;
struct HsExpectedBlend
{
    uint32_t op, src, dst, srcA, dstA;
};
const HsExpectedBlend kHsExpectedBlend[20] = {
    {kHsAdd, kHsSrcA, kHsInvSrcA, kHsOne, kHsInvSrcA},  // 0
    {kHsAdd, kHsSrcA, kHsInvSrcA, kHsOne, kHsInvSrcA},  // 1
    {kHsAdd, kHsSrcA, kHsInvSrcA, kHsSrcA, kHsInvSrcA},  // 2
    {kHsAdd, kHsDestC, kHsInvSrcA, kHsOne, kHsInvSrcA},  // 3
    {kHsAdd, kHsInvDestC, kHsOne, kHsOne, kHsInvSrcA},  // 4
    {kHsAdd, kHsOne, kHsZero, kHsOne, kHsZero},  // 5
    {kHsAdd, kHsOne, kHsZero, kHsOne, kHsZero},  // 6
    {kHsAdd, kHsOne, kHsZero, kHsOne, kHsZero},  // 7
    {kHsAdd, kHsSrcA, kHsOne, kHsOne, kHsOne},  // 8
    {kHsRevSub, kHsSrcA, kHsOne, kHsOne, kHsInvSrcA},  // 9
    {kHsAdd, kHsInvDestC, kHsInvSrcA, kHsSrcA, kHsInvSrcA},  // 10
    {kHsAdd, kHsZero, kHsOne, kHsZero, kHsSrcA},  // 11
    {kHsAdd, kHsZero, kHsOne, kHsZero, kHsInvSrcA},  // 12
    {kHsAdd, kHsOne, kHsZero, kHsOne, kHsZero},  // 13
    {kHsAdd, kHsOne, kHsZero, kHsOne, kHsZero},  // 14
    {kHsAdd, kHsOne, kHsZero, kHsZero, kHsOne},  // 15
    {kHsAdd, kHsOne, kHsZero, kHsOne, kHsZero},  // 16
    {kHsAdd, kHsOne, kHsOne, kHsOne, kHsOne},  // 17
    {kHsAdd, kHsSrcA, kHsInvSrcA, kHsOne, kHsInvSrcA},  // 18
    {kHsAdd, kHsZero, kHsOne, kHsZero, kHsOne},  // 19
};

// {depth enable, write, depth function mask, stencil, stencil function, pass, fail, depth fail}.
struct HsExpectedDepthStencil
{
    uint8_t depth, write;
    uint32_t depthFunc;
    uint8_t stencil;
    uint32_t func, pass, fail, depthFail;
};
constexpr uint32_t kHsNever = 0, kHsEqual = 2, kHsLessEqual = 3, kHsAlways = 7;  // stencil functions
constexpr uint32_t kHsKeep = 0, kHsReplace = 2, kHsIncr = 6;
const HsExpectedDepthStencil kHsExpectedDepthStencil[8] = {
    {1, 1, 0, 1, kHsNever, kHsKeep, kHsKeep, kHsKeep},  // 0
    {0, 0, 0, 0, kHsNever, kHsKeep, kHsKeep, kHsKeep},  // 1
    {0, 0, 0, 1, kHsAlways, kHsReplace, kHsKeep, kHsKeep},  // 2
    {0, 0, 0, 1, kHsLessEqual, kHsReplace, kHsKeep, kHsKeep},  // 3
    {0, 0, 0, 1, kHsEqual, kHsIncr, kHsKeep, kHsKeep},  // 4
    {0, 0, 0, 1, kHsLessEqual, kHsKeep, kHsKeep, kHsKeep},  // 5
    {1, 1, 7, 0, kHsNever, kHsKeep, kHsKeep, kHsKeep},  // 6
    {1, 0, 2, 0, kHsNever, kHsKeep, kHsKeep, kHsKeep},  // 7
};
}  // namespace

class RenderHALStatesTest : public RecordingDeviceFixture
{
protected:
    f3dContext& Context() { return *device->ImmediateContext(); }
};

TEST_F(RenderHALStatesTest, DescriptionsFollowTheModeTablesRowByRow)
{
    for (uint32_t i = 0; i < RenderHALStates::kBlendStates; ++i)
    {
        SCOPED_TRACE(i);
        const f3dBlendDesc d = RenderHALStates::BlendDesc(i);
        if (i == RenderHALStates::kNoColourBlendState)
        {
            for (int t = 0; t < 8; ++t)
                EXPECT_EQ(d.blendEnable[t] | d.writeMask[t], 0);
            continue;
        }
        const HsExpectedBlend& e = kHsExpectedBlend[i % 20];
        // The premultiplied variants take one where the straight source takes its alpha.
        EXPECT_EQ(d.srcBlend, i >= 20 && e.src == kHsSrcA ? kHsOne : e.src);
        EXPECT_EQ(std::make_tuple(d.blendOp, d.destBlend, d.blendOpAlpha, d.srcBlendAlpha, d.destBlendAlpha),
                  std::make_tuple(e.op, e.dst, kHsAdd, e.srcA, e.dstA));
        EXPECT_EQ(d.alphaToCoverage, 0);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(std::make_pair(d.blendEnable[t], d.writeMask[t]), std::make_pair(uint8_t(1), uint8_t(0x0F)));
    }
    for (uint32_t m = 0; m < RenderHALStates::kDepthStencilStates; ++m)
    {
        SCOPED_TRACE(m);
        const f3dDepthStencilDesc d = RenderHALStates::DepthStencilDesc(m);
        const HsExpectedDepthStencil& e = kHsExpectedDepthStencil[m];
        EXPECT_EQ(std::make_tuple(d.depthEnable, d.depthWrite, d.stencilEnable), std::make_tuple(e.depth, e.write, e.stencil));
        if (d.depthEnable)
        {
            EXPECT_EQ(d.depthFunc, e.depthFunc);
        }
        EXPECT_EQ(std::make_pair(d.stencilReadMask, d.stencilWriteMask), std::make_pair(uint8_t(0xFF), uint8_t(0xFF)));
        EXPECT_EQ(std::make_tuple(d.front.func, d.front.passOp, d.front.failOp, d.front.depthFailOp),
                  std::make_tuple(e.func, e.pass, e.fail, e.depthFail));
        EXPECT_EQ(0, std::memcmp(&d.front, &d.back, sizeof d.front));
    }
    // Stencil-only modes write no colour.
    for (uint32_t m = 0; m < 8; ++m)
        EXPECT_EQ(RenderHALStates::WritesColour(m), m < 2 || m > 4) << m;

    RenderHALStates states(device, 3);
    ASSERT_TRUE(states.Create());
    // The rasterizer keys: fill 2, 1 and 0 in the low bits, no culling, depth clip (bit 4).
    const uint32_t rasterKeys[3] = {0x12, 0x11, 0x10};
    for (uint32_t m = 0; m < 3; ++m)
    {
        uint32_t word = 0;
        std::memcpy(&word, f3dPackRasterizerKey(RenderHALStates::RasterizerDesc(m)).bytes + 8, 4);
        EXPECT_EQ(word, rasterKeys[m]);
        ASSERT_NE(states.RasterizerState(m), nullptr);
    }
    // Each made state is the device's cached state of its description.
    for (uint32_t i = 0; i < RenderHALStates::kBlendStates; ++i)
    {
        ASSERT_NE(states.BlendState(i), nullptr);
        EXPECT_EQ(states.BlendState(i)->Key(), f3dPackBlendKey(RenderHALStates::BlendDesc(i))) << i;
    }
    for (uint32_t m = 0; m < RenderHALStates::kDepthStencilStates; ++m)
        ASSERT_NE(states.DepthStencilState(m), nullptr);
    // Equal descriptions share one state: modes 5, 6, 7, 13, 14 and 16 are one, so are 0, 1 and 18.
    EXPECT_EQ(states.BlendState(5), states.BlendState(16));
    EXPECT_EQ(states.BlendState(0), states.BlendState(18));
    EXPECT_NE(states.BlendState(1), states.BlendState(21));
}

TEST_F(RenderHALStatesTest, StencilModesWithoutColourForceTheNoColourBlendAndColourModesReapplyTheBlend)
{
    RenderHALStates states(device, 3);
    ASSERT_TRUE(states.Create());
    f3dContext& c = Context();
    states.ApplyDepthStencilMode(c, 1, 0);
    states.ApplyBlendMode(c, 8, false, false);
    EXPECT_EQ(c.BlendState(), states.BlendState(8));

    states.ApplyDepthStencilMode(c, 2, 0);
    EXPECT_EQ(c.DepthStencilState(), states.DepthStencilState(2));
    EXPECT_EQ(c.BlendState(), states.BlendState(RenderHALStates::kNoColourBlendState));
    for (uint32_t mode = 0; mode < 20; ++mode)
    {
        states.ApplyBlendMode(c, mode, mode % 2 == 0, false);
        EXPECT_EQ(c.BlendState(), states.BlendState(RenderHALStates::kNoColourBlendState)) << mode;
    }
    // Back to a mode that writes colour: the last blend mode asked for, premultiplied, comes back.
    states.ApplyBlendMode(c, 3, true, false);
    states.ApplyDepthStencilMode(c, 5, 2);
    EXPECT_EQ(c.BlendState(), states.BlendState(23));
    EXPECT_EQ(c.stencilRef, 2);
    EXPECT_EQ(c.DepthStencilState(), states.DepthStencilState(5));
    // Premultiplied multiply keeps its destination-colour source; premultiplied normal takes one.
    EXPECT_EQ(RenderHALStates::BlendDesc(23).srcBlend, kHsDestC);
    EXPECT_EQ(std::make_pair(RenderHALStates::BlendDesc(21).srcBlend, RenderHALStates::BlendDesc(21).destBlend),
              std::make_pair(kHsOne, kHsInvSrcA));
    states.ApplyBlendMode(c, 1, true, true);
    EXPECT_EQ(c.BlendState(), states.BlendState(21));
    EXPECT_TRUE(states.BlendForced());

    // The same mode and reference again changes nothing, even what another caller set meanwhile.
    c.SetDepthStencilState(states.DepthStencilState(7));
    states.ApplyDepthStencilMode(c, 5, 2);
    EXPECT_EQ(c.DepthStencilState(), states.DepthStencilState(7));
    // A new reference alone is applied.
    states.ApplyDepthStencilMode(c, 5, 3);
    EXPECT_EQ(c.DepthStencilState(), states.DepthStencilState(5));
    EXPECT_EQ(c.stencilRef, 3);

    // Raster modes; modes outside the tables take the device's defaults.
    states.ApplyRasterMode(c, 1);
    EXPECT_EQ(c.RasterizerState(), states.RasterizerState(1));
    states.ApplyRasterMode(c, 9);
    EXPECT_EQ(c.RasterizerState(), device->DefaultRasterizerState());
    states.ApplyBlendMode(c, 20, false, false);
    EXPECT_EQ(c.BlendState(), device->DefaultBlendState());
}

TEST_F(RenderHALStatesTest, StencilSupportFollowsTheMaskModeAndReleaseGivesEveryStateBack)
{
    const uint32_t blends = device->BlendStateCount(), depthStencils = device->DepthStencilStateCount(),
                   rasterizers = device->RasterizerStateCount();
    {
        RenderHALStates states(device, 3);
        EXPECT_TRUE(states.HasStencil());
        ASSERT_TRUE(states.Create());
        EXPECT_GT(device->BlendStateCount(), blends);
        // Made twice (a device reset): the first set is given back, not leaked.
        ASSERT_TRUE(states.Create());
        f3dContext& c = Context();
        states.ApplyDepthStencilMode(c, 2, 1);
        states.ApplyRasterMode(c, 2);
        // The context lets go of the HAL's states before they go.
        c.SetBlendState(nullptr);
        c.SetDepthStencilState(nullptr);
        c.SetRasterizerState(nullptr);
    }
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->BlendStateCount(), blends);
    EXPECT_EQ(device->DepthStencilStateCount(), depthStencils);
    EXPECT_EQ(device->RasterizerStateCount(), rasterizers);
    const uint32_t maskModes[4][2] = {{0, 0}, {1, 1}, {2, 0}, {4, 1}};
    for (const auto& m : maskModes)
        EXPECT_EQ(RenderHALStates(device, m[0]).HasStencil(), m[1] != 0) << m[0];
    // Without a device nothing is made.
    RenderHALStates none(nullptr, 3);
    EXPECT_FALSE(none.Create());
}
}  // namespace movies
