// The scene graph's own messages: render flags, visibility bindings, view parameter changes,
// visibility records of a subset and the culling volumes of a subset. Posting is safe from any
// thread; a CullingMessage is kept by the messaging manager after delivery and reused.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/world/Message.h"
#include "render/cull/frCullVolume.h"

#include <atomic>
#include <cstdint>

class fRenderParameter;
namespace Messaging
{
class Manager;
}

class ModifyFlagsMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("sgmf");
    ModifyFlagsMessage(const MessageTypeInfo& type, uint32_t h, uint32_t v, uint32_t m)
        : Message(type), handle(h), value(v), mask(m)
    {
    }
    // False when the type's pool gives no block.
    static bool Post(Messaging::Manager* messaging, uint32_t handle, uint32_t value, uint32_t mask);

    uint32_t handle;
    uint32_t value;
    uint32_t mask;
};

class VisibilityBindingMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("sgvb");
    static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;
    VisibilityBindingMessage(const MessageTypeInfo& type, uint32_t h, uint32_t g) : Message(type), handle(h), group(g) {}
    static VisibilityBindingMessage* Create(Messaging::Manager* messaging, uint32_t handle, uint32_t group);

    uint32_t handle;
    uint32_t group;
};

// Ownership of the parameter objects passes to the receiver.
class SceneGraphParameterChange : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("sgvp");
    SceneGraphParameterChange(const MessageTypeInfo& type, uint32_t k, fRenderParameter* a, fRenderParameter* b, float v)
        : Message(type), kind(k), first(a), second(b), value(v)
    {
    }
    static SceneGraphParameterChange* Create(Messaging::Manager* messaging, fRenderParameter* first);

    uint32_t kind;
    fRenderParameter* first;
    fRenderParameter* second;
    float value;
};

// Volumes whose culled state changed for one subset. Counted; the last Release frees it.
class VisibilityRecord
{
public:
    static VisibilityRecord* Create() { return new VisibilityRecord(); }
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    static void Release(VisibilityRecord* record);
    int32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

    fArray<uint32_t> becameVisible;
    fArray<uint32_t> becameCulled;

private:
    VisibilityRecord() = default;
    std::atomic<int32_t> m_refs{1};
};

class VisibilityMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("visi");
    // Takes a reference of its own; destruction releases it.
    VisibilityMessage(const MessageTypeInfo& type, uint32_t s, VisibilityRecord* r) : Message(type), subset(s), record(r)
    {
        if (record)
            record->AddRef();
    }
    ~VisibilityMessage() override { VisibilityRecord::Release(record); }
    VisibilityMessage(const VisibilityMessage&) = delete;
    VisibilityMessage& operator=(const VisibilityMessage&) = delete;
    static VisibilityMessage* Create(Messaging::Manager* messaging, uint32_t subset, VisibilityRecord* record);

    uint32_t subset;
    VisibilityRecord* record;
};

struct CullingSphere
{
    uint32_t transformIndex;
    float radius;
};
struct CullingFrustumEntry
{
    uint32_t transformIndex;
    frFrustumVolume frustum;  // in the transform's local space
};
struct CullingBoxEntry
{
    uint32_t transformIndex;
    float minimum[3];
    float maximum[3];
};

class CullingMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("cull");
    CullingMessage(const MessageTypeInfo& type, uint8_t s) : Message(type), subset(s) {}
    bool KeepForReuse() const override { return true; }
    // A kept message reset to {subset, four empty arrays} (storage kept), else a new one; null
    // when the pool gives no block.
    static CullingMessage* Acquire(Messaging::Manager* messaging, uint8_t subset);
    void Reset(uint8_t s);

    uint8_t subset;
    fLiteArray<CullingSphere> spheres;
    fLiteArray<CullingFrustumEntry> frusta;
    fLiteArray<frConvexVolume> convexVolumes;  // world space
    fLiteArray<CullingBoxEntry> boxes;
};

// A camera's new viewport corners (normalised device coordinates, y up) for its view.
class CameraViewportUpdate : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("ccvu");
    CameraViewportUpdate(const MessageTypeInfo& type, uint32_t h, const float mn[2], const float mx[2])
        : Message(type), handle(h), viewportMin{mn[0], mn[1]}, viewportMax{mx[0], mx[1]}
    {
    }
    // False when the type's pool gives no block.
    static bool Post(Messaging::Manager* messaging, uint32_t handle, const float viewportMin[2], const float viewportMax[2]);

    uint32_t handle;
    uint32_t reserved = 0;
    float viewportMin[2];
    float viewportMax[2];
};
static_assert(sizeof(CameraViewportUpdate) == 48, "viewport updates are 48 bytes");

// One camera property for its view: a float for the first six, an int32 for the lighting
// complexity.
class CameraPropertyUpdate : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("ccpu");
    enum Property : uint32_t
    {
        kZNear = 0,
        kZFar = 1,
        kZBias = 2,
        kAspectRatio = 3,
        kFieldOfViewY = 4,
        kPriority = 5,
        kLightingComplexity = 6,
    };
    CameraPropertyUpdate(const MessageTypeInfo& type, uint32_t h, uint32_t p, uint32_t bits)
        : Message(type), handle(h), property(p), valueBits(bits)
    {
    }
    static bool PostFloat(Messaging::Manager* messaging, uint32_t handle, uint32_t property, float value);
    static bool PostInt(Messaging::Manager* messaging, uint32_t handle, uint32_t property, int32_t value);
    float FloatValue() const;
    int32_t IntValue() const { return int32_t(valueBits); }

    uint32_t handle;
    uint32_t reserved = 0;
    uint32_t property;
    uint32_t valueBits;
};
static_assert(sizeof(CameraPropertyUpdate) == 40, "property updates are 40 bytes");
