// The "ModelPhysics" resource type (category VELK, extension "mphys", version 21): a model's physics
// description, named as the model is. It is kept apart from the renderers' "model2" type, whose
// record holds the drawing data. The record and everything below it are read in place from the
// archive; the layout check lets an archive link only a description whose every pointer is the
// archive's own and whose meshes index their own vertices.
#pragma once

#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "simulation/physics/PhysicsDescription.h"

#include <cstdint>

// The data of a "ModelPhysics" resource: the model's physics description, or none.
struct ModelPhysicsRecord
{
    const fPhysics::PhysicsDescription* physics;  // null: the model has none
};
static_assert(sizeof(ModelPhysicsRecord) == 8, "model physics record layout");

class ModelPhysicsResourceType final : public DataResourceTypeDesc
{
public:
    static constexpr const char* kTypeName = "ModelPhysics";
    static constexpr const char* kExtension = "mphys";
    static constexpr uint32_t kVersion = 21;

    // Registered by the application with the engine's data types; later calls only count.
    static void Register();
    static void Unregister();
    static ModelPhysicsResourceType* Get() { return s_instance; }

    // The layout check: bodies, shape lists, shapes and mesh arrays held by the archive; a convex
    // hull shape carries no hull object in archive data (its points would be heap arrays).
    static bool CheckData(const ResourceDataCheck& check, const void* data);

private:
    ModelPhysicsResourceType();
    static ModelPhysicsResourceType* s_instance;
    static uint32_t s_uses;
};
