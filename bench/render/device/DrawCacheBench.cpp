// Draws with mostly repeated state: 5,000 quads into one small target through the device context, whose
// dirty bits and caches send only what changed, against the same stream of state sent whole
// before every draw straight to the platform context (the target once on both sides). Both back ends; the calls each side makes per draw are
// counted on the recording back end, the pixels of both sides compared on the Vulkan one. Last, a
// small textured scene on the driver as frames per second (a figure, no target).
#include "common/PairedRatio.h"
#include "tests/support/TestPaths.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_BENCH_TEXQUAD_VS) && defined(KESTRO_BENCH_TEXQUAD_PS)
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The check message and the printed names spell out 5,000 as text, so change them together with
// this number.
constexpr uint32_t kDraws = 5000;
constexpr uint32_t kTextureRun = 50;  // draws between texture changes
constexpr uint16_t kTargetSize = 4;

// Holds one reference to each device object it makes and drops them in its destructor; the device
// is only borrowed and must outlive the scene. Creation failures show up in ok alone, and Cached
// and Uncached use the members without testing them, so check ok before calling either.
struct DrawScene
{
    f3dDevice* device = nullptr;
    f3dShader* vs = nullptr;
    f3dShader* ps = nullptr;
    f3dInputLayout* layout = nullptr;
    f3dBuffer* vertices = nullptr;
    f3dTexture* textures[2] = {};
    f3dView* target = nullptr;       // small: the pair measures sending, not shading
    f3dView* sceneTarget = nullptr;  // the textured scene's
    f3dSamplerState* sampler = nullptr;
    bool ok = false;

    // Builds the shader chunk in memory from a SPIR-V file and lets the device make the shader
    // from it. A file that cannot be turned into a chunk gives null, which the constructor folds
    // into ok.
    f3dShader* Shader(const char* path, uint32_t key, uint16_t stage, uint64_t textureSlots)
    {
        std::vector<uint8_t> chunk;
        if (!EffectWriter::ShaderChunkFromSpirvFile(path, key, stage, textureSlots, chunk, nullptr))
            return nullptr;
        return device->GetShader(chunk.data(), chunk.size());
    }

    explicit DrawScene(f3dDevice* d) : device(d)
    {
        vs = Shader(KESTRO_BENCH_TEXQUAD_VS, 0x42454e56, 0, 0);
        ps = Shader(KESTRO_BENCH_TEXQUAD_PS, 0x42454e50, 1, 1);
        f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
        layout = device->GetInputLayout(elements, 2, 1);
        // Four corners in order round the quad, each three position floats and two texture
        // coordinates: 5 x 4 = 20 bytes, the stride given to CreateBuffer and repeated by hand in
        // Uncached. The positions span -1 to 1, so every quad covers the whole target.
        const float quad[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
        vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
        const uint32_t colours[2] = {0xFF2040C0u, 0xFFC04020u};
        for (int i = 0; i < 2; ++i)
        {
            // All four texels have the same colour, so a quad's colour tells which texture was
            // bound. A row is 2 texels x 4 bytes = 8 bytes, and both rows take 16.
            const uint32_t texels[4] = {colours[i], colours[i], colours[i], colours[i]};
            f3dTextureInitData init = {texels, 8, 16};
            textures[i] = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
        }
        target = device->CreateRenderTarget(35, kTargetSize, kTargetSize, 0x6);
        sceneTarget = device->CreateRenderTarget(35, 64, 64, 0x6);
        f3dSamplerDesc point = kf3dDefaultSamplerDesc;
        point.filter = 0;
        sampler = device->GetSamplerState(point);
        f3dContext* context = device->ImmediateContext();
        context->SetConstantBuffers(0, 0, 1);
        if (GpuBuffer* constants = context->ConstantBuffer(0, 0))
        {
            GpuMappedSubresource m;
            if (GpuSucceeded(context->Platform()->Map(constants, 0, kGpuMap_WRITE_DISCARD, 0, &m)))
            {
                // Written once here; neither side changes the constants afterwards, and Uncached
                // binds this same buffer.
                const float values[8] = {1, 1, 1, 1, 0, 0, 0, 0};
                std::memcpy(m.data, values, sizeof values);
                context->Platform()->Unmap(constants, 0);
            }
        }
        // Uncached reads platform handles straight out of the vertex buffer, the textures and the
        // small target, so their resources must exist already, not just the wrappers. sceneTarget
        // is only used through the context, so its pointer is enough.
        ok = vs && ps && layout && vertices && vertices->Resource() && textures[0] && textures[1] &&
             textures[0]->Resource() && textures[1]->Resource() && target && target->Realise() && sceneTarget && sampler;
    }
    ~DrawScene()
    {
        // Unbind first, so that the context no longer refers to the objects released below.
        device->ImmediateContext()->UnbindAll();
        // The casts give the braced list a single element type. Entries can be null when the
        // constructor failed part way.
        for (f3dObject* o : {static_cast<f3dObject*>(sampler), static_cast<f3dObject*>(target), static_cast<f3dObject*>(sceneTarget),
                             static_cast<f3dObject*>(textures[0]), static_cast<f3dObject*>(textures[1]),
                             static_cast<f3dObject*>(vertices), static_cast<f3dObject*>(layout),
                             static_cast<f3dObject*>(ps), static_cast<f3dObject*>(vs)})
            if (o)
                o->Release();
        f3dObject::DrainDeferred();
    }

    // Through the context: the pass sets its target, then callers set what a draw uses before
    // each draw, as renderers do.
    void Cached(uint32_t draws, f3dView* into = nullptr)
    {
        f3dContext* c = device->ImmediateContext();
        // Set once per pass, outside the loop, as Uncached does with its target.
        c->SetRenderTarget(0, into ? into : target);
        for (uint32_t i = 0; i < draws; ++i)
        {
            c->SetVertexShader(vs);
            c->SetPixelShader(ps);
            c->SetVertexBuffer(0, vertices, 0, layout);
            // With runs of 50, draws 0 to 49 use texture 0, 50 to 99 texture 1, and draw 100 is
            // back at texture 0. Uncached must use the same formula or the pixels differ.
            c->SetTexture(1, 0, textures[(i / kTextureRun) & 1]);
            c->SetSampler(1, 0, sampler);
            c->Draw(6, 1);
        }
        c->Platform()->Flush();
    }

    // The same stream, whole before every draw, on the platform context.
    void Uncached(uint32_t draws)
    {
        // These calls go round f3dContext, which is not told of them. Keep the state they leave
        // equal to what Cached binds, or a Cached pass that follows could draw with a leftover it
        // takes for its own. Both end on the same texture: 4999 / 50 = 99, which is odd, so
        // texture 1.
        f3dContext* c = device->ImmediateContext();
        GpuContext* p = c->Platform();
        f3dInputLayout* streams[2] = {layout, nullptr};
        // Looked up once before the loop, so the uncached side is charged for sending state and
        // not for finding it.
        const f3dShaderInputLayout* input = vs->GetInputLayout(streams);
        GpuRenderTargetView* rtv = target->Resource()->target;
        GpuBuffer* vb = vertices->Resource()->buffer;
        const uint32_t stride = 20, offset = 0;
        GpuViewport viewport = {0, 0, float(kTargetSize), float(kTargetSize), 1, 0};
        GpuSamplerState* samplerState = sampler->Platform();
        GpuBuffer* constants = c->ConstantBuffer(0, 0);
        p->OMSetRenderTargets(1, &rtv, nullptr);
        p->RSSetViewports(1, &viewport);
        for (uint32_t i = 0; i < draws; ++i)
        {
            GpuShaderResourceView* view = textures[(i / kTextureRun) & 1]->Resource()->view;
            // Cached sets no rasteriser, blend or depth-stencil state; here the device's defaults
            // are sent by hand with each draw.
            p->RSSetState(device->DefaultRasterizerState()->Platform(false));
            p->OMSetBlendState(device->DefaultBlendState()->Platform(), nullptr, 0xffffffffu);
            p->OMSetDepthStencilState(device->DefaultDepthStencilState()->Platform(), 0);
            p->IASetInputLayout(input->platform);
            p->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
            p->VSSetShader(vs->PlatformShader());
            p->VSSetConstantBuffers(0, 1, &constants);
            p->PSSetShader(ps->PlatformShader());
            p->PSSetShaderResources(0, 1, &view);
            p->PSSetSamplers(0, 1, &samplerState);
            p->IASetIndexBuffer(QuadIndices(), kGpuFormat_R16_UINT, 0);
            p->IASetPrimitiveTopology(kGpuTopology_TRIANGLELIST);
            p->DrawIndexed(6, 0, 0);
        }
        p->Flush();
    }

    // The context's quad index buffer, taken from what it bound (the first draw binds it).
    GpuBuffer* QuadIndices()
    {
        // Made on first use and kept. The untimed comparison pass in RunBackEnd comes first, so
        // the creation stays out of the timing.
        if (!m_quadIndices)
            m_quadIndices = QuadIndexBufferOf(device);
        return m_quadIndices;
    }
    static GpuBuffer* QuadIndexBufferOf(f3dDevice* device);
    // Owned, but not released by the destructor: RunBackEnd releases it while the device is still
    // alive.
    GpuBuffer* m_quadIndices = nullptr;
};

// The quad index buffer holds 4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3 for quad q; the uncached side keeps
// one of its own with the same first quad.
GpuBuffer* DrawScene::QuadIndexBufferOf(f3dDevice* device)
{
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2. The 16-bit
    // type must match the R16 format given to IASetIndexBuffer.
    static const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GpuBufferDesc desc = {sizeof indices, kGpuUsage_IMMUTABLE, kGpuBind_IndexBuffer, 0, 0, 0};
    GpuSubresourceData data = {indices, sizeof indices, 0};
    GpuBuffer* buffer = nullptr;
    device->PlatformDevice()->CreateBuffer(&desc, &data, &buffer);
    return buffer;
}

// Copies the target's pixels without row padding, or returns an empty vector when the lock gives
// no data.
std::vector<uint8_t> ReadTarget(f3dView* target)
{
    f3dLockedRect r = target->Lock(0);
    std::vector<uint8_t> pixels;
    // Rows lie rowPitch bytes apart, which can be more than the pixels need, so each is copied
    // alone: 4 x 4 = 16 bytes a row for the small target, 64 in all.
    if (r.data)
        for (uint32_t y = 0; y < target->Height(); ++y)
            pixels.insert(pixels.end(), static_cast<uint8_t*>(r.data) + y * r.rowPitch,
                          static_cast<uint8_t*>(r.data) + y * r.rowPitch + target->Width() * 4u);
    target->Unlock();
    return pixels;
}

// A non-null recording must be the same object as platform and selects call counting; null selects
// the pixel comparison and the textured scene.
void RunBackEnd(GpuPlatform* platform, GpuRecordingPlatform* recording)
{
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    Bench::Check(device != nullptr, std::string("a device on ") + platform->Name());
    if (device)
    {
        // Lives in this inner block so that its destructor runs before the device is released
        // below.
        DrawScene scene(device);
        Bench::Check(scene.ok, std::string("the scene is made on ") + platform->Name());
        if (scene.ok)
        {
            scene.Cached(1);  // makes the platform shaders the uncached side sends
            if (recording)
            {
                recording->SetLogging(true);
                recording->ClearLog();
                scene.Cached(kDraws);
                const size_t ours = recording->Log().size();
                // Read before the log is cleared: the check below expects 5,000 for each side by
                // itself, not a running total of 10,000.
                const uint32_t oursDraws = recording->CallCount("DrawIndexed");
                recording->ClearLog();
                scene.Uncached(kDraws);
                const size_t peer = recording->Log().size();
                Bench::Check(oursDraws == kDraws && recording->CallCount("DrawIndexed") == kDraws,
                             "both sides draw 5,000 times");
                recording->ClearLog();
                // Logging goes off before the timed pair, which would otherwise also measure the
                // log.
                recording->SetLogging(false);
                // The uncached loop makes 13 context calls per draw. Target, viewport and flush
                // add 3 per pass, and 3 / 5,000 vanishes in two decimals.
                std::printf("5,000 draws, platform calls per draw: through f3dContext %.2f, sent uncached %.2f\n",
                            double(ours) / kDraws, double(peer) / kDraws);
            }
            else
            {
                scene.Cached(kDraws);
                // Both sides draw into the same target, so this copy must be taken before Uncached
                // overwrites it.
                std::vector<uint8_t> ours = ReadTarget(scene.target);
                scene.Uncached(kDraws);
                std::vector<uint8_t> peer = ReadTarget(scene.target);
                // The empty test keeps two failed readbacks from passing as equal.
                Bench::Check(!ours.empty() && ours == peer, "both sides draw the same pixels");
            }
            Bench::Pair(std::string("5,000 draws of repeated state on ") + platform->Name() +
                            ": through f3dContext vs sent uncached",
                        2.0, [&] { return Bench::WallTime([&] { scene.Cached(kDraws); }); },
                        [&] { return Bench::WallTime([&] { scene.Uncached(kDraws); }); });
            if (!recording && Bench::Wanted("small textured scene"))
            {
                // 100 textured quads a frame into the 64x64 target, the frame handed to the
                // processor at its end.
                constexpr uint32_t kFrames = 60;
                const double seconds = Bench::WallTime([&] {
                    for (uint32_t f = 0; f < kFrames; ++f)
                    {
                        device->BeginFrame();
                        device->ImmediateContext()->SetRenderTarget(0, scene.sceneTarget);
                        device->ImmediateContext()->Clear(0x1, 0xFF000000u, 0.0f, 0);
                        // Cached sets its own target first, so sceneTarget is passed again;
                        // without it the quads would land in the 4x4 one. 100 quads in runs of 50
                        // use both textures.
                        scene.Cached(100, scene.sceneTarget);
                        device->EndFrame();
                    }
                });
                std::printf("small textured scene on %s (100 quads a frame, 64x64): %.1f frames per second\n",
                            platform->Name(), kFrames / seconds);
            }
            GpuSafeRelease(scene.m_quadIndices);
        }
    }
    if (device)
        device->Release();
    list->Release();
    f3dObject::DrainDeferred();
    f3dObject::SetOwnerThread(-1);
}
} // namespace

KESTRO_BENCH_GROUP(DrawCache)
{
    {
        // Runs first and needs no driver, so the call counts are printed even where Vulkan cannot
        // be opened.
        GpuRecordingPlatform recording;
        RunBackEnd(&recording, &recording);
    }
    const char* error = nullptr;
    GpuPlatform* vulkan = GpuVulkan::Open(&error);
    if (!vulkan)
    {
        std::printf("draw cache on vulkan: skipped (%s)\n", error ? error : "no Vulkan driver");
        return;
    }
    RunBackEnd(vulkan, nullptr);
}
#endif
