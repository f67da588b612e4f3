// Ride queue registry, pending queue updates and queue-start crowd goals.
#include "Src/Game/Paths/PathRideQueues.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathQueueChains.h"
#include "Src/Game/Paths/PathSystem.h"

#include <algorithm>
#include <vector>

namespace Game::PathsLib
{
namespace
{
// The booth and platform among a chain's two end parts; of two ends of one kind the later wins.
void ClassifyChainEnds(const PathPartRef& a, const PathPartRef& b, PathPartRef& booth, PathPartRef& platform)
{
    // Both callers pass null outputs, and an end that is empty or of another kind leaves them so.
    // A null platform or booth afterwards is how they tell that the chain lacks one.
    for (const PathPartRef* end : {&a, &b})
    {
        const IPathPart* p = end->Get();
        if (!p || p->PartType() != PathPartType_JoinPart)
            continue;
        if (p->JoinPartType() == PathJoinPartType_RideEntranceBooth)
            booth = *end;
        else if (p->JoinPartType() == PathJoinPartType_RidePlatform)
            platform = *end;
    }
}

// Stops at the first entrance end; a platform without ends gives false. The reference is
// dereferenced untested, so it must not be null.
bool HasEntranceEnd(const PathPartRef& platform)
{
    for (uint64_t i = 0; i < platform->NumEnds(); ++i)
        if (PathEdit::IsRidePlatformEntranceEnd(platform, i))
            return true;
    return false;
}

bool IsQueueType(const IPathPart& part)
{
    const PathType* type = part.GetPathType();
    return type && type->bQueue;
}
} // namespace

bool PathRideQueues::IsRideJoinPart(const IPathPart& part)
{
    return part.PartType() == PathPartType_JoinPart && (part.JoinPartType() == PathJoinPartType_RideEntranceBooth ||
                                                        part.JoinPartType() == PathJoinPartType_RidePlatform);
}

// Entries are keyed by the raw part pointer, so later parts of the same queue land on one record.
// Storing the reference in first keeps the key's part alive as long as the entry.
PathRideQueues::Entry& PathRideQueues::FindOrAdd(const PathPartRef& platform)
{
    Entry& e = m_registry[platform.Get()];
    e.first = platform;
    return e;
}

// Id 0 stands for no entity. Without services nothing counts as existing.
bool PathRideQueues::Exists(EntityID entity) const
{
    return entity != 0 && m_services && m_services->EntityExists(entity);
}

void PathRideQueues::OnQueuePartAdded(const PathPartRef& part, const PathChangeList* list)
{
    PathPartRef a, b;
    QueueChainCollector chain;
    if (!PathEdit::FindQueueEnds(part, m_system, a, b, list, &chain))
        return;
    // With one part at both ends there is no booth to pair, so only a platform with an entrance
    // end is recorded. Its flag stays 0, while a chain that ends elsewhere without a booth gets 1;
    // the goal step sends this flag as secondFlag.
    if (a == b)
    {
        if (a->PartType() == PathPartType_JoinPart && a->JoinPartType() == PathJoinPartType_RidePlatform &&
            a->NumEnds() > 0 && HasEntranceEnd(a))
        {
            Entry& e = FindOrAdd(a);
            e.flag = 0;
        }
        return;
    }
    PathPartRef booth, platform;
    ClassifyChainEnds(a, b, booth, platform);
    if (!platform)
        return;
    Entry& e = FindOrAdd(platform);
    if (!booth)
    {
        e.flag = 1;
        return;
    }
    e.second = booth;
    e.flag = 0;
    // The entry may hold a curve from an earlier add, so it is reset before the guide is built
    // into it.
    e.centreLine = fSpline();
    // The chain can have been collected from either side. Reversing it when the platform comes
    // first gives the curve one orientation, which matters because the goal step takes parameter 0
    // as the start of the queue.
    const bool reverse = chain.Count() > 0 && chain[0] == platform;
    chain.BuildGuideSpline(e.centreLine, e.width, reverse);
}

// Must run while the part is still connected, because the chain is walked to find its platform.
// The registry entry goes at once; what FinishCommit needs later (entity ids, the goal's
// transform, whether a queue remains) is copied into the pending record.
void PathRideQueues::OnQueuePartRemoved(const PathPartRef& part, const PathChangeList* list)
{
    // The chain as committed: seen through the list, a part the list removes has no connections
    // (its neighbours would be searched for at its ends, and the list's replacement found there).
    PathPartRef a, b;
    if (!PathEdit::FindQueueEnds(part, m_system, a, b, nullptr, nullptr) || a == b)
        return;
    PathPartRef booth, platform;
    ClassifyChainEnds(a, b, booth, platform);
    if (!platform)
        return;
    // Several removals from one chain in a commit share the platform's pending record, so they
    // update it instead of adding a second message.
    m_registry.erase(platform.Get());
    PendingUpdate& u = m_pending[platform.Get()];
    u.platform = platform;
    PathWorldServices* world = m_system.World();
    u.platformEntity = world ? world->JoinTargetOf(*platform) : 0;
    if (booth)
    {
        u.booth = world ? world->JoinTargetOf(*booth) : 0;
        const EntityID entry = m_system.EntryOf(platform.Get());
        const EntityID goal = m_services && entry ? m_services->FindChildEntity(entry, "CrowdGoal") : 0;
        if (goal)
        {
            // The transform is read before the goal is destroyed, as the removal message posted by
            // FinishCommit carries it. A later removal that finds no goal leaves these values in
            // place.
            m_services->GetWorldTransform(goal, u.goalTransform);
            m_services->DestroyEntity(goal);
            u.goal = goal;
            u.goalRemoved = true;
        }
    }
    // End 0 is the entrance only on an exact width match; otherwise end 1 is taken, and the
    // IsValidEnd test below covers a platform without one. This lookup does pass the list, so a
    // queue part that the commit puts in place of the old one counts as still queued.
    const uint64_t entrance = platform->EndWidth(0)->X() == kRidePlatformEntranceWidth ? 0 : 1;
    u.stillQueued = false;
    PathPartRef next;
    uint64_t nextEnd = 0;
    if (platform->IsValidEnd(entrance) && m_system.GetConnectedPart(platform, entrance, next, nextEnd, list))
        u.stillQueued = next && IsQueueType(*next);
}

// The order matters. Broken queues are checked against the registry before the goal step, because
// that step erases the entries it handles and a queue rebuilt in this commit would then look
// unanswered.
void PathRideQueues::FinishCommit()
{
    for (auto& [key, u] : m_pending)
    {
        // Sent even if the queue was rebuilt, since the old goal entity was destroyed either way.
        if (u.goalRemoved && m_services)
            m_services->PostCrowdFeatureRemoved(u.goalTransform, u.goal);
        if (u.platformEntity == 0)
            continue;
        PathWorldServices* world = m_system.World();
        // A registry entry for the same platform entity means the queue was completed again, so no
        // removal is sent. Comparing entities instead of part pointers also matches when a
        // different part now stands for that platform.
        bool answered = false;
        for (const auto& [k, e] : m_registry)
            answered = answered || (world && world->JoinTargetOf(*e.first) == u.platformEntity);
        if (!answered && m_services)
        {
            RideQueueUpdate removed;
            removed.platform = u.platformEntity;
            removed.booth = u.booth;
            removed.firstFlag = 0;
            removed.secondFlag = u.stillQueued ? 1 : 0;
            m_services->PostRideQueueUpdated(removed);
        }
    }
    m_pending.clear();

    // Two entries of one owner describe one ride: the one whose platform has an entrance end stays.
    std::vector<const IPathPart*> drop;
    auto marked = [&](const IPathPart* p) { return std::find(drop.begin(), drop.end(), p) != drop.end(); };
    // Entries already dropped are skipped in later pairs, so one entry per owner remains. If
    // neither platform of a pair has an entrance end, f is dropped. Erasing waits until both loops
    // end, as it would invalidate the iterators.
    for (auto f = m_registry.begin(); f != m_registry.end(); ++f)
    {
        for (auto g = std::next(f); g != m_registry.end(); ++g)
        {
            if (marked(f->first) || marked(g->first))
                continue;
            if (f->second.first->JoinPartOwner() != g->second.first->JoinPartOwner())
                continue;
            drop.push_back(HasEntranceEnd(f->second.first) ? g->first : f->first);
        }
    }
    for (const IPathPart* p : drop)
        m_registry.erase(p);
    UpdateQueueStartCrowdGoals();
}

void PathRideQueues::UpdateQueueStartCrowdGoals()
{
    PathWorldServices* world = m_system.World();
    if (!m_services || !world)
        return;
    std::vector<const IPathPart*> processed;
    for (auto& [key, e] : m_registry)
    {
        const EntityID first = world->JoinTargetOf(*e.first);
        const EntityID second = e.second ? world->JoinTargetOf(*e.second) : 0;
        if (Exists(first) && Exists(second))
        {
            RideQueueUpdate update;
            update.platform = first;
            update.booth = second;
            update.firstFlag = 1;
            update.secondFlag = 1;
            update.centreLine = e.centreLine;
            update.width = e.width;
            m_services->PostRideQueueUpdated(update);

            const fVector4 at = e.centreLine.GetPosition(fVector1(0.0f));
            fVector3 forward(e.centreLine.GetTangent(fVector1(0.0f)).m);
            forward = fVector3(fLane::WithW(forward.m, 0.0f));
            // A zero tangent gives no heading to build a rotation from, so +Z stands in.
            if (fLane::LengthSq3(forward.m) == 0.0f)
                forward = fVector3(0.0f, 0.0f, 1.0f);
            fRotation rotation;
            fRotation::FromForwardAndUp(rotation, forward, fVector3(0.0f, 1.0f, 0.0f));
            fTransformQ goal;
            fQuaternion::FromRotation(goal.orientation, rotation);
            goal.position = fVector3(at.X(), at.Y(), at.Z(), 0.0f);

            // Name and parent must match the search in OnQueuePartRemoved, which looks for a child
            // "CrowdGoal" under the platform's entry; otherwise a broken queue would leave its
            // goal behind.
            PathEntityRequest request;
            request.prefab = "CrowdGoal_QueueStart";
            request.entityName = "CrowdGoal";
            request.parent = m_system.EntryOf(e.first.Get());
            // The goal follows the platform's entry but stands where the queue starts in the world.
            request.transform = goal;
            request.worldSpace = true;
            PathEntityProperty root;
            root.name = "AttractionLocalRoot";
            root.kind = PathEntityProperty::Kind::Entity;
            root.entity = first;
            PathEntityProperty start;
            start.name = "StartPositionOffset";
            start.kind = PathEntityProperty::Kind::Vector;
            // The two offsets lie half the queue's width to either side on X: -2 and 2 for a width
            // of 4.
            start.vector = fVector3(-e.width * 0.5f, 0.0f, 0.0f, 0.0f);
            PathEntityProperty end = start;
            end.name = "EndPositionOffset";
            end.vector = fVector3(e.width * 0.5f, 0.0f, 0.0f, 0.0f);
            request.properties = {root, start, end};
            const EntityID made = m_services->QueueCreateEntity(request);
            m_services->PostCrowdFeatureAdded(goal, made);
            // The message above goes out whatever id came back; this call gets only a non-zero
            // one.
            if (made)
                m_services->OnQueueStartGoalMade(first, made);
            processed.push_back(key);
        }
        else if (!e.second && Exists(first))
        {
            // Reached only when no booth was recorded. An entry whose booth is known but has no
            // entity yet matches neither branch and stays registered.
            RideQueueUpdate update;
            update.platform = first;
            update.booth = 0;
            update.firstFlag = 0;
            update.secondFlag = e.flag;
            m_services->PostRideQueueUpdated(update);
            processed.push_back(key);
        }
    }
    // Erased after the loop, which is still iterating over the map above.
    for (const IPathPart* p : processed)
        m_registry.erase(p);
}
} // namespace Game::PathsLib
