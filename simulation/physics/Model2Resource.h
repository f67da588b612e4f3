// The "model2" resource type (category VELK, extension "mdl2", version 21) as the simulation reads
// it: a loaded model exposes its physics description, or none. The record and everything below it
// are read in place from the archive; the type's layout check lets an archive link only a
// description whose every pointer is the archive's own and whose meshes index their own vertices.
#pragma once

#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "simulation/physics/PhysicsDescription.h"

#include <cstdint>

// One level of detail of a model as its drawing summary gives it: the batches drawn, their
// triangles and the distance range the level serves.
struct Model2LOD
{
    uint16_t batchCount;
    uint16_t reserved;
    uint32_t triangleCount;
    float minDistance;
    float maxDistance;
};
static_assert(sizeof(Model2LOD) == 16, "model2 LOD layout");

struct Model2LODTable
{
    const Model2LOD* lods;
    uint16_t count;
};

// The data of a "model2" resource. The model's drawing data belongs to the model renderer; the
// simulation reads only the physics description, and statistics only the drawing summary.
struct Model2Record
{
    const fPhysics::PhysicsDescription* physics;  // null: the model has none
    const Model2LODTable* drawing;                // null: no drawing summary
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
    // hull shape carries no hull object in archive data (its points would be heap arrays); the
    // drawing summary and its levels held by the archive.
    static bool CheckData(const ResourceDataCheck& check, const void* data);

private:
    Model2ResourceType();
    static Model2ResourceType* s_instance;
    static uint32_t s_uses;
};
