// The five data components an entry's shape can come from ("SpatialBox", "SpatialCapsule",
// "SpatialConvexHull", "SpatialModel", "SpatialSphere"): one record per entity, read when the
// entity's SpatialDatabase component is added. Each provides the feature "SpatialDatabaseSource".
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct SpatialBoxSpec
{
    float halfExtents[3];
};
struct SpatialCapsuleSpec
{
    float radius;
    float length;
};
struct SpatialSphereSpec
{
    float radius;
};
// Points as x, y, z triples in the entity's space.
struct SpatialConvexHullSpec
{
    const float* points;
    uint64_t pointCount;
};
struct SpatialModelSpec
{
    const char* resourceName;
};

struct SpatialBoxData
{
    fVector3 halfExtents;
    static SpatialBoxData FromSpec(const SpatialBoxSpec& s)
    {
        return {fVector3(s.halfExtents[0], s.halfExtents[1], s.halfExtents[2])};
    }
};
struct SpatialCapsuleData
{
    float radius, length;
    static SpatialCapsuleData FromSpec(const SpatialCapsuleSpec& s) { return {s.radius, s.length}; }
};
struct SpatialSphereData
{
    float radius;
    static SpatialSphereData FromSpec(const SpatialSphereSpec& s) { return {s.radius}; }
};
struct SpatialConvexHullData
{
    fArray<fVector3> points;
    static SpatialConvexHullData FromSpec(const SpatialConvexHullSpec& s)
    {
        SpatialConvexHullData d;
        d.points.Reserve(s.pointCount);
        for (uint64_t i = 0; i < s.pointCount; ++i)
            d.points.PushBack(fVector3(s.points[3 * i], s.points[3 * i + 1], s.points[3 * i + 2]));
        return d;
    }
};
struct SpatialModelData
{
    fStringA resourceName;
    static SpatialModelData FromSpec(const SpatialModelSpec& s)
    {
        return {s.resourceName ? fStringA(s.resourceName) : fStringA()};
    }
};

// A data component: the entity's record, kept from its first addition, erased on removal.
template <typename Spec, typename Data>
class SpatialShapeDataManager final : public ComponentManagerBase
{
public:
    // optionalFeature: a feature the component uses when its entity provides it (required on the
    // same entity, active before the addition, optional); null for none.
    explicit SpatialShapeDataManager(const char* name, const char* optionalFeature = nullptr)
        : ComponentManagerBase(fStringA(name)), m_optionalFeature(optionalFeature)
    {
    }
    ~SpatialShapeDataManager() override { m_records.Clear(); }

    void Configure() override
    {
        AddProvidedFeature(GetRegistries()->features.FindOrRegister("SpatialDatabaseSource"), true, 0);
        if (m_optionalFeature)
        {
            Entity::SpecDefFeatures optional;
            optional.counts[Entity::SpecDefFeatures::RequiredOptional] = 1;
            optional.names[Entity::SpecDefFeatures::RequiredOptional] = &m_optionalFeature;
            ApplySpecFeatures(optional);
        }
    }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override { m_records.Clear(); }
    int64_t GetSpecSize() const override { return sizeof(Spec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*) override
    {
        for (const auto& row : batch)
        {
            if (!m_records.Contains(row.entity))
                m_records.Insert(row.entity, Data::FromSpec(*static_cast<const Spec*>(row.spec)));
        }
        return true;
    }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override
    {
        for (EntityID e : entities)
            m_records.Erase(e);
    }

    const Data* Find(EntityID e) const { return m_records.Find(e); }

private:
    const char* m_optionalFeature;
    fHashMap<EntityID, Data> m_records;
};

using SpatialBoxManager = SpatialShapeDataManager<SpatialBoxSpec, SpatialBoxData>;
using SpatialCapsuleManager = SpatialShapeDataManager<SpatialCapsuleSpec, SpatialCapsuleData>;
using SpatialSphereManager = SpatialShapeDataManager<SpatialSphereSpec, SpatialSphereData>;
using SpatialConvexHullManager = SpatialShapeDataManager<SpatialConvexHullSpec, SpatialConvexHullData>;
using SpatialModelManager = SpatialShapeDataManager<SpatialModelSpec, SpatialModelData>;
