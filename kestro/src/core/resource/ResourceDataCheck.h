// ResourceDataCheck: what a resource type may rely on when it reads its loaded data in place. The
// archive that holds the data answers which bytes are its own and which pointer slots it rewrites
// later; a type's layout check walks every slot its readers follow through the helpers below
// before the data is linked, so no reader ever follows file bytes that are not the archive's.
#pragma once

#include <cstdint>
#include <cstring>

class ResourceDataCheck
{
public:
    // Nodes a check may visit (nested records, list entries, strings) before it gives up: bounds
    // the work of a damaged archive whose pointers share or loop.
    static constexpr uint32_t kVisitBudget = 1u << 18;

    virtual ~ResourceDataCheck() = default;

    // Bytes from p to the end of the loaded block of the data's part that holds p; 0 when none
    // holds it.
    virtual uint64_t BytesAt(const void* p) const = 0;
    // True when the archive writes any of the 8 bytes at slot again after the check (entry sites,
    // references to other resources, fix-ups across parts): such a slot is no fixed pointer.
    virtual bool IsRewritten(const void* slot) const = 0;

    // [p, p + bytes) lies in one block and p is aligned to alignment (a power of two).
    bool Holds(const void* p, uint64_t bytes, uint64_t alignment = 1) const;
    // The pointer in an 8-byte slot the caller has already checked: an address of count elements
    // of size bytes held as Holds says (a count never goes without its array). A slot the archive rewrites is refused unless
    // it holds nothing to follow (count 0). With count 0 the value is handed out unchecked: a
    // reader never follows an empty list.
    bool Pointer(const void* slot, uint64_t count, uint64_t size, uint64_t alignment, const void*& out) const;
    // A slot pointing at count 8-byte slots that the archive's references to other resources fill
    // (a record's list of resources it uses): the array lies whole in one block, aligned to 8, and
    // nothing but those references writes into it later. With count 0 the value is handed out
    // unchecked, as Pointer does.
    bool ReferenceSlots(const void* slot, uint64_t count, const void*& out) const;
    // [p, p + 8 x count) lies in one block, aligned to 8, and every byte the archive writes there
    // after the check is an 8-byte reference slot at p + 8k. The default takes no written byte.
    virtual bool HoldsReferenceSlots(const void* p, uint64_t count) const
    {
        return count <= UINT64_MAX / 8 && Holds(p, 8 * count, 8);
    }
    // A text slot: null, or a zero-terminated text held whole by one block.
    bool Text(const void* slot, const char*& out) const;
    // A slot holding an array of count text slots, each checked as Text; with allowNull false a
    // null name is refused.
    bool TextList(const void* slot, uint64_t count, bool allowNull) const;

    template <typename T>
    bool Array(const T* const* slot, uint64_t count, const T*& out) const
    {
        const void* p = nullptr;
        if (!Pointer(slot, count, sizeof(T), alignof(T), p))
            return false;
        out = static_cast<const T*>(p);
        return true;
    }

    // A slot of one optional record: null, or a T held whole.
    template <typename T>
    bool Optional(const T* const* slot, const T*& out) const
    {
        const void* p = nullptr;
        std::memcpy(&p, slot, 8);
        out = nullptr;
        if (!p)
            return !IsRewritten(slot);
        return Array(slot, 1, out);
    }

    // Counts one visited node; false once the budget is spent.
    bool Visit() const { return m_visits++ < kVisitBudget; }

private:
    // Reads a list's slot into out: false when the list (count > 0) is in a rewritten slot or the
    // visit budget is spent.
    bool ListSlot(const void* slot, uint64_t count, const void*& out) const;

    mutable uint32_t m_visits = 0;
};

// A type's layout check over one datum; false refuses the archive that holds it.
using ResourceDataCheckFn = bool (*)(const ResourceDataCheck& check, const void* data);
