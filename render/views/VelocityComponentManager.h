// The "Velocity" component: an entity's measured velocity, the change of its world position
// between the last two consecutive frames in which the transform manager reported it (subset 3).
// Once a frame the manager posts one 'velo' message whose counted list holds every entity whose
// position changed between two consecutive reports, with that displacement per frame.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fSoAPool.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

class TransformBroadphaseData;
class TransformManager;
namespace Messaging
{
class Manager;
}

// Entity and displacement entries in two columns; counted, freed with its last reference from any
// thread.
class VelocityList
{
public:
    // Room for capacity entries, one reference; null when the storage cannot be had.
    static VelocityList* Create(uint32_t capacity);
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint32_t Count() const { return m_count; }
    EntityID Entity(uint32_t i) const { return m_pool.StreamAs<EntityID>(0)[i]; }
    const float* Displacement(uint32_t i) const { return m_pool.StreamAs<float>(1) + 3 * uint64_t(i); }
    // False when the list is full.
    bool Append(EntityID entity, const float displacement[3]);

private:
    struct Layout final : fSoALayout
    {
        uint16_t StreamCount() const override { return 2; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };
    VelocityList();
    ~VelocityList() = default;

    static const Layout s_layout;
    fSoADensePool m_pool;
    uint32_t m_count = 0;
    std::atomic<uint32_t> m_refs{1};
};

class VelocityMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("velo");
    VelocityMessage(const MessageTypeInfo& type, VelocityList* l) : Message(type), list(l) {}
    // Releases the message's reference.
    ~VelocityMessage() override;
    // A message with a new list of room for capacity entries; null when the pool or the list
    // cannot be had.
    static VelocityMessage* Create(Messaging::Manager* messaging, uint32_t capacity);

    VelocityList* list;
};

class VelocityComponentManager final : public ComponentManagerBase
{
public:
    VelocityComponentManager();
    ~VelocityComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests give the managers directly.
    void Bind(TransformManager* transforms, Messaging::Manager* messaging);

    void AddEntity(EntityID entity);
    void RemoveEntity(EntityID entity);
    // Once a frame: applies the kept transform report, posts the frame's velocities.
    void Update();

    uint64_t Count() const { return m_index.Size(); }
    uint32_t FrameCounter() const { return m_frame; }
    // The row of an entity (kNoRow without one) and its last stored displacement.
    static constexpr uint32_t kNoRow = fSoAPool::kNone;
    uint32_t RowOf(EntityID entity) const;
    const float* Velocity(uint32_t row) const { return m_rows.StreamAs<float>(kVelocity) + 3 * uint64_t(row); }
    // Frames whose message could not be had (their velocities are stored but not posted).
    uint64_t SkippedPosts() const { return m_skippedPosts; }
    // Entries posted in the last message, and frames with a message.
    uint32_t LastListed() const { return m_lastListed; }
    uint64_t Posts() const { return m_posts; }

private:
    enum : uint16_t
    {
        kLink,
        kEntity,
        kTransforms,
        kCurrent,
        kVelocity,
        kStamps,
        kStreams
    };
    struct Layout final : fSoALayout
    {
        uint16_t StreamCount() const override { return kStreams; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };
    void OnTransformSubset(const Messaging::MessageBatch& batch);

    uint32_t m_frame = 0;
    Layout m_layout;
    fSoAFreeListPool m_rows;
    std::atomic<TransformBroadphaseData*> m_pending{nullptr};
    fHashMap<EntityID, uint32_t> m_index;
    fLiteArray<uint32_t> m_rowList;
    bool m_rowListDirty = false;
    TransformManager* m_transforms = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    uint64_t m_skippedPosts = 0;
    uint64_t m_posts = 0;
    uint32_t m_lastListed = 0;
};
