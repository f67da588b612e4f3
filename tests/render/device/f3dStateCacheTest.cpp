/*
 * Checks how the device turns state descriptions into shared, reference-counted platform states. A
 * description is reduced to a key in which settings without effect are dropped and out-of-range
 * values replaced, so different descriptions can give the same object. The tests read the platform
 * description back to check the mapping, and compare pointers to check the sharing. Releasing the
 * last reference on the owner thread removes an entry at once, while a release on another thread
 * queues it until the deferred list is drained. Vertex declarations, queries and the per-thread
 * slot tables are checked alongside.
 */
#include "render/device/f3dCachedState.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dQuery.h"
#include "render/device/f3dSlotTables.h"

#include "DeviceTestSupport.h"

#include <cfloat>
#include <thread>

using f3dStateCache = RecordingDeviceFixture;

namespace
{
// These overloads read back what the platform state was really made with. They need a state whose
// platform creation succeeded, as the pointer is used unchecked.
GpuBlendDesc PlatformDesc(f3dBlendState* s)
{
    GpuBlendDesc d;
    s->Platform()->GetDesc(&d);
    return d;
}
GpuDepthStencilDesc PlatformDesc(f3dDepthStencilState* s)
{
    GpuDepthStencilDesc d;
    s->Platform()->GetDesc(&d);
    return d;
}
GpuSamplerDesc PlatformDesc(f3dSamplerState* s)
{
    GpuSamplerDesc d;
    s->Platform()->GetDesc(&d);
    return d;
}
} // namespace

TEST_F(f3dStateCache, DevicesStartWithTheirDefaultStates)
{
    GpuBlendDesc b = PlatformDesc(device->DefaultBlendState());
    EXPECT_EQ(b.renderTarget[0].blendEnable, 0u);
    EXPECT_EQ(b.renderTarget[7].renderTargetWriteMask, 0xF);
    EXPECT_EQ(b.independentBlendEnable, 0u);
    GpuBlendDesc none = PlatformDesc(device->NoColourWriteBlendState());
    // Target 3 writes nothing while target 4 still writes all channels, so the targets differ and
    // independent blending has to be on.
    EXPECT_EQ(none.renderTarget[3].renderTargetWriteMask, 0);
    EXPECT_EQ(none.renderTarget[4].renderTargetWriteMask, 0xF);
    EXPECT_EQ(none.independentBlendEnable, 1u);
    GpuDepthStencilDesc ds = PlatformDesc(device->DefaultDepthStencilState());
    EXPECT_EQ(ds.depthEnable, 0u);
    EXPECT_EQ(ds.stencilEnable, 0u);
    GpuRasterizerDesc r;
    // The argument picks one of two platform states kept per rasterizer state: true gives the one
    // with the scissor test on, false the one with it off.
    device->DefaultRasterizerState()->Platform(true)->GetDesc(&r);
    EXPECT_EQ(r.fillMode, kGpuFill_SOLID);
    EXPECT_EQ(r.cullMode, kGpuCull_NONE);
    EXPECT_EQ(r.scissorEnable, 1u);
    EXPECT_EQ(device->Caps().supportedQueries, 3u);
    EXPECT_EQ(f3dDevice::Global(), device);
}

TEST_F(f3dStateCache, BlendKeysCollapseWithoutBlendingAndTargetsFollowTargetZero)
{
    f3dBlendDesc a = kf3dDefaultBlendDesc;
    f3dBlendDesc b = kf3dDefaultBlendDesc;
    // With blending off on target 0 the factors and operation have no effect, so they must not
    // reach the key. If they did, this would make a second, identical platform state.
    b.srcBlend = 5;
    b.destBlend = 9;
    b.blendOp = 3;
    b.unusedWord = 77;
    f3dBlendState* sa = device->GetBlendState(a);
    f3dBlendState* sb = device->GetBlendState(b);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(sa, device->DefaultBlendState());

    f3dBlendDesc blend = kf3dDefaultBlendDesc;
    blend.blendEnable[0] = 1;
    blend.srcBlend = 4;       // SRC_ALPHA
    blend.destBlend = 5;      // INV_SRC_ALPHA
    // Alpha factors cannot read colour, so the colour factors are turned into their alpha
    // counterparts: 2 becomes SRC_ALPHA here, and 8 below becomes DEST_ALPHA.
    blend.srcBlendAlpha = 2;  // SRC_COLOR as an alpha factor reads SRC_ALPHA
    blend.destBlendAlpha = 8;
    blend.blendOpAlpha = 4;
    f3dBlendState* s = device->GetBlendState(blend);
    GpuBlendDesc d = PlatformDesc(s);
    // Only blendEnable[0] was set, yet independent blending stays off: the other targets take
    // their blending from target 0 and do not count as different.
    EXPECT_EQ(d.independentBlendEnable, 0u);
    EXPECT_EQ(d.renderTarget[0].blendEnable, 1u);
    EXPECT_EQ(d.renderTarget[0].srcBlend, kGpuBlend_SRC_ALPHA);
    EXPECT_EQ(d.renderTarget[0].destBlend, kGpuBlend_INV_SRC_ALPHA);
    EXPECT_EQ(d.renderTarget[0].srcBlendAlpha, kGpuBlend_SRC_ALPHA);
    EXPECT_EQ(d.renderTarget[0].destBlendAlpha, kGpuBlend_DEST_ALPHA);
    EXPECT_EQ(d.renderTarget[0].blendOpAlpha, kGpuBlendOp_MAX);

    // A write mask that differs from target 0's is enough to give a new key and to switch
    // independent blending on.
    blend.writeMask[5] = 0x3;
    f3dBlendState* masked = device->GetBlendState(blend);
    EXPECT_NE(masked, s);
    EXPECT_EQ(PlatformDesc(masked).independentBlendEnable, 1u);
    EXPECT_EQ(PlatformDesc(masked).renderTarget[5].renderTargetWriteMask, 0x3);
    // sa and sb are one object holding two references from this test, so it is rightly released
    // twice.
    for (f3dBlendState* x : {sa, sb, s, masked})
        x->Release();
}

TEST_F(f3dStateCache, DepthStencilDescriptionsMapToPlatformStates)
{
    // The first three fields go into the description; the last three are what the platform state
    // must then hold.
    struct Case
    {
        uint8_t test, write;
        uint32_t func;
        uint32_t depthEnable, writeMask, platformFunc;
    };
    const Case cases[] = {
        {1, 0, 7, 0, 0, kGpuComparison_ALWAYS},         // always and no write: no test
        {1, 1, 7, 1, 1, kGpuComparison_ALWAYS},         // write keeps the test on
        {1, 1, 3, 1, 1, kGpuComparison_GREATER_EQUAL},  // reversed depth
        {1, 2, 4, 1, 0, kGpuComparison_LESS},           // only the low bit of write counts
        {0, 1, 4, 0, 0, kGpuComparison_ALWAYS},         // test off packs write 0, function 7
    };
    for (const Case& c : cases)
    {
        f3dDepthStencilDesc d = kf3dDefaultDepthStencilDesc;
        d.depthEnable = c.test;
        d.depthWrite = c.write;
        // Depth functions are mirrored for reversed depth: 3 gives GREATER_EQUAL and 4 gives LESS.
        // The stencil functions further down are not mirrored.
        d.depthFunc = c.func;
        f3dDepthStencilState* s = device->GetDepthStencilState(d);
        GpuDepthStencilDesc p = PlatformDesc(s);
        // The casts make the uint8_t fields print as numbers; a stream would otherwise write them
        // as characters.
        EXPECT_EQ(p.depthEnable, c.depthEnable) << int(c.test) << int(c.write) << c.func;
        EXPECT_EQ(p.depthWriteMask, c.writeMask) << int(c.test) << int(c.write) << c.func;
        EXPECT_EQ(p.depthFunc, c.platformFunc) << int(c.test) << int(c.write) << c.func;
        s->Release();
    }
    // Stencil off ignores its operations; on, they map with + 1.
    f3dDepthStencilDesc off = kf3dDefaultDepthStencilDesc;
    off.front.passOp = 2;
    f3dDepthStencilState* a = device->GetDepthStencilState(off);
    EXPECT_EQ(a, device->DefaultDepthStencilState());
    // Keeps passOp 2 from the description above, where it was ignored, so enabling the stencil is
    // what makes it show up as REPLACE.
    f3dDepthStencilDesc on = off;
    on.stencilEnable = 1;
    on.back.func = 2;
    f3dDepthStencilState* b = device->GetDepthStencilState(on);
    GpuDepthStencilDesc p = PlatformDesc(b);
    EXPECT_EQ(p.stencilEnable, 1u);
    EXPECT_EQ(p.frontFace.stencilPassOp, kGpuStencilOp_REPLACE);
    EXPECT_EQ(p.backFace.stencilFunc, kGpuComparison_EQUAL);
    EXPECT_EQ(p.stencilReadMask, 0xFF);
    // Flags only in the key still tell states apart.
    f3dDepthStencilDesc flagged = on;
    flagged.flagB = 3;
    f3dDepthStencilState* c = device->GetDepthStencilState(flagged);
    EXPECT_NE(c, b);
    for (auto* x : {a, b, c})
        x->Release();
}

TEST_F(f3dStateCache, SamplerKeysFollowLodsAnisotropyAndBorder)
{
    f3dSamplerDesc equal = kf3dDefaultSamplerDesc;
    // With both LOD limits equal there is no mip range to filter or shift. Filter 7 therefore
    // shares the key of filter 6, and both biases, 2.5 and -1, are stored as 0.
    equal.maxLOD = equal.minLOD = 0;
    equal.mipLODBias = 2.5f;
    f3dSamplerDesc linear = equal;
    linear.filter = 7;
    f3dSamplerDesc point = equal;
    point.filter = 6;
    point.mipLODBias = -1.0f;
    f3dSamplerState* s7 = device->GetSamplerState(linear);
    f3dSamplerState* s6 = device->GetSamplerState(point);
    EXPECT_EQ(s7, s6);
    EXPECT_EQ(PlatformDesc(s7).filter, kGpuFilter_MIN_MAG_LINEAR_MIP_POINT);
    EXPECT_EQ(PlatformDesc(s7).mipLODBias, 0.0f);

    struct Aniso
    {
        uint32_t filter, asked, expected;
    };
    // With filter 8 the request is clamped to 1..16: 0 gives 1, 9 stays and 32 gives 16. Filters
    // 17 and 6 ignore the request and get 1.
    const Aniso anisos[] = {{8, 0, 1}, {8, 1, 1}, {8, 9, 9}, {8, 32, 16}, {17, 9, 1}, {6, 9, 1}};
    for (const Aniso& a : anisos)
    {
        f3dSamplerDesc d = kf3dDefaultSamplerDesc;
        d.filter = a.filter;
        d.maxAnisotropy = a.asked;
        f3dSamplerState* s = device->GetSamplerState(d);
        EXPECT_EQ(PlatformDesc(s).maxAnisotropy, a.expected) << a.filter << " " << a.asked;
        s->Release();
    }
    f3dSamplerDesc a0 = kf3dDefaultSamplerDesc, a1 = kf3dDefaultSamplerDesc;
    a0.filter = a1.filter = 8;
    // The clamp must happen before the key is made. Otherwise 0 and 1 would give two objects
    // around equal platform states.
    a0.maxAnisotropy = 0;
    a1.maxAnisotropy = 1;
    f3dSamplerState* x0 = device->GetSamplerState(a0);
    f3dSamplerState* x1 = device->GetSamplerState(a1);
    EXPECT_EQ(x0, x1);

    // The border colour counts only with a border address mode: ARGB read as red, green, blue,
    // alpha.
    f3dSamplerDesc wrap = kf3dDefaultSamplerDesc;
    // Alpha is the top byte: 0x80 is 128/255, about 0.502, then red 0xFF is 1 and green and blue
    // are 0.
    wrap.borderColour = 0x80FF0000u;
    f3dSamplerState* sw = device->GetSamplerState(wrap);
    EXPECT_EQ(PlatformDesc(sw).borderColor[0], 0.0f);
    f3dSamplerDesc border = wrap;
    // One axis in border mode is enough for the colour to enter the key; addressU is left as it
    // was.
    border.addressV = 3;
    f3dSamplerState* sb = device->GetSamplerState(border);
    GpuSamplerDesc pb = PlatformDesc(sb);
    EXPECT_EQ(pb.addressV, kGpuAddress_BORDER);
    EXPECT_EQ(pb.borderColor[0], 1.0f);
    EXPECT_NEAR(pb.borderColor[3], 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(pb.maxLOD, 12.0f);
    for (auto* s : {s7, s6, x0, x1, sw, sb})
        s->Release();
}

TEST_F(f3dStateCache, RasterizerBiasesAreNegatedAndScaled)
{
    f3dRasterizerDesc d = kf3dDefaultRasterizerDesc;
    d.depthBias = 0.001f;
    d.slopeScaledDepthBias = 2.0f;
    d.cullMode = 2;
    d.fillMode = 0;
    f3dRasterizerState* s = device->GetRasterizerState(d);
    GpuRasterizerDesc p;
    s->Platform(false)->GetDesc(&p);
    // The bias is scaled by 2^24 - 1 and cut towards zero: -0.001 * 16777215 is about -16777.2, so
    // -16777. The slope bias is negated but not scaled.
    EXPECT_EQ(p.depthBias, int32_t(-0.001f * 16777215.0));
    EXPECT_EQ(p.slopeScaledDepthBias, -2.0f);
    EXPECT_EQ(p.cullMode, kGpuCull_BACK);
    EXPECT_EQ(p.fillMode, kGpuFill_WIREFRAME);
    EXPECT_EQ(p.scissorEnable, 0u);
    s->Release();

    // The scissor state failing leaves the state without either platform state.
    platform.FailCall("CreateRasterizerState", kGpuOutOfMemory, 1);
    d.cullMode = 1;
    uint32_t before = device->RecordedFailures();
    f3dRasterizerState* failed = device->GetRasterizerState(d);
    // A failed creation still returns an object that has to be released, so callers must test
    // Platform() and not just the state pointer.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Platform(false), nullptr);
    EXPECT_EQ(failed->Platform(true), nullptr);
    EXPECT_EQ(device->RecordedFailures(), before + 1);
    EXPECT_EQ(device->ErrorListEntry(0).kind, 1u);
    EXPECT_EQ(device->ErrorListEntry(0).result, kGpuOutOfMemory);
    failed->Release();
}

TEST_F(f3dStateCache, TheLastReleaseRemovesTheEntry)
{
    f3dBlendDesc d = kf3dDefaultBlendDesc;
    // Makes the key differ from the states the device itself holds. Their references would
    // otherwise keep the entry alive after the release below.
    d.alphaToCoverage = 1;
    uint32_t entries = device->BlendStateCount();
    f3dBlendState* s = device->GetBlendState(d);
    EXPECT_EQ(device->BlendStateCount(), entries + 1);
    s->Release();  // owner thread: at once
    EXPECT_EQ(device->BlendStateCount(), entries);
    // Counts creations instead of comparing pointers, because a new state may be allocated at the
    // address of the old one.
    uint32_t made = platform.CallCount("CreateBlendState");
    f3dBlendState* again = device->GetBlendState(d);
    EXPECT_EQ(platform.CallCount("CreateBlendState"), made + 1);
    again->Release();
}

TEST_F(f3dStateCache, AStateReleasedElsewhereAndFoundAgainSurvivesTheDrain)
{
    f3dBlendDesc d = kf3dDefaultBlendDesc;
    d.writeMask[2] = 1;
    f3dBlendState* s = device->GetBlendState(d);
    // The count drops to 0 away from the owner thread, so the state is only queued. The join puts
    // that before the checks that follow, and s stays usable until a drain.
    std::thread([s] { s->Release(); }).join();
    EXPECT_TRUE(s->IsDisposing());
    f3dBlendState* found = device->GetBlendState(d);  // a hit at count 0
    EXPECT_EQ(found, s);
    // Dropped again on the owner thread while still queued: it must wait for the drain.
    found->Release();
    EXPECT_EQ(device->GetBlendState(d), s);  // still whole and still the cached one
    f3dObject::DrainDeferred();              // count 1: leaves the list alive
    EXPECT_FALSE(s->IsDisposing());
    // Gives up the reference taken by the unnamed lookup above. The state is queued a second time,
    // and with its count at 0 the next drain destroys it and reports 1.
    std::thread([s] { s->Release(); }).join();
    uint32_t entries = device->BlendStateCount();
    EXPECT_EQ(f3dObject::DrainDeferred(), 1u);
    EXPECT_EQ(device->BlendStateCount(), entries - 1);
}

TEST_F(f3dStateCache, DeclarationsMatchByElementsWithColourAsColor)
{
    f3dVertexElementDesc upper[2] = {{6, "POSITION", 0}, {35, "COLOR", 0}};
    f3dVertexElementDesc british[2] = {{6, "position", 0}, {35, "Colour", 0}};
    f3dVertexElementDesc index1[2] = {{6, "POSITION", 0}, {35, "COLOR", 1}};
    f3dInputLayout* a = device->GetInputLayout(upper, 2, 1);
    f3dInputLayout* b = device->GetInputLayout(british, 2, 1);
    f3dInputLayout* c = device->GetInputLayout(index1, 2, 1);
    f3dInputLayout* inst = device->GetInputLayout(upper, 2, 2);
    // Names match without regard to case and with Colour read as COLOR. The semantic index and the
    // last argument also take part, so four lookups make three declarations.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, inst);
    // The 12 bytes of POSITION plus the 4 bytes of the colour.
    EXPECT_EQ(a->totalSize, 16);
    // b is the declaration made from `upper`, so it shows the spelling of whoever came first, not
    // its own.
    EXPECT_STREQ(b->elements[1].semanticName, "COLOR");
    EXPECT_EQ(device->InputLayoutCount(), 3u);
    for (auto* x : {a, b, c, inst})
        x->Release();
    EXPECT_EQ(device->InputLayoutCount(), 0u);

    // No earlier declaration is left to share, so this one stores its own name, with COLOUR
    // replaced by a lower-case color.
    f3dVertexElementDesc british2[1] = {{35, "COLOUR", 0}};
    f3dInputLayout* d = device->GetInputLayout(british2, 1, 1);
    EXPECT_STREQ(d->elements[0].semanticName, "color");
    d->Release();
}

TEST_F(f3dStateCache, QueriesWithoutAPlatformQueryReportFailure)
{
    auto* none = new f3dQuery(device, 2);
    EXPECT_EQ(none->Platform(), nullptr);
    EXPECT_EQ(none->GetResult(nullptr), f3dQuery::kFailed);
    // Ending a query that has no platform query must be harmless and must not make a result
    // appear.
    none->End();
    EXPECT_EQ(none->GetResult(nullptr), f3dQuery::kFailed);
    none->Release();

    auto* occlusion = new f3dQuery(device, 1);
    ASSERT_NE(occlusion->Platform(), nullptr);
    EXPECT_EQ(occlusion->GetResult(nullptr), f3dQuery::kFailed);  // not issued
    occlusion->Begin();
    occlusion->End();
    // Starts at a value the query cannot be expected to give, so reading 0 shows that GetResult
    // wrote it.
    uint64_t samples = 99;
    EXPECT_EQ(occlusion->GetResult(&samples), f3dQuery::kReady);
    EXPECT_EQ(samples, 0u);
    occlusion->Release();

    // A creation failing with device-removed makes the code ask for the removal reason as well,
    // and each of the two results is recorded.
    platform.FailCall("CreateQuery", kGpuDeviceRemoved);
    platform.FailCall("GetDeviceRemovedReason", kGpuDeviceHung);
    uint32_t before = device->RecordedFailures();
    auto* lost = new f3dQuery(device, 0);
    EXPECT_EQ(lost->Platform(), nullptr);
    EXPECT_EQ(device->RecordedFailures(), before + 2);  // the failure and the removal reason
    lost->Release();
}

TEST_F(f3dStateCache, ALastHandleReleaseForgetsTheSamplerInThisThreadsSlotsOnly)
{
    f3dSlotTables mine, theirs;
    f3dSetCurrentSlotTables(&mine);
    f3dSamplerState* s = device->GetSamplerState(kf3dDefaultSamplerDesc);
    // The slots are raw pointers and hold no reference, which is why a dying sampler has to be
    // cleared out of them. The second slot shows that other rows and high indices are searched
    // too.
    mine.samplers[0][3] = mine.samplers[1][63] = s;
    mine.textures[0][3] = s;  // another kind's table is left alone
    theirs.samplers[0][3] = s;
    {
        f3dSamplerRef first(s);
        f3dSamplerRef second = first;
        // The lookup and two handles make three references. This release leaves two,
        // second.Release() leaves one, and the end of the block drops the last through `first`.
        s->Release();  // the handles hold it now
        second.Release();
        EXPECT_EQ(mine.samplers[0][3], s);  // other references remain: nothing forgotten
    }
    EXPECT_EQ(mine.samplers[0][3], nullptr);
    EXPECT_EQ(mine.samplers[1][63], nullptr);
    // From here s is only compared as an address, since the sampler may already be destroyed.
    EXPECT_EQ(mine.textures[0][3], s);
    EXPECT_EQ(theirs.samplers[0][3], s);
    // The thread's current table is a local of this test, so the pointer must be reset before it
    // goes out of scope.
    f3dSetCurrentSlotTables(nullptr);
}

// Values outside a field's range (a damaged effect file) count as the default description's.
TEST_F(f3dStateCache, OutOfRangeValuesCountAsTheDefaults)
{
    f3dBlendDesc blend = kf3dDefaultBlendDesc;
    // Blending must be on, or the factors would drop out of the key and the two descriptions would
    // match without any range check.
    blend.blendEnable[0] = 1;
    f3dBlendDesc damaged = blend;
    damaged.srcBlend = 13;
    damaged.blendOp = 9;
    f3dBlendState* a = device->GetBlendState(blend);
    f3dBlendState* b = device->GetBlendState(damaged);
    EXPECT_EQ(a, b);

    f3dDepthStencilDesc ds = kf3dDefaultDepthStencilDesc;
    ds.depthEnable = 1;
    ds.stencilEnable = 1;
    ds.front.passOp = 2;
    f3dDepthStencilDesc dsDamaged = ds;
    dsDamaged.depthFunc = 12;  // reads as 3
    dsDamaged.back.failOp = 40;
    dsDamaged.front.func = 99;
    f3dDepthStencilDesc dsExpected = ds;
    // Only depthFunc is set, so failOp 40 and func 99 have to fall back to the values ds already
    // holds, while the valid passOp 2 is kept.
    dsExpected.depthFunc = 3;
    f3dDepthStencilState* c = device->GetDepthStencilState(dsDamaged);
    f3dDepthStencilState* d = device->GetDepthStencilState(dsExpected);
    EXPECT_EQ(c, d);

    f3dRasterizerDesc r = kf3dDefaultRasterizerDesc;
    r.fillMode = 3;
    r.cullMode = 7;
    f3dRasterizerState* e = device->GetRasterizerState(r);
    EXPECT_EQ(e, device->DefaultRasterizerState());

    f3dSamplerDesc s = kf3dDefaultSamplerDesc;
    s.addressU = 9;
    s.comparison = 8;
    f3dSamplerState* f = device->GetSamplerState(s);
    f3dSamplerState* g = device->GetSamplerState(kf3dDefaultSamplerDesc);
    EXPECT_EQ(f, g);
    f3dSamplerDesc unknownFilter = kf3dDefaultSamplerDesc;
    unknownFilter.filter = 30;
    f3dSamplerState* h = device->GetSamplerState(unknownFilter);
    EXPECT_EQ(PlatformDesc(h).filter, kGpuFilter_MIN_MAG_MIP_POINT);
    // The states have four different types, so the list names their common base. Shared objects
    // appear once per lookup, which releases every reference taken.
    for (f3dCachedState* x : std::initializer_list<f3dCachedState*>{a, b, c, d, e, f, g, h})
        x->Release();
}
