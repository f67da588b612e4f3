// Park entrances, exits and guest spawning.
#include "Src/Game/Guests/GuestEntranceExit.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/MultipartHelperScript.h"
#include "Src/Game/Guests/GuestWanderPointComponentManager.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/time/fRandom.h"

#include <algorithm>
#include <cmath>

// Keeps the lists of park entrances and exits and brings guests in through them. Advance counts
// down a timer, compares the guest count with TargetGuests, picks an entrance and calls
// SpawnGroup, whose result sets the next wait. SpawnGroup takes the genders and ages from
// DrawGroupMembers, then adds names, a looks seed, tolerances and cash before handing each member
// to the createMember link. The other systems are reached through m_links, and a missing link has
// a fallback. The spawn draws share m_random, so adding or reordering a draw changes all that
// follow.
KESTRO_LOG_CHANNEL_EXTERN(g_logGuests);

namespace Game::Guests
{
namespace
{
void EraseValue(std::vector<EntityID>& v, EntityID e)
{
    // Keeps the order of the rest, which FirstExit depends on, and does nothing if the entity is
    // absent.
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
}
} // namespace

uint32_t DrawGroupMembers(uint32_t groupType, uint8_t* genders, uint8_t* ages, fRandomState& random)
{
    // A random bit of 1 is male (gender 0), 0 female (gender 1).
    auto gender = [](bool bit) { return uint8_t(bit ? kGuestMale : kGuestFemale); };
    // Both output arrays need room for six: the largest cases are a group of friends of 6 and a
    // family of 2 adults and 4 children.
    uint32_t n = 0;
    switch (groupType)
    {
    case kSingleTeen:
    case kSingleAdult:
        genders[0] = gender(fRandomBool(random));
        ages[0] = groupType == kSingleTeen ? kTeen : kAdult;
        return 1;
    case kTeenCouple:
    case kAdultCouple:
    {
        const bool r0 = fRandomBool(random);
        // When the 0.95 chance comes up true, the second bit is the opposite of the first, so most
        // couples are mixed.
        const bool r1 = r0 != fRandomChance(random, 0.95f);
        genders[0] = gender(r0);
        genders[1] = gender(r1);
        ages[0] = ages[1] = groupType == kTeenCouple ? kTeen : kAdult;
        return 2;
    }
    case kTeenGroup:
    case kAdultGroup:
        n = fRandomChance(random, 0.75f) ? fRandomRange(random, 3, 4) : fRandomRange(random, 5, 6);
        for (uint32_t i = 0; i < n; ++i)
        {
            genders[i] = gender(fRandomBool(random));
            ages[i] = groupType == kTeenGroup ? kTeen : kAdult;
        }
        return n;
    // An unknown group type is drawn as a family: one adult for certain, usually a second, and at
    // least one child.
    case kFamily:
    default:
    {
        const bool r0 = fRandomBool(random);
        genders[n] = gender(r0);
        ages[n++] = kAdult;
        if (fRandomChance(random, 0.9f))
        {
            genders[n] = gender(r0 != fRandomChance(random, 0.95f));
            ages[n++] = kAdult;
        }
        const uint32_t children = fRandomChance(random, 0.75f) ? fRandomRange(random, 1, 2) : fRandomRange(random, 3, 4);
        for (uint32_t i = 0; i < children; ++i)
        {
            genders[n] = gender(fRandomBool(random));
            ages[n++] = kChild;
        }
        return n;
    }
    }
}

GuestEntranceExitComponentManager::GuestEntranceExitComponentManager(LuaStateHolder* scriptState)
    : ComponentManagerBase(fStringA("GuestEntranceExit")), m_scriptState(scriptState)
{
}

GuestEntranceExitComponentManager::~GuestEntranceExitComponentManager()
{
    m_entrances.clear();
    m_exits.clear();
}

void GuestEntranceExitComponentManager::Construct(World* world, ScriptContextProvider* provider,
                                                  Entity::ScriptTableReference* scriptTable)
{
    // Without a script state, or if Create fails, m_multipart stays null and SpawnGroup falls back
    // to a looks seed of 0 unless a visualsSeed link is set.
    if (m_scriptState)
    {
        auto script = std::make_unique<MultipartHelperScript>();
        if (script->Create(m_scriptState, world))
            m_multipart = std::move(script);
    }
    ComponentManagerBase::Construct(world, provider, scriptTable);
}

void GuestEntranceExitComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*) {}

bool GuestEntranceExitComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        const auto* spec = static_cast<const GuestEntranceExitSpec*>(row.spec);
        if (!spec)
            continue;
        // One entity may be both entrance and exit, but is listed once in each. A duplicate would
        // be picked more often in Advance and weigh more in GetEntranceFocus.
        if (spec->entrance && std::find(m_entrances.begin(), m_entrances.end(), row.entity) == m_entrances.end())
            m_entrances.push_back(row.entity);
        if (spec->exit && std::find(m_exits.begin(), m_exits.end(), row.entity) == m_exits.end())
            m_exits.push_back(row.entity);
    }
    return true;
}

void GuestEntranceExitComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        EraseValue(m_entrances, e);
        EraseValue(m_exits, e);
    }
}

fVector3 GuestEntranceExitComponentManager::GetEntranceFocus() const
{
    // The focus is the mean position of entrances and exits, so an entity in both lists counts
    // twice. Those without a position are left out, and with none left the origin is returned.
    double sum[3] = {0, 0, 0};
    uint32_t n = 0;
    for (const std::vector<EntityID>* set : {&m_entrances, &m_exits})
        for (EntityID e : *set)
        {
            fVector3 p;
            if (!m_links.worldPosition || !m_links.worldPosition(e, p))
                continue;
            sum[0] += p.X();
            sum[1] += p.Y();
            sum[2] += p.Z();
            ++n;
        }
    if (n == 0)
        return fVector3(0.0f, 0.0f, 0.0f);
    return fVector3(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n));
}

EntityID GuestEntranceExitComponentManager::FirstExit() const { return m_exits.empty() ? 0 : m_exits.front(); }

uint64_t GuestEntranceExitComponentManager::TargetGuests() const
{
    const uint64_t rating = m_links.parkRating ? m_links.parkRating() : 0;
    // A rating of 500 at 1.5 guests per point gives 750, which a maximum of 600 cuts to 600.
    // Negative values become 0 before the conversion to unsigned.
    const double target = std::floor(double(rating) * double(m_links.guestsPerRating));
    return uint64_t(std::min<double>(std::max(target, 0.0), double(m_links.maxGuests)));
}

void GuestEntranceExitComponentManager::Advance(float dt)
{
    // The timer does not run while there is no entrance.
    if (m_entrances.empty())
        return;
    m_timer -= dt;
    if (m_timer >= 0.0f)
        return;
    const uint64_t target = TargetGuests();
    // The wait before the next try whenever no group is spawned.
    float next = 1.0f;
    const bool open = !m_links.parkOpen || m_links.parkOpen();
    const uint64_t guests = m_links.brain ? m_links.brain->GuestCount() : 0;
    const uint64_t goals = m_links.crowdGoalCount ? m_links.crowdGoalCount() : 0;
    // There must be more crowd goals than exits; without the crowdGoalCount link the count is 0
    // and no one arrives. Testing guests < target also keeps target - guests from wrapping around.
    if (open && guests < target && goals > m_exits.size())
    {
        EntityID entrance = 0;
        uint32_t k = 0;
        // Picks evenly in one pass by letting the k-th entrance replace the choice with chance
        // 1/k. Of three, the second is taken half the time and then survives the third two times
        // in three, which is 1/3.
        for (EntityID e : m_entrances)
            if (fRandomFloat(m_random) * float(++k) < 1.0f)
                entrance = e;
        fVector3 at(0.0f, 0.0f, 0.0f);
        // The entrance must have a position, lie on the crowd grid if that can be asked, and have
        // a wander point to walk to; otherwise no group is made.
        const bool placed = m_links.worldPosition && m_links.worldPosition(entrance, at);
        if (placed && (!m_links.onCrowdGrid || m_links.onCrowdGrid(at)) && m_links.wanderPoints &&
            m_links.wanderPoints->ChooseRandomWanderPoint(at, entrance, &m_random) != 0)
        {
            // The target is a cap: a group that would take the park past it waits outside, and
            // another is drawn a second later.
            const uint32_t n = SpawnGroup(fRandomRange(m_random, 0, 6), entrance, target - guests);
            // The wait grows with the group, at one guest per second: four guests mean 4 seconds,
            // and a group that did not fit means 1.
            const float rate = target > 0 ? 1.0f : 0.0f;
            next = rate > 0.0f && n > 0 ? float(n) / rate : 1.0f;
        }
    }
    m_timer = next;
}

uint32_t GuestEntranceExitComponentManager::SpawnGroup(uint32_t groupType, EntityID entrance, uint64_t room)
{
    const uint8_t voice = uint8_t(fRandomRange(m_random, 0, 8));
    uint8_t genders[6], ages[6];
    const uint32_t n = DrawGroupMembers(groupType, genders, ages, m_random);
    // Checked before a group is allocated, so a refused group takes no group number, though its
    // random draws are already spent.
    if (n > room)
        return 0;
    GuestNameID names[6];
    const GuestNameComponentManager* nm = m_links.names;
    uint32_t genderList[6];
    for (uint32_t i = 0; i < n; ++i)
        genderList[i] = genders[i];
    // Families always get names as a group, adult couples on a 0.5 chance. The chance is drawn
    // only for adult couples, and only when there is a name manager.
    const bool shared = nm && (groupType == kFamily || (groupType == kAdultCouple && fRandomChance(m_random, 0.5f)));
    for (uint32_t i = 0; i < n; ++i)
        names[i] = kNoGuestName;
    if (nm && shared)
        nm->GenerateGroupNames(n, genderList, names);
    else if (nm)
        for (uint32_t i = 0; i < n; ++i)
            names[i] = nm->GenerateName(genders[i]);
    const uint32_t group = m_links.brain ? m_links.brain->AllocateGroup() : 0;
    // groupType is used directly as an index, so it must be one of the types the resource has
    // ranges for.
    const GuestDemographicRanges* ranges =
        m_links.demographics && m_links.demographics->groupTypes ? &m_links.demographics->groupTypes[groupType] : nullptr;
    // Reported once per manager; the group still spawns, with the default tolerances and cash of
    // GuestSpawnMember.
    if (!ranges && !m_demographicsMissingSaid)
    {
        m_demographicsMissingSaid = true;
        fLogError(g_logGuests, "Guests",
                  "GuestEntranceExit: no \"Default\" GuestDemographicSettings resource; guests arrive with no ride "
                  "tolerances and no cash");
    }
    // Indexed by the age value, so the letters must stay in the order of the age constants. The
    // letter for gender follows, as in "TF" for a female teen.
    static const char kAgeCodes[3] = {'C', 'T', 'A'};
    for (uint32_t i = 0; i < n; ++i)
    {
        GuestSpawnMember m;
        m.gender = genders[i];
        m.age = ages[i];
        m.voiceActor = voice;
        m.groupType = uint8_t(groupType);
        const char body[3] = {kAgeCodes[ages[i]], genders[i] == kGuestMale ? 'M' : 'F', 0};
        // The link is asked first, then the script, and with neither the seed is 0.
        m.visualsSeed = m_links.visualsSeed ? m_links.visualsSeed(body)
                        : m_multipart       ? m_multipart->GenerateRandomSeed(body)
                                            : 0;
        m.nameSeed = names[i];
        m.groupId = group;
        if (ranges)
        {
            // Maps a draw onto the range: for 2 to 6, a draw of 0.25 gives 3. Each member draws
            // separately, so tolerances differ within a group.
            auto draw = [this](const float* r) { return r[0] + fRandomFloat(m_random) * (r[1] - r[0]); };
            m.minRideIntensity = draw(ranges->minRideIntensity);
            m.maxRideIntensity = draw(ranges->maxRideIntensity);
            m.maxRideNauseaComfortable = draw(ranges->maxRideNauseaComfortable);
            m.maxRideNauseaTolerable = draw(ranges->maxRideNauseaTolerable);
            m.cashInHand = fRandomRange(m_random, ranges->cashInHand[0], ranges->cashInHand[1]);
            m.cashInReserve = fRandomRange(m_random, ranges->cashInReserve[0], ranges->cashInReserve[1]);
        }
        if (m_links.createMember)
            m_links.createMember(entrance, m);
    }
    // This is the size of the group drawn; Advance turns it into the wait.
    return n;
}
} // namespace Game::Guests
