// Guest thoughts: the loaded thought definitions by kind, the last 10 thoughts of each guest and
// the last 10000 of the park, the drawing of a variant when a thought is raised, and the markup
// text the interface resolves.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Game::Guests
{
constexpr uint32_t kThoughtKindCount = 35;
constexpr uint16_t kNoThought = 0xFFFFu;
constexpr uint32_t kGuestThoughtSlots = 10;
constexpr uint32_t kParkThoughtSlots = 10000;

// One definition of the "guestthoughtdata" resource (24 bytes).
struct GuestThoughtDefinition
{
    const char* name = nullptr;
    uint16_t kind = 0;
    uint8_t category = 0;
    uint8_t referenceKind = 0;  ///< 0 None, 1 Destination, 2 Ride, 3 Facility, 4 Guest
    uint8_t commonVariantCount = 0;
    uint8_t unused0 = 0;
    uint8_t unused1 = 0;
    uint8_t adultVariantCount = 0;
    float groupChance = 0.0f;
    uint32_t unused2 = 0;
};
static_assert(sizeof(GuestThoughtDefinition) == 24, "a thought definition is 24 bytes");

// The resource's data as loaded.
struct GuestThoughtData
{
    const GuestThoughtDefinition* definitions = nullptr;
    uint16_t definitionCount = 0;
};

struct GuestThought
{
    uint16_t kind = kNoThought;
    uint8_t category = 0;
    uint8_t variant = 0;  ///< bits 0-1 age group of the text, bits 2-7 variant number
    EntityID reference = 0;
};

struct GuestThoughtMemory
{
    GuestThought slots[kGuestThoughtSlots];
    uint64_t count = 0;
};

class GuestThoughtTable
{
public:
    // The name of an entity, false for none.
    using EntityNamer = std::function<bool(EntityID, fStringA&)>;

    GuestThoughtTable();

    // Maps each kind to its definition (a later one of the same kind wins); a definition of a kind
    // beyond the table is skipped. Returns how many were skipped.
    uint32_t Load(const GuestThoughtData* data);
    bool Loaded() const { return m_data != nullptr; }
    void SetNamer(EntityNamer namer) { m_namer = std::move(namer); }

    const GuestThoughtDefinition* Definition(uint32_t kind) const;
    // Stores the thought in the guest's memory and the park ring; false when the kind has no
    // definition or no variants.
    bool AddThought(GuestThoughtMemory& memory, uint32_t kind, EntityID reference);
    fStringA FormatThought(const GuestThought& thought) const;

    const GuestThought* ParkRing() const { return m_park.data(); }
    // Thoughts raised in the park so far; the ring keeps the last kParkThoughtSlots of them.
    uint64_t ParkCount() const { return m_parkCount; }
    // Thoughts the park's ring holds now.
    uint64_t StoredCount() const { return m_parkCount < kParkThoughtSlots ? m_parkCount : kParkThoughtSlots; }
    uint16_t DefinitionIndex(uint32_t kind) const { return kind < kThoughtKindCount ? m_kindToDefinition[kind] : kNoThought; }

private:
    const GuestThoughtData* m_data = nullptr;
    uint16_t m_kindToDefinition[kThoughtKindCount];
    std::vector<GuestThought> m_park;
    uint64_t m_parkCount = 0;
    EntityNamer m_namer;
    // The thoughts' text variants are drawn from a sequence of the table's own.
    fRandomState m_random;
};
} // namespace Game::Guests
