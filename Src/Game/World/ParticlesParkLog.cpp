// The particles' park log line.
#include "Src/Game/World/ParticlesParkLog.h"

#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleResourceType.h"

namespace Game
{
void ParticlesParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    line.Append(String::Format("particles: effects loaded %u; block pool %s, blocks in use %u", ParticleResourceType::LoadedEffects(),
                               ParticleBlockPool::Exists() ? "on" : "off", ParticleBlockPool::InUse()));
}
} // namespace Game
