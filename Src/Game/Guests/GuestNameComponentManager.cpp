// Guest names.
#include "Src/Game/Guests/GuestNameComponentManager.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/worlds/World.h"

#include <cstdio>

namespace Game::Guests
{
namespace
{
constexpr uint64_t kKindUnique = 1;
// All 16 bits set in the nickname field mean that the name has none, so this value cannot serve as
// a nickname index.
constexpr uint32_t kNoNickname = 0xFFFFu;

// Bit 0 of an id is the gender and bits 1 to 4 are the kind. A regular name (kind 0) holds 16-bit
// indices for forename at bit 8, surname at bit 24 and nickname at bit 40; a unique name holds its
// index from bit 8.
uint32_t GenderOf(GuestNameID id) { return uint32_t(id & 1u); }
uint32_t KindOf(GuestNameID id) { return uint32_t((id >> 1) & 0xFu); }
uint32_t Field16(GuestNameID id, int shift) { return uint32_t((id >> shift) & 0xFFFFu); }
const char* GenderText(uint32_t gender) { return gender ? "Female" : "Male"; }

bool KeyExists(const char* format, uint32_t n, const GuestNameComponentManager::KeyProbe& probe)
{
    char key[96];
    std::snprintf(key, sizeof(key), format, int(n));
    return probe(key);
}
} // namespace

GuestNameComponentManager::GuestNameComponentManager() : ComponentManagerBase(fStringA("GuestName")) {}

void GuestNameComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    ResourceContext* context = world ? world->GetResourceContext() : nullptr;
    // The lists are measured once here, and the generators and IsValidName rely on the counts.
    // Without a world or a resource context every probe answers false and all counts are zero, so
    // GenerateName and GenerateRegularName answer kNoGuestName.
    CountLists([context](const char* key) {
        if (!context)
            return false;
        char name[128];
        std::snprintf(name, sizeof(name), "%s:txt", key);
        ResourceReference reference{fStringA(name), context};
        // A key counts as present when its ":txt" resource has data.
        return reference.Data() != nullptr;
    });
}

void GuestNameComponentManager::CountLists(const KeyProbe& probe)
{
    surnames = CountNameKeys("GuestName_Surname_%05i", probe);
    forenames[kGuestMale] = CountNameKeys("GuestName_Forename_Male_%05i", probe);
    forenames[kGuestFemale] = CountNameKeys("GuestName_Forename_Female_%05i", probe);
    nicknames = CountNameKeys("GuestName_Nickname_%05i", probe);
    uniques[kGuestMale] = CountNameKeys("GuestName_Unique_Male_%05i", probe);
    uniques[kGuestFemale] = CountNameKeys("GuestName_Unique_Female_%05i", probe);
}

uint32_t GuestNameComponentManager::CountNameKeys(const char* format, const KeyProbe& probe)
{
    // Doubling probes to the first missing number, then a bisection below it; the doubling stops
    // short of wrapping for a probe that answers yes to everything.
    uint32_t lo = 1;
    // With five names, 1, 2 and 4 are found and 8 is missing, so the search goes on between 4 and
    // 8: 6 is missing, 5 is found, and the answer is 5. The keys must run from 1 without a gap, as
    // numbers in between are not probed one by one.
    while (lo < 0x80000000u && KeyExists(format, lo, probe))
        lo *= 2;
    // From here hi is a number that was found, or 0, and lo is one taken as missing; the loop
    // keeps this until they are neighbours. If key 1 is missing, hi is 0 and the loop does not
    // run.
    uint32_t hi = lo / 2;
    while (hi + 1 < lo)
    {
        const uint32_t mid = (hi + lo) / 2;
        if (KeyExists(format, mid, probe))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

bool GuestNameComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        m_names[row.entity] = row.spec ? *static_cast<const GuestNameID*>(row.spec) : kNoGuestName;
    return true;
}

void GuestNameComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_names.Erase(e);
}

GuestNameID GuestNameComponentManager::NameOf(EntityID guest) const
{
    const GuestNameID* id = m_names.Find(guest);
    return id ? *id : kNoGuestName;
}

// Needs a non-empty forename list for the gender and a non-empty surname list, since count - 1
// would wrap at zero; both callers check this first. The order of the draws matters as well:
// changing it gives other names from the same generator state.
GuestNameID GuestNameComponentManager::Regular(uint32_t gender) const
{
    const uint32_t forename = fRandomRange(m_random, 0, forenames[gender] - 1);
    const uint32_t surname = fRandomRange(m_random, 0, surnames - 1);
    uint32_t nickname = kNoNickname;
    if (nicknames > 0 && fRandomChance(m_random, kNicknameChance))
        nickname = fRandomRange(m_random, 0, nicknames - 1);
    return GuestNameID(gender) | (GuestNameID(forename & 0xFFFFu) << 8) | (GuestNameID(surname & 0xFFFFu) << 24) |
           (GuestNameID(nickname & 0xFFFFu) << 40);
}

GuestNameID GuestNameComponentManager::GenerateRegularName(uint32_t gender) const
{
    // Keeps the index inside the two-entry lists whatever the caller passes.
    gender &= 1u;
    if (forenames[gender] == 0 || surnames == 0)
        return kNoGuestName;
    return Regular(gender);
}

GuestNameID GuestNameComponentManager::GenerateName(uint32_t gender) const
{
    gender &= 1u;
    // The chance is drawn only if the gender has unique names, so an empty list uses up no random
    // number. A failed chance falls through to a regular name.
    if (uniques[gender] > 0 && fRandomChance(m_random, kUniqueNameChance))
    {
        const uint32_t index = fRandomRange(m_random, 0, uniques[gender] - 1);
        // Female with index 4 gives 1 | 2 | 0x400 = 0x403.
        return GuestNameID(gender) | (kKindUnique << 1) | (GuestNameID(index) << 8);
    }
    return GenerateRegularName(gender);
}

void GuestNameComponentManager::GenerateGroupNames(uint32_t count, const uint32_t* genders, GuestNameID* out) const
{
    // With no surnames the draw spans the whole 32-bit range.
    const uint32_t surname = fRandomRange(m_random, 0, surnames - 1);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t gender = genders[i] & 1u;
        GuestNameID id = (forenames[gender] > 0 && surnames > 0) ? Regular(gender) : kNoGuestName;
        // Regular has drawn a surname of its own; clearing bits 24 to 39 and writing the shared
        // one gives the whole group the same surname.
        id = (id & ~(GuestNameID(0xFFFFu) << 24)) | (GuestNameID(surname & 0xFFFFu) << 24);
        out[i] = id;
    }
}

// Checks the id against the current list counts, so an id made with longer lists can be refused
// here.
bool GuestNameComponentManager::IsValidName(GuestNameID id) const
{
    if (id == kNoGuestName)
        return false;
    const uint32_t gender = GenderOf(id);
    switch (KindOf(id))
    {
    case 0:
    {
        const uint32_t nickname = Field16(id, 40);
        // Stored indices start at 0, so an index equal to the count is already out of range. The
        // nickname may also be the "none" value.
        return Field16(id, 8) < forenames[gender] && Field16(id, 24) < surnames &&
               (nickname == kNoNickname || nickname < nicknames);
    }
    case kKindUnique: return uint32_t(id >> 8) < uniques[gender];
    default: return false;
    }
}

// Builds a bracketed text from the keys that CountLists probes, not the names themselves. The
// validity check comes first, so only indices within the counted lists are put into a key.
fStringA GuestNameComponentManager::FormatName(GuestNameID id) const
{
    if (!IsValidName(id))
        return fStringA("[GuestName_Invalid]");
    char text[256];
    const char* gender = GenderText(GenderOf(id));
    // Indices start at 0 but keys at 1, hence the + 1 in each form: index 4 is written as 00005.
    if (KindOf(id) == kKindUnique)
        std::snprintf(text, sizeof(text), "[GuestName_Unique_%s_%05i]", gender, int(uint32_t(id >> 8) + 1));
    else if (Field16(id, 40) == kNoNickname)
        std::snprintf(text, sizeof(text),
                      "[GuestName_Default:Forename=[GuestName_Forename_%s_%05i]:Surname=[GuestName_Surname_%05i]]", gender,
                      int(Field16(id, 8) + 1), int(Field16(id, 24) + 1));
    else
        std::snprintf(text, sizeof(text),
                      "[GuestName_WithNickname:Forename=[GuestName_Forename_%s_%05i]:Nickname=[GuestName_Nickname_%05i]:"
                      "Surname=[GuestName_Surname_%05i]]",
                      gender, int(Field16(id, 8) + 1), int(Field16(id, 40) + 1), int(Field16(id, 24) + 1));
    return fStringA(text);
}
} // namespace Game::Guests
