#include "application/RenderModelLayer.h"

#include "render/models/frModelRenderSetup.h"

RenderModelLayer::RenderModelLayer(f3dDevice* device) : m_device(device), m_setup(std::make_unique<frModelRenderSetup>()) {}

RenderModelLayer::~RenderModelLayer() = default;

void RenderModelLayer::RegisterModelTypes(RenderSystem&) { m_setup->RegisterModelTypes(m_device); }

void RenderModelLayer::CreateRenderers(RenderSystem&, fRenderPipeline& pipeline)
{
    m_atlasReady = m_setup->CreateRenderers(pipeline, m_viewClasses);
}

void RenderModelLayer::DestroyRenderers(RenderSystem&)
{
    m_setup->DestroyRenderers();
    m_atlasReady = false;
}
