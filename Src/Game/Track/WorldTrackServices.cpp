// World-backed track services.
#include "Src/Game/Track/WorldTrackServices.h"

#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/worlds/World.h"
#include "render/models/frModelResources.h"
#include "simulation/physics/PhysicsDescription.h"

namespace Game::TrackLib
{
// A world without a transform manager answers with the identity placement, so the entity then
// reads as standing exactly at the track's origin.
fTransformQ WorldTrackServices::GetTransformInTrack(EntityID entity, EntityID track)
{
    if (TransformManager* transforms = m_world.GetTransformManager())
        return transforms->GetTransformInAncestor(entity, track);
    fTransformQ identity;
    identity.orientation = fQuaternion::Identity();
    identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    return identity;
}

EntityID WorldTrackServices::FindEntityByPath(EntityID from, const char* path)
{
    return m_world.FindEntityByPath(from, path);
}

fStringA WorldTrackServices::GetEntityPath(EntityID entity)
{
    return m_world.GetEntityPath(entity);
}

// A world without an entity manager hands out token 0. HaveRequestsCompleted answers true for
// whatever token it gets in that same world, so the pair stays consistent.
uint64_t WorldTrackServices::TakeRequestToken()
{
    Entity::EntityManagerImpl* entities = m_world.GetEntityManager();
    return entities ? entities->TakeRequestToken() : 0;
}

bool WorldTrackServices::HaveRequestsCompleted(uint64_t token)
{
    Entity::EntityManagerImpl* entities = m_world.GetEntityManager();
    // With no entity manager nothing can be pending, so the answer is true and a caller that polls
    // the token does not wait forever.
    return !entities || entities->HaveRequestsCompleted(token);
}

void WorldTrackServices::ActivateFeature(ComponentManagerBase& manager, EntityID entity, uint32_t featureId)
{
    manager.ActivateFeatureForEntity(entity, featureId);
}

// The typed finders below all come through here. The type description is looked up first by
// category, type, extension and version, then the named record is sought in the entity's data. An
// unknown type or a null name gives null. The result is untyped, so the record a caller casts to
// must match the type strings and version it passed.
const void* WorldTrackServices::FindData(EntityID entity, const char* category, const char* type, const char* extension,
                                         uint32_t version, const char* name) const
{
    const ResourceTypeDesc* desc = FindType(fStringA(category), fStringA(type), fStringA(extension), version);
    return desc && name ? m_world.FindEntityResourceData(entity, desc, name) : nullptr;
}

const TrackMeshRecord* WorldTrackServices::FindTrackMesh(EntityID entity, const char* name) const
{
    // The version is part of the type lookup, so the number here and the layout of TrackMeshRecord
    // have to change together.
    return static_cast<const TrackMeshRecord*>(FindData(entity, "Game", "TrackMesh", "trackmesh", 13, name));
}

const TrackElementRecord* WorldTrackServices::FindElement(EntityID entity, const char* name) const
{
    return static_cast<const TrackElementRecord*>(FindData(entity, "Game", "TrackElement", "trackelement", 1, name));
}

const TrackSplineSetRecord* WorldTrackServices::FindSplineSet(EntityID entity, const char* name) const
{
    return static_cast<const TrackSplineSetRecord*>(FindData(entity, "Game", "TrackSplineSet", "xtrkspl", 1, name));
}

const SplineRes* WorldTrackServices::FindSpline(EntityID entity, const char* name) const
{
    return static_cast<const SplineRes*>(FindData(entity, "Kestro", "SplineRes", "spl", 1, name));
}

// The "model2" record of the model's name in the entity's asset package.
const void* WorldTrackServices::FindDrawnModel(EntityID entity, const char* model) const
{
    // The version comes from the resource type's own constant, so this lookup follows it when the
    // model format moves on.
    return FindData(entity, "VELK", "model2", "mdl2", frModelSetResourceType::kVersion, model);
}

// The world's content, where the main archive names the parts' materials; it outlives the
// track's meshes, which the render thread resolves later.
ResourceProvider* WorldTrackServices::MaterialResources(EntityID entity) const
{
    (void)entity;
    return m_world.GetResourceContext();
}

// Appends to out without clearing it. False means the model has no physics description; a
// description without triangle meshes still gives true and adds nothing.
bool WorldTrackServices::GetModelVertices(EntityID entity, const char* model, std::vector<fVector4>& out) const
{
    const fPhysics::PhysicsDescription* physics = m_world.FindModelPhysics(entity, model);
    if (!physics)
        return false;
    // The model's meshes carried by their shape and body placements: model space.
    for (uint32_t b = 0; b < physics->bodyCount; ++b)
    {
        const fPhysics::PhysicsBody& body = physics->bodies[b];
        for (uint32_t s = 0; s < body.shapeList.count; ++s)
        {
            const fPhysics::PhysicsShapeRecord& shape = body.shapeList.shapes[s];
            // Shapes of other kinds carry no vertex list to read, so they add no points.
            if (shape.kind != fPhysics::ShapeKind_TriangleMesh || !shape.meshVertices)
                continue;
            for (uint32_t v = 0; v < shape.meshVertexCount; ++v)
            {
                // Vertices are packed as three floats each: vertex 2 starts at float 6.
                const float* p = shape.meshVertices + 3 * v;
                const fVector3 inShape = shape.transform.TransformPoint(fVector3(p[0], p[1], p[2], 0.0f));
                // The order matters: the shape's placement takes the point into its body, then the
                // body's placement takes it into the model. A w of 1 marks the result as a point.
                out.push_back(fVector4(fLane::WithW(body.transform.TransformPoint(inShape), 1.0f)));
            }
        }
    }
    return true;
}
} // namespace Game::TrackLib
