// 'svcm': a changed volume of the world (kind 0 spatial database, 1 terrain edits), the union of the
// changed boxes and the OR of their categories.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/world/Message.h"

#include <cfloat>
#include <cstdint>

namespace Messaging
{
class Manager;
}

// The working record each batch fills and posts once; starts as the empty box.
struct SpatialChangeAccumulator
{
    int32_t kind = 0;
    fVector4 boundsMin = fVector4(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
    fVector4 boundsMax = fVector4(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    uint16_t categories = 0;

    void Add(const fVector4& lo, const fVector4& hi, uint16_t mask)
    {
        boundsMin = fVector4(fLane::Min(boundsMin, lo));
        boundsMax = fVector4(fLane::Max(boundsMax, hi));
        categories = uint16_t(categories | mask);
    }
};

class SpatialVolumeChangedMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("svcm");

    SpatialVolumeChangedMessage(const MessageTypeInfo& type, const SpatialChangeAccumulator& from)
        : Message(type), kind(from.kind), boundsMin(from.boundsMin), boundsMax(from.boundsMax), categories(from.categories)
    {
    }
    // Takes a block of the type's pool and posts the message; false when none can be made.
    static bool Post(Messaging::Manager* messaging, const SpatialChangeAccumulator& from);

    int32_t kind;
    fVector4 boundsMin;
    fVector4 boundsMax;
    uint16_t categories;
};
