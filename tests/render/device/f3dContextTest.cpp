// The device context on the recording back end: what reaches the platform for draws, clears and
// targets, the skipped draw after a failed flush, the transient ring, and slots of objects that
// die elsewhere.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"

#include "DeviceTestSupport.h"

#include <algorithm>
#include <string>
#include <thread>

namespace
{
constexpr uint8_t kRGBA8 = 35;
constexpr uint8_t kD24S8 = 87;

std::vector<uint8_t> ShaderChunk(uint32_t keyWord, uint16_t stage, std::vector<ShaderChunkSpec::Entry> signature,
                                 uint64_t textureMask = 0)
{
    ShaderChunkSpec s;
    s.key[0] = keyWord;
    s.stage = stage;
    s.signature = std::move(signature);
    auto chunk = MakeShaderChunk(s);
    std::memcpy(chunk.data() + 48, &textureMask, 8);
    return chunk;
}

uint32_t Count(const std::vector<std::string>& log, const std::string& call)
{
    return uint32_t(std::count(log.begin(), log.end(), call));
}

std::vector<std::string> DetailsOf(const GpuRecordingPlatform& p, const std::string& call)
{
    std::vector<std::string> out;
    for (const std::string& d : p.Details())
        if (d.compare(0, call.size() + 1, call + " ") == 0)
            out.push_back(d.substr(call.size() + 1));
    return out;
}
} // namespace

// A context with a 64x32 target, a position-only vertex shader fed by one vertex buffer, a pixel
// shader reading texture slot 0, and the immediate context to record on.
class f3dContextFixture : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        context = device->ImmediateContext();
        ASSERT_NE(context, nullptr);
        target = device->CreateRenderTarget(kRGBA8, 64, 32, 0x6);
        auto vsChunk = ShaderChunk(1, 0, {{"POSITION0", 1, 0, 3}});
        auto psChunk = ShaderChunk(2, 1, {}, 1);
        vs = device->GetShader(vsChunk.data(), vsChunk.size());
        ps = device->GetShader(psChunk.data(), psChunk.size());
        f3dVertexElementDesc position[1] = {{6, "POSITION", 0}};
        layout = device->GetInputLayout(position, 1, 1);
        const float vertices[12] = {};
        vertexBuffer = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 12, vertices);
        ASSERT_TRUE(target && vs && ps && layout && vertexBuffer);
        context->SetRenderTarget(0, target);
        context->SetVertexShader(vs);
        context->SetPixelShader(ps);
        context->SetVertexBuffer(0, vertexBuffer, 0, layout);
        platform.ClearLog();
    }
    void TearDown() override
    {
        if (context)
        {
            context->SetVertexBuffer(0, nullptr, 0, nullptr);
            for (uint32_t i = 0; i < 8; ++i)
                context->SetRenderTarget(i, nullptr);
            context->SetVertexShader(nullptr);
            context->SetPixelShader(nullptr);
        }
        for (f3dObject* o : {static_cast<f3dObject*>(target), static_cast<f3dObject*>(vs), static_cast<f3dObject*>(ps),
                             static_cast<f3dObject*>(layout), static_cast<f3dObject*>(vertexBuffer)})
            if (o)
                o->Release();
        RecordingDeviceFixture::TearDown();
    }

    f3dContext* context = nullptr;
    f3dView* target = nullptr;
    f3dShader* vs = nullptr;
    f3dShader* ps = nullptr;
    f3dInputLayout* layout = nullptr;
    f3dBuffer* vertexBuffer = nullptr;
};

TEST_F(f3dContextFixture, RepeatedStateSendsNothing)
{
    context->Draw(4, 1);
    const auto first = platform.Log();
    for (const char* call : {"OMSetRenderTargets", "RSSetViewports", "IASetInputLayout", "IASetVertexBuffers",
                             "VSSetShader", "PSSetShader", "RSSetState", "OMSetBlendState", "OMSetDepthStencilState"})
        EXPECT_GE(Count(first, call), 1u) << call;
    EXPECT_EQ(DetailsOf(platform, "Draw"), std::vector<std::string>{"3 0"});

    platform.ClearLog();
    context->SetRenderTarget(0, target);  // same target: the viewport is re-sent, nothing else
    context->SetVertexShader(vs);
    context->SetVertexBuffer(0, vertexBuffer, 0, layout);
    context->Draw(4, 2);
    EXPECT_EQ(platform.Log(), (std::vector<std::string>{"RSSetViewports", "RSSetScissorRects", "Draw"}));
    platform.ClearLog();
    context->Draw(4, 2);
    EXPECT_EQ(platform.Log(), std::vector<std::string>{"Draw"});
}

TEST_F(f3dContextFixture, QuadsBeyondTheIndexBufferGoInBatches)
{
    ASSERT_EQ(context->QuadCapacity(), 16384u);
    context->Draw(6, 20000);
    EXPECT_EQ(DetailsOf(platform, "DrawIndexed"), (std::vector<std::string>{"98304 0 0", "21696 0 65536"}));
    EXPECT_EQ(DetailsOf(platform, "IASetIndexBuffer"), std::vector<std::string>{"1 57 0"});
    // A plain draw afterwards unbinds the quad index buffer.
    context->Draw(4, 1);
    EXPECT_EQ(DetailsOf(platform, "IASetIndexBuffer").back(), "0 42 0");
}

TEST_F(f3dContextFixture, DepthIsReversedAtTheBoundary)
{
    f3dView* depth = device->CreateRenderTarget(kD24S8, 64, 32, 0x1);
    context->SetDepthStencil(depth);
    context->ClearFloat(0x301, nullptr, 0.25f, 7);
    EXPECT_EQ(DetailsOf(platform, "ClearDepthStencilView"), std::vector<std::string>{"3 0.75 7"});
    EXPECT_EQ(DetailsOf(platform, "ClearRenderTargetView"), std::vector<std::string>{"1 1 1 1"});
    EXPECT_EQ(DetailsOf(platform, "RSSetViewports").back(), "0 0 64 32 1 0");
    const f3dViewportDesc half = {0, 0, 64, 32, 0.25f, 0.5f};
    context->SetViewport(&half);
    context->Draw(4, 1);
    EXPECT_EQ(DetailsOf(platform, "RSSetViewports").back(), "0 0 64 32 0.75 0.5");
    context->SetDepthStencil(nullptr);
    depth->Release();
}

TEST_F(f3dContextFixture, ViewportsClampToTheTargetAndOnlyFullOnesClear)
{
    struct Case
    {
        f3dViewportDesc in;
        f3dViewportDesc out;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0.0f, 1.0f}, {0, 0, 1, 1, 0.0f, 1.0f}},         // width and height 0 become 1
        {{100, 40, 10, 10, -1.0f, 2.0f}, {63, 31, 1, 1, 0.0f, 1.0f}},  // past the target: the last column and row
        {{8, 4, 500, 500, 0.0f, 1.0f}, {8, 4, 56, 28, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        context->SetViewport(&c.in);
        const f3dViewportDesc& v = context->Viewport();
        EXPECT_EQ(std::vector<uint32_t>({v.x, v.y, v.width, v.height}), std::vector<uint32_t>({c.out.x, c.out.y, c.out.width, c.out.height}));
        EXPECT_EQ(v.minZ, c.out.minZ);
        EXPECT_EQ(v.maxZ, c.out.maxZ);
    }
    platform.ClearLog();
    context->Clear(0x301, 0xFF0000FF, 0.0f, 0);
    EXPECT_EQ(platform.CallCount("ClearRenderTargetView"), 0u);  // a smaller viewport clears nothing

    // Setting target 0 gives back the full viewport and switches the scissor off.
    context->SetScissor(0, 0, 8, 8, true);
    context->SetRenderTarget(0, target);
    EXPECT_EQ(context->scissorCount, 0u);
    EXPECT_EQ(context->Viewport().width, 64u);
    context->Clear(0x1, 0xFF0000FF, 0.0f, 0);
    EXPECT_EQ(DetailsOf(platform, "ClearRenderTargetView"), std::vector<std::string>{"0 0 1 1"});
}

TEST_F(f3dContextFixture, ADrawAfterAFailedTargetFlushIsSkippedAndGoesOutAtTheNextGoodFlush)
{
    f3dView* fresh = device->CreateRenderTarget(kRGBA8, 16, 16, 0x6);
    context->SetRenderTarget(0, fresh);
    // Each command's realise makes two attempts (the second after a flush).
    platform.FailCall("CreateTexture2D", kGpuOutOfMemory, 0, 4);
    context->Draw(4, 1);
    context->Clear(0x1, 0, 0.0f, 0);
    EXPECT_EQ(platform.CallCount("Draw"), 0u);
    EXPECT_EQ(platform.CallCount("ClearRenderTargetView"), 0u);
    EXPECT_EQ(platform.CallCount("OMSetRenderTargets"), 0u);
    EXPECT_NE(context->TargetDirty(), 0u);

    platform.ClearLog();
    context->Draw(4, 1);
    EXPECT_EQ(platform.CallCount("CreateTexture2D"), 1u);
    EXPECT_EQ(DetailsOf(platform, "OMSetRenderTargets").back(), "1 0");
    EXPECT_EQ(platform.CallCount("Draw"), 1u);
    context->SetRenderTarget(0, target);
    fresh->Release();
}

TEST_F(f3dContextFixture, ADrawAfterAFailedStateFlushIsSkippedAndGoesOutAtTheNextGoodFlush)
{
    // The shader wants a second stream whose buffer is not bound.
    auto chunk = ShaderChunk(3, 0, {{"POSITION0", 1, 0, 3}, {"TEXCOORD0", 6, 0, 3}});
    f3dShader* twoStreams = device->GetShader(chunk.data(), chunk.size());
    f3dVertexElementDesc uv[1] = {{11, "TEXCOORD", 0}};
    f3dInputLayout* uvLayout = device->GetInputLayout(uv, 1, 1);
    // Its buffer has no platform buffer yet: creation failed.
    platform.FailCall("CreateBuffer", kGpuOutOfMemory, 0, 2);
    f3dBuffer* uvBuffer = device->CreateBuffer(0, 4, kf3dBuffer_Vertex, 8, nullptr);
    ASSERT_EQ(uvBuffer->Resource(), nullptr);
    context->SetVertexShader(twoStreams);
    context->SetVertexBuffer(1, uvBuffer, 0, uvLayout);
    platform.ClearLog();
    context->Draw(4, 1);
    EXPECT_EQ(platform.CallCount("Draw"), 0u);
    EXPECT_NE(context->StateDirty(), 0u);

    // A lock makes the platform buffer; the stream picks it up and everything goes out.
    ASSERT_NE(uvBuffer->Lock(4), nullptr);
    uvBuffer->Unlock();
    context->SetVertexBuffer(1, uvBuffer, 0, uvLayout);
    context->Draw(4, 1);
    EXPECT_EQ(platform.CallCount("Draw"), 1u);
    EXPECT_EQ(platform.CallCount("VSSetShader"), 1u);
    context->SetVertexBuffer(1, nullptr, 0, nullptr);
    context->SetVertexShader(vs);
    uvBuffer->Release();
    uvLayout->Release();
    twoStreams->Release();
}

TEST_F(f3dContextFixture, TransientVerticesGrowTheRingAndLargeOnesGetTheirOwnBuffer)
{
    f3dVertexElementDesc wide[1] = {{1, "POSITION", 0}};  // 16 bytes a vertex
    f3dInputLayout* layout16 = device->GetInputLayout(wide, 1, 1);
    ASSERT_EQ(layout16->totalSize, 16u);
    ASSERT_NE(context->AllocateTransientVertices(layout16, 10), nullptr);
    context->EndTransientVertices();
    EXPECT_EQ(context->RingCapacity(), 0x100000u);
    EXPECT_EQ(platform.CallCount("CreateBuffer"), 2u);

    // More than a quarter of the ring: both buffers grow to twice the size.
    ASSERT_NE(context->AllocateTransientVertices(layout16, 0x40000 / 16 + 1), nullptr);
    context->EndTransientVertices();
    EXPECT_EQ(context->RingCapacity(), 0x200000u);

    // Exactly 4 MB: a buffer of its own, the ring untouched.
    platform.ClearLog();
    ASSERT_NE(context->AllocateTransientVertices(layout16, 0x400000 / 16), nullptr);
    context->EndTransientVertices();
    EXPECT_EQ(platform.CallCount("CreateBuffer"), 1u);
    EXPECT_EQ(context->RingCapacity(), 0x200000u);
    EXPECT_EQ(context->StreamResource(0)->desc.byteWidth, 0x400000u);

    // The frame end drops the transient stream; a buffer-bound stream stays.
    context->SetVertexBuffer(1, vertexBuffer, 0, layout);
    device->BeginFrame();
    device->EndFrame();
    EXPECT_EQ(context->StreamResource(0), nullptr);
    EXPECT_EQ(context->StreamResource(1), vertexBuffer->Resource());
    context->SetVertexBuffer(1, nullptr, 0, nullptr);
    context->SetVertexBuffer(0, vertexBuffer, 0, layout);
    layout16->Release();
}

TEST_F(f3dContextFixture, ATextureReleasedLastOnAnotherThreadIsClearedFromEverySlotBeforeItDies)
{
    const uint32_t texels[4] = {1, 2, 3, 4};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* texture = device->CreateTexture2D(kRGBA8, 2, 2, 1, 0, 0, 1, &init);
    ASSERT_NE(texture->Resource(), nullptr);
    // Bound in this (the render) thread's context and in another slot's deferred context.
    context->SetTexture(1, 0, texture);
    f3dContext* other = nullptr;
    std::thread([&] { other = device->GetThreadContext(); }).join();
    ASSERT_NE(other, nullptr);
    other->SetTexture(1, 0, texture);
    context->Draw(4, 1);
    EXPECT_EQ(platform.CallCount("PSSetShaderResources"), 1u);

    // The last reference goes on another thread: the texture waits for the drain.
    f3dTextureRefOf<f3dTexture> held(texture);
    texture->Release();
    std::thread([&] { held.Release(); }).join();
    EXPECT_EQ(context->Slots().textures[1][0], texture);

    device->BeginFrame();
    EXPECT_EQ(context->Slots().textures[1][0], nullptr);
    EXPECT_EQ(other->Slots().textures[1][0], nullptr);
    EXPECT_NE(context->StageDirty(1) & 1u, 0u);
    // The next flush sends the empty slot and never reads the dead texture (asan).
    platform.ClearLog();
    context->Draw(4, 1);
    EXPECT_EQ(platform.CallCount("PSSetShaderResources"), 1u);
    device->EndFrame();
}

TEST_F(f3dContextFixture, ASamplerReleasedLastElsewhereLeavesTheSlotsAtTheDrain)
{
    f3dSamplerDesc desc = kf3dDefaultSamplerDesc;
    desc.maxAnisotropy = 3;
    f3dSamplerState* sampler = device->GetSamplerState(desc);
    context->SetSampler(1, 2, sampler);
    context->Draw(4, 1);
    EXPECT_EQ(DetailsOf(platform, "PSSetSamplers"), std::vector<std::string>{"0 3"});
    f3dSamplerRef held(sampler);
    sampler->Release();
    std::thread([&] { held.Release(); }).join();
    EXPECT_EQ(context->Slots().samplers[1][2], sampler);
    device->BeginFrame();
    EXPECT_EQ(context->Slots().samplers[1][2], nullptr);
    platform.ClearLog();
    context->Draw(4, 1);
    EXPECT_EQ(DetailsOf(platform, "PSSetSamplers"), std::vector<std::string>{"0 3"});
    device->EndFrame();
}

// What a draw sends of the pixel stage's samplers after each step: the slots from 0 to the last
// one that changed, so a slot emptied above every other bound one must still be cleared, and a
// draw that changed nothing sends nothing.
TEST_F(f3dContextFixture, ADrawSendsTheSamplerSlotsUpToTheLastChangedOne)
{
    f3dSamplerDesc desc = kf3dDefaultSamplerDesc;
    desc.maxAnisotropy = 5;
    f3dSamplerState* sampler = device->GetSamplerState(desc);
    ASSERT_NE(sampler, nullptr);
    struct Step
    {
        uint32_t slot;
        bool bind;
        std::vector<std::string> sent;
    };
    const Step steps[] = {
        {2, true, {"0 3"}},   {9, true, {"0 10"}},  {9, false, {"0 10"}}, {9, false, {}},
        {9, true, {"0 10"}},  {2, false, {"0 3"}},  {2, false, {}},       {9, false, {"0 10"}},
        {15, true, {"0 16"}}, {4, true, {"0 5"}},   {15, false, {"0 16"}}, {4, false, {"0 5"}},
        {0, true, {"0 1"}},   {0, false, {"0 1"}},
    };
    for (const Step& step : steps)
    {
        context->SetSampler(1, step.slot, step.bind ? sampler : nullptr);
        platform.ClearLog();
        context->Draw(4, 1);
        EXPECT_EQ(DetailsOf(platform, "PSSetSamplers"), step.sent)
            << (step.bind ? "bind " : "clear ") << step.slot;
    }
    sampler->Release();
}

TEST_F(f3dContextFixture, ALastReleaseOnTheOwnerThreadWaitsForTheDrain)
{
    f3dBuffer* b = device->CreateBuffer(16, 4, 0, 0, nullptr);
    context->SetBufferView(1, 3, b);
    const uint32_t buffers = device->BufferCount();
    b->Release();
    EXPECT_EQ(device->BufferCount(), buffers);  // still listed: a context may bind it
    device->BeginFrame();
    EXPECT_EQ(device->BufferCount(), buffers - 1);
    EXPECT_EQ(context->Slots().combined[1][3], nullptr);
    device->EndFrame();
}

TEST_F(f3dContextFixture, AThreadWithoutASlotGetsNoContext)
{
    EXPECT_EQ(device->GetContext(-1), nullptr);
    EXPECT_EQ(device->GetContext(32), nullptr);
    f3dContext* first = device->GetContext(5);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(device->GetContext(5), first);
    EXPECT_FALSE(first->IsImmediate());
}
