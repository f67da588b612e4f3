// The directional shadow node's frame: fit at set-up, the cascades' views drawing the shadow pass
// into their atlas tiles, publish before execution, reset at the end.
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"

#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderer.h"
#include "render/core/scene/fShadowCasterVolume.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Sets a cascade's tile and its biased rasteriser state once the pass node has bound the atlas
// (binding a target resets the viewport to the whole target), and gives both back after.
class ShadowTileBinder final : public fShaderParameterBinder
{
public:
    ~ShadowTileBinder() override
    {
        if (state)
            state->Release();
    }
    void Apply(fRenderContext* context) override
    {
        if (f3dContext* dc = context ? context->DeviceContext() : nullptr)
        {
            dc->SetViewport(&viewport);
            dc->SetRasterizerState(state);
        }
    }
    void Clear(fRenderContext* context) override
    {
        if (f3dContext* dc = context ? context->DeviceContext() : nullptr)
        {
            dc->SetViewport(nullptr);
            dc->SetRasterizerState(nullptr);
        }
    }
    void Prepare() override {}

    f3dViewportDesc viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    f3dRasterizerState* state = nullptr;  // one reference; null draws with the device's default
};

// A colour target bound in a slot above 0 (the reflective maps' normal and albedo).
class ShadowSlotTargetBinder final : public fTargetBinder
{
public:
    ShadowSlotTargetBinder(fRenderTexture* target, uint32_t slot) : fTargetBinder(target), m_slot(slot) {}

protected:
    void Bind(fRenderContext* context) override
    {
        if (f3dContext* dc = context->DeviceContext())
            dc->SetRenderTarget(m_slot, GetRenderTargetView(0));
    }
    void Unbind(fRenderContext* context) override
    {
        if (f3dContext* dc = context->DeviceContext())
            dc->SetRenderTarget(m_slot, nullptr);
    }

private:
    uint32_t m_slot;
};

// The static casters' pass of one cascade: draws them into the kept depth image, and only on the
// frames whose cascade refills it (the flag is the cascade's, set just before by its view).
class StaticCasterPassNode final : public fRenderPassNode
{
public:
    StaticCasterPassNode(fRenderPipeline* pipeline, fRenderPass* pass, fRenderView* view, uint32_t lastBucket, const bool* draw)
        : fRenderPassNode(pipeline, pass, view, 0, lastBucket), m_draw(draw)
    {
        casters = Casters::kStatic;
    }
    void Prepare(fRenderContext* context) override
    {
        if (*m_draw)
            fRenderPassNode::Prepare(context);
    }
    void Execute(fRenderContext* context) override
    {
        if (*m_draw)
            fRenderPassNode::Execute(context);
    }
    void Finish(fRenderContext* context) override
    {
        if (*m_draw)
            fRenderPassNode::Finish(context);
    }

private:
    const bool* m_draw;
};

fRenderPass* ShadowWritePass(fRenderPipeline* pipeline, uint32_t mode)
{
    return pipeline ? pipeline->GetPassTable()->BuiltInPass(mode == 1 ? fRenderPassTable::kReflectiveShadowPass
                                                                      : fRenderPassTable::kShadowPass)
                    : nullptr;
}
}  // namespace

// Runs one step of a cascade's kept static-caster depth inside its view: the decision (with the
// clear of a tile to refill) before the static casters' pass, the copy into the atlas after it.
class fRenderDirectionalShadowNode::CasterCacheNode final : public fRenderNode
{
public:
    CasterCacheNode(fRenderDirectionalShadowNode* owner, uint32_t cascade, bool restore)
        : m_owner(owner), m_cascade(cascade), m_restore(restore)
    {
    }
    void Execute(fRenderContext* context) override
    {
        if (m_restore)
            m_owner->RestoreStaticCasters(m_cascade, context);
        else
            m_owner->CopyStaticCasters(m_cascade, context);
    }

private:
    fRenderDirectionalShadowNode* m_owner;
    uint32_t m_cascade;
    bool m_restore;
};

// One cascade: its camera set (render camera, culling camera, the view's third), the view over it
// that draws the shadow pass, and its tile. The view's children in order: the kept depth's
// decision, the static casters' pass into the kept depth, its copy into the atlas, and the pass
// node drawing the other casters (every caster while the static ones are not kept apart).
struct fRenderDirectionalShadowNode::CascadeEntry
{
    std::unique_ptr<fRenderViewContext> context;
    std::unique_ptr<fRenderView> view;
    std::unique_ptr<CasterCacheNode> restore;
    std::unique_ptr<StaticCasterPassNode> staticPass;
    std::unique_ptr<CasterCacheNode> copy;
    std::unique_ptr<fRenderPassNode> pass;
    ShadowTileBinder tile;
    bool drawStatic = false;
};

fRenderDirectionalShadowNode::fRenderDirectionalShadowNode(const DirectionalShadowSetup& setup) : m_setup(setup)
{
    m_settings.SetDefaults();
    m_settings.snapTexels = 4;
    m_nullBinder = std::make_unique<fColourTargetBinder>(&m_nullColour);
    m_atlasBinder = std::make_unique<fDepthTargetBinder>(&m_atlas);
    m_cacheBinder = std::make_unique<fDepthTargetBinder>(&m_casterCache);
    // Map 0 in colour slot 0, maps 1 and 2 in slots 1 and 2: the live maps and their kept copies.
    const auto bindMaps = [](fRenderTexture* maps, std::unique_ptr<fTargetBinder>* binders) {
        binders[0] = std::make_unique<fColourTargetBinder>(&maps[0]);
        for (uint32_t i = 1; i < kReflectiveMaps; ++i)
            binders[i] = std::make_unique<ShadowSlotTargetBinder>(&maps[i], i);
    };
    bindMaps(m_reflective, m_reflectiveBinders);
    bindMaps(m_cacheReflective, m_cacheReflectiveBinders);
    BindTargets(*this, false);
    // Depth 1 is the far end of every cascade's range; the stencil is not read. Mode 1 clears the
    // reflective depth to opaque black with it, the normal and albedo to 0.
    fRenderClearRecord clear;
    clear.flags = m_setup.mode == 1 ? 0x301u : 0x300u;
    clear.colour = 0xFF000000u;
    clear.depth = 1.0f;
    AddClear(clear);
    if (m_setup.mode == 1)
    {
        fRenderClearRecord maps;
        maps.flags = 0x6;
        AddClear(maps);
    }
    BuildCascades();
}

fRenderDirectionalShadowNode::~fRenderDirectionalShadowNode()
{
    DestroyCascades();
    if (m_setup.cascades)
        m_setup.cascades->Reset();
}

void fRenderDirectionalShadowNode::BindTargets(fRenderTargetNode& node, bool kept)
{
    node.depthTarget = kept ? m_cacheBinder.get() : m_atlasBinder.get();
    if (m_setup.mode != 1)
    {
        node.colourTarget = m_nullBinder.get();
        return;
    }
    const std::unique_ptr<fTargetBinder>* maps = kept ? m_cacheReflectiveBinders : m_reflectiveBinders;
    node.colourTarget = maps[0].get();
    for (uint32_t i = 1; i < kReflectiveMaps; ++i)
        node.AddTarget(maps[i].get());
}

fRenderView* fRenderDirectionalShadowNode::CascadeView(uint32_t i) const
{
    return i < kCascades && m_entries[i] ? m_entries[i]->view.get() : nullptr;
}

void fRenderDirectionalShadowNode::Tile(uint32_t i, uint32_t& x, uint32_t& y, uint32_t& size) const
{
    uint32_t columns = 0, rows = 0;
    DirectionalShadowFit::AtlasLayout(m_settings.quality, columns, rows);
    size = m_settings.resolution;
    x = columns ? (i % columns) * size : 0;
    y = columns ? (i / columns) * size : 0;
}

void fRenderDirectionalShadowNode::DestroyCascades()
{
    for (std::unique_ptr<CascadeEntry>& entry : m_entries)
    {
        if (!entry)
            continue;
        if (entry->view)
        {
            for (fRenderNode* child : {static_cast<fRenderNode*>(entry->restore.get()), static_cast<fRenderNode*>(entry->staticPass.get()),
                                       static_cast<fRenderNode*>(entry->copy.get()), static_cast<fRenderNode*>(entry->pass.get())})
                if (child)
                    entry->view->RemoveChild(child);
            RemoveChild(entry->view.get());
        }
        // The view before its camera set: the view leaves the set's pass bits.
        entry->pass.reset();
        entry->copy.reset();
        entry->staticPass.reset();
        entry->restore.reset();
        entry->view.reset();
        entry->context.reset();
        entry.reset();
    }
    m_atlas.Release();
    m_casterCache.Release();
    for (fRenderTexture& map : m_cacheReflective)
        map.Release();
    m_cache.Invalidate();
    m_keepStatic = false;
    for (fRenderTexture& map : m_reflective)
        map.Release();
}

void fRenderDirectionalShadowNode::BuildCascades()
{
    DestroyCascades();
    m_cascadeCount = DirectionalShadowFit::PublishedCascades(m_settings.quality);
    for (uint32_t i = 0; i < kCascades; ++i)
    {
        m_depthBiasUnits[i] = i < m_cascadeCount ? DirectionalShadowFit::DepthBiasUnits(m_settings.depthBias[i]) : 0;
        m_slopeBias[i] = i < m_cascadeCount ? -m_settings.slopeBias[i] : 0.0f;
    }
    uint32_t columns = 0, rows = 0;
    DirectionalShadowFit::AtlasLayout(m_settings.quality, columns, rows);
    const uint32_t width = columns * m_settings.resolution, height = rows * m_settings.resolution;
    if (m_setup.device && width && height)
    {
        m_atlas.Create(m_setup.device, kAtlasFormat, uint16_t(width), uint16_t(height), kAtlasFlags, 1);
        for (uint32_t i = 0; m_setup.mode == 1 && i < kReflectiveMaps; ++i)
            m_reflective[i].Create(m_setup.device, kReflectiveFormats[i], uint16_t(width), uint16_t(height), kReflectiveFlags, 1);
    }
    fRenderPipeline* pipeline = m_setup.pipeline;
    fRenderPass* pass = ShadowWritePass(pipeline, m_setup.mode);
    for (uint32_t i = 0; pass && i < m_cascadeCount; ++i)
    {
        auto entry = std::make_unique<CascadeEntry>();
        entry->context = std::make_unique<fRenderViewContext>(pipeline->GetContextRegistry());
        entry->view = std::make_unique<fRenderView>(pipeline, pipeline->Settings().rendererCapacity, entry->context.get(), pass);
        entry->view->viewFlags |= 1u << (kCascadeViewFlagShift + i);
        BindTargets(*entry->view, false);
        entry->pass = std::make_unique<fRenderPassNode>(pipeline, pass, entry->view.get(), 0,
                                                        pass->BucketCapacity() ? pass->BucketCapacity() - 1 : 0);
        BindTargets(*entry->pass, false);
        uint32_t x = 0, y = 0, size = 0;
        Tile(i, x, y, size);
        entry->tile.viewport = {x, y, size, size, 0.0f, 1.0f};
        if (m_setup.device)
        {
            f3dRasterizerDesc desc = {};
            desc.fillMode = 2;
            desc.cullMode = 0;
            desc.depthBias = m_settings.depthBias[i];
            desc.slopeScaledDepthBias = m_settings.slopeBias[i];
            desc.depthClip = 1;
            entry->tile.state = m_setup.device->GetRasterizerState(desc);
        }
        entry->pass->shaderBinders.PushBack(&entry->tile);
        entry->restore = std::make_unique<CasterCacheNode>(this, i, true);
        entry->staticPass = std::make_unique<StaticCasterPassNode>(
            pipeline, pass, entry->view.get(), pass->BucketCapacity() ? pass->BucketCapacity() - 1 : 0, &entry->drawStatic);
        BindTargets(*entry->staticPass, true);
        entry->staticPass->shaderBinders.PushBack(&entry->tile);
        entry->copy = std::make_unique<CasterCacheNode>(this, i, false);
        entry->view->AddChild(entry->restore.get());
        entry->view->AddChild(entry->staticPass.get());
        entry->view->AddChild(entry->copy.get());
        entry->view->AddChild(entry->pass.get());
        AddChild(entry->view.get());
        m_entries[i] = std::move(entry);
    }
    // A remade cascade set is restored by the next walk.
    flags |= kReleased;
}

void fRenderDirectionalShadowNode::ApplySettings(const DirectionalShadowSettings& settings)
{
    bool changed = settings.quality != m_settings.quality || settings.resolution != m_settings.resolution;
    // NaN compares unequal, so a NaN bias always counts as a change.
    for (uint32_t i = 0; i < m_cascadeCount; ++i)
        changed = changed || !(settings.depthBias[i] == m_settings.depthBias[i]) ||
                  !(settings.slopeBias[i] == m_settings.slopeBias[i]);
    m_settings = settings;
    m_settings.snapTexels = 4;
    if (!changed)
        return;
    BuildCascades();
    rebuilds.fetch_add(1, std::memory_order_relaxed);
}

bool fRenderDirectionalShadowNode::StaticCasterRevision(uint64_t& revision) const
{
    revision = 0;
    bool any = false;
    const fRendererTable* renderers = m_setup.pipeline ? m_setup.pipeline->GetRendererTable() : nullptr;
    for (uint32_t i = 0; renderers && i < renderers->count; ++i)
        if (const fRenderer* r = renderers->slots[i])
            if (r->staticCasterRevision)
            {
                revision += r->staticCasterRevision->load(std::memory_order_acquire);
                any = true;
            }
    return any;
}

bool fRenderDirectionalShadowNode::MakeCasterCache()
{
    const f3dTexture* atlas = m_atlas.Texture();
    if (!m_casterCache.Texture())
    {
        m_cache.Invalidate();
        if (!m_casterCache.Create(m_setup.device, kAtlasFormat, atlas->Width(), atlas->Height(), kAtlasFlags, 1))
            return false;
    }
    for (uint32_t m = 0; m_setup.mode == 1 && m < kReflectiveMaps; ++m)
        if (!m_cacheReflective[m].Texture())
        {
            m_cache.Invalidate();
            if (!m_cacheReflective[m].Create(m_setup.device, kReflectiveFormats[m], atlas->Width(), atlas->Height(), kReflectiveFlags, 1))
                return false;
        }
    return m_casterCache.Texture() != nullptr;
}

void fRenderDirectionalShadowNode::CopyTiles(uint32_t i, f3dContext* dc, bool intoCache)
{
    uint32_t x = 0, y = 0, size = 0;
    Tile(i, x, y, size);
    const auto copy = [&](fRenderTexture& live, fRenderTexture& kept) {
        if (intoCache)
            dc->CopyTextureRegion(kept.Texture(), x, y, live.Texture(), x, y, size, size);
        else
            dc->CopyTextureRegion(live.Texture(), x, y, kept.Texture(), x, y, size, size);
    };
    copy(m_atlas, m_casterCache);
    for (uint32_t m = 0; m_setup.mode == 1 && m < kReflectiveMaps; ++m)
        copy(m_reflective[m], m_cacheReflective[m]);
}

void fRenderDirectionalShadowNode::RestoreStaticCasters(uint32_t i, fRenderContext* context)
{
    CascadeEntry* entry = i < kCascades ? m_entries[i].get() : nullptr;
    if (!entry)
        return;
    entry->drawStatic = false;
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    f3dTexture* atlas = m_atlas.Texture();
    f3dTexture* kept = m_casterCache.Texture();
    if (!m_keepStatic || !dc || !atlas || !kept)
        return;
    uint32_t tile[3] = {};
    Tile(i, tile[0], tile[1], tile[2]);
    const uint32_t size[2] = {atlas->Width(), atlas->Height()};
    uint64_t items = 0;
    const fRendererTable* renderers = m_setup.pipeline ? m_setup.pipeline->GetRendererTable() : nullptr;
    for (uint32_t r = 0; renderers && r < renderers->count; ++r)
        if (const fRenderer* renderer = renderers->slots[r])
            if (renderer->staticCasterRevision)
                items += renderer->ViewItemCount(entry->view.get());
    // Read here, as the cascade fills, not at the frame's set-up: a renderer that counts its
    // static casters as its submissions come moves its revision after the set-up.
    uint64_t revision = 0;
    StaticCasterRevision(revision);
    const ShadowCasterKey key = ShadowCasterKey::Make(revision, entry->view->ConstantInputs(), entry->context->position,
                                                      entry->context->cullVolume, tile, size, m_depthBiasUnits[i], m_slopeBias[i], items);
    if (m_cache.Use(i, key))
        return;
    // No cascade has drawn into this tile of the atlas and maps yet: they hold the clears, which
    // the kept tiles take before the static casters draw.
    CopyTiles(i, dc, true);
    entry->drawStatic = true;
}

void fRenderDirectionalShadowNode::CopyStaticCasters(uint32_t i, fRenderContext* context)
{
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    if (!m_keepStatic || !dc || i >= kCascades || !m_entries[i])
        return;
    CopyTiles(i, dc, false);
}

void fRenderDirectionalShadowNode::OnFrameSetup()
{
    if (m_isFitted || !m_setup.cascades || !m_setup.cameraSet || !m_setup.light)
        return;
    // The static casters are kept apart while some renderer draws them; the kept images are made
    // the first frame that happens, and every cascade fills them. Without them the cascades draw
    // the static casters first all the same, so mode 1's maps are the same on ties of depth.
    uint64_t revision = 0;
    m_keepStatic = m_setup.device && m_atlas.Texture() && StaticCasterRevision(revision) && MakeCasterCache();
    for (std::unique_ptr<CascadeEntry>& entry : m_entries)
        if (entry && entry->pass)
            entry->pass->casters = m_keepStatic ? fRenderPassNode::Casters::kMoving : fRenderPassNode::Casters::kStaticFirst;
    // Camera 2 of the view's set is its culling camera: the cascades cover what the view culls to.
    const frCamera& camera = m_setup.cameraSet->cameras[1];
    m_fitted = DirectionalShadowFit::Fit(m_settings, camera, m_setup.light->direction, *m_setup.cascades, m_fit);
    fShadowCasterVolume builder;
    for (uint32_t i = 0; i < m_fitted; ++i)
    {
        // Casters outside the cascade's culling camera cannot shadow the slice: the culling camera
        // cut by the slice camera, closed along the light, is what the cascade draws.
        builder.Initialise();
        builder.BuildFromFrustumPair(m_volumes[i], kVolumeRoom, kVolumeRoom, m_fit[i].cullingCamera, m_fit[i].sliceCamera);
        lastEnds[i].store(m_setup.cascades->cascades[i].endDistance, std::memory_order_relaxed);
        lastPlanes[i].store(m_volumes[i].planeCount, std::memory_order_relaxed);
        if (CascadeEntry* entry = m_entries[i].get())
        {
            fRenderViewContext& set = *entry->context;
            set.cameras[0].Assign(m_fit[i].renderCamera);
            set.cameras[1].Assign(m_fit[i].cullingCamera);
            set.cameras[2].Assign(m_setup.cameraSet->cameras[2]);
            for (int k = 0; k < 4; ++k)
                set.frameValue[k] = m_setup.cameraSet->frameValue[k];
            // The set holds fewer planes than a caster volume may have: the first ones kept (a
            // volume of fewer planes is larger, so nothing it held is culled) with the full box.
            const frCullVolume& from = m_volumes[i];
            frCullVolume& to = set.cullVolume;
            to.planeCount = std::min<uint16_t>(from.planeCount, uint16_t(fRenderViewContext::kMaxPlanes));
            to.pointCount = std::min<uint16_t>(from.pointCount, uint16_t(fRenderViewContext::kMaxPoints));
            std::copy(from.planes, from.planes + to.planeCount, to.planes);
            std::copy(from.points, from.points + to.pointCount, to.points);
            to.flags = from.flags;
            to.boxMinimum = from.boxMinimum;
            to.boxMaximum = from.boxMaximum;
            to.origin = from.origin;
            set.position = m_setup.cameraSet->position;
        }
    }
    lastCascades.store(m_fitted, std::memory_order_relaxed);
    fits.fetch_add(1, std::memory_order_relaxed);
    if (m_keepStatic)
        keptFits.fetch_add(1, std::memory_order_relaxed);
    m_isFitted = 1;
}

void fRenderDirectionalShadowNode::PrepareResources()
{
    fRenderTargetNode::PrepareResources();
    flags &= ~kReleased;
    if (!m_setup.cascades || !m_isFitted)
        return;
    DirectionalShadowFit::Publish(m_settings, m_fitted, *m_setup.cascades);
    // Only a drawn atlas is published: without one the materials see the light unshadowed.
    if (!m_atlas.Texture() || !m_entries[0])
        return;
    m_setup.cascades->shadowMaps[0] = &m_atlas;
    if (m_setup.mode != 1)
        return;
    for (uint32_t i = 0; i < kReflectiveMaps; ++i)
        m_setup.cascades->shadowMaps[1 + i] = &m_reflective[i];
    m_setup.cascades->hasReflectiveMaps = 1;
}

void fRenderDirectionalShadowNode::OnEndRender()
{
    if (m_setup.cascades)
        m_setup.cascades->Reset();
    m_isFitted = 0;
}
