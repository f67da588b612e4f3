// The "SubsetCull" component puts its entity's culling volumes into one of six transform subsets;
// once per frame every subset in use gets one CullingMessage with all its volumes.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <cstdint>

class CullingBoxComponentManager;
class CullingFrustumComponentManager;
class CullingSphereComponentManager;
class TransformManager;

struct SubsetCullSpec
{
    int32_t subset;  // low 8 bits
};

class SubsetCullComponentManager final : public ComponentManagerBase
{
public:
    static constexpr uint32_t kSubsetCount = 6;
    static constexpr uint32_t kRenderSubset = 2;

    SubsetCullComponentManager() : ComponentManagerBase(fStringA("SubsetCull")) {}
    ~SubsetCullComponentManager() override = default;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(SubsetCullSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void Bind(TransformManager* transforms, Messaging::Manager* messaging, CullingSphereComponentManager* spheres,
              CullingFrustumComponentManager* frusta, CullingBoxComponentManager* boxes);

    // A subset of 6 or more makes no record (its counts would be out of range). False then, or when
    // the entity already has a record (which stays as it is).
    bool AddEntity(EntityID entity, uint32_t subset);
    void RemoveEntity(EntityID entity);
    void MoveToRenderSubset(EntityID entity);
    // -1 without a record.
    int32_t SubsetOf(EntityID entity) const;
    uint32_t SubsetCount(uint32_t subset) const { return m_counts[subset].load(std::memory_order_relaxed); }

    // The frame task: one message per subset in use; returns the number posted.
    uint32_t BuildCullingMessages();

private:
    struct Record
    {
        uint32_t transformIndex;
        uint8_t subset;
    };

    TransformManager* m_transforms = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    CullingSphereComponentManager* m_spheres = nullptr;
    CullingFrustumComponentManager* m_frusta = nullptr;
    CullingBoxComponentManager* m_boxes = nullptr;
    fHashMap<EntityID, Record> m_records;
    std::atomic<uint32_t> m_counts[kSubsetCount] = {};
};
