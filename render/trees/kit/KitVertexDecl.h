// The tree kit's vertex declaration: 16 attribute records (stream, data type, four component
// slots, 0xFF = unused), the vertex size in bytes and an override flag. Object and instance
// declarations merge into one for the input layouts of instanced draws.
#pragma once

#include <cstdint>

namespace TreeKit
{
enum VertexDataType : uint8_t
{
    kDataFullFloat = 0,
    kDataHalfFloat = 1,
    kDataByte = 2,
    kDataUint = 3,
};

struct VertexAttribute
{
    uint8_t stream = 0;  // 1 = the instance stream, anything else the vertex stream
    uint8_t dataType = kDataFullFloat;
    uint8_t components[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t reserved[8] = {};

    // The number of components in use (0: the attribute is absent).
    uint32_t ElementCount() const;
};
static_assert(sizeof(VertexAttribute) == 14, "kit vertex attributes are 14 bytes");

struct VertexDecl
{
    static constexpr uint32_t kAttributeCount = 16;
    VertexAttribute attributes[kAttributeCount];
    bool override = false;
    uint8_t vertexSize = 0;  // 0 = not set

    // Sets attribute `index` to `count` components of `type` on `stream`.
    void Set(uint32_t index, uint8_t stream, uint8_t type, uint32_t count);
    bool Empty() const;
    // Object attributes keep their numbers; the instance's present attributes follow the
    // object's last present one, on stream 1. False when they do not fit in 16 attributes.
    static bool MergeObjectAndInstanceVertexDecls(VertexDecl& merged, const VertexDecl& object, const VertexDecl& instance);
};

// Bytes of one attribute's data (0 for an unknown type).
uint32_t VertexAttributeBytes(const VertexAttribute& a);
} // namespace TreeKit
