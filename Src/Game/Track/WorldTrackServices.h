// The track managers' world services over a live world: its transforms, entity names, entity
// manager tokens and asset packages. Models come from the "ModelPhysics" records (their physics
// meshes); worlds have no skeletons and no physics ray cast yet; rails are drawn through the
// builder the world gives.
#pragma once

#include "Src/Game/Track/TrackModelSource.h"
#include "Src/Game/Track/TrackResourceSource.h"
#include "Src/Game/Track/TrackWorldServices.h"

class World;

namespace Game::TrackLib
{
class WorldTrackServices final : public TrackWorldServices, private TrackResourceSource, private TrackModelSource
{
public:
    explicit WorldTrackServices(World& world) : m_world(world) {}

    fTransformQ GetTransformInTrack(EntityID entity, EntityID track) override;
    EntityID FindEntityByPath(EntityID from, const char* path) override;
    fStringA GetEntityPath(EntityID entity) override;
    uint64_t TakeRequestToken() override;
    bool HaveRequestsCompleted(uint64_t token) override;
    void ActivateFeature(ComponentManagerBase& manager, EntityID entity, uint32_t featureId) override;
    const TrackResourceSource& Resources() override { return *this; }
    const TrackModelSource& Models() override { return *this; }
    const TrackModelBones* Bones() override { return nullptr; }
    TrackRayCaster* RayCaster() override { return nullptr; }
    RailMeshSetBuilder* MeshSets() override { return m_meshSets; }
    // Where rails send their render geometry (null: rails are not drawn); set between frames.
    void SetMeshSets(RailMeshSetBuilder* builder) { m_meshSets = builder; }

private:
    const TrackMeshRecord* FindTrackMesh(EntityID entity, const char* name) const override;
    const TrackElementRecord* FindElement(EntityID entity, const char* name) const override;
    const TrackSplineSetRecord* FindSplineSet(EntityID entity, const char* name) const override;
    const SplineRes* FindSpline(EntityID entity, const char* name) const override;
    bool GetModelVertices(EntityID entity, const char* model, std::vector<fVector4>& out) const override;
    const void* FindDrawnModel(EntityID entity, const char* model) const override;
    ResourceProvider* MaterialResources(EntityID entity) const override;
    const void* FindData(EntityID entity, const char* category, const char* type, const char* extension, uint32_t version,
                         const char* name) const;

    World& m_world;
    RailMeshSetBuilder* m_meshSets = nullptr;
};
} // namespace Game::TrackLib
