// The "model2" resource type (category VELK, extension "mdl2", version 21) as the simulation reads
// it: a loaded model exposes its physics description, or none. The record and everything below it
// are read in place from the archive; the type's layout check lets an archive link only a
// description whose every pointer is the archive's own and whose meshes index their own vertices.
#pragma once

#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "simulation/physics/PhysicsDescription.h"

#include <cstdint>

// The data of a "model2" resource. The model's drawing data belongs to the model renderer, which
// reads past this record; the simulation reads only the physics description.
struct Model2Record
{
    const fPhysics::PhysicsDescription* physics;  // null: the model has none
    uint64_t reserved;
};
static_assert(sizeof(Model2Record) == 16, "model2 record layout");

class Model2ResourceType final : public DataResourceTypeDesc
{
public:
    static constexpr const char* kExtension = "mdl2";
    static constexpr uint32_t kVersion = 21;

    // Registered by the application with the engine's data types; later calls only count.
    static void Register();
    static void Unregister();
    static Model2ResourceType* Get() { return s_instance; }

    // The layout check: bodies, shape lists, shapes and mesh arrays held by the archive; a convex
    // hull shape carries no hull object in archive data (its points would be heap arrays).
    static bool CheckData(const ResourceDataCheck& check, const void* data);

private:
    Model2ResourceType();
    static Model2ResourceType* s_instance;
    static uint32_t s_uses;
};
