// The checks every layout walk is made of.
#include "kestro/src/core/resource/ResourceDataCheck.h"

#include <cstring>

bool ResourceDataCheck::Holds(const void* p, uint64_t bytes, uint64_t alignment) const
{
    // The mask works because alignment is a power of two: with 8, an address ending in 0xC gives
    // 0xC & 7 = 4 and is refused.
    if (!p || (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) != 0)
        return false;
    const uint64_t held = BytesAt(p);
    // A block must hold p even when bytes is 0, so an empty range outside the blocks still fails.
    return held != 0 && held >= bytes;
}

bool ResourceDataCheck::ListSlot(const void* slot, uint64_t count, const void*& out) const
{
    uint64_t value = 0;
    std::memcpy(&value, slot, 8);
    out = reinterpret_cast<const void*>(uintptr_t(value));
    // An empty list returns before Visit and costs no budget; any other costs one visit here,
    // whatever its count.
    return count == 0 || (!IsRewritten(slot) && Visit());
}

bool ResourceDataCheck::Pointer(const void* slot, uint64_t count, uint64_t size, uint64_t alignment,
                                const void*& out) const
{
    if (!ListSlot(slot, count, out))
        return false;
    if (count == 0)
        return true;
    // Without this, count 2^61 with size 8 would wrap to 0 bytes, which Holds accepts for any
    // aligned p in a block.
    if (size != 0 && count > UINT64_MAX / size)
        return false;
    return Holds(out, count * size, alignment);
}

bool ResourceDataCheck::ReferenceSlots(const void* slot, uint64_t count, const void*& out) const
{
    if (!ListSlot(slot, count, out))
        return false;
    // The null test comes first, so an override of HoldsReferenceSlots never receives null.
    return count == 0 || (out && HoldsReferenceSlots(out, count));
}

bool ResourceDataCheck::Text(const void* slot, const char*& out) const
{
    const void* p = nullptr;
    out = nullptr;
    if (IsRewritten(slot) || !Visit())
        return false;
    std::memcpy(&p, slot, 8);
    if (!p)
        return true;
    const uint64_t held = BytesAt(p);
    // The search stops at the block's end, so text lacking a terminator is refused without reading
    // past it.
    if (held == 0 || !std::memchr(p, 0, held))
        return false;
    out = static_cast<const char*>(p);
    return true;
}

bool ResourceDataCheck::TextList(const void* slot, uint64_t count, bool allowNull) const
{
    const void* p = nullptr;
    if (!Pointer(slot, count, 8, 8, p))
        return false;
    const auto* names = static_cast<const char* const*>(p);
    for (uint64_t i = 0; i < count; ++i)
    {
        const char* name = nullptr;
        // Text spends a visit per name besides the list's own: three names cost four.
        if (!Text(&names[i], name) || (!name && !allowNull))
            return false;
    }
    return true;
}
