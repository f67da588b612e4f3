// The HAL's device drawing: snapshots read back into quads, a movie's quads kept as meshes of the
// mesh cache and drawn in runs of one fill and texture, text runs rendered on the CPU from the
// kit's fonts.
#include "interface/movies/render/RenderHALDevice.h"

#include "interface/movies/render/BackEndTextureFormats.h"

#include "interface/kit/KitFontCache.h"
#include "interface/movies/CommandConsumer.h"
#include "interface/kit/KitLoader.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/render/BackEndTexture.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/RenderHALViewport.h"
#include "interface/movies/render/UIImageCreator.h"
#include "interface/movies/render/UIImageSource.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dSlotTables.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

KESTRO_LOG_CHANNEL_EXTERN(g_logKestro3d);

// The interface's effect file built into the program (kestro_builtin_effects).
extern const unsigned char kInterfaceMoviesEffectImage[];
extern const size_t kInterfaceMoviesEffectImageSize;

namespace movies
{
namespace
{
constexpr uint32_t kHalQuadKind = 6;    // quad list: four vertices a quad
constexpr uint32_t kHalTriangleList = 4;
constexpr uint32_t kHalBlendNormal = 1;
constexpr uint32_t kHalDepthStencilOff = 1;
// A snapshot object's fixed part after its path: x, y, width, height, colour.
struct HalShown
{
    float x, y, width, height;
    uint32_t colour;
};
static_assert(sizeof(HalShown) == 20);

bool ReadHal(const uint8_t* bytes, uint64_t size, uint64_t& at, void* out, uint64_t n)
{
    if (size - at < n || at > size)
        return false;
    std::memcpy(out, bytes + at, n);
    at += n;
    return true;
}

uint8_t HalByte(float v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Colours are 0xRRGGBB (opaque) or 0xAARRGGBB with a non-zero alpha.
void HalColour(uint32_t rgb, float out[4])
{
    const uint32_t a = rgb >> 24;
    out[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = float(rgb & 0xFF) / 255.0f;
    out[3] = a ? float(a) / 255.0f : 1.0f;
}

void HalRect(RenderHALDevice::Quad& q, float x0, float y0, float x1, float y1, const float colour[4])
{
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        q.corners[i] = {xs[i], ys[i], us[i], vs[i], {colour[0], colour[1], colour[2], colour[3]}};
    }
}

// The next code point of UTF-8 text; a broken sequence reads as one byte of U+FFFD.
uint32_t HalNextCodePoint(const char* text, uint32_t bytes, uint32_t& at)
{
    const uint8_t c = uint8_t(text[at++]);
    if (c < 0x80)
        return c;
    const uint32_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0 || at + extra > bytes)
        return 0xFFFD;
    uint32_t cp = c & (0x3F >> extra);
    for (uint32_t i = 0; i < extra; ++i)
    {
        const uint8_t b = uint8_t(text[at]);
        if ((b & 0xC0) != 0x80)
            return 0xFFFD;
        cp = cp << 6 | (b & 0x3F);
        ++at;
    }
    return cp;
}
}  // namespace

RenderHALDevice::RenderHALDevice(f3dDevice* device, f3dxEffectPool* pool, BackEndTextureManager* textures,
                                 uikit::Loader* fonts, uint32_t maskMode, const MeshCacheParams& meshCache)
    : m_device(device),
      m_pool(pool),
      m_textures(textures),
      m_fontLoader(fonts),
      m_states(device, maskMode),
      m_maskMode(maskMode),
      m_meshParams(meshCache)
{
    m_buffers.SetTextureManager(textures);
    // Every fill and colour transform passes through the profiler (off: unchanged).
    m_selector.SetFillRemapper(&m_profiler);
}

RenderHALDevice::~RenderHALDevice()
{
    // Only the device's thread may touch its contexts; elsewhere the states' release is deferred.
    if (f3dContext* c = m_device && m_device->OwnerThreadNumber() == fGetUniqueThreadNumber() ? Context() : nullptr)
    {
        // The context lets go of what it holds of ours before it goes: gone mid-scene, the targets
        // bound before the scene come back, so no view of a target it pushed stays bound.
        if (m_inScene)
        {
            c->SetRenderTarget(0, m_previousTarget);
            c->SetDepthStencil(m_previousDepth);
        }
        c->SetBlendState(nullptr);
        c->SetDepthStencilState(nullptr);
        c->SetRasterizerState(nullptr);
        c->SetVertexBuffer(0, nullptr, 0, nullptr);
        c->SetVertexBuffer(1, nullptr, 0, nullptr);
        c->SetIndexBuffer(nullptr, 0);
    }
    if (m_instanceBuffer)
        m_instanceBuffer->Release();
    if (m_instanceLayout)
        m_instanceLayout->Release();
    ReleaseTextRuns(true);
    // Targets still pushed (a HAL gone mid-scene) give back the references their entries hold.
    for (uint32_t i = 0; i < m_pushed.Count(); ++i)
        if (RenderTarget* target = m_pushed[i].saved.target)
        {
            target->SetInUse(false);
            target->Release();
            m_pushed[i].saved.target = nullptr;
        }
    m_pushed.Destroy();
    if (m_default)
        m_default->Release();
    m_default = nullptr;
    for (BackEndDepthStencil*& stencil : m_defaultStencils)
        if (stencil)
        {
            stencil->Release();
            stencil = nullptr;
        }
    m_meshItems.Clear();
    delete m_meshCache;
    if (m_effect)
        m_effect->Release();
    if (m_sampler)
    {
        if (m_sampler->RefCount() == 1)
            f3dForgetInCurrentSlots(f3dSlotKind::Sampler, m_sampler);
        m_sampler->Release();
    }
    delete m_fonts;
}

f3dContext* RenderHALDevice::Context() const
{
    // The calling thread's context: a deferred one while the render graph records on it.
    f3dContext* c = f3dContext::GetCurrent();
    return c && c->Device() == m_device ? c : m_device->ImmediateContext();
}

bool RenderHALDevice::Prepare()
{
    if (m_prepared)
        return m_ready;
    m_prepared = true;
    if (!m_device || !Context())
        return false;
    if (!m_states.Create())
    {
        fLogError(g_logKestro3d, "Kestro3d", "interface HAL: the device states could not be made");
        return false;
    }
    if (m_pool && kInterfaceMoviesEffectImageSize > 0)
    {
        fMemoryStream stream(kInterfaceMoviesEffectImage, kInterfaceMoviesEffectImageSize);
        fArray<f3dxEffect*> effects;
        m_pool->Load(stream, effects, false);
        for (uint64_t i = 1; i < effects.Count(); ++i)
            effects[i]->Release();
        m_effect = effects.Count() ? effects[0] : nullptr;
    }
    if (!m_effect)
    {
        fLogError(g_logKestro3d, "Kestro3d", "interface HAL: the built-in effect InterfaceMovies does not load");
        return false;
    }
    m_selector.Bind(m_effect);
    // Every texture the HAL draws is sampled at its texels' centres: point filter, clamped.
    f3dSamplerDesc point = {};
    point.filter = 0;
    point.addressU = point.addressV = point.addressW = 2;
    point.maxAnisotropy = 1;
    point.maxLOD = 12;
    m_sampler = m_device->GetSamplerState(point);
    m_fonts = new (std::nothrow) uikit::FontCache();
    m_meshCache = new (std::nothrow) MeshCache(m_device, m_meshParams);
    if (m_meshCache)
        m_meshCache->SetEvictionListener(&RenderHALDevice::ForgetMesh, this);
    m_ready = true;
    return true;
}

void RenderHALDevice::BeginScene(void* colour, void* depth, float offsetX, float offsetY)
{
    m_inScene = false;
    m_inDisplay = false;
    // Each scene draws about as many quads as the last: the block is kept at the most so far, not
    // shrunk by the clear and grown again quad by quad.
    m_quads.Reserve(m_quads.Count());
    m_quads.Clear();
    m_pending = 0;
    ++m_scene;
    m_colourTransform = uikit::ColourTransform();
    m_fillFlags = 0;
    auto* texture = static_cast<f3dTexture*>(colour);
    if (!texture || !Prepare())
        return;
    f3dContext* c = Context();
    SetDefaultRenderTarget(texture, static_cast<f3dTexture*>(depth));
    if (!m_default || !m_default->ColourView())
        return;
    m_previousTarget = c->Target(0);
    m_previousDepth = c->DepthTarget();
    const f3dViewportDesc& previous = c->Viewport();
    m_previousViewport[0] = previous.x, m_previousViewport[1] = previous.y;
    m_previousViewport[2] = previous.width, m_previousViewport[3] = previous.height;
    m_previousDepthRange[0] = previous.minZ, m_previousDepthRange[1] = previous.maxZ;
    m_targetWidth = texture->Width();
    m_targetHeight = texture->Height();
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    SetRenderTarget(m_default, true);
    // Testing off, normal blending, solid fill: the scene's starting states.
    m_states.ApplyDepthStencilMode(*c, kHalDepthStencilOff, 0);
    m_states.ApplyBlendMode(*c, kHalBlendNormal, false, false);
    m_states.ApplyRasterMode(*c, 0);
    m_selector.BeginScene();
    m_inScene = true;
}

void RenderHALDevice::EndScene()
{
    EndDisplay();
    if (m_inScene)
    {
        while (!m_pushed.IsEmpty())
            PopRenderTarget();
        Flush();
        f3dContext* c = Context();
        c->SetRenderTarget(0, m_previousTarget);
        c->SetDepthStencil(m_previousDepth);
        const f3dViewportDesc viewport = {m_previousViewport[0], m_previousViewport[1], m_previousViewport[2],
                                          m_previousViewport[3], m_previousDepthRange[0], m_previousDepthRange[1]};
        c->SetViewport(&viewport);
        // The blend and depth-stencil states go back to the device's defaults for the next pass;
        // the HAL's own record of them is made stale so the next scene applies them again.
        c->SetBlendState(nullptr);
        c->SetDepthStencilState(nullptr);
        c->SetRasterizerState(nullptr);
        m_states.ForgetApplied();
        m_selector.EndScene(c);
    }
    m_previousTarget = m_previousDepth = nullptr;
    m_inScene = false;
    m_quads.Reserve(m_quads.Count());
    m_quads.Clear();
    m_pending = 0;
    m_masks.Clear();
    m_blendModes.Clear();
    m_maskDepth = 0;
    m_drawingMask = false;
    ReleaseTextRuns(false);
}

void RenderHALDevice::Display(const MovieInstance& movie)
{
    const uint8_t transparent[4] = {0, 0, 0, 0};
    if (!BeginDisplay(transparent, ClipRect{0, 0, int32_t(m_targetWidth), int32_t(m_targetHeight)}))
        return;
    const uint32_t first = uint32_t(m_quads.Count());
    BuildQuads(movie, m_quads);
    // The movie's meshes stand where the movie places them; the scene's offset moves them in the
    // transform rows, so a moved movie finds its meshes again.
    DrawMeshes(first, 0, m_offsetX, m_offsetY);
    EndDisplay();
}

bool RenderHALDevice::BeginDisplay(const uint8_t background[4], const ClipRect& viewport)
{
    if (!m_inScene || m_inDisplay)
        return false;
    Flush();
    m_inDisplay = true;
    m_drawingMask = false;
    m_profiler.BeginDisplay();
    // The viewport inside the bound target; one clipped to nothing draws nothing.
    ClipRect clipped{std::max(viewport.x1, 0), std::max(viewport.y1, 0), std::min(viewport.x2, int32_t(m_targetWidth)),
                     std::min(viewport.y2, int32_t(m_targetHeight))};
    if (clipped.x2 <= clipped.x1 || clipped.y2 <= clipped.y1)
        clipped = ClipRect{};
    m_viewport = clipped;
    m_drawingEnabled = clipped.x2 > clipped.x1;
    SetDeviceViewport(*Context(), m_viewport);
    if (m_drawingEnabled && background[3] != 0)
        ClearSolidRectangle(ClipRect{0, 0, clipped.x2 - clipped.x1, clipped.y2 - clipped.y1}, background);
    return true;
}

void RenderHALDevice::EndDisplay()
{
    if (!m_inDisplay)
        return;
    Flush();
    m_inDisplay = false;
    // Masks left pushed go with the display; their stencil test would clip what is drawn next.
    if (m_maskDepth > 0 || !m_masks.IsEmpty())
        m_states.ApplyDepthStencilMode(*Context(), kHalDepthStencilOff, 0);
    m_maskDepth = 0;
    m_masks.Clear();
    m_drawingMask = false;
    SetMeshKind(ShaderSelector::kMeshSingle);
}

void RenderHALDevice::SetColourMultipliers(const float rgb[3])
{
    // The rows written from now on carry them (each draw writes its rows).
    std::memcpy(m_colourMultipliers, rgb, sizeof m_colourMultipliers);
}

void RenderHALDevice::EndFrame()
{
    if (m_meshCache)
    {
        m_meshCache->EndFrame();
        m_meshBytes.store(m_meshCache->VertexBytes() + m_meshCache->IndexBytes(), std::memory_order_relaxed);
    }
}

void RenderHALDevice::ForgetMesh(void* self, MeshCache::Item* item)
{
    auto* hal = static_cast<RenderHALDevice*>(self);
    HeldMesh* held = hal->m_meshItems.Find(item->mesh);
    if (held && held->item == item)
        hal->m_meshItems.Erase(item->mesh);
}

// The quads from first to count packed into meshes of at most kMeshQuads, each found in the mesh
// cache or written to it; the written buffers are unlocked once all are packed.
void RenderHALDevice::PackMeshes(uint32_t first, uint32_t count)
{
    ClearPacking();
    m_meshRanges.Reserve(m_meshRanges.Count());
    m_meshRanges.Clear();
    for (uint32_t at = first; at < count; at += kMeshQuads)
    {
        MeshRange range{};
        Pack(at, std::min(count, at + kMeshQuads), range);
        range.item = m_meshCache ? MeshOf(range) : nullptr;
        m_meshRanges.PushBack(range);
    }
    if (m_meshCache && m_meshCache->AreBuffersLocked())
        m_meshCache->UnlockBuffers();
    if (m_meshCache)
        m_meshBytes.store(m_meshCache->VertexBytes() + m_meshCache->IndexBytes(), std::memory_order_relaxed);
}

// Each display packs about as much as the last: the blocks are kept at the most so far, not shrunk
// by the clear and grown again run by run.
void RenderHALDevice::ClearPacking()
{
    m_runs.Reserve(m_runs.Count());
    m_runs.Clear();
    m_packed.Reserve(m_packed.Count());
    m_packed.Clear();
}

void RenderHALDevice::Pack(uint32_t first, uint32_t end, MeshRange& range)
{
    range.first = first;
    range.end = end;
    range.runFirst = uint32_t(m_runs.Count());
    range.packedFirst = uint32_t(m_packed.Count());
    while (first < end)
    {
        // A run of quads of one fill and texture, at most a draw's worth, its vertices in its fill
        // type's vertex format from a 16-byte boundary (vertex buffers are bound in 16-byte steps).
        uint32_t last = first + 1;
        while (last < end && last - first < kMaxQuadsPerDraw && m_quads[last].fill == m_quads[first].fill &&
               m_quads[last].texture == m_quads[first].texture)
            ++last;
        const uint32_t fillType = FillTypeOf(m_quads[first].fill);
        const KitVertexFormat* formats[3] = {};
        m_selector.Layouts().MapVertexFormats(fillType, formats);
        const KitVertexFormat& format = *formats[ShaderSelector::kMeshSingle];
        const uint32_t at = uint32_t(m_packed.Count() + 15) / 16 * 16;
        m_packed.Resize(at + (last - first) * 4 * format.size);
        uint8_t* out = m_packed.Data() + at;
        for (uint32_t q = first; q < last; ++q)
            for (const Vertex& v : m_quads[q].corners)
            {
                for (uint32_t e = 0; e < format.count; ++e)
                {
                    uint8_t* field = out + format.elements[e].offset;
                    switch ((format.elements[e].attribute >> 8) & 0xF)
                    {
                    case VertexLayoutTable::kUsagePosition:
                        std::memcpy(field, &v.x, 8);
                        break;
                    case VertexLayoutTable::kUsageColour:
                    {
                        // B8G8R8A8: blue first.
                        const uint8_t bgra[4] = {HalByte(v.colour[2]), HalByte(v.colour[1]), HalByte(v.colour[0]),
                                                 HalByte(v.colour[3])};
                        std::memcpy(field, bgra, 4);
                        break;
                    }
                    case VertexLayoutTable::kUsageFactors:
                        std::memset(field, 0, 4);
                        break;
                    default:
                        std::memcpy(field, &v.u, 8);
                        break;
                    }
                }
                out += format.size;
            }
        m_runs.PushBack(PackedRun{first, last, fillType, at - range.packedFirst, &format});
        first = last;
    }
    range.runEnd = uint32_t(m_runs.Count());
    range.packedBytes = uint32_t(m_packed.Count()) - range.packedFirst;
}

MeshCache::Item* RenderHALDevice::MeshOf(const MeshRange& range)
{
    const uint32_t quads = range.end - range.first;
    const uint8_t* packed = m_packed.Data() + range.packedFirst;
    // FNV-1a over the runs and the packed vertices: a hint only, the vertices and the runs'
    // signature themselves decide.
    uint64_t signature = 0xCBF29CE484222325ull ^ quads;
    for (uint32_t r = range.runFirst; r < range.runEnd; ++r)
    {
        const PackedRun& run = m_runs[r];
        signature = (signature ^ (uint64_t(run.end - run.first) << 8 | run.fillType)) * 0x100000001B3ull;
        signature = (signature ^ run.meshOffset) * 0x100000001B3ull;
    }
    uint64_t hash = signature;
    for (uint32_t i = 0; i < range.packedBytes; ++i)
        hash = (hash ^ packed[i]) * 0x100000001B3ull;
    MeshCache::Item* item = nullptr;
    if (HeldMesh* held = m_meshItems.Find(hash))
    {
        item = held->item;
        if (held->signature == signature && item->indexBytes == quads * 12 && item->vertexBytes >= range.packedBytes &&
            std::memcmp(m_meshCache->VertexData(*item), packed, range.packedBytes) == 0)
        {
            // Drawn this frame: out of reach of the evictions that later meshes' room may need.
            m_meshCache->MarkDrawn(item);
            return item;
        }
        // Another mesh of the same hash: this one takes its place from now on.
        m_meshItems.Erase(hash);
        item = nullptr;
    }
    // The cache's eviction stages free room without looking for it again: a failed allocation is
    // tried once more, which searches what they freed.
    MeshCache::Result made = m_meshCache->AllocCacheItem(&item, hash, range.packedBytes, quads * 6);
    if (made == MeshCache::kNoBuffer || made == MeshCache::kNoRange)
        made = m_meshCache->AllocCacheItem(&item, hash, range.packedBytes, quads * 6);
    if (made != MeshCache::kMade || !item)
        return nullptr;
    std::memcpy(m_meshCache->VertexData(*item), packed, range.packedBytes);
    // Two triangles a quad, corners clockwise from the top left, numbered from each run's start
    // (each run binds its own vertices).
    uint16_t* indices = m_meshCache->IndexData(*item);
    for (uint32_t r = range.runFirst; r < range.runEnd; ++r)
        for (uint32_t q = m_runs[r].first; q < m_runs[r].end; ++q)
        {
            const uint16_t v = uint16_t((q - m_runs[r].first) * 4);
            const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
            std::memcpy(indices + (q - range.first) * 6, quad, sizeof quad);
        }
    m_meshItems[hash] = HeldMesh{item, signature};
    m_meshCache->MarkDrawn(item);
    m_meshesMade.fetch_add(1, std::memory_order_relaxed);
    return item;
}

void RenderHALDevice::ViewMatrix(float out[2][3], bool withUser, float offsetX, float offsetY) const
{
    // The viewport's pixels from its origin (a viewport clipped to nothing draws nothing; it keeps
    // a pixel so the matrix stays finite), after the user matrix when asked and then the offset.
    const int32_t width = std::max(m_viewport.x2 - m_viewport.x1, 1), height = std::max(m_viewport.y2 - m_viewport.y1, 1);
    float o[2][3];
    OrthographicMatrix(ClipRect{0, 0, width, height}, float(m_viewport.x1), float(m_viewport.y1), o);
    const float(&u)[2][3] = withUser ? m_matrices.User() : uikit::MatrixState::kIdentity;
    for (int i = 0; i < 2; ++i)
    {
        out[i][0] = o[i][0] * u[0][0] + o[i][1] * u[1][0];
        out[i][1] = o[i][0] * u[0][1] + o[i][1] * u[1][1];
        out[i][2] = o[i][0] * (u[0][2] + offsetX) + o[i][1] * (u[1][2] + offsetY) + o[i][2];
    }
}

void RenderHALDevice::SetUserMatrix(const float matrix[2][3])
{
    Flush();
    m_matrices.SetUser(matrix);
}

void RenderHALDevice::SetTransform(float offsetX, float offsetY)
{
    // The rows of a 2D primitive: the viewport's projection after the user matrix with the offset
    // added to its translations (x and y rows), the depth row, then the identity colour
    // transform with the colour multipliers (a multiply row and an add row).
    float m[2][3];
    ViewMatrix(m, true, offsetX, offsetY);
    float colour[2][4];
    ColourRows(colour);
    const float rows[kPrimitiveRows][4] = {{m[0][0], m[0][1], 0.0f, m[0][2]},
                                           {m[1][0], m[1][1], 0.0f, m[1][2]},
                                           {0.0f, 0.0f, 1.0f, kDepthValue},
                                           {0.0f, 0.0f, 0.0f, 1.0f},
                                           {colour[0][0], colour[0][1], colour[0][2], colour[0][3]},
                                           {colour[1][0], colour[1][1], colour[1][2], colour[1][3]}};
    m_selector.SetRows(rows, kPrimitiveRows);
}

void RenderHALDevice::ColourRows(float out[2][4]) const
{
    // The primitives' colour transform, which the profiler's views may replace, then the
    // multipliers on red, green and blue.
    uikit::ColourTransform transform = m_colourTransform;
    m_profiler.RemapColourTransform(transform);
    for (int i = 0; i < 4; ++i)
    {
        out[0][i] = transform.multiply[i] * (i < 3 ? m_colourMultipliers[i] : 1.0f);
        out[1][i] = transform.add[i];
    }
}

void RenderHALDevice::DrawQuads(const Quad* quads, uint32_t count)
{
    if (!m_inScene || !quads || count == 0)
        return;
    Flush();
    const uint32_t first = uint32_t(m_quads.Count());
    for (uint32_t q = 0; q < count; ++q)
        m_quads.PushBack(quads[q]);
    DrawMeshes(first);
}

// A view that shows masks draws a submitted mask's shapes once more into the colour, the stencil
// test off, before they go into the stencil (one level: the guard stops the draw's own second call).
template <typename Draw>
void RenderHALDevice::ShowMaskOnce(f3dContext& c, Draw&& draw)
{
    if (!m_drawingMask || !m_profiler.ShowMasks() || m_showingMask)
        return;
    m_showingMask = true;
    const uint32_t mode = m_states.DepthStencilMode(), ref = m_states.StencilRef();
    m_states.ApplyDepthStencilMode(c, kHalDepthStencilOff, 0);
    draw();
    m_states.ApplyDepthStencilMode(c, mode, ref);
    m_showingMask = false;
}

void RenderHALDevice::DrawComplexMesh(const Quad* shape, uint32_t quadCount, const float (*transforms)[2][3],
                                      uint32_t instances)
{
    if (!m_inScene || !shape || quadCount == 0 || !transforms || instances == 0)
        return;
    Flush();
    f3dContext* c = Context();
    if (!c || !m_effect || !m_drawingEnabled)
        return;
    ShowMaskOnce(*c, [&] { DrawComplexMesh(shape, quadCount, transforms, instances); });
    // The shape's mesh where the shape stands, cached whatever its instances' transforms: each
    // instance's transform is its rows.
    const uint32_t first = uint32_t(m_quads.Count());
    for (uint32_t q = 0; q < quadCount; ++q)
        m_quads.PushBack(shape[q]);
    const uint32_t count = uint32_t(m_quads.Count());
    PackMeshes(first, count);
    // More than one instance: the instanced kind, one draw a group of at most 24 per run.
    const uint32_t kind = instances > 1 ? ShaderSelector::kMeshInstanced : ShaderSelector::kMeshSingle;
    float view[2][3];
    ViewMatrix(view);
    bool uncached = false;
    for (const MeshRange& range : m_meshRanges)
    {
        MeshCache::Item* item = range.item;
        if (!item || !item->vertexBuffer->device || !item->indexBuffer->device)
        {
            uncached = true;
            continue;
        }
        for (uint32_t r = range.runFirst; r < range.runEnd; ++r)
        {
            const PackedRun& run = m_runs[r];
            const Quad& head = m_quads[run.first];
            const uint32_t quads = run.end - run.first, rowsPer = RowsPerPrimitive(run.fillType);
            m_profiler.SetBatch(r);
            f3dInputLayout* layout = m_selector.Layouts().SelectInputLayout(m_device, run.fillType, kind, *run.format);
            const uint32_t format = head.fill == kFillAlphaTexture ? ShaderSelector::kFormatAlpha : 0;
            for (uint32_t group = 0; group < instances; group += kInstanceGroup)
            {
                const uint32_t n = std::min(kInstanceGroup, instances - group);
                float rows[kInstanceGroup * kMaxPrimitiveRows][4] = {};
                for (uint32_t i = 0; i < n; ++i)
                {
                    const float(&m)[2][3] = transforms[group + i];
                    float(*out)[4] = rows + i * rowsPer;
                    // The target's transform after the instance's.
                    for (int row = 0; row < 2; ++row)
                    {
                        out[row][0] = view[row][0] * m[0][0] + view[row][1] * m[1][0];
                        out[row][1] = view[row][0] * m[0][1] + view[row][1] * m[1][1];
                        out[row][3] = view[row][0] * m[0][2] + view[row][1] * m[1][2] + view[row][2];
                    }
                    out[2][2] = 1.0f, out[2][3] = kDepthValue;
                    out[3][3] = 1.0f;
                    float colour[2][4];
                    ColourRows(colour);
                    std::memcpy(out[4], colour, sizeof colour);
                    // Identity texture matrices (the fills read their own texture coordinates).
                    for (uint32_t t = kPrimitiveRows; t + 1 < rowsPer; t += 2)
                        out[t][0] = 1.0f, out[t + 1][1] = 1.0f;
                }
                m_selector.SetRows(rows, n * rowsPer);
                SetMeshKind(kind);
                if (!PrepareDraw(m_fillFlags, run.fillType, kind, false, format, head.texture, layout))
                    break;
                c->SetVertexBuffer(0, item->vertexBuffer->device, (item->vertexOffset + run.meshOffset) / 16, layout);
                c->SetIndexBuffer(item->indexBuffer->device, 0);
                const uint32_t firstIndex = item->indexOffset / 2 + (run.first - range.first) * 6;
                if (kind == ShaderSelector::kMeshInstanced)
                    c->DrawIndexedInstanced(kHalTriangleList, quads * 2, n, firstIndex, 0, 0);
                else
                    c->DrawIndexed(quads * 2, firstIndex);
                CountDraw();
                m_meshes.fetch_add(n, std::memory_order_relaxed);
                m_triangles.fetch_add(n * quads * 2, std::memory_order_relaxed);
            }
        }
    }
    SetMeshKind(ShaderSelector::kMeshSingle);
    c->SetVertexBuffer(0, nullptr, 0, nullptr);
    c->SetIndexBuffer(nullptr, 0);
    m_pending = uint32_t(m_quads.Count());
    if (!uncached)
        return;
    // No room in the cache for part of the shape: each instance's quads of it placed on the CPU,
    // drawn through transient vertices.
    for (const MeshRange& range : m_meshRanges)
    {
        const MeshCache::Item* item = range.item;
        if (item && item->vertexBuffer->device && item->indexBuffer->device)
            continue;
        for (uint32_t i = 0; i < instances; ++i)
        {
            const float(&m)[2][3] = transforms[i];
            for (uint32_t q = range.first; q < range.end; ++q)
            {
                Quad placed = m_quads[q];
                for (Vertex& v : placed.corners)
                {
                    const float x = v.x, y = v.y;
                    v.x = m[0][0] * x + m[0][1] * y + m[0][2];
                    v.y = m[1][0] * x + m[1][1] * y + m[1][2];
                }
                m_quads.PushBack(placed);
            }
        }
    }
    Flush();
}

void RenderHALDevice::SetMeshKind(uint32_t kind)
{
    f3dContext* c = Context();
    m_meshKind = kind;
    if (kind != ShaderSelector::kMeshInstanced)
    {
        // No per-instance data for the vertex shader.
        if (m_instanceStreamBound)
            c->SetVertexBuffer(1, nullptr, 0, nullptr);
        m_instanceStreamBound = false;
        m_selector.SetInstanceStream(false);
        return;
    }
    // The instance-index stream, made once: element i holds the byte i in its four bytes.
    if (!m_instanceBuffer)
    {
        uint8_t bytes[kInstanceGroup * 4];
        for (uint32_t i = 0; i < kInstanceGroup; ++i)
            std::memset(bytes + i * 4, int(i), 4);
        const f3dVertexElementDesc element = {VertexLayoutTable::kFormatBGRA, "COLOR", 2};
        m_instanceLayout = m_device->GetInputLayout(&element, 1, 2);
        m_instanceBuffer = m_device->CreateBuffer(0, kInstanceGroup, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 4, bytes);
        ++m_instanceStreamsMade;
    }
    const bool bound = m_instanceBuffer && m_instanceLayout;
    if (bound)
        c->SetVertexBuffer(1, m_instanceBuffer, 0, m_instanceLayout);
    m_instanceStreamBound = bound;
    m_selector.SetInstanceStream(bound);
}

uint32_t RenderHALDevice::RowsPerPrimitive(uint32_t fillType)
{
    // The transform's four rows, the colour transform's two, two for each texture's matrix.
    const uint32_t textures = fillType < 5 ? 0 : fillType == 9 || fillType == 10 ? 2 : 1;
    return kPrimitiveRows + 2 * textures;
}

void RenderHALDevice::DrawMeshes(uint32_t first, uint32_t instances, float offsetX, float offsetY)
{
    f3dContext* c = Context();
    const uint32_t count = uint32_t(m_quads.Count());
    if (!c || !m_effect || first >= count || !m_drawingEnabled)
    {
        m_pending = count;
        return;
    }
    // Every mesh is packed and found or written before the buffers go to the device: one upload
    // of each written buffer for the movie.
    PackMeshes(first, count);
    SetTransform(offsetX, offsetY);
    const auto drawRanges = [&] {
        for (const MeshRange& range : m_meshRanges)
        {
            MeshCache::Item* item = range.item;
            // A mesh whose buffers have no device buffer is drawn from transient vertices instead.
            if (item && (!item->vertexBuffer->device || !item->indexBuffer->device))
                item = nullptr;
            DrawRuns(range, item, instances == 0);
        }
    };
    ShowMaskOnce(*c, drawRanges);
    drawRanges();
    if (instances != 0)
    {
        m_meshes.fetch_add(instances, std::memory_order_relaxed);
        m_triangles.fetch_add((count - first) * 2, std::memory_order_relaxed);
    }
    // The cache may destroy a buffer before the next scene: nothing keeps them bound.
    c->SetVertexBuffer(0, nullptr, 0, nullptr);
    c->SetIndexBuffer(nullptr, 0);
    m_pending = count;
}

uint32_t RenderHALDevice::FillTypeOf(Fill fill)
{
    // The quads' fills as the kit's fill types: a vertex colour; RGBA and alpha textures with the
    // vertex colour and their own texture coordinates; an RGBA texture alone with them.
    return fill == kFillSolid ? ShaderSelector::kFillVertexColour
           : fill == kFillTextureOnly ? ShaderSelector::kFillUVTexture
                                      : ShaderSelector::kFillUVAlphaVertexColour;
}

bool RenderHALDevice::PrepareDraw(uint32_t fillFlags, uint32_t fillType, uint32_t meshKind, bool usesFactors, uint32_t textureFormat,
                                  f3dTexture* texture, f3dInputLayout* layout)
{
    f3dContext* c = Context();
    if (!layout)
        return false;
    // A failed constant upload skips the draw (its rows would be stale); the selector keeps
    // them marked, so the next draw sends them again.
    const ShaderSelector::Binding plane{texture, m_sampler};
    return m_selector.SetFill(fillType, m_selector.Colour(), textureFormat, c, &plane, texture ? 1 : 0) &&
           m_selector.SetPrimitive(fillFlags, meshKind, usesFactors, fillType) &&
           m_selector.TechniqueIndex(m_selector.CurrentTechnique()) >= 0 && m_selector.ApplyShader(m_pool) &&
           m_selector.UploadConstants(c);
}

void RenderHALDevice::DrawRuns(const MeshRange& range, MeshCache::Item* item, bool countQuads)
{
    f3dContext* c = Context();
    for (uint32_t r = range.runFirst; r < range.runEnd; ++r)
    {
        const PackedRun& run = m_runs[r];
        const Quad& head = m_quads[run.first];
        const uint32_t quads = run.end - run.first;
        m_profiler.SetBatch(r);
        f3dInputLayout* layout =
            m_selector.Layouts().SelectInputLayout(m_device, run.fillType, ShaderSelector::kMeshSingle, *run.format);
        const uint32_t format = head.fill == kFillAlphaTexture ? ShaderSelector::kFormatAlpha : 0;
        bool drawn = false;
        SetMeshKind(ShaderSelector::kMeshSingle);
        if (PrepareDraw(m_fillFlags, run.fillType, ShaderSelector::kMeshSingle, false, format, head.texture, layout))
        {
            if (item)
            {
                c->SetVertexBuffer(0, item->vertexBuffer->device, (item->vertexOffset + run.meshOffset) / 16, layout);
                c->SetIndexBuffer(item->indexBuffer->device, 0);
                c->DrawIndexed(quads * 2, item->indexOffset / 2 + (run.first - range.first) * 6);
                drawn = true;
            }
            else if (void* out = c->AllocateTransientVertices(layout, quads * 4))
            {
                std::memcpy(out, m_packed.Data() + range.packedFirst + run.meshOffset, size_t(quads) * 4 * run.format->size);
                c->EndTransientVertices();
                c->Draw(kHalQuadKind, quads);
                drawn = true;
            }
        }
        if (drawn)
        {
            CountDraw();
            if (countQuads)
            {
                m_meshes.fetch_add(quads, std::memory_order_relaxed);
                m_triangles.fetch_add(quads * 2, std::memory_order_relaxed);
            }
        }
    }
}

void RenderHALDevice::DrawUnitSquares(const ClipRect* rects, uint32_t count, uint32_t fillType, const float transform[2][3])
{
    // Batched unit squares: each rectangle's rows (the unit square to the rectangle, through the
    // transform), six vertices a rectangle with its index in the group in the factors' fourth
    // byte, one triangle-list draw a group.
    f3dContext* c = Context();
    const KitVertexFormat* formats[3] = {};
    m_selector.Layouts().MapVertexFormats(fillType, formats);
    const KitVertexFormat& format = *formats[ShaderSelector::kMeshBatch];
    f3dInputLayout* layout = m_selector.Layouts().SelectInputLayout(m_device, fillType, ShaderSelector::kMeshBatch, format);
    static constexpr float kCorners[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    float colour[2][4];
    ColourRows(colour);
    for (uint32_t first = 0; first < count; first += kMaskClearGroup)
    {
        const uint32_t n = std::min(count - first, kMaskClearGroup);
        float rows[kMaskClearGroup * kPrimitiveRows][4];
        for (uint32_t i = 0; i < n; ++i)
        {
            const ClipRect& r = rects[first + i];
            const float w = float(r.x2 - r.x1), h = float(r.y2 - r.y1);
            const float (*m)[3] = transform;
            const float block[kPrimitiveRows][4] = {
                {m[0][0] * w, m[0][1] * h, 0.0f, m[0][0] * float(r.x1) + m[0][1] * float(r.y1) + m[0][2]},
                {m[1][0] * w, m[1][1] * h, 0.0f, m[1][0] * float(r.x1) + m[1][1] * float(r.y1) + m[1][2]},
                {0.0f, 0.0f, 1.0f, 0.0f},
                {0.0f, 0.0f, 0.0f, 1.0f},
                {colour[0][0], colour[0][1], colour[0][2], colour[0][3]},
                {colour[1][0], colour[1][1], colour[1][2], colour[1][3]}};
            std::memcpy(rows[i * kPrimitiveRows], block, sizeof block);
        }
        m_selector.SetRows(rows, n * kPrimitiveRows);
        SetMeshKind(ShaderSelector::kMeshBatch);
        // The HAL's own rectangles (clears, mask areas) are drawn as given, whatever the flags.
        if (!PrepareDraw(0, fillType, ShaderSelector::kMeshBatch, true, 0, nullptr, layout))
            return;
        auto* out = static_cast<uint8_t*>(c->AllocateTransientVertices(layout, n * 6));
        if (!out)
            return;
        for (uint32_t i = 0; i < n; ++i)
            for (const auto& corner : kCorners)
            {
                std::memcpy(out, corner, 8);
                const uint8_t factors[4] = {0, 0, 0, uint8_t(i)};
                std::memcpy(out + 8, factors, 4);
                out += format.size;
            }
        c->EndTransientVertices();
        c->Draw(kHalTriangleList, n * 2);
        CountDraw();
        m_meshes.fetch_add(n, std::memory_order_relaxed);
        m_triangles.fetch_add(n * 2, std::memory_order_relaxed);
    }
}

uint32_t RenderHALDevice::BuildQuads(const MovieInstance& movie, fArray<Quad>& out)
{
    uikit::Movie* kit = movie.Kit();
    if (!kit || !movie.Visible())
        return 0;
    const uikit::MovieDef* def = kit->Definition();
    const fArray<uint8_t>& snapshot = kit->Snapshot();
    const uint8_t* bytes = snapshot.Data();
    const uint64_t size = snapshot.Count();
    const float scale = movie.Scale() > 0.0f ? movie.Scale() : 1.0f;
    uint64_t at = 4;  // the background: the game's movies draw over the park, transparent
    uint32_t made = 0, imageIndex = 0, defIndex = 0;
    fStringA path;
    while (at < size)
    {
        uint8_t kind = 0;
        uint32_t pathBytes = 0, textBytes = 0;
        HalShown s{};
        if (!ReadHal(bytes, size, at, &kind, 1) || !ReadHal(bytes, size, at, &pathBytes, 4) || size - at < pathBytes)
            break;
        const char* pathChars = reinterpret_cast<const char*>(bytes + at);
        at += pathBytes;
        if (!ReadHal(bytes, size, at, &s, sizeof s) || !ReadHal(bytes, size, at, &textBytes, 4) || size - at < textBytes)
            break;
        const char* text = reinterpret_cast<const char*>(bytes + at);
        at += textBytes;
        const float x0 = s.x * scale, y0 = s.y * scale;
        const float x1 = x0 + s.width * scale, y1 = y0 + s.height * scale;
        float colour[4];
        HalColour(s.colour, colour);
        Quad q{};
        switch (kind)
        {
        case uikit::MovieDef::kDisplayShape:
        case uikit::MovieDef::kDisplayButton:
            q.fill = kFillSolid;
            HalRect(q, x0, y0, x1, y1, colour);
            out.PushBack(q);
            ++made;
            break;
        case uikit::MovieDef::kDisplayImage:
        {
            uikit::Image* image = kit->SnapshotImage(imageIndex++);
            auto* held = dynamic_cast<UITextureImage*>(image);
            BackEndTexture* texture = held && m_textures ? held->GetTexture(m_textures) : nullptr;
            // An engine texture's image shows the source's device texture as it resolves now.
            f3dTexture* plane = !texture || texture->GetState() != BackEndTexture::kStateCreated ? nullptr
                                : texture->ImageSource()                                  ? texture->ImageSource()->ShownTexture()
                                                                                          : texture->Plane(0);
            if (!plane)
                break;
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            q.fill = kFillTexture;
            q.texture = plane;
            HalRect(q, x0, y0, x1, y1, white);
            out.PushBack(q);
            ++made;
            break;
        }
        case uikit::MovieDef::kDisplayText:
        {
            if (textBytes == 0 || !def)
                break;
            // The text field's font and size are its definition's: the next text object of this path.
            path = fStringA::FromChars(pathChars, pathBytes);
            const uikit::MovieDef::DisplayObject* field = nullptr;
            for (uint32_t n = 0; n < def->DisplayObjectCount() && !field; ++n)
            {
                const uint32_t i = (defIndex + n) % def->DisplayObjectCount();
                const uikit::MovieDef::DisplayObject& d = def->DisplayObjectAt(i);
                if (d.kind == uikit::MovieDef::kDisplayText && d.path == path)
                    field = &d, defIndex = i + 1;
            }
            if (!field)
                break;
            const float pixelSize = std::max(1.0f, std::round(field->fontSize * scale));
            const TextRun* run = TextRunOf(field->font.CStr(), pixelSize, text, textBytes);
            if (!run)
                break;
            // The run stands at the field's left, centred in its height.
            const float top = std::round(y0 + ((y1 - y0) - float(run->height)) * 0.5f), left = std::round(x0);
            f3dTexture* page = run->page->GetState() == BackEndTexture::kStateCreated ? run->page->Plane(0) : nullptr;
            if (!page)
                break;
            q.fill = kFillAlphaTexture;
            q.texture = page;
            HalRect(q, left, top, left + float(run->width), top + float(run->height), colour);
            // The run's rectangle of its page.
            const float side = float(kGlyphPageSize);
            const float us[2] = {float(run->x) / side, float(run->x + run->width) / side};
            const float vs[2] = {float(run->y) / side, float(run->y + run->height) / side};
            for (Vertex& v : q.corners)
            {
                v.u = us[v.u > 0.5f ? 1 : 0];
                v.v = vs[v.v > 0.5f ? 1 : 0];
            }
            out.PushBack(q);
            ++made;
            break;
        }
        default:
            break;
        }
    }
    return made;
}

const RenderHALDevice::TextRun* RenderHALDevice::TextRunOf(const char* font, float pixelSize, const char* text,
                                                           uint32_t textBytes)
{
    if (!m_fonts || !m_fonts->Valid() || !m_fontLoader || !m_textures)
        return nullptr;
    const fStringA key = String::Format("%s|%u|%.*s", font, uint32_t(pixelSize), int(textBytes), text);
    if (TextRun* held = m_textRuns.Find(key))
    {
        held->lastScene = m_scene;
        return held;
    }
    // Libraries the loader gained since the last look join the cache.
    auto* library = static_cast<uikit::FontLibrary*>(m_fontLoader->GetState(uikit::kStateFontLibrary));
    for (; library && m_fontLibraries < library->LibraryCount(); ++m_fontLibraries)
        if (uikit::MovieDef* def = library->LibraryAt(m_fontLibraries))
            m_fonts->AddFontLibrary(def, true);
    const auto* map = static_cast<const uikit::FontMap*>(m_fontLoader->GetState(uikit::kStateFontMap));
    const uikit::FontMap::Entry* mapped = map ? map->Find(font) : nullptr;
    const int32_t face = m_fonts->FindFace(mapped ? mapped->target.CStr() : font);
    if (face < 0)
        return nullptr;
    const uint32_t size = uint32_t(pixelSize);
    // The bitmap: the pen runs along a baseline a size down from the top, a third of a size below
    // it for descenders.
    const int32_t baseline = int32_t(size), height = int32_t(size + size / 3 + 2);
    float pen = 0.0f;
    for (uint32_t at = 0; at < textBytes;)
        if (const uikit::GlyphBitmap* g = m_fonts->Glyph(face, HalNextCodePoint(text, textBytes, at), size))
            pen += g->advance;
    const int32_t width = int32_t(std::ceil(pen)) + 2;
    if (width <= 2 || width > int32_t(kGlyphPageSize) || height > int32_t(kGlyphPageSize))
        return nullptr;
    fArray<uint8_t> coverage;
    if (!coverage.Reserve(uint64_t(width) * uint64_t(height)))
        return nullptr;
    coverage.ResizeUninitialised(uint64_t(width) * uint64_t(height));
    std::memset(coverage.Data(), 0, size_t(coverage.Count()));
    pen = 1.0f;
    for (uint32_t at = 0; at < textBytes;)
    {
        const uikit::GlyphBitmap* g = m_fonts->Glyph(face, HalNextCodePoint(text, textBytes, at), size);
        if (!g)
            continue;
        const int32_t ox = int32_t(std::lround(pen)) + g->left, oy = baseline - g->top;
        for (uint32_t r = 0; r < g->rows; ++r)
            for (uint32_t col = 0; col < g->width; ++col)
            {
                const int32_t px = ox + int32_t(col), py = oy + int32_t(r);
                if (px < 0 || py < 0 || px >= width || py >= height)
                    continue;
                uint8_t& cell = coverage[uint64_t(py) * uint64_t(width) + uint64_t(px)];
                cell = std::max(cell, g->coverage[uint64_t(r) * g->width + col]);
            }
        pen += g->advance;
    }
    TextRun placed{};
    if (!PlaceTextRun(uint32_t(width), uint32_t(height), placed))
        return nullptr;
    const BackEndTextureUpdate update = {0,           placed.x,       placed.y, placed.x + uint32_t(width),
                                         placed.y + uint32_t(height), coverage.Data(), uint32_t(width), nullptr};
    if (!placed.page->Update(&update, 1))
        return nullptr;
    for (GlyphPage& p : m_glyphPages)
        if (p.texture == placed.page)
            ++p.runs;
    m_textRunsMade.fetch_add(1, std::memory_order_relaxed);
    m_textBytes.fetch_add(uint64_t(width) * uint64_t(height), std::memory_order_relaxed);
    placed.lastScene = m_scene;
    TextRun& run = m_textRuns[key];
    run = placed;
    return &run;
}

namespace
{
// A new glyph page's texels: no coverage anywhere.
class GlyphPageClear final : public BackEndImageWriter
{
public:
    bool WritePlanes(const BackEndMappedPlane* planes, uint32_t planeCount, uint32_t levelCount,
                     const BackEndFormatRecord& format) override
    {
        for (uint32_t i = 0; i < planeCount * levelCount; ++i)
            for (uint32_t y = 0; y < planes[i].height; ++y)
                std::memset(planes[i].data + size_t(y) * planes[i].pitch, 0,
                            size_t(planes[i].width) * format.bytesPerPixel);
        return true;
    }
};
}  // namespace

bool GlyphShelves::Place(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y)
{
    uint32_t top = m_shelfTop, shelf = m_shelfHeight, cursor = m_cursor;
    // A run taller than the shelf, or wider than what is left of it, opens the next one.
    if (cursor > 0 && (height > shelf || cursor + width > m_size))
    {
        top += shelf + m_pad;
        shelf = cursor = 0;
    }
    if (width > m_size || height > m_size || top > m_size - height || cursor > m_size - width)
        return false;
    x = cursor;
    y = top;
    m_shelfTop = top;
    m_shelfHeight = std::max(shelf, height);
    m_cursor = cursor + width + m_pad;
    return true;
}

bool RenderHALDevice::PlaceTextRun(uint32_t width, uint32_t height, TextRun& run)
{
    const auto fits = [&](GlyphPage& p) {
        if (p.runs == 0)
            p.shelves.Reset();
        if (!p.shelves.Place(width, height, run.x, run.y))
            return false;
        run.page = p.texture;
        run.width = width;
        run.height = height;
        return true;
    };
    for (GlyphPage& p : m_glyphPages)
        if (fits(p))
            return true;
    if (m_glyphPages.Count() >= kMaxGlyphPages)
    {
        // The page least recently drawn starts again, unless one of its runs is drawn in this
        // scene (its quads would show the new texels).
        GlyphPage* oldest = nullptr;
        uint32_t oldestScene = 0;
        for (GlyphPage& p : m_glyphPages)
        {
            uint32_t newest = 0;
            for (auto* n = m_textRuns.Begin(); n; n = m_textRuns.Next(n))
                if (n->value.page == p.texture)
                    newest = std::max(newest, n->value.lastScene + 1);
            if (newest <= m_scene && (!oldest || newest < oldestScene))
                oldest = &p, oldestScene = newest;
        }
        if (!oldest)
            return false;
        DropTextRuns(oldest->texture);
        return fits(*oldest);
    }
    // Not sampled before its first run is written; written only through Update records.
    static GlyphPageClear clear;
    const uint32_t usage = BackEndTexture::kUsageSingleLevel | BackEndTexture::kUsageNoImage;
    BackEndTexture* texture = m_textures->CreateTexture(9, 1, kGlyphPageSize, kGlyphPageSize, usage, &clear);
    if (!texture)
        return false;
    m_glyphPages.PushBack(GlyphPage{texture, GlyphShelves(kGlyphPageSize, kGlyphPagePad), 0});
    return fits(m_glyphPages.Back());
}

void RenderHALDevice::DropTextRuns(BackEndTexture* page)
{
    fArray<fStringA> gone;
    for (auto* n = m_textRuns.Begin(); n; n = m_textRuns.Next(n))
        if (n->value.page == page)
            gone.PushBack(n->key);
    for (const fStringA& key : gone)
        EraseTextRun(key);
}

void RenderHALDevice::EraseTextRun(const fStringA& key)
{
    TextRun* run = m_textRuns.Find(key);
    for (GlyphPage& p : m_glyphPages)
        if (p.texture == run->page && p.runs > 0)
            --p.runs;
    m_textBytes.fetch_sub(uint64_t(run->width) * uint64_t(run->height), std::memory_order_relaxed);
    m_textRuns.Erase(key);
}

void RenderHALDevice::Flush()
{
    f3dContext* c = Context();
    const uint32_t count = uint32_t(m_quads.Count());
    // A viewport clipped to nothing draws nothing.
    if (!c || !m_effect || m_pending >= count || !m_drawingEnabled)
    {
        m_pending = count;
        return;
    }
    ClearPacking();
    MeshRange range{};
    Pack(m_pending, count, range);
    SetTransform(0.0f, 0.0f);
    DrawRuns(range, nullptr, true);
    m_pending = count;
}

void RenderHALDevice::ReleaseTextRuns(bool all)
{
    fArray<fStringA> gone;
    for (auto* n = m_textRuns.Begin(); n; n = m_textRuns.Next(n))
        if (all || m_scene - n->value.lastScene > kTextKeepScenes)
            gone.PushBack(n->key);
    for (const fStringA& key : gone)
        EraseTextRun(key);
    // A page whose device texture went (a lost device restores no texels of it) goes with its
    // runs; the next scene makes them again.
    for (uint32_t i = uint32_t(m_glyphPages.Count()); i-- > 0;)
    {
        BackEndTexture* page = m_glyphPages[i].texture;
        if (!all && page->GetState() == BackEndTexture::kStateCreated)
            continue;
        DropTextRuns(page);
        if (f3dTexture* plane = page->Plane(0))
            f3dForgetInCurrentSlots(f3dSlotKind::Texture, plane);
        page->Release();
        m_glyphPages.Erase(i);
    }
}

void RenderHALDevice::BindTarget(f3dView* view, uint32_t width, uint32_t height, const ClipRect& viewport)
{
    f3dContext* c = Context();
    c->SetRenderTarget(0, view);
    m_targetWidth = width;
    m_targetHeight = height;
    m_viewport = viewport;
    // A viewport clipped to nothing draws nothing, but the device still gets one of a pixel.
    m_drawingEnabled = viewport.x2 > viewport.x1 && viewport.y2 > viewport.y1;
    SetDeviceViewport(*c, viewport);
    m_targetSwitches.fetch_add(1, std::memory_order_relaxed);
}

void RenderHALDevice::AttachTargetViews(RenderTarget* target, f3dTexture* colour, BackEndDepthStencil* depthStencil)
{
    f3dView* view = colour ? colour->GetRenderTargetView(0, 0) : nullptr;
    target->AttachViews(view, depthStencil, depthStencil ? depthStencil->View() : nullptr);
    if (view)
        view->Release();
}

void RenderHALDevice::SetDefaultRenderTarget(f3dTexture* colour, f3dTexture* depth)
{
    const uint32_t width = colour ? colour->Width() : 0, height = colour ? colour->Height() : 0;
    if (m_default)
        m_default->SetSize(width, height);
    else if (!(m_default = m_buffers.CreateDefaultTarget(width, height)))
        return;
    // The masks' stencil: a depth-stencil surface of the depth texture's size (the one the target
    // has while the size stays), none without a depth texture.
    BackEndDepthStencil* surface = nullptr;
    if (depth)
    {
        BackEndDepthStencil* held = m_default->DepthStencil();
        if (held && held->Width() == depth->Width() && held->Height() == depth->Height())
            (surface = held)->AddRef();
        for (uint32_t i = 0; !surface && i < kDefaultStencilSizes; ++i)
            if (BackEndDepthStencil* kept = m_defaultStencils[i];
                kept && kept->Width() == depth->Width() && kept->Height() == depth->Height())
                (surface = kept)->AddRef();
        if (!surface && (surface = m_buffers.CreateDepthStencilBuffer(depth->Width(), depth->Height())))
        {
            BackEndDepthStencil*& slot = m_defaultStencils[m_nextDefaultStencil];
            m_nextDefaultStencil = (m_nextDefaultStencil + 1) % kDefaultStencilSizes;
            if (slot)
                slot->Release();
            (slot = surface)->AddRef();
        }
    }
    AttachTargetViews(m_default, colour, surface);
    if (surface)
        surface->Release();
}

bool RenderHALDevice::SetRenderTarget(RenderTarget* target, bool setState)
{
    if (!target || m_inDisplay)
        return false;
    if (m_inScene)
        Flush();
    if (setState)
    {
        f3dContext* c = Context();
        c->SetDepthStencil(target->DepthView());
        BindTarget(target->ColourView(), target->Width(), target->Height(),
                   ClipRect{0, 0, int32_t(target->Width()), int32_t(target->Height())});
    }
    // The bottom of the stack.
    if (target != m_default)
    {
        target->AddRef();
        if (m_default)
            m_default->Release();
        m_default = target;
    }
    return true;
}

namespace
{
// Attaches a target's views on the render thread for a creation made on another.
class AttachViewsCommand final : public uikit::RenderCommand
{
public:
    using Attach = void (*)(RenderTarget*, f3dTexture*, BackEndDepthStencil*);
    AttachViewsCommand(Attach attach, RenderTarget* target, f3dTexture* colour, BackEndDepthStencil* depthStencil)
        : m_attach(attach), m_target(target), m_colour(colour), m_depthStencil(depthStencil)
    {
    }
    void Execute() override { m_attach(m_target, m_colour, m_depthStencil); }

private:
    Attach m_attach;
    RenderTarget* m_target;
    f3dTexture* m_colour;
    BackEndDepthStencil* m_depthStencil;
};
}  // namespace

bool RenderHALDevice::AttachOnRenderThread(RenderTarget* target, f3dTexture* colour, BackEndDepthStencil* depthStencil)
{
    CommandConsumer* consumer = m_textures ? m_textures->Consumer() : nullptr;
    if (!consumer || m_textures->IsRenderThread())
    {
        AttachTargetViews(target, colour, depthStencil);
        return true;
    }
    // The caller's references keep the target, texture and surface alive until the wait ends.
    auto* command = new (std::nothrow) AttachViewsCommand(&RenderHALDevice::AttachTargetViews, target, colour, depthStencil);
    if (!command)
        return false;
    const bool ran = consumer->RunOnRenderThreadAndWait(command);
    command->Release();
    return ran;
}

RenderTarget* RenderHALDevice::CreateRenderTarget(BackEndTexture* texture, bool withDepth)
{
    // A render-target texture of one plane only.
    if (!texture || !(texture->Usage() & BackEndTexture::kUsageRenderTarget) || texture->PlaneCount() != 1 || !texture->Plane(0))
        return nullptr;
    RenderTarget* target = nullptr;
    BackEndDepthStencil* depth = nullptr;
    {
        fScopedLock hold(m_buffersLock);
        target = m_buffers.CreateUserTarget(texture);
        if (!target)
            return nullptr;
        depth = withDepth ? m_buffers.CreateDepthStencilBuffer(texture->Width(), texture->Height()) : nullptr;
    }
    const bool attached = AttachOnRenderThread(target, texture->Plane(0), depth);
    if (depth)
        depth->Release();
    if (!attached)
    {
        target->Release();
        return nullptr;
    }
    return target;
}

RenderTarget* RenderHALDevice::CreateTempRenderTarget(uint32_t width, uint32_t height, bool withDepth)
{
    RenderTarget* target = nullptr;
    BackEndDepthStencil* depth = nullptr;
    bool attach = false;
    {
        fScopedLock hold(m_buffersLock);
        target = m_buffers.CreateTempTarget(width, height);
        if (!target)
            return nullptr;
        // A depth the target kept is used again; one it gave back is asked for anew.
        attach = !target->HasData() || (withDepth && !target->DepthStencil());
        if (attach)
        {
            depth = target->DepthStencil();
            if (depth)
                depth->AddRef();
            else if (withDepth)
            {
                depth = m_buffers.CreateDepthStencilBuffer(width, height);
                ++m_tempDepthRequests;
            }
        }
    }
    // A target left without its views is not handed out: the kit would draw into nothing.
    const bool attached = !attach || AttachOnRenderThread(target, target->Texture()->Plane(0), depth);
    if (depth)
        depth->Release();
    if (!attached)
        target->SetInUse(false);
    return attached ? target : nullptr;
}

bool RenderHALDevice::PushRenderTarget(const ClipRect& frame, RenderTarget* target)
{
    if (!target)
        return PushTarget(frame, nullptr, 0, 0, nullptr, nullptr, false);
    const bool coverage = target->Texture() && target->Texture()->KitFormat() == ShaderSelector::kFormatAlpha;
    return PushTarget(frame, target->ColourView(), target->Width(), target->Height(), target->DepthView(), target, coverage);
}

bool RenderHALDevice::PushRenderTarget(const ClipRect& frame, f3dTexture* texture)
{
    f3dView* view = texture ? texture->GetRenderTargetView(0, 0) : nullptr;
    const BackEndFormatRecord* alpha = BackEndTextureFormats::Find(ShaderSelector::kFormatAlpha);
    const bool coverage = texture && alpha && texture->Format() == alpha->deviceFormat;
    const bool pushed =
        PushTarget(frame, view, texture ? texture->Width() : 0, texture ? texture->Height() : 0, nullptr, nullptr, coverage);
    if (view)
        view->Release();
    return pushed;
}

bool RenderHALDevice::PushTarget(const ClipRect& frame, f3dView* view, uint32_t width, uint32_t height, f3dView* depth,
                                 RenderTarget* target, bool coverage)
{
    if (!m_inScene)
        return false;
    Flush();
    f3dContext* c = Context();
    if (!m_pushed.Resize(m_pushed.Count() + 1))
        return false;
    // The entry keeps what it replaced: the bound target (a reference of its own), its size and
    // the viewport; and the frame.
    PushedEntry& entry = m_pushed.Back();
    entry.saved = SavedTarget{m_targetWidth, m_targetHeight, m_viewport, nullptr, depth != nullptr, {}, m_fillFlags};
    // The pushed target draws from the identity; the pop gives the user matrix back.
    entry.saved.matrices = m_matrices;
    m_matrices = uikit::MatrixState();
    if (entry.references.Resize(2))
    {
        entry.references[0].Set(c->Target(0));
        entry.references[1].Set(c->DepthTarget());
    }
    const int32_t values[4] = {frame.x1, frame.y1, frame.x2, frame.y2};
    std::memcpy(entry.values, values, sizeof values);
    if (!view)
        return false;
    entry.SetTarget(view);
    // A coverage-only target (one alpha channel) keeps what is drawn as its alpha: the fills
    // write their alpha into every channel, blended as the premultiplied source it then is.
    SetFillFlags(coverage ? m_fillFlags | kFillFlagAlphaWrite : m_fillFlags & ~kFillFlagAlphaWrite);
    if (target)
    {
        target->AddRef();
        target->SetInUse(true);
        entry.saved.target = target;
    }
    if (depth)
        c->SetDepthStencil(depth);
    // The frame's size at the target's origin.
    BindTarget(view, width, height, ClipRect{0, 0, frame.x2 - frame.x1, frame.y2 - frame.y1});
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SetDeviceViewport(*c, ClipRect{0, 0, int32_t(m_targetWidth), int32_t(m_targetHeight)});
    // A depth-stencil surface the push brings is cleared with the colour: the masks drawn into it
    // clear only their own areas and test everywhere.
    c->ClearFloat(depth ? 0x301u : 0x1u, transparent, 0.0f, 0);
    SetDeviceViewport(*c, m_viewport);
    return true;
}

void RenderHALDevice::SetFillFlags(uint32_t flags)
{
    const bool wasPremultiplied = SourcePremultiplied();
    m_fillFlags = flags;
    if (SourcePremultiplied() != wasPremultiplied)
        m_states.ApplyBlendMode(*Context(), m_states.BlendMode(), SourcePremultiplied(), m_states.BlendForced());
}

bool RenderHALDevice::PopRenderTarget()
{
    if (!m_inScene || m_pushed.IsEmpty())
        return false;
    Flush();
    // An entry pushed without a target bound nothing: there is none to give back or rebind. The
    // entry's references go once the previous target is bound again.
    PushedEntry& top = m_pushed.Back();
    if (top.target)
    {
        if (top.saved.depthBound)
            Context()->SetDepthStencil(top.references.Count() > 1 ? top.references[1].object : nullptr);
        BindTarget(top.references.Count() ? top.references[0].object : nullptr, top.saved.width, top.saved.height,
                   top.saved.viewport);
    }
    // The target is out of use; a temporary one gives its depth back.
    if (RenderTarget* target = top.saved.target)
    {
        target->SetInUse(false);
        if (target->GetKind() == RenderTarget::kTemporary)
            target->ReleaseDepth();
        target->Release();
        top.saved.target = nullptr;
    }
    m_matrices = top.saved.matrices;
    SetFillFlags(top.saved.fillFlags);
    m_pushed.Resize(m_pushed.Count() - 1);
    return true;
}

void RenderHALDevice::ClearSolidRectangle(const ClipRect& rect, const uint8_t rgba[4])
{
    if (!m_inScene || rgba[3] == 0)
        return;
    // The device clears whole targets only (a clear of part of one is not made): an opaque
    // rectangle that leaves part of the target out is drawn instead, which writes the same colour.
    // The rectangle is in the viewport's pixels.
    const int32_t width = int32_t(m_targetWidth), height = int32_t(m_targetHeight);
    const bool whole = m_viewport == ClipRect{0, 0, width, height} && rect.x1 <= 0 && rect.y1 <= 0 && rect.x2 >= width &&
                       rect.y2 >= height;
    if (rgba[3] != 255 || !whole)
    {
        DrawSolidRectangle(rect, rgba);
        return;
    }
    Flush();
    f3dContext* c = Context();
    SetDeviceViewport(*c, rect);
    const uint32_t argb = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    c->Clear(0x1, argb, 0.0f, 0);
    SetDeviceViewport(*c, m_viewport);
}

void RenderHALDevice::DrawSolidRectangle(const ClipRect& rect, const uint8_t rgba[4])
{
    if (!m_inScene)
        return;
    Flush();
    if (!m_drawingEnabled || !m_effect)
        return;
    // A solid fill of the colour (the constant block's colour row), one batched unit square.
    const uint32_t argb = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    if (!m_selector.SetSolidFill(argb))
        return;
    float view[2][3];
    ViewMatrix(view, false);  // the HAL's rectangles are the viewport's pixels, whatever the user matrix
    DrawUnitSquares(&rect, 1, ShaderSelector::kFillSolidColour, view);
}

void RenderHALDevice::DrawTexturedRectangle(const ClipRect& rect, f3dTexture* texture, Fill fill, const uint8_t rgba[4])
{
    if (!m_inScene || !texture || fill == kFillSolid)
        return;
    const float colour[4] = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
    Quad q{};
    q.fill = fill;
    q.texture = texture;
    HalRect(q, float(rect.x1), float(rect.y1), float(rect.x2), float(rect.y2), colour);
    m_quads.PushBack(q);
    Flush();
}

void RenderHALDevice::DrawMaskClearRectangles(const ClipRect* rects, uint32_t count)
{
    if (!m_inScene)
        return;
    Flush();
    if (!m_drawingEnabled || !m_effect || count == 0)
        return;
    // The mask fill, batched without a texture.
    if (!m_selector.SetFill(ShaderSelector::kFillMask, 0, 0) ||
        !m_selector.SetPrimitive(0, ShaderSelector::kMeshBatch, true, ShaderSelector::kFillMask))
        return;
    float view[2][3];
    ViewMatrix(view, false);  // the HAL's rectangles are the viewport's pixels, whatever the user matrix
    DrawUnitSquares(rects, count, ShaderSelector::kFillMask, view);
}

void RenderHALDevice::PushMaskBeginSubmit(const ClipRect& area)
{
    if (!m_inScene)
        return;
    Flush();
    f3dContext& c = *Context();
    m_profiler.EnterMaskMode();
    m_states.ApplyRasterMode(c, 0);
    // The levels above this one, left by masks popped since, are cleared to its depth first.
    if (m_maskDepth > 0 && m_masks.Count() > m_maskDepth && (m_maskMode & 3u))
    {
        m_states.ApplyDepthStencilMode(c, 3, m_maskDepth);
        DrawMaskClearRectangles(&m_masks[m_masks.Count() - 1], 1);
    }
    const bool first = m_maskDepth == 0;
    m_masks.PushBack(area);
    ++m_maskDepth;
    m_drawingMask = true;
    if (first)
    {
        m_states.ApplyDepthStencilMode(c, (m_maskMode & 1u) ? 2 : 6, 0);
        DrawMaskClearRectangles(&area, 1);
    }
    if (m_maskMode & 1u)
        m_states.ApplyDepthStencilMode(c, 4, m_maskDepth - 1);
    else if (m_maskMode & 4u)
        m_states.ApplyDepthStencilMode(c, 6, 0);
    m_masksPushed.fetch_add(1, std::memory_order_relaxed);
}

void RenderHALDevice::EndMaskSubmit()
{
    if (!m_inScene)
        return;
    Flush();
    m_drawingMask = false;
    m_profiler.LeaveMaskMode();
    f3dContext& c = *Context();
    if (m_maskMode & 1u)
        m_states.ApplyDepthStencilMode(c, 5, m_maskDepth);
    else if (m_maskMode & 4u)
        m_states.ApplyDepthStencilMode(c, 7, 0);
}

void RenderHALDevice::PushBlendMode(uint32_t mode)
{
    if (!m_inScene)
        return;
    Flush();
    m_blendModes.PushBack(mode);
    m_states.ApplyBlendMode(*Context(), mode, SourcePremultiplied(), false);
}

void RenderHALDevice::PopBlendMode()
{
    if (!m_inScene || m_blendModes.IsEmpty())
        return;
    Flush();
    m_blendModes.Resize(m_blendModes.Count() - 1);
    m_states.ApplyBlendMode(*Context(), m_blendModes.IsEmpty() ? kHalBlendNormal : m_blendModes[m_blendModes.Count() - 1],
                            SourcePremultiplied(), false);
}

void RenderHALDevice::PopMask()
{
    if (!m_inScene || !m_states.HasStencil() || m_maskDepth == 0)
        return;
    Flush();
    --m_maskDepth;
    m_masks.Resize(m_masks.Count() - 1);
    f3dContext& c = *Context();
    if (m_maskMode & 1u)
        m_states.ApplyDepthStencilMode(c, m_maskDepth ? 5 : 1, m_maskDepth);
    else
        m_states.ApplyDepthStencilMode(c, 1, 0);
}

void RenderHALDevice::CountDraw()
{
    m_drawCalls.fetch_add(1, std::memory_order_relaxed);
    if (m_selector.SwitchValue(ShaderSelector::kSwitchFactors) == 0)
        m_factorsOffDraws.fetch_add(1, std::memory_order_relaxed);
    if (m_selector.SwitchValue(ShaderSelector::kSwitchAlphaWrite) != 0)
        m_alphaWriteDraws.fetch_add(1, std::memory_order_relaxed);
}

void RenderHALDevice::GetStats(RenderHALStats& out, bool reset)
{
    const auto take = [reset](std::atomic<uint32_t>& counter) {
        return reset ? counter.exchange(0, std::memory_order_relaxed) : counter.load(std::memory_order_relaxed);
    };
    out = RenderHALStats();
    out.drawCalls = take(m_drawCalls);
    out.meshes = take(m_meshes);
    out.triangles = take(m_triangles);
    out.targetSwitches = take(m_targetSwitches);
    out.masks = take(m_masksPushed);
    out.textRuns = take(m_textRunsMade);
    out.textBytes = m_textBytes.load(std::memory_order_relaxed);
    out.meshCacheBytes = m_meshBytes.load(std::memory_order_relaxed);
    out.meshesMade = take(m_meshesMade);
    out.factorsOffDraws = take(m_factorsOffDraws);
    out.alphaWriteDraws = take(m_alphaWriteDraws);
}
}  // namespace movies
