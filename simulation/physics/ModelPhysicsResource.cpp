// Registration and layout check of "ModelPhysics" resources.
#include "simulation/physics/ModelPhysicsResource.h"

#include <new>

// Shares a single type instance among counted registrations and decides whether a loaded physics
// record may be used. The constructor passes CheckData to the base class together with the record
// size. The check descends from record to description, bodies, shapes and mesh indices, and each
// level is read only after the archive check has accepted it.
ModelPhysicsResourceType* ModelPhysicsResourceType::s_instance = nullptr;
uint32_t ModelPhysicsResourceType::s_uses = 0;

ModelPhysicsResourceType::ModelPhysicsResourceType() : DataResourceTypeDesc("VELK", kTypeName, kVersion, fStringA(kExtension))
{
    SetDataLayout(sizeof(ModelPhysicsRecord), &CheckData);
}

void ModelPhysicsResourceType::Register()
{
    // Only the first use creates the instance; a failed allocation leaves it null until the count
    // has returned to zero and Register runs again.
    if (s_uses++ == 0)
        s_instance = new (std::nothrow) ModelPhysicsResourceType();
}

void ModelPhysicsResourceType::Unregister()
{
    // Only the call matching the last open Register deletes the instance; calls beyond that do
    // nothing.
    if (s_uses == 0 || --s_uses != 0)
        return;
    delete s_instance;
    s_instance = nullptr;
}

bool ModelPhysicsResourceType::CheckData(const ResourceDataCheck& check, const void* data)
{
    using namespace fPhysics;
    if (!check.Holds(data, sizeof(ModelPhysicsRecord), alignof(ModelPhysicsRecord)))
        return false;
    const auto* record = static_cast<const ModelPhysicsRecord*>(data);
    const PhysicsDescription* description = nullptr;
    if (!check.Optional(&record->physics, description))
        return false;
    // A record without physics is valid and ends the check here.
    if (!description)
        return true;
    const PhysicsBody* bodies = nullptr;
    if (!check.Array(&description->bodies, description->bodyCount, bodies))
        return false;
    for (uint32_t b = 0; b < description->bodyCount; ++b)
    {
        const PhysicsShapeList& list = bodies[b].shapeList;
        const PhysicsShapeRecord* shapes = nullptr;
        if (!check.Array(&list.shapes, list.count, shapes))
            return false;
        for (uint32_t s = 0; s < list.count; ++s)
        {
            const PhysicsShapeRecord& shape = shapes[s];
            const float* vertices = nullptr;
            const uint16_t* indices = nullptr;
            // Vertices are three floats each and triangles three indices each, so 12 triangles
            // need 36 indices inside the archive. The 64-bit products keep huge counts from
            // wrapping past the array check.
            if (shape.hull || check.IsRewritten(&shape.hull) ||
                !check.Array(&shape.meshVertices, uint64_t(shape.meshVertexCount) * 3, vertices) ||
                !check.Array(&shape.meshIndices, uint64_t(shape.meshTriangleCount) * 3, indices))
                return false;
            // Runs after the array check, which makes the index reads valid. An index equal to the
            // vertex count is already one past the end and rejects the record.
            for (uint64_t i = 0; i < uint64_t(shape.meshTriangleCount) * 3; ++i)
                if (indices[i] >= shape.meshVertexCount)
                    return false;
        }
    }
    return true;
}
