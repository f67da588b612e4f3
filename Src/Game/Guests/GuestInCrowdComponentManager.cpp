// Groups as crowd particles: creation under a token, activation, goals, the crowd's answers and
// the particle's end.
#include "Src/Game/Guests/GuestInCrowdComponentManager.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestGroupMembers.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>

namespace Game::Guests
{
// Sizes the group arrays and makes the two receivers once; they get no messages until Start
// connects them. Their order must match g_guestInCrowdCodes: arrivals first, orphans second.
GuestInCrowdComponentManager::GuestInCrowdComponentManager() : ComponentManagerBase(fStringA("GuestInCrowd"))
{
    // Particles are made and destroyed on one thread, in the world's order, so that their entity
    // ids, and the crowd's order over them, are the same in every run.
    SetAddThread(ComponentThread::Main);
    SetRemoveThread(ComponentThread::Main);
    Grow(kInitialGroups - 1);
    m_receivers[0] = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
        {
            const auto* arrived = static_cast<const Crowd::CrowdParticleArrivedAtDestinationMessage*>(m);
            OnParticleArrived(arrived->particle, arrived->goal);
        }
    });
    m_receivers[1] = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
            OnParticleOrphaned(static_cast<const Crowd::CrowdParticleOrphanedMessage*>(m)->particle);
    });
}

// Disconnects before releasing, so that no message queue still refers to a released receiver. Stop
// is named with its class because a destructor does not dispatch to a derived class's override.
GuestInCrowdComponentManager::~GuestInCrowdComponentManager()
{
    GuestInCrowdComponentManager::Stop();
    for (Messaging::MessageReceiver* r : m_receivers)
        r->Release();
}

void GuestInCrowdComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
}

namespace
{
// Entry i is the message code for m_receivers[i]; Start and Stop pair them by index.
const uint32_t g_guestInCrowdCodes[2] = {Crowd::CrowdParticleArrivedAtDestinationMessage::kCode,
                                         Crowd::CrowdParticleOrphanedMessage::kCode};
} // namespace

// A second call does nothing, so the receivers are not added twice. Without a messaging manager
// the object stays unconnected, and a later Start can still succeed. A message type that is not
// found is skipped.
void GuestInCrowdComponentManager::Start()
{
    if (m_connected || !m_messaging)
        return;
    for (int i = 0; i < 2; ++i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_guestInCrowdCodes[i]))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receivers[i], Messaging::ReceiverKind::Any);
    m_connected = true;
}

void GuestInCrowdComponentManager::Stop()
{
    if (!m_connected || !m_messaging)
        return;
    for (int i = 0; i < 2; ++i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_guestInCrowdCodes[i]))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receivers[i]);
    m_connected = false;
}

// Registers the feature whose id Activate later switches on for each guest.
void GuestInCrowdComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    m_featureId = int32_t(registries->features.FindOrRegister(fStringA("guestincrowd")));
    AddProvidedFeature(uint32_t(m_featureId), false, 1);
}

// Keeps the four group arrays at one size, so a test against m_particle covers them all. Pointers
// from MembersOf may dangle after a resize.
void GuestInCrowdComponentManager::Grow(uint32_t group)
{
    if (group < m_particle.size())
        return;
    // Growth doubles the requested id: asking for group 100 when there is no room gives 200
    // entries. The `group + 1` covers group 0, whose double would give no entry at all.
    const size_t size = m_particle.empty() ? kInitialGroups : std::max<size_t>(size_t(group) * 2, group + 1);
    m_particle.resize(size, 0);
    m_destination.resize(size, 0);
    m_members.resize(size);
    m_live.resize(size, 0);
}

const EntityID* GuestInCrowdComponentManager::MembersOf(uint32_t group) const
{
    return group < m_members.size() ? m_members[group].slot : nullptr;
}

// Counts up to the first empty slot, so it relies on the filled slots having no gap. AddGuest
// fills the first empty slot and RemoveGroupMember moves the last member into the hole to keep it
// so.
uint32_t GuestInCrowdComponentManager::MemberCount(uint32_t group) const
{
    if (group >= m_members.size())
        return 0;
    uint32_t n = 0;
    while (n < kMaxMembers && m_members[group].slot[n])
        ++n;
    return n;
}

// DestroyParticle stores the formations, so a group whose first particle still exists has none and
// gets null.
const ParticleFormation* GuestInCrowdComponentManager::FormationOf(uint32_t group) const
{
    auto it = m_formations.find(group);
    return it == m_formations.end() ? nullptr : &it->second;
}

ParticleFormation GuestInCrowdComponentManager::FormationOrDefault(uint32_t group) const
{
    const ParticleFormation* f = FormationOf(group);
    return f ? *f : ParticleFormation{};
}

// The map gains its entry when a particle is requested, before the group is live, so its size
// would count pending groups too.
uint64_t GuestInCrowdComponentManager::LiveParticleCount() const
{
    uint64_t n = 0;
    for (const auto& entry : m_groupOfParticle)
        n += IsLive(entry.second);
    return n;
}

// The link takes precedence. Without it, both an entity manager and a registered feature id are
// needed; otherwise nothing happens.
void GuestInCrowdComponentManager::Activate(EntityID guest)
{
    if (m_links.activateFeature)
        m_links.activateFeature(guest, uint32_t(m_featureId));
    else if (GetEntityManager() && m_featureId >= 0)
        ActivateFeatureForEntity(guest, uint32_t(m_featureId));
}

bool GuestInCrowdComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        if (row.spec)
            AddGuest(row.entity, *static_cast<const GuestInCrowdSpec*>(row.spec));
    return true;
}

// Sets the particle's guests to the group's list (a motion-graph particle carries the first only).
void GuestInCrowdComponentManager::HandMembers(uint32_t group, EntityID particle)
{
    // The particle's old guests are cleared before the list is set, so a guest who left does not
    // stay on it. An empty group returns early, which is why RemoveComponentFromEntities clears
    // the particle itself.
    GuestCrowdParticles* crowd = m_links.particles;
    const uint32_t n = MemberCount(group);
    if (!crowd || n == 0 || particle == 0)
        return;
    if (!crowd->IsLocomotionParticle(particle))
    {
        crowd->ClearMotionGraphParticleGuests(particle);
        crowd->SetMotionGraphParticleGuest(particle, m_members[group].slot[0]);
        return;
    }
    crowd->ClearParticleGuests(particle);
    crowd->SetParticleGuests(particle, m_members[group].slot, n, FormationOrDefault(group));
}

// The group's first guest requests the particle. Guests who come while it is pending are only
// listed and get activated with the others; guests who join a live group are handed over and
// activated at once.
void GuestInCrowdComponentManager::AddGuest(EntityID guest, const GuestInCrowdSpec& spec)
{
    if (spec.groupId < 0)
        return;
    const uint32_t g = uint32_t(spec.groupId);
    Grow(g);
    m_groupOfGuest[guest] = g;
    MemberList& list = m_members[g];
    // Because the slots have no gap, a guest who is already listed is met before the first empty
    // slot, so adding the same guest twice does not list them twice.
    for (EntityID& slot : list.slot)
        if (slot == 0 || slot == guest)
        {
            slot = guest;
            break;
        }

    // The specification's destination is not read for a live group, which keeps its goal until
    // SetGroupDestination changes it.
    if (m_live[g])
    {
        HandMembers(g, m_particle[g]);
        Activate(guest);
        return;
    }
    // The newest destination wins while the particle is pending; ActivateComponents sends it on.
    if (m_pending.count(g))
    {
        m_destination[g] = spec.destination;
        return;
    }

    const int64_t token = m_links.takeRequestToken ? m_links.takeRequestToken() : 0;
    const char* prefab = spec.motionGraph ? "CrowdMotionGraphParticle" : "CrowdParticle";
    const int64_t groupType = spec.motionGraph || !m_links.groupType ? 0 : m_links.groupType(guest);
    fTransformQ at{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    if (m_links.worldTransform)
        m_links.worldTransform(guest, at);
    // A group that rejoins near where its last particle ended starts at that remembered position
    // instead of at this guest. The comparison uses squares and needs no root: an offset of (1, 2,
    // 2) gives 9, which is held against kRejoinDistanceSquared.
    auto remembered = m_formations.find(g);
    if (remembered != m_formations.end() && remembered->second.flag == 0)
    {
        const fVector3& r = remembered->second.position;
        const float dx = at.position.X() - r.X(), dy = at.position.Y() - r.Y(), dz = at.position.Z() - r.Z();
        const float distanceSquared = dx * dx + dy * dy + dz * dz;
        if (distanceSquared <= kRejoinDistanceSquared)
            at = fTransformQ{fQuaternion::Identity(), remembered->second.position};
    }
    const EntityID particle = m_links.createParticle ? m_links.createParticle(prefab, groupType, at, token) : 0;
    // The group is pending from here and not live until ActivateComponents sees this token
    // completed.
    m_pending[g] = token;
    m_particle[g] = particle;
    // Entered before activation so that OnParticleOrphaned can find the group while it is still
    // pending.
    if (particle)
        m_groupOfParticle[particle] = g;
    m_destination[g] = spec.destination;
    ++m_counters.created;
}

// Stores the formation before the crowd is told and the entity goes, since it is read from the
// particle; AddGuest uses it if the group comes back. The entry in m_pending is left to the
// caller.
void GuestInCrowdComponentManager::DestroyParticle(uint32_t group, EntityID particle)
{
    if (m_links.particles)
    {
        m_formations[group] = m_links.particles->GetParticleFormation(particle);
        m_links.particles->ParticleDestroyed(particle);
    }
    if (particle && m_links.destroyEntity)
        m_links.destroyEntity(particle);
    m_groupOfParticle.erase(particle);
    m_particle[group] = 0;
    m_destination[group] = 0;
    m_live[group] = 0;
    ++m_counters.destroyed;
}

// Finishes the groups whose creation requests have completed; the others stay pending for the next
// call. Without the completion link every request counts as completed.
void GuestInCrowdComponentManager::ActivateComponents()
{
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        if (m_links.haveRequestsCompleted && !m_links.haveRequestsCompleted(it->second))
        {
            ++it;
            continue;
        }
        const uint32_t g = it->first;
        const EntityID p = m_particle[g];
        uint32_t n = 0;
        for (; n < kMaxMembers && m_members[g].slot[n]; ++n)
            Activate(m_members[g].slot[n]);
        if (n == 0)
        {
            // Everyone left while the particle was pending: nobody is left to be told it was lost.
            DestroyParticle(g, p);
            m_lostWhilePending.erase(g);
        }
        else
        {
            HandMembers(g, p);
            const EntityID destination = m_destination[g];
            // The destination is checked only now, as it may have stopped being a goal while the
            // particle was pending. Then the group goes live with no destination.
            if (destination && m_links.isGoal && m_links.isGoal(destination))
            {
                if (m_links.setParticleGoal)
                    m_links.setParticleGoal(p, destination);
            }
            else
                m_destination[g] = 0;
            m_live[g] = 1;
            ++m_counters.activated;
            // Sends the loss that OnParticleOrphaned held back, now that the group is live.
            // Erasing the entry makes sure it is posted once.
            if (m_lostWhilePending.erase(g))
            {
                ++m_counters.lost;
                if (m_links.postGroupLost)
                    m_links.postGroupLost(g);
            }
        }
        // `erase` returns the next entry, so the loop must not advance the iterator as well.
        it = m_pending.erase(it);
    }
}

// Takes all guests off their lists first and updates each live group's particle once afterwards.
// If two of four guests leave, the entry goes from 3 to 2 and the particle is handed its two
// remaining guests a single time.
void GuestInCrowdComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // An ordered map, so the particles are updated and destroyed by ascending group id, whatever
    // order the guests came in.
    std::map<uint32_t, uint32_t> changed;  // group -> members left
    for (EntityID guest : entities)
    {
        auto found = m_groupOfGuest.find(guest);
        if (found == m_groupOfGuest.end())
            continue;
        const uint32_t g = found->second;
        m_groupOfGuest.erase(found);
        // A guest leaving also drops a held-back loss, so activation will not report the group as
        // lost.
        m_lostWhilePending.erase(g);
        RemoveGroupMember(m_members[g].slot, MemberCount(g), guest);
        // A pending group only loses the slot here; if nobody is left, ActivateComponents destroys
        // its particle when the request completes.
        if (m_live[g])
            changed[g] = MemberCount(g);
    }
    GuestCrowdParticles* crowd = m_links.particles;
    for (const auto& [g, n] : changed)
    {
        const EntityID p = m_particle[g];
        if (n == 0)
        {
            if (crowd)
            {
                if (crowd->IsLocomotionParticle(p))
                    crowd->ClearParticleGuests(p);
                else
                    crowd->ClearMotionGraphParticleGuests(p);
            }
            DestroyParticle(g, p);
        }
        else
            HandMembers(g, p);
    }
}

// A live group's goal changes at once. For a pending one the destination is only stored, and
// ActivateComponents checks and sends it. A group that is neither is ignored.
void GuestInCrowdComponentManager::SetGroupDestination(uint32_t group, EntityID destination)
{
    if (group >= m_particle.size())
        return;
    if (m_live[group])
    {
        if (m_links.setParticleGoal)
            m_links.setParticleGoal(m_particle[group], destination);
        m_destination[group] = destination;
    }
    else if (m_pending.count(group))
        m_destination[group] = destination;
}

void GuestInCrowdComponentManager::OnParticleArrived(EntityID particle, EntityID goal)
{
    auto found = m_groupOfParticle.find(particle);
    // The last test drops messages about a particle that is no longer its group's current one.
    if (particle == 0 || found == m_groupOfParticle.end() || m_particle[found->second] != particle)
        return;
    const uint32_t g = found->second;
    auto groupOf = [this](EntityID e) { return m_links.goalGroupOf ? m_links.goalGroupOf(e) : -1; };
    // Goals are compared by their goal group, not by id: if the destination is in goal group 4,
    // reaching another goal of group 4 counts as arrival, and one of group 7 is ignored. Without
    // the link both sides are -1 and the arrival is accepted.
    if (groupOf(m_destination[g]) != groupOf(goal))
        return;
    if (m_links.setParticleGoal)
        m_links.setParticleGoal(particle, 0);
    // Cleared before the arrival is posted, so that a destination set in response is not wiped
    // afterwards.
    m_destination[g] = 0;
    ++m_counters.arrivals;
    if (m_links.postGroupArrived)
        m_links.postGroupArrived(g);
}

// Clears the goal and reports the group as lost. For a pending group the report is held until
// ActivateComponents has made it live.
void GuestInCrowdComponentManager::OnParticleOrphaned(EntityID particle)
{
    auto found = m_groupOfParticle.find(particle);
    if (particle == 0 || found == m_groupOfParticle.end() || m_particle[found->second] != particle)
        return;
    const uint32_t g = found->second;
    if (m_links.setParticleGoal)
        m_links.setParticleGoal(particle, 0);
    m_destination[g] = 0;
    if (m_pending.count(g))
        m_lostWhilePending.insert(g);
    else
    {
        ++m_counters.lost;
        if (m_links.postGroupLost)
            m_links.postGroupLost(g);
    }
}
} // namespace Game::Guests
