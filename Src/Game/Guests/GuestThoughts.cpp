// Guest thoughts.
#include "Src/Game/Guests/GuestThoughts.h"

#include "kestro/src/core/time/fRandom.h"

#include <cstdio>

namespace Game::Guests
{
namespace
{
// Records guests' thoughts and turns them into text keys. Load indexes the definitions by kind;
// AddThought looks one up, draws a variant and stores the thought in the guest's ring and the
// park's. FormatThought later unpacks the variant and resolves the reference, so a name reflects
// the moment of formatting.
const char* const kAgeNames[3] = {"Child", "Teen", "Adult"};
const char* const kReferenceKindNames[5] = {"None", "Destination", "Ride", "Facility", "Guest"};
} // namespace

GuestThoughtTable::GuestThoughtTable() : m_park(kParkThoughtSlots)
{
    for (uint16_t& entry : m_kindToDefinition)
        entry = kNoThought;
}

uint32_t GuestThoughtTable::Load(const GuestThoughtData* data)
{
    for (uint16_t& entry : m_kindToDefinition)
        entry = kNoThought;
    // Just the pointer is kept, so the data must outlive its use by this table.
    m_data = data;
    uint32_t skipped = 0;
    if (!data || !data->definitions)
        return 0;
    for (uint16_t d = 0; d < data->definitionCount; ++d)
    {
        // A kind past the table has no entry to write.
        if (data->definitions[d].kind >= kThoughtKindCount)
        {
            ++skipped;
            continue;
        }
        // When two definitions share a kind, the later one wins.
        m_kindToDefinition[data->definitions[d].kind] = d;
    }
    return skipped;
}

const GuestThoughtDefinition* GuestThoughtTable::Definition(uint32_t kind) const
{
    const uint16_t d = DefinitionIndex(kind);
    if (d == kNoThought || !m_data)
        return nullptr;
    return &m_data->definitions[d];
}

bool GuestThoughtTable::AddThought(GuestThoughtMemory& memory, uint32_t kind, EntityID reference)
{
    const GuestThoughtDefinition* def = Definition(kind);
    if (!def)
        return false;
    const uint32_t n = uint32_t(def->commonVariantCount) + def->adultVariantCount;
    // Also keeps n - 1 below from wrapping around to the largest uint32_t.
    if (n == 0)
        return false;
    const uint32_t v = fRandomRange(m_random, 0, n - 1);
    GuestThought thought;
    thought.kind = uint16_t(kind);
    thought.category = def->category;
    // The low two bits hold the age index, here 2 for Adult, and the upper six the variant.
    // Variant 5 is stored as 22, which FormatThought splits back into 5 and 2.
    thought.variant = uint8_t((v << 2) | 2u);
    thought.reference = reference;
    // The count keeps rising and the remainder picks the slot, so a full ring overwrites its
    // oldest thought.
    memory.slots[memory.count % kGuestThoughtSlots] = thought;
    ++memory.count;
    m_park[m_parkCount % kParkThoughtSlots] = thought;
    ++m_parkCount;
    return true;
}

fStringA GuestThoughtTable::FormatThought(const GuestThought& thought) const
{
    const GuestThoughtDefinition* def = thought.kind == kNoThought ? nullptr : Definition(thought.kind);
    if (!def)
        return fStringA("'!!! INVALID THOUGHT !!!'");
    const uint32_t v = thought.variant >> 2;
    const uint32_t age = thought.variant & 3u;
    const char* name = def->name ? def->name : "";
    char key[160];
    // Common variants come first and numbering starts at 1. With 3 common ones, v = 2 gives
    // "_Common_03" and v = 3 gives "_Adult_01".
    if (v < def->commonVariantCount)
        std::snprintf(key, sizeof(key), "%s_Common_%02i", name, int(v + 1));
    else
        std::snprintf(key, sizeof(key), "%s_%s_%02i", name, age < 3 ? kAgeNames[age] : "Adult",
                      int(v - def->commonVariantCount + 1));
    char text[320];
    if (def->referenceKind == 0)
        std::snprintf(text, sizeof(text), "[%s]", key);
    else
    {
        fStringA referenceName;
        // No reference, no namer or a failed lookup all lead to the invalid form, which names the
        // kind instead: 2 ends in "Invalid_Ride".
        if (thought.reference != 0 && m_namer && m_namer(thought.reference, referenceName) && referenceName.CStr())
            std::snprintf(text, sizeof(text), "[%s:reference='%s']", key, referenceName.CStr());
        else
            std::snprintf(text, sizeof(text), "[%s:reference=[Guest_Thought_Reference_Invalid_%s]]", key,
                          kReferenceKindNames[def->referenceKind < 5 ? def->referenceKind : 0]);
    }
    return fStringA(text);
}
} // namespace Game::Guests
