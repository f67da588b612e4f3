// Reading the crowd locomotion settings resource, the locomotion names by kind, and the guest
// group templates.
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"

#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstring>

namespace Game::Crowd
{
using namespace CrowdLocomotionFormat;

// Turns the settings block into six locomotion records, a list of group templates and twelve need
// values, then answers lookups from them. SetUp finds the resource and passes its data to
// SetUpFrom, which takes the size and address from the root and calls ReadBlock, where the parsing
// happens. ReadBlock follows pointer slots through a BlockView, which checks them against the
// block's size, and fills the members only once the whole block has passed. GetLocomotionName and
// ApplyMemberTemplate work from those members, so a successful load has to come first for them to
// give real names and places.
const uint32_t CrowdLocomotionSettings::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
// Bounds-checked reads of a block whose pointer slots hold addresses minus a bias.
class BlockView
{
public:
    BlockView(const uint8_t* block, uint64_t size, uint64_t bias) : m_block(block), m_size(size), m_bias(bias) {}

    template <typename T>
    bool Read(uint64_t at, T& out) const
    {
        // `at` is tested first because the subtraction is unsigned and would wrap for an offset
        // past the end. In an 80-byte block a 4-byte read at 76 fits, while an 8-byte read there
        // returns false and leaves `out` untouched.
        if (at > m_size || m_size - at < sizeof(T))
            return false;
        std::memcpy(&out, m_block + at, sizeof(T));
        return true;
    }
    // The block offset of a pointer slot's target, for `count` items of `size` bytes; a null
    // pointer is fine only for no items.
    bool Array(uint64_t slot, uint64_t count, uint64_t size, uint64_t& out, bool& null) const
    {
        uint64_t p = 0;
        if (!Read(slot, p))
            return false;
        null = p == 0;
        if (null)
            return count == 0;
        // An address below the bias wraps to a huge offset, which the next test refuses. Dividing
        // the room left, rather than multiplying count by size, keeps a large count from
        // overflowing: in an 800-byte block, 24-byte items starting at 80 may number (800 - 80) /
        // 24 = 30.
        const uint64_t at = p - m_bias;
        if (at > m_size || (size && count > (m_size - at) / size))
            return false;
        out = at;
        return true;
    }
    // A text slot: null, or a zero-terminated text inside the block.
    bool Text(uint64_t slot, const char*& out) const
    {
        uint64_t p = 0;
        if (!Read(slot, p))
            return false;
        out = nullptr;
        if (p == 0)
            return true;
        const uint64_t at = p - m_bias;
        // The terminator must lie before the block's end, because callers treat the result as a
        // plain C string. An offset equal to the size is refused here, though Array accepts it for
        // zero items.
        if (at >= m_size || !std::memchr(m_block + at, 0, size_t(m_size - at)))
            return false;
        out = reinterpret_cast<const char*>(m_block + at);
        return true;
    }
    const uint8_t* At(uint64_t offset) const { return m_block + offset; }

private:
    const uint8_t* m_block;
    uint64_t m_size;
    uint64_t m_bias;
};

SymbolHandle Intern(const char* text)
{
    return text && *text ? SymbolHandle(text) : SymbolHandle();
}

const SymbolHandle& EmptyHandle()
{
    static const SymbolHandle s_empty;
    return s_empty;
}
} // namespace

bool CrowdLocomotionSettings::SetUp(ResourceProvider* resources)
{
    if (!resources)
        return false;
    ResourceReference reference{fStringA(kResourceKey), resources};
    const void* data = reference.Data();
    return data && SetUpFrom(data);
}

bool CrowdLocomotionSettings::SetUpFrom(const void* root)
{
    uint32_t size = 0;
    // These four bytes are read before any check, so `root` must be non-null and point at a
    // complete root. Its own address serves as the bias, which turns relocated pointers back into
    // block offsets.
    std::memcpy(&size, static_cast<const uint8_t*>(root) + kBlockSizeAt, 4);
    return ReadBlock(static_cast<const uint8_t*>(root), size, uint64_t(reinterpret_cast<uintptr_t>(root)));
}

bool CrowdLocomotionSettings::ReadBlock(const uint8_t* block, uint64_t size, uint64_t bias)
{
    if (!block || size < kRootSize)
        return false;
    const BlockView v(block, size, bias);
    // Everything is read into a temporary table first: a fault anywhere leaves the service empty.
    CrowdLocomotionSettingsRecord records[6];
    std::vector<GuestGroupTemplate> templates;
    float needs[kNeedValues];
    // The results of these root reads can be ignored: the size test above already guarantees all
    // 80 bytes.
    for (uint32_t i = 0; i < kNeedValues; ++i)
        v.Read(i * 4, needs[i]);
    uint16_t entryCount = 0, templateCount = 0;
    v.Read(kEntryCountAt, entryCount);
    v.Read(kTemplateCountAt, templateCount);
    uint64_t entries = 0, tpl = 0;
    bool null = false;
    if (!v.Array(kEntriesAt, entryCount, kEntrySize, entries, null) ||
        !v.Array(kTemplatesAt, templateCount, kTemplateSize, tpl, null))
        return false;
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        const uint64_t at = entries + uint64_t(i) * kEntrySize;
        uint8_t age = 0, gender = 0;
        v.Read(at, age);
        v.Read(at + 1, gender);
        // Valid resources hold no other slot.
        if (gender > 1 || age > 2)
            continue;
        CrowdLocomotionSettingsRecord r;
        for (uint32_t n = 0; n < kNameCount; ++n)
        {
            const char* text = nullptr;
            if (!v.Text(at + kNamesAt + n * 8, text))
                return false;
            r.names[n] = Intern(text);
        }
        uint64_t namedCount = 0, elementCount = 0, named = 0, elements = 0;
        v.Read(at + kNamedElementCountAt, namedCount);
        v.Read(at + kElementCountAt, elementCount);
        if (!v.Array(at + kNamedElementsAt, namedCount, kNamedElementSize, named, null) ||
            !v.Array(at + kElementsAt, elementCount, kElementSize, elements, null))
            return false;
        // Array has already limited the count to what fits in the block, so a corrupt count fails
        // there instead of sizing this vector.
        r.namedElements.resize(size_t(namedCount));
        for (uint64_t k = 0; k < namedCount; ++k)
        {
            const char* text = nullptr;
            if (!v.Text(named + k * kNamedElementSize, text))
                return false;
            r.namedElements[k].name = Intern(text);
            // Points into the block rather than at a copy, as do the element pointers and `source`
            // below, so the block must stay in memory while the records are used.
            r.namedElements[k].element = v.At(named + k * kNamedElementSize);
        }
        r.elements.resize(size_t(elementCount));
        for (uint64_t k = 0; k < elementCount; ++k)
            r.elements[k].elementA = r.elements[k].elementB = v.At(elements + k * kElementSize);
        r.source = v.At(at);
        // Gender 1 with age 2 lands in slot 1 * 3 + 2 = 5, the last one. If two entries share a
        // gender and age, the later one replaces the earlier.
        records[gender * 3 + age] = std::move(r);
    }
    for (uint32_t i = 0; i < templateCount; ++i)
    {
        const uint64_t at = tpl + uint64_t(i) * kTemplateSize;
        GuestGroupTemplate t;
        uint16_t slotCount = 0;
        v.Read(at, t.groupType);
        v.Read(at + 16, slotCount);
        uint64_t slots = 0;
        if (!v.Array(at + 8, slotCount, kSlotSize, slots, null))
            return false;
        t.slots.resize(slotCount);
        for (uint32_t s = 0; s < slotCount; ++s)
        {
            GuestGroupSlot& slot = t.slots[s];
            const uint64_t sa = slots + uint64_t(s) * kSlotSize;
            v.Read(sa, slot.age);
            v.Read(sa + 1, slot.gender);
            v.Read(sa + 2, slot.byteA);
            v.Read(sa + 3, slot.byteB);
            for (int k = 0; k < 3; ++k)
                v.Read(sa + 4 + uint64_t(k) * 4, slot.offset[k]);
        }
        templates.push_back(std::move(t));
    }
    // Nothing can fail from here on. The members are first touched at this point, so a false
    // return above leaves them as they were before the call.
    for (int i = 0; i < 6; ++i)
        m_records[i] = std::move(records[i]);
    m_templates = std::move(templates);
    std::memcpy(m_needs, needs, sizeof(needs));
    m_resource = block;
    return true;
}

const CrowdLocomotionSettingsRecord& CrowdLocomotionSettings::Record(uint8_t gender, uint8_t age) const
{
    static const CrowdLocomotionSettingsRecord s_empty;
    // The range test guards the array index; an unknown gender or age gets a static empty record,
    // so the returned reference stays valid.
    return gender <= 1 && age <= 2 ? m_records[gender * 3 + age] : s_empty;
}

const SymbolHandle* CrowdLocomotionSettings::GetLocomotionName(uint8_t gender, uint8_t age, uint32_t kind,
                                                               uint8_t& count, fRandomState* random) const
{
    const CrowdLocomotionSettingsRecord& r = Record(gender, age);
    auto range = [random](uint32_t lo, uint32_t hi) {
        return uint8_t(random ? fRandomRange(*random, lo, hi) : fRandomRange(lo, hi));
    };
    switch (kind)
    {
    case 0: count = 1; return &r.Name(6);
    // The pointer goes to the first handle of a run in the record's name array: ListA(0) is
    // names[19], and kind 3 starts one further on, at names[20].
    case 1: count = range(2, 4); return &r.ListA(0);
    case 2: count = range(1, 1); return &r.Name(18);
    case 3: count = range(2, 4); return &r.ListA(1);
    case 4: count = range(2, 4); return &r.ListA(2);
    case 5: count = range(2, 4); return &r.ListA(3);
    case 6: count = range(2, 4); return &r.Name(17);
    default: return &EmptyHandle();
    }
}

namespace GuestGroupTemplates
{
void ApplyMemberTemplate(const CrowdLocomotionSettings& settings, uint8_t groupType, uint16_t count,
                         GuestGroupMember* members)
{
    for (const GuestGroupTemplate& t : settings.Templates())
    {
        // Sizes must match exactly; a larger template is not used with slots left over.
        if (t.groupType != groupType || t.slots.size() != count)
            continue;
        std::vector<uint32_t> used;
        for (uint16_t m = 0; m < count; ++m)
        {
            GuestGroupMember& member = members[m];
            for (uint32_t s = 0; s < t.slots.size(); ++s)
            {
                const GuestGroupSlot& slot = t.slots[s];
                // Age 3 and gender 2 in a slot are wildcards. With slots {age 2} and {any age},
                // members aged 0 and 2 take slots 1 and 0: the first fails slot 0 and moves on,
                // the second then finds slot 0 free.
                if ((slot.age != 3 && slot.age != member.age) || (slot.gender != 2 && slot.gender != member.gender))
                    continue;
                bool taken = false;
                for (uint32_t u : used)
                    taken = taken || u == s;
                if (taken)
                    continue;
                // A slot once taken is not given back within this template, so the order of the
                // members can decide whether all of them fit.
                used.push_back(s);
                member.byteA = slot.byteA;
                member.byteB = slot.byteB;
                for (int k = 0; k < 3; ++k)
                    member.offset[k] = slot.offset[k];
                break;
            }
        }
        // Fewer taken slots than members means someone did not fit, so the search goes on and a
        // later template may overwrite the values just given.
        if (used.size() == count)
            return;
    }
}
} // namespace GuestGroupTemplates
} // namespace Game::Crowd
