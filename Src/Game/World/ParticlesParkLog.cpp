// The particles' park log line.
#include "Src/Game/World/ParticlesParkLog.h"

#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleResourceType.h"
#include "render/particles/renderer/frParticleRenderer.h"

namespace Game
{
void ParticlesParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    line.Append(String::Format("particles: effects loaded %u; block pool %s, blocks in use %u", ParticleResourceType::LoadedEffects(),
                               ParticleBlockPool::Exists() ? "on" : "off", ParticleBlockPool::InUse()));
    // The renderer's last finished frame, as the render thread left it.
    const frParticleRenderer::FrameReport r = frParticleRenderer::LastFrameReport();
    line.Append(String::Format("; renderers %u, slot %d, view lists %u, frame stamp %u, particles drawn %u", r.renderers, r.slot,
                               r.viewLists, r.frameStamp, r.particlesWritten));
}
} // namespace Game
