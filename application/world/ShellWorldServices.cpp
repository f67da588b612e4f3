// The worlds' render sub-systems come from the application's render system.
#include "application/world/ShellWorldServices.h"

#include "render/views/models/SceneGraphModelSubSystem.h"
#include "render/views/particles/SceneGraphParticleSystem.h"
#include "render/views/system/MainView.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneLightingSystem.h"

// Gives a world's scene graph backend its view, lighting, model and particle systems, in that
// order, and passes on the render system's scene pipeline.
void RecordingWorldRenderSystem::CreateRenderSubSystems(SceneGraphBackend& backend)
{
    CreateWorldViewSystem(backend, m_renderSystem, m_viewResources);
    CreateWorldLightingSystem(backend, m_renderSystem);
    CreateWorldModelSystem(backend, m_renderSystem);
    CreateWorldParticleSystem(backend, m_renderSystem);
}

SceneRenderPipeline* RecordingWorldRenderSystem::ScenePipeline()
{
    // Null until SetRenderSystem has supplied a render system, so callers must be ready for no
    // pipeline.
    return m_renderSystem ? m_renderSystem->ScenePipeline() : nullptr;
}
