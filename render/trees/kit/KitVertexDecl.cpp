// Vertex declarations of the tree kit.
#include "render/trees/kit/KitVertexDecl.h"

namespace TreeKit
{
// Describes vertex layouts as attribute slots whose presence is judged by their used components
// alone. Set fills a slot, the merge appends instance slots to an object's layout, and the byte
// count follows from type and component count.
uint32_t VertexAttribute::ElementCount() const
{
    uint32_t n = 0;
    for (uint8_t c : components)
        n += c != 0xFF;
    return n;
}

void VertexDecl::Set(uint32_t index, uint8_t stream, uint8_t type, uint32_t count)
{
    VertexAttribute& a = attributes[index];
    // Resetting first returns unused components to 0xFF, so a smaller count leaves none of the old
    // ones behind.
    a = VertexAttribute();
    a.stream = stream;
    a.dataType = type;
    for (uint32_t c = 0; c < count && c < 4; ++c)
        a.components[c] = uint8_t(c);
}

bool VertexDecl::Empty() const
{
    for (const VertexAttribute& a : attributes)
        if (a.ElementCount())
            return false;
    return true;
}

bool VertexDecl::MergeObjectAndInstanceVertexDecls(VertexDecl& merged, const VertexDecl& object, const VertexDecl& instance)
{
    merged = object;
    merged.override = true;
    uint32_t next = 0;
    // Gaps are kept: with object slots 0, 1 and 3 present, the first instance attribute goes to
    // slot 4.
    for (uint32_t i = 0; i < kAttributeCount; ++i)
        if (object.attributes[i].ElementCount())
            next = i + 1;
    for (const VertexAttribute& a : instance.attributes)
    {
        if (!a.ElementCount())
            continue;
        if (next >= kAttributeCount)
            return false;
        merged.attributes[next] = a;
        merged.attributes[next].stream = 1;
        ++next;
    }
    return true;
}

uint32_t VertexAttributeBytes(const VertexAttribute& a)
{
    const uint32_t n = a.ElementCount();
    switch (a.dataType)
    {
    case kDataFullFloat:
    case kDataUint:
        return 4 * n;
    case kDataHalfFloat:
        return 2 * n;
    case kDataByte:
        // Byte data takes four bytes however few components are used.
        return n ? 4 : 0;
    default:
        return 0;
    }
}
} // namespace TreeKit
