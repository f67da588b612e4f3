#include "application/RenderModelLayer.h"

#include "render/models/ExtrusionAtlasDraws.h"
#include "render/models/RenderObjectFrame.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelRenderSetup.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/trees/renderer/frSpeedTreeRenderer.h"
#include "render/views/trees/SceneGraphTreeCulling.h"

RenderModelLayer::RenderModelLayer(f3dDevice* device) : m_device(device), m_setup(std::make_unique<frModelRenderSetup>()) {}

RenderModelLayer::~RenderModelLayer() = default;

void RenderModelLayer::RegisterModelTypes(RenderSystem&) { m_setup->RegisterModelTypes(m_device); }

void RenderModelLayer::CreateRenderers(RenderSystem& system, fRenderPipeline& pipeline)
{
    // The view classes the worlds' backends write each frame; our own (empty) table without them.
    const uint32_t* viewClasses = system.ScenePipeline() ? system.ScenePipeline()->ViewClassTable() : m_viewClasses;
    m_atlasReady = m_setup->CreateRenderers(pipeline, viewClasses);
    // The park's placed pieces and extrusions stand still: the shadow cascades keep their depth
    // and draw only what moved.
    if (m_atlasReady && m_setup->AtlasRenderer())
        m_setup->AtlasRenderer()->KeepStaticCasters();
    // The clients' extrusion managers and surface materials made from now on draw through these.
    RenderObjectHandles handles;
    handles.draws = m_setup->ExtrusionDraws();
    handles.viewMaskTable = viewClasses;
    handles.device = m_device;
    handles.parameters = m_setup->Parameters();
    handles.extrusionMaterial = m_setup->ExtrusionMaterial();
    handles.atlas = m_setup->AtlasRenderer();
    RenderObjectFrame::SetHandles(handles);
    // The tree renderer follows the scene's renderers: it draws every forest of the tree render
    // manager into each view's passes.
    m_trees = std::make_unique<frSpeedTreeRenderer>(&pipeline, m_device);
    // The scene graph's forest culls admit instances by the same view classes.
    if (auto* factory = SceneGraphFactory())
        factory->SetViewClassTable(viewClasses);
}

SceneGraphTreeFactory* RenderModelLayer::SceneGraphFactory()
{
    frSpeedTreeManager* trees = frSpeedTreeManager::Get();
    return trees ? dynamic_cast<SceneGraphTreeFactory*>(trees->ForestFactory()) : nullptr;
}

void RenderModelLayer::DestroyRenderers(RenderSystem&)
{
    m_trees.reset();
    if (auto* factory = SceneGraphFactory())
        factory->SetViewClassTable(nullptr);
    RenderObjectFrame::SetHandles(RenderObjectHandles());
    m_setup->DestroyRenderers();
    m_atlasReady = false;
}

frAtlasModelRenderer* RenderModelLayer::AtlasRenderer() const { return m_atlasReady ? m_setup->AtlasRenderer() : nullptr; }

frParticleRenderer* RenderModelLayer::ParticleRenderer() const { return m_atlasReady ? m_setup->ParticleRenderer() : nullptr; }
