// Registration and layout check of "model2" resources.
#include "simulation/physics/Model2Resource.h"

#include <new>

// Keeps one counted registration of the resource type and vets a loaded record before its pointers
// are followed. The constructor hands CheckData and the record size to the base class. The check
// walks from the record through drawing levels, bodies and shapes down to mesh indices, testing
// each array before reading its elements, and the first failed test rejects the whole record.
Model2ResourceType* Model2ResourceType::s_instance = nullptr;
uint32_t Model2ResourceType::s_uses = 0;

Model2ResourceType::Model2ResourceType() : DataResourceTypeDesc("VELK", "Model2", kVersion, fStringA(kExtension))
{
    SetDataLayout(sizeof(Model2Record), &CheckData);
}

void Model2ResourceType::Register()
{
    // The allocation does not throw; if it fails the use is still counted and Get returns null.
    if (s_uses++ == 0)
        s_instance = new (std::nothrow) Model2ResourceType();
}

void Model2ResourceType::Unregister()
{
    // A surplus call is ignored, which keeps the count from wrapping below zero.
    if (s_uses == 0 || --s_uses != 0)
        return;
    delete s_instance;
    s_instance = nullptr;
}

bool Model2ResourceType::CheckData(const ResourceDataCheck& check, const void* data)
{
    using namespace fPhysics;
    if (!check.Holds(data, sizeof(Model2Record), alignof(Model2Record)))
        return false;
    const auto* record = static_cast<const Model2Record*>(data);
    const Model2LODTable* drawing = nullptr;
    const Model2LOD* lods = nullptr;
    // Checked ahead of the physics part, because a model without physics returns early and its
    // drawing summary must be vetted by then.
    if (!check.Optional(&record->drawing, drawing) || (drawing && !check.Array(&drawing->lods, drawing->count, lods)))
        return false;
    const PhysicsDescription* description = nullptr;
    if (!check.Optional(&record->physics, description))
        return false;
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
            // The hull pointer must be null and its slot must not be reported as rewritten. Counts
            // are widened before the multiplication so that three times a large count cannot wrap
            // to a small one.
            if (shape.hull || check.IsRewritten(&shape.hull) ||
                !check.Array(&shape.meshVertices, uint64_t(shape.meshVertexCount) * 3, vertices) ||
                !check.Array(&shape.meshIndices, uint64_t(shape.meshTriangleCount) * 3, indices))
                return false;
            // With 8 vertices the largest index accepted is 7; a shape without triangles skips the
            // loop.
            for (uint64_t i = 0; i < uint64_t(shape.meshTriangleCount) * 3; ++i)
                if (indices[i] >= shape.meshVertexCount)
                    return false;
        }
    }
    return true;
}
