// The "GuestName" component: a guest's name as one 64-bit id of indices into the numbered name keys
// of the localisation (forenames by gender, surnames, nicknames, whole unique names by gender). The
// key counts are taken once at Init; ids are generated for single guests and for families sharing
// a surname, checked against the counts and turned into the token the interface resolves.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <functional>

namespace Game::Guests
{
using GuestNameID = uint64_t;
constexpr GuestNameID kNoGuestName = ~GuestNameID(0);

enum : uint32_t
{
    kGuestMale = 0,
    kGuestFemale = 1,
};

class GuestNameComponentManager final : public ComponentManagerBase
{
public:
    // Whether a localisation key exists.
    using KeyProbe = std::function<bool(const char* key)>;

    static constexpr float kUniqueNameChance = 0.005f;
    static constexpr float kNicknameChance = 0.01f;

    GuestNameComponentManager();

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 8; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Counts the six lists through the probe (Init uses the world's "Text" resources).
    void CountLists(const KeyProbe& probe);
    // How many keys 1..n of the format exist, numbered without gaps.
    static uint32_t CountNameKeys(const char* format, const KeyProbe& probe);

    GuestNameID GenerateName(uint32_t gender) const;
    GuestNameID GenerateRegularName(uint32_t gender) const;
    // One id per guest, all with one surname.
    void GenerateGroupNames(uint32_t count, const uint32_t* genders, GuestNameID* out) const;
    bool IsValidName(GuestNameID id) const;
    fStringA FormatName(GuestNameID id) const;
    // The guest's id, kNoGuestName without one.
    GuestNameID NameOf(EntityID guest) const;
    uint64_t Count() const { return m_names.Size(); }

    uint32_t surnames = 0;
    uint32_t forenames[2] = {0, 0};
    uint32_t nicknames = 0;
    uint32_t uniques[2] = {0, 0};

private:
    GuestNameID Regular(uint32_t gender) const;

    fHashMap<EntityID, GuestNameID> m_names;
    // Names are drawn from a sequence of the manager's own (mutable: generating is const).
    mutable fRandomState m_random;
};
} // namespace Game::Guests
