// World-facing services of the application whose owners are not built yet: the render system the
// worlds release their render requests to, and the game as the worlds' saves see it. The
// application owns one of each for its whole life; every world only points at them.
#pragma once

#include "application/ShellCallLog.h"
#include "data/serialisation/SaveOwner.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldSystems.h"

#include <cstdint>

class RenderSystem;

// Records what the worlds ask of the renderer, and gives each world's scene graph its views over
// the render system once the application started it.
class ResourceProvider;

class RecordingWorldRenderSystem final : public WorldRenderSystem
{
public:
    void ReleasePendingRequests(World& world) override
    {
        ShellCallLog::Recordf("Render.ReleasePendingRequests %s", world.Name().CStr() ? world.Name().CStr() : "");
    }
    void CreateRenderSubSystems(SceneGraphBackend& backend) override;
    SceneRenderPipeline* ScenePipeline() override;
    void SetRenderSystem(RenderSystem* renderSystem) { m_renderSystem = renderSystem; }
    // Where the worlds' views find their named resources (null: nowhere).
    void SetViewResources(ResourceProvider* resources) { m_viewResources = resources; }

private:
    RenderSystem* m_renderSystem = nullptr;
    ResourceProvider* m_viewResources = nullptr;
};

// String tokens take their parameter from the user interface; without one a token restored
// without a parameter gets 0.
class ShellSaveOwner final : public Serialisation::SaveOwner
{
public:
    uint32_t GetStringTokenParameter() const override { return 0; }
};
