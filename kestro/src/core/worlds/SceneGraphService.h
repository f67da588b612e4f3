// A world's scene-graph service: the render component table and the scene-graph backend, from
// the world's construction to its destruction, wired to the world's messaging, transforms and
// scene-graph component managers once they are set up.
#pragma once

#include "kestro/src/core/worlds/WorldSystems.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"

class ComponentManagerSet;
class SceneGraphObjectComponentManager;
class SubsetCullComponentManager;
class TransformManager;

class SceneGraphService final : public WorldSceneGraph
{
public:
    SceneGraphService();
    ~SceneGraphService() override;

    void AttachManagers(Messaging::Manager* messaging, TransformManager* transforms, ComponentManagerSet& managers) override;
    void Start() override;
    void SetUpRender(ResourceContext* context, WorldRenderSystem* renderSystem) override;
    void Activate() override;
    void Deactivate() override;
    void UpdateObjectTable() override;
    uint64_t ObjectCount() const override { return m_table->RowCount(); }
    void ApplyLifetimeDataAndUpdateMessages() override;
    void BuildCullingMessages() override;
    // The particle render side's 'ppum' receiver leaves at world unload, before the managers go.
    void RemoveParticleParameterReceiver(Messaging::Manager& messaging) override;
    void ReleaseRenderWorld() override;
    RenderComponentTable* Table() override { return m_table; }
    SceneGraphBackend* Backend() override { return m_backend; }

private:
    SceneGraphBackend* m_backend;
    RenderComponentTable* m_table;
    Messaging::Manager* m_messaging = nullptr;
    SceneGraphObjectComponentManager* m_flags = nullptr;
    SubsetCullComponentManager* m_subsets = nullptr;
    bool m_released = false;
};
