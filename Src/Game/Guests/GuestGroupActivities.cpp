// How the brain moves groups between behaviours and answers the group messages.
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/startup/MessageTypeTable.h"

#include <algorithm>

namespace Game::Guests
{
// Shifts from the oldest end so that each entry is copied before it is overwritten: a history
// starting A, B becomes D, A, B when D is pushed, and the oldest entry drops out. Duplicates are
// not looked for, so two visits in a row to one destination take two entries.
void GuestBrainComponentManager::PushHistory(GuestGroupRecord& g, EntityID destination)
{
    for (uint32_t k = kGroupHistory - 1; k > 0; --k)
        g.history[k] = g.history[k - 1];
    g.history[0] = destination;
}

// Ends whatever the group is doing and leaves it idle and waiting. The methods that start a
// behaviour call this first, because the component to take off is chosen from the old `behaviour`,
// which they then overwrite. It requests no new decision; callers that want one do so themselves.
void GuestBrainComponentManager::LeaveBehaviour(uint32_t group)
{
    GuestGroupRecord& g = m_groups[group];
    if (g.waiting)
        PollRequest(g);
    // Only navigating and lost groups have a component taken off here. For queueing, shop and ride
    // groups the name stays null and no removal is queued.
    const char* remove = g.behaviour == kBehaviourNavigating ? "GuestInCrowd"
                         : g.behaviour == kBehaviourLost     ? "GuestLost"
                                                             : nullptr;
    // A group without members has `first` equal to kNoSlot, which is no index into m_needs, so the
    // slot range is walked only after that test.
    if (remove && m_links.queueRemoveComponent && g.first != kNoSlot)
        for (uint32_t s = g.first; s < g.end; ++s)
            m_links.queueRemoveComponent(m_needs[s].guest, remove);
    g.behaviour = kBehaviourIdle;
    g.waiting = 1;
}

// Puts each member in the crowd under one token. The members are queued here and not through
// QueueOnMembers because the motion graph flag is asked per guest, while that helper sends the
// same specification to all. A group that already navigates gets its old "GuestInCrowd" removal
// queued before the new add.
void GuestBrainComponentManager::JoinCrowd(uint32_t group, EntityID destination)
{
    LeaveBehaviour(group);
    GuestGroupRecord& g = m_groups[group];
    const int64_t token = Token(g);
    for (uint32_t s = g.first; s < g.end && g.first != kNoSlot; ++s)
    {
        GuestInCrowdSpec spec;
        spec.groupId = int32_t(group);
        spec.destination = destination;
        spec.motionGraph = m_links.motionGraphFlag ? m_links.motionGraphFlag(m_needs[s].guest) : 0;
        if (m_links.queueAddComponent)
            m_links.queueAddComponent(m_needs[s].guest, "GuestInCrowd", &spec, sizeof(spec), token);
    }
    g.behaviour = kBehaviourNavigating;
    g.waiting = 1;
}

// Queues the same component and specification for each member under the caller's token. An empty
// group or an unset link queues nothing, and the caller still changes the group's behaviour.
void GuestBrainComponentManager::QueueOnMembers(uint32_t group, const char* component, const void* spec, size_t size,
                                                int64_t token)
{
    const GuestGroupRecord& g = m_groups[group];
    if (m_links.queueAddComponent && g.first != kNoSlot)
        for (uint32_t s = g.first; s < g.end; ++s)
            m_links.queueAddComponent(m_needs[s].guest, component, spec, size, token);
}

// LeaveBehaviour runs first, so a navigating group's crowd component is queued for removal before
// "GuestLost" is queued. Endeavour and target are left as they were.
void GuestBrainComponentManager::SetLost(uint32_t group)
{
    LeaveBehaviour(group);
    GuestGroupRecord& g = m_groups[group];
    GuestLostSpec spec;
    spec.groupId = int32_t(group);
    QueueOnMembers(group, "GuestLost", &spec, sizeof(spec), Token(g));
    g.behaviour = kBehaviourLost;
    g.waiting = 1;
}

// Leaves `g.target` alone: OnGroupOnRide reads it later to settle the visit and to name the
// subject of the turned-away thought. The ticket booth is told the whole group's member count in
// one call.
void GuestBrainComponentManager::JoinRideQueue(uint32_t group, EntityID queue)
{
    LeaveBehaviour(group);
    GuestGroupRecord& g = m_groups[group];
    GuestQueueingSpec spec;
    spec.groupId = int32_t(group);
    spec.queue = queue;
    QueueOnMembers(group, "GuestQueueing", &spec, sizeof(spec), Token(g));
    UnequipCarried(g);
    if (m_links.postPassedTicketBooth)
        m_links.postPassedTicketBooth(queue, g.MemberCount());
    g.behaviour = kBehaviourQueueing;
    g.waiting = 1;
}

// Queues no component for the members; being on the ride is only the group's behaviour, which
// event 2 of OnGroupOnRide checks before it sends the group on.
void GuestBrainComponentManager::SetOnRide(uint32_t group)
{
    LeaveBehaviour(group);
    GuestGroupRecord& g = m_groups[group];
    Token(g);
    g.behaviour = kBehaviourOnRide;
    g.waiting = 1;
}

// Remembers the shop a loaded group belonged to, so that CountLoadedShopReached can compare it
// with the next shop or freeform queue the group joins. Shop 0 is refused because 0 in
// `loadedShop` means that nothing is noted.
void GuestBrainComponentManager::NoteLoadedShopGroup(uint32_t group, EntityID shop)
{
    GuestGroupRecord* g = Group(group);
    if (!g || !g->allocated || shop == 0)
        return;
    g->loadedShop = shop;
    ++m_loadedShopGroups;
}

// Counts a noted group once, as back at its own shop or at another one. Clearing the note keeps
// later shop visits out of both counts.
void GuestBrainComponentManager::CountLoadedShopReached(GuestGroupRecord& g, EntityID shop)
{
    if (g.loadedShop == 0)
        return;
    ++(g.loadedShop == shop ? m_loadedBackAtShop : m_loadedAtOtherShop);
    g.loadedShop = 0;
}

// Hands the group to the facility in one call instead of adding a component per member. It shares
// kBehaviourAtShop with JoinShop, so the behaviour alone does not tell the two apart.
void GuestBrainComponentManager::JoinFreeformQueue(uint32_t group, EntityID facility)
{
    LeaveBehaviour(group);
    GuestGroupRecord& g = m_groups[group];
    CountLoadedShopReached(g, facility);
    const int64_t token = Token(g);
    UnequipCarried(g);
    EntityID members[6] = {};
    uint32_t count = 0;
    // The count test keeps the copy inside the array of six, which is also the most members
    // DrawGroupMembers gives a group.
    for (uint32_t s = g.first; s < g.end && g.first != kNoSlot && count < 6; ++s)
        members[count++] = m_needs[s].guest;
    if (m_links.addGroupToFreeformQueue)
        m_links.addGroupToFreeformQueue(facility, group, members, count, token);
    g.behaviour = kBehaviourAtShop;
    g.waiting = 1;
}

// Unlike the two queue joins, this does not take the carried items from the members' hands.
void GuestBrainComponentManager::JoinShop(uint32_t group, EntityID shop)
{
    LeaveBehaviour(group);
    GuestGroupRecord& g = m_groups[group];
    CountLoadedShopReached(g, shop);
    GuestAtShopSpec spec;
    spec.groupId = int32_t(group);
    spec.shop = shop;
    QueueOnMembers(group, "GuestAtShop", &spec, sizeof(spec), Token(g));
    g.behaviour = kBehaviourAtShop;
    g.waiting = 1;
}

// What the members carry in their hands goes before they queue; hats stay on.
void GuestBrainComponentManager::UnequipCarried(const GuestGroupRecord& g)
{
    if (!m_links.inventory)
        return;
    for (uint32_t s = g.first; s < g.end && g.first != kNoSlot; ++s)
    {
        m_links.inventory->UnequipItem(m_needs[s].guest, 0);
        m_links.inventory->UnequipItem(m_needs[s].guest, 1);
    }
}

// Adds the effects to one member's needs and has a thought only when a need crosses its threshold.
// With a threshold of 0.3, a need going from 0.5 to 0.2 gives thought j; going on to 0.1 gives
// none, as it was already below. Rising back to 0.3 or more gives thought 12 + j, so need 3 uses
// thoughts 3 and 15. The caller must have checked m_settings.
void GuestBrainComponentManager::ApplyNeedEffects(uint32_t slot, const float* effects, EntityID reference)
{
    for (uint32_t j = 0; j < kNeedCount; ++j)
    {
        float& need = m_values[slot].needs[j];
        const float old = need;
        need = ClampNeed(old + effects[j]);
        const float t = m_settings->needThreshold[j];
        if (need < t && old >= t)
            AddThought(slot, j, reference);
        else if (old < t && need >= t)
            AddThought(slot, 12 + j, reference);
    }
}

// Applies a destination's effects, takes the price from the group's cash and returns what was
// really charged. Without a record or settings nothing is charged, but the destination still
// enters the history.
uint32_t GuestBrainComponentManager::VisitDestination(uint32_t group, EntityID destination)
{
    GuestGroupRecord& g = m_groups[group];
    uint32_t charged = 0;
    const GuestDestinationRecord* r = m_links.destinations ? m_links.destinations->FindDestination(destination) : nullptr;
    if (r && m_settings)
    {
        for (uint32_t s = g.first; s < g.end && g.first != kNoSlot; ++s)
            ApplyNeedEffects(s, r->needEffect, destination);
        // The product is made in 64 bits so that it cannot wrap, then capped at the cash in hand:
        // 4 guests at 500 owe 2000, but a group with 1500 pays 1500 and is left with 0. The need
        // effects are applied in full either way.
        const uint64_t owed = uint64_t(g.MemberCount()) * r->pricePerGuest;
        const uint32_t charge = uint32_t(std::min<uint64_t>(owed, g.cashInHand));
        if (m_links.addCash && charge)
            m_links.addCash(int64_t(charge));
        g.cashInHand -= charge;
        charged = charge;
        ++m_visitsCharged;
        m_visitFares += charge;
        // A destination that raises happiness lowers the spending factor, which stops at 0; a
        // negative happiness effect raises it.
        g.spendingFactor =
            std::max(0.0f, g.spendingFactor - m_settings->spendingPerItem * r->needEffect[kNeedHappiness]);
    }
    PushHistory(g, destination);
    return charged;
}

// Decides by endeavour and destination kind what follows the walk. A group that is no longer
// navigating is ignored, so a late arrival message cannot disturb a newer behaviour.
void GuestBrainComponentManager::OnGroupArrived(uint32_t group)
{
    if (!Live(group) || m_groups[group].behaviour != kBehaviourNavigating)
        return;
    GuestGroupRecord& g = m_groups[group];
    // A refusal does not call LeaveBehaviour, so the group stays in the crowd while it waits for a
    // new decision. The target goes into the history and `refusedAt`.
    auto giveUp = [&](EntityID target) {
        RequestDecision(group);
        AddGroupThought(group, 33, target);
        PushHistory(g, target);
        g.refusedAt = target;
        g.endeavour = kEndeavourIdle;
        g.target = 0;
    };
    auto idleAndDecide = [&] {
        g.endeavour = kEndeavourIdle;
        g.target = 0;
        LeaveBehaviour(group);
        RequestDecision(group);
    };
    if (g.endeavour == kEndeavourWander)
    {
        g.lastWanderPoint = g.target;
        idleAndDecide();
        return;
    }
    if (g.endeavour == kEndeavourGuestDestination)
    {
        // Copied because both lambdas clear `g.target`, while the history and the thought still
        // need the destination.
        const EntityID target = g.target;
        const GuestDestinationRecord* r = m_links.destinations ? m_links.destinations->FindDestination(target) : nullptr;
        if (!r)
        {
            idleAndDecide();
            PushHistory(g, target);
            return;
        }
        const uint32_t members = g.MemberCount();
        if (r->kind == kDestinationRideQueue)
        {
            // An unset link counts as a refusal, here and for the freeform queue below.
            if (m_links.canGroupJoinQueue && m_links.canGroupJoinQueue(target, members))
                JoinRideQueue(group, target);
            else
                giveUp(target);
            return;
        }
        if (r->kind == kDestinationFreeformOrShop)
        {
            // Only a facility with a freeform queue is asked whether it accepts the group; without
            // one the group goes straight into the shop.
            if (m_links.hasFreeformQueue && m_links.hasFreeformQueue(target))
            {
                if (m_links.canAcceptGroup && m_links.canAcceptGroup(target, members))
                    JoinFreeformQueue(group, target);
                else
                    giveUp(target);
            }
            else
                JoinShop(group, target);
            return;
        }
        // VisitDestination writes the history itself, so no PushHistory follows here, unlike in
        // the branch for a missing record.
        VisitDestination(group, target);
        idleAndDecide();
        return;
    }
    // Any other endeavour ends with the members' entities being destroyed, so no new decision is
    // requested.
    LeaveBehaviour(group);
    g.endeavour = kEndeavourIdle;
    if (m_links.destroyEntity)
        for (uint32_t s = g.first; s < g.end && g.first != kNoSlot; ++s)
            m_links.destroyEntity(m_needs[s].guest);
}

void GuestBrainComponentManager::OnGroupLost(uint32_t group)
{
    if (Live(group))
        SetLost(group);
}

// Only ends the current behaviour: no decision is requested, and endeavour and target are kept.
void GuestBrainComponentManager::OnGroupFound(uint32_t group)
{
    if (Live(group))
        LeaveBehaviour(group);
}

// The shop enters the history here, on the way out, because JoinShop and JoinFreeformQueue do not
// record it.
void GuestBrainComponentManager::OnGroupExitedShop(uint32_t group, EntityID shop)
{
    if (!Live(group))
        return;
    PushHistory(m_groups[group], shop);
    LeaveBehaviour(group);
    m_groups[group].endeavour = kEndeavourIdle;
    RequestDecision(group);
}

void GuestBrainComponentManager::OnGroupAbandonedQueue(uint32_t group)
{
    if (!Live(group))
        return;
    LeaveBehaviour(group);
    m_groups[group].endeavour = kEndeavourIdle;
    RequestDecision(group);
}

namespace
{
// A receiver that hands every message of its batch, in post order, to `handle`.
template <typename T, typename Handle>
Messaging::MessageReceiver* GroupMessageReceiver(Handle handle)
{
    // The handler is copied into the receiver and so outlives this call. The cast is unchecked: T
    // must be the type that belongs to the message code the receiver is registered for.
    return Messaging::MakeReceiver([handle](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* message : batch)
            handle(*static_cast<const T*>(message));
    });
}
} // namespace

void GuestBrainComponentManager::RegisterGroupMessageHandlers()
{
    // Group ids travel signed; -1 becomes an id past the table, which every handler ignores.
    constexpr auto kAny = Messaging::ReceiverKind::Any;
    RegisterMessageHandler(kMsg_GroupArrivedAtDestinationMessage,
                           GroupMessageReceiver<GroupArrivedAtDestinationMessage>(
                               [this](const GroupArrivedAtDestinationMessage& m) { OnGroupArrived(uint32_t(m.groupId)); }),
                           kAny);
    RegisterMessageHandler(
        kMsg_GroupLostMessage,
        GroupMessageReceiver<GroupLostMessage>([this](const GroupLostMessage& m) { OnGroupLost(uint32_t(m.groupId)); }),
        kAny);
    RegisterMessageHandler(
        kMsg_GroupFoundMessage,
        GroupMessageReceiver<GroupFoundMessage>([this](const GroupFoundMessage& m) { OnGroupFound(uint32_t(m.groupId)); }),
        kAny);
    RegisterMessageHandler(kMsg_GroupExitedShopMessage,
                           GroupMessageReceiver<GroupExitedShopMessage>([this](const GroupExitedShopMessage& m) {
                               OnGroupExitedShop(uint32_t(m.groupId), m.shop);
                           }),
                           kAny);
    RegisterMessageHandler(kMsg_GroupAbandonedQueueMessage,
                           GroupMessageReceiver<GroupAbandonedQueueMessage>(
                               [this](const GroupAbandonedQueueMessage& m) { OnGroupAbandonedQueue(uint32_t(m.groupId)); }),
                           kAny);
    RegisterMessageHandler(kMsg_GroupOnRideMessage,
                           GroupMessageReceiver<GroupOnRideMessage>([this](const GroupOnRideMessage& m) {
                               OnGroupOnRide(m.groupId, uint32_t(m.kind), m.ride);
                           }),
                           kAny);
}

// Event 1 puts the group on the ride, 2 settles the finished ride, 3 turns the group away; other
// values do nothing.
void GuestBrainComponentManager::OnGroupOnRide(uint32_t group, uint32_t event, EntityID ride)
{
    if (!Live(group))
        return;
    switch (event)
    {
    case 1: SetOnRide(group); break;
    case 2:
        // The visit is settled against the group's target, while the fare is booked under the ride
        // in the message. A ride's first fare starts from zero.
        m_faresByRide[ride] += VisitDestination(group, m_groups[group].target);
        // A group that rode is done with its ride: it goes on as a turned-away one does, without
        // the turned-away thought (its station's release posts no event 3 for it).
        if (m_groups[group].behaviour == kBehaviourOnRide)
        {
            LeaveBehaviour(group);
            m_groups[group].endeavour = kEndeavourIdle;
            RequestDecision(group);
        }
        break;
    case 3:
        ++m_rideTurnAways;
        AddGroupThought(group, 30, m_groups[group].target);
        LeaveBehaviour(group);
        m_groups[group].endeavour = kEndeavourIdle;
        RequestDecision(group);
        break;
    default: break;
    }
}
} // namespace Game::Guests
