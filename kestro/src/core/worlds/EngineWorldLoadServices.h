// The loader's services that the engine itself provides: entity batches through the world's
// prefab manager and entity manager, and the script host's pending module loads. The resource
// side (overlays, asset packages, the collection budget) stays with the derived owner.
#pragma once

#include "kestro/src/core/worlds/WorldLoader.h"

class EngineWorldLoadServices : public WorldLoadServices
{
public:
    uint64_t TakeRequestToken(World& world) override;
    // One entity from the prefab: no preassigned id, no parent, identity orientation, zero position.
    void QueueCreateEntity(World& world, const fStringA& prefab, uint64_t token) override;
    bool HaveRequestsCompleted(World& world, uint64_t token) override;
    void ReleaseUnloadedScriptModules() override;
    bool ProcessPendingScriptModules(double budgetSeconds) override;

protected:
    ~EngineWorldLoadServices() = default;
};
