// The "RideMotionAnalysis" component: samples a moving part of a flat ride every 0.05 s of scaled
// time and keeps its world velocity and its acceleration in its own frame, smoothed with a time
// constant of 0.125 s, for the riders' reactions. Rows keep the transform id; the slot is looked
// up at each sample, so rows stay valid while the transform table moves its slots.
#pragma once

#include "Src/Game/Rides/EntityRowTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class TransformManager;

namespace Game::Rides
{
struct RideMotionRecord
{
    uint32_t transform = 0;
    fVector3 lastPosition{0.0f, 0.0f, 0.0f, 0.0f};
    fVector3 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    fVector3 localAcceleration{0.0f, 0.0f, 0.0f, 0.0f};
};

class RideMotionAnalysisComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kSampleInterval = 0.05f;
    static constexpr float kSmoothingRate = 8.0f;

    RideMotionAnalysisComponentManager();
    ~RideMotionAnalysisComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void SetTransforms(TransformManager* transforms) { m_transforms = transforms; }

    bool AddRow(EntityID entity);
    // One sample over `interval` seconds (the time gathered since the last one).
    void Sample(float interval);

    bool GetRecord(EntityID entity, RideMotionRecord& out) const;
    uint64_t RowCount() const;

private:
    struct Row
    {
        EntityID entity = kNoEntity;
        RideMotionRecord motion;
    };
    bool WorldPose(uint32_t transform, fQuaternion& q, fVector3& p) const;

    TransformManager* m_transforms = nullptr;
    mutable std::mutex m_lock;
    EntityRowTable<Row> m_table;
};

// v rotated by the inverse of the unit quaternion q.
fVector3 InverseRotate(const fQuaternion& q, const fVector3& v);
} // namespace Game::Rides
