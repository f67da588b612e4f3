// The particles' park log line.
#include "Src/Game/World/ParticlesParkLog.h"

#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleMaterials.h"
#include "render/particles/ParticleResourceType.h"
#include "render/particles/component/ParticleComponentManager.h"
#include "render/particles/instances/ParticleSystemInstance.h"
#include "render/particles/renderer/frParticleRenderer.h"
#include "render/views/particles/SceneGraphParticleSystem.h"
#include "Src/Game/World/GameWorld.h"

namespace Game
{
void ParticlesParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    line.Append(String::Format("particles: effects loaded %u; block pool %s, blocks in use %u", ParticleResourceType::LoadedEffects(),
                               ParticleBlockPool::Exists() ? "on" : "off", ParticleBlockPool::InUse()));
    // The renderer's last finished frame, as the render thread left it.
    const frParticleRenderer::FrameReport r = frParticleRenderer::LastFrameReport();
    // Written: the render jobs' instances of the frame; drawn by the views: what their draws
    // covered since the start (an effect without its texture or material is written, not drawn).
    line.Append(String::Format("; renderers %u, slot %d, default layers %u, view lists %u, frame stamp %u, particles drawn %u, "
                               "drawn by the views %llu",
                               r.renderers, r.slot, ParticleMaterials::DefaultLayerCount(), r.viewLists, r.frameStamp,
                               r.particlesWritten, static_cast<unsigned long long>(r.particlesDrawnByViews)));
    // The park world's render side: its rows change only in the scene graph's apply step, which
    // the world's frame waits for.
    WorldSceneGraph* sceneGraph = world.GetSceneGraph();
    const SceneGraphBackend* backend = sceneGraph ? sceneGraph->Backend() : nullptr;
    const auto* side = backend ? static_cast<const SceneGraphParticleSystem*>(backend->GetSubSystem(SceneGraphBackend::kParticles)) : nullptr;
    line.Append(String::Format("; render side %s, effect rows %u", side ? "on" : "off", side ? side->RowCount() : 0u));
    // The instances by class (children are full instances made by their parents), the render
    // side's live particles at its last step and the 'ppum' messages posted (the triggers' starts
    // are kind 1).
    line.Append(String::Format("; effects simple %u, full %u, children %u; live particles %u; updates posted %llu, starts %llu",
                               ParticleSystemInstance::LiveSimple(), ParticleSystemInstance::LiveFull(),
                               ParticleSystemInstance::LiveChildren(), side ? side->LiveParticles() : 0u,
                               static_cast<unsigned long long>(ParticleComponentManager::PostedUpdates()),
                               static_cast<unsigned long long>(ParticleComponentManager::PostedUpdates(1))));
    // Each effect row: its effect, its own live sprites and its children's, the starts it was
    // given, the time between its last two, its children's sprites left when the last came, and its
    // own live sprites' mean over the render side's last window.
    if (side)
    {
        fArray<SceneGraphParticleSystem::RowReport> rows;
        side->CopyRowReports(rows);
        line.AppendCString("; rows");
        for (uint64_t i = 0; i < rows.Count(); ++i)
            line.Append(String::Format("%s %s live %u children %u starts %u every %.1f s left %u mean %.1f", i ? "," : "",
                                       rows[i].effect, rows[i].live, rows[i].childLive, rows[i].starts, rows[i].startInterval,
                                       rows[i].childLiveAtStart, rows[i].meanLive));
    }
}
} // namespace Game
