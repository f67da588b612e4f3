// The crowd's per-frame step. The main part (queued changes, orphans, fields, hand-out) runs every
// frame, once the consumers of the last frame's hand-out have ended: the fields a frame walks on are
// always those handed out the frame before, however late a worker is, so the crowd moves the same
// on any number of workers and under any load. The tail (moves, audio selection, separation,
// arrivals) follows.
#include "Src/Game/Crowd/CrowdSimulation.h"

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/tasks/TaskCounterWait.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cmath>

namespace Game::Crowd
{
namespace
{
constexpr uint32_t kConsumerTaskFlags = 0x20000000u;

void LockChannel(GoalGroupChannel& c)
{
    uint32_t expected = 0;
    while (!c.lockWord.compare_exchange_weak(expected, 1u, std::memory_order_acquire))
    {
        expected = 0;
        if (TaskScheduler::CurrentTaskFiber())
            TaskScheduler::Yield();
    }
}

void UnlockChannel(GoalGroupChannel& c)
{
    c.lockWord.store(0, std::memory_order_release);
}
} // namespace

void CrowdSimulation::Update()
{
    m_counters.frames.fetch_add(1, std::memory_order_relaxed);
    // The route graph an earlier frame's task rebuilt comes into use here, at the first frame
    // after its rebuild began, on every machine.
    FinishNavGraphTask();
    // The consumers had the rest of the last frame to run beside it; a main part skipped while they
    // still ran would move the park by how fast the machine was.
    WaitForConsumers();
    {
        m_counters.mainParts.fetch_add(1, std::memory_order_relaxed);
        // 1. The consumers of the last hand-out wrote the back tables; a kept field stays in front.
        for (CrowdGoalGroup* g : goalGroups)
            if (g->swapPending)
            {
                g->SwapLayers();
                g->swapPending = false;
            }
        // The path system is looked up by its entity each frame: a system that went (a loaded world
        // replaced the park's) is never read again, and the running rebuild finishes with it first.
        const EntityID systemEntity = pathSystemEntity.load(std::memory_order_acquire);
        PathsLib::PathSystem* system =
            m_links.entities && systemEntity ? m_links.entities->FindPathSystem(systemEntity) : pathSystem;
        if (system != pathSystem)
        {
            navGraphLock.AcquireExclusive();
            pathSystem = system;
            navGraphLock.ReleaseExclusive();
        }
        // 2-3. The route-graph task of an earlier frame has ended (above); a commit since the last
        // rebuild is pending work too.
        const bool pending = !pendingGoalGroupRemovals.empty() || !pendingGoalGroupAdds.empty() ||
                             ArePathSectionsPending() || (pathSystem && pathSystem->Revision() != navGraphRevision);
        // 4-8.
        ProcessPendingPathSection();
        OrphanCheck();
        NumberSegmentCells();
        CommitParticleChanges();
        ApplyPendingParticleGoals();
        ApplyPendingGoalGroupChanges();
        // 9. The route graph is rebuilt beside the frame when something changed.
        if (pending && TaskScheduler::Get())
        {
            CopyPathConnections();
            navGraphRevision = pathSystem ? pathSystem->Revision() : 0;
            navGraphTaskCounter.value.store(0, std::memory_order_relaxed);
            navGraphTask = TaskRecord{};
            navGraphTask.function = &CrowdSimulation::NavGraphTaskBody;
            navGraphTask.userData = this;
            navGraphTask.name = "Game::Crowd::CrowdSimulation::UpdateSimpleNavGraphTask";
            navGraphTaskInFlight = 1;
            TaskScheduler::Schedule(&navGraphTask, &navGraphTaskCounter);
        }
        // 10-12.
        GridSegmentSteps();
        GuestCountsPerSegment();
        HandOutToConsumers();
    }
    // 13-18.
    audioCellKeys.clear();
    if (m_links.fineDetailAudio)
        m_links.fineDetailAudio->CellKeys(audioCellKeys);
    particlesByCell.clear();
    for (CrowdGoalGroup* g : goalGroups)
        StepGoalGroupParticles(*g, stepTime);
    FineDetailAudioSelection();
    if (stepTime > 0.0f)
        SeparateParticles();
    ArrivalCheck();
}

void CrowdSimulation::OrphanCheck()
{
    if (changedSegments.empty())
        return;
    std::vector<EntityID> lost;
    lost.reserve(50);
    for (auto& entry : gridParticles)
    {
        const CrowdParticleRecord& r = entry.second;
        GridSegment* s = m_segments.At(r.segment);
        if (!s)
        {
            lost.push_back(entry.first);
            continue;
        }
        const uint32_t sub =
            GridSegment::Sub(int32_t(std::floor(r.position[0])), int32_t(std::floor(r.position[1])));
        if ((s->blocked[sub] & 1u) && s->coverage[sub] <= 0)
            lost.push_back(entry.first);
    }
    changedSegments.clear();
    for (EntityID e : lost)
    {
        auto it = gridParticles.find(e);
        if (it == gridParticles.end())
            continue;
        PostOrphaned(e);
        DetachParticle(it->second);
    }
}

void CrowdSimulation::ApplyPendingParticleGoals()
{
    // The manager may queue new goals while these apply (a detach clears a goal): take the map first.
    std::map<EntityID, int32_t> goals;
    goals.swap(pendingParticleGoals);
    for (const auto& entry : goals)
    {
        bool free = false;
        CrowdParticleRecord* r = FindParticle(entry.first, free);
        // A particle removed since its goal was queued is in no map: nothing to write.
        if (!r)
            continue;
        if (r->goalGroupId != -1)
            if (CrowdGoalGroup* g = GetGoalGroup(r->goalGroupId))
            {
                g->RemoveParticle(r);
                g->Release();
            }
        // A particle off the grid joins its group too: the group's steps pass over records on no
        // segment, and its removal takes it off the group's list.
        if (entry.second != -1)
            if (CrowdGoalGroup* g = GetGoalGroup(entry.second))
            {
                g->particles.push_back(r);
                g->Release();
            }
        r->goalGroupId = entry.second;
    }
    // Goals queued while these applied wait in the emptied map for the next main part.
}

void CrowdSimulation::ApplyPendingGoalGroupChanges()
{
    for (int32_t id : std::vector<int32_t>(pendingGoalGroupRemovals))
    {
        auto pending = std::find_if(pendingGoalGroupAdds.begin(), pendingGoalGroupAdds.end(),
                                    [&](const auto& e) { return e.first == id; });
        if (pending != pendingGoalGroupAdds.end())
        {
            pending->second->Release();
            pendingGoalGroupAdds.erase(pending);
            continue;
        }
        auto it = goalGroupsById.find(id);
        if (it == goalGroupsById.end())
            continue;
        CrowdGoalGroup* g = it->second;
        for (CrowdParticleRecord* p : std::vector<CrowdParticleRecord*>(g->particles))
            if (m_links.goalManager)
                m_links.goalManager->SetParticleGoal(p->entity, 0);
            else
                QueueParticleGoal(p->entity, -1);
        g->particles.clear();
        auto listed = std::find(goalGroups.begin(), goalGroups.end(), g);
        if (listed != goalGroups.end())
        {
            goalGroups.erase(listed);
            g->Release();
        }
        goalGroupsById.erase(it);
        g->Release();
    }
    pendingGoalGroupRemovals.clear();
    for (auto& entry : pendingGoalGroupAdds)
    {
        CrowdGoalGroup* g = entry.second;
        g->AddRef();
        goalGroups.push_back(g);
        for (uint64_t i = 0; i < m_segments.Count(); ++i)
            if (m_segments.At(i))
                g->AddSegmentLayers(i);
        auto it = goalGroupsById.find(entry.first);
        if (it != goalGroupsById.end())
        {
            it->second->Release();
            it->second = g;
        }
        else
            goalGroupsById[entry.first] = g;
    }
    pendingGoalGroupAdds.clear();
}

// A quiet segment's speeds and costs stand as its last run stored them while it is quiet (its memo
// holds, no flow on it now) and neither it nor a link target got flow or changed an input since.
bool CrowdSimulation::QuietSegmentKept(const GridSegment& s) const
{
    if (!s.quietMemo || s.flowFieldsWritten || s.inputsFrame > s.quietFrame)
        return false;
    bool kept = true;
    for (const GridSegmentLinkMap& map : s.links)
        map.ForEach([&](uint32_t, const GridSegmentLink& link) {
            if (const GridSegment* t = m_segments.At(link.targetSegment))
                kept = kept && !t->flowFieldsWritten && t->inputsFrame <= s.quietFrame;
        });
    return kept;
}

void CrowdSimulation::GridSegmentSteps()
{
    for (uint64_t i = 0; i < m_segments.Count(); ++i)
        if (GridSegment* s = m_segments.At(i))
            s->ClearFlowFields();
    SplatParticles(stepTime);
    float camera[3] = {0.0f, 0.0f, 0.0f};
    if (m_links.camera && !m_links.camera->ActiveCameraPosition(camera))
        camera[0] = camera[1] = camera[2] = 0.0f;
    if (m_quietLayout != m_segmentLayout || std::memcmp(&m_quietTuning, &tuning, sizeof tuning) != 0)
    {
        ++m_quietEpoch;
        m_quietLayout = m_segmentLayout;
        m_quietTuning = tuning;
    }
    const uint64_t frame = ++m_quietFrame;
    // Every copy first: a segment's skip reads its link targets' copies.
    for (uint64_t i = 0; i < m_segments.Count(); ++i)
        if (GridSegment* s = m_segments.At(i))
            s->RefreshInputSnapshot(m_quietEpoch, frame);
    for (uint64_t i = 0; i < m_segments.Count(); ++i)
        if (GridSegment* s = m_segments.At(i))
        {
            // Averaging a segment with no flow stores nothing either.
            if (!QuietSegmentKept(*s))
            {
                s->AverageVelocities();
                bool quiet = !s->flowFieldsWritten;
                for (const GridSegmentLinkMap& map : s->links)
                    map.ForEach([&](uint32_t, const GridSegmentLink& link) {
                        if (const GridSegment* t = m_segments.At(link.targetSegment))
                            quiet = quiet && !t->flowFieldsWritten;
                    });
                const bool stored = s->ComputeSpeedAndCost(m_segments, tuning);
                s->quietMemo = quiet && !stored;
                s->quietFrame = frame;
            }
            s->UpdateDetailLevel(camera[0], camera[1], camera[2]);
        }
}

void CrowdSimulation::GuestCountsPerSegment()
{
    CrowdLocomotionLink* loco = m_links.locomotion;
    if (!loco)
        return;
    for (CrowdGoalGroup* g : goalGroups)
        for (CrowdParticleRecord* p : g->particles)
        {
            if (!loco->HasParticle(p->entity) || p->segment == kNoSegment)
                continue;
            GridSegment* s = m_segments.At(p->segment);
            if (!s)
                continue;
            uint8_t counts[9] = {};
            loco->GuestCounts(p->entity, counts);
            s->flowFieldsWritten = true;
            for (int k = 0; k < 9; ++k)
                s->guestCounts[k] = uint8_t(s->guestCounts[k] + counts[k]);
        }
}

void CrowdSimulation::HandOutToConsumers()
{
    if (groupChannel)
    {
        LockChannel(*groupChannel);
        groupChannel->closed = 1;
        UnlockChannel(*groupChannel);
        delete groupChannel;
        groupChannel = nullptr;
    }
    delete[] groupChannelItems;
    groupChannelItems = nullptr;
    m_counters.handedOut.store(goalGroups.size(), std::memory_order_relaxed);
    if (goalGroups.empty())
        return;
    consumerCounter.value.store(0, std::memory_order_relaxed);
    // The march steps of this frame's costs, then every group whose inputs are those of its front
    // field keeps it; the others go to the consumers.
    BuildMarchSteps();
    std::vector<CrowdGoalGroup*> marching;
    for (CrowdGoalGroup* g : goalGroups)
    {
        // The consumer marks what the particles stand on from a copy: the tail moves them meanwhile.
        SnapshotParticleCells(*g);
        ResolveFieldInputs(*g);
        if (FieldIsCurrent(*g))
        {
            g->handoutGoalCellsTaken = false;
            m_counters.fieldsKept.fetch_add(1, std::memory_order_relaxed);
        }
        else
            marching.push_back(g);
    }
    if (marching.empty())
        return;
    const uint32_t n = uint32_t(marching.size());
    groupChannelItems = new CrowdGoalGroup*[n];
    std::copy(marching.begin(), marching.end(), groupChannelItems);
    groupChannel = new GoalGroupChannel();
    groupChannel->items = groupChannelItems;
    groupChannel->capacity = groupChannel->count = n;
    LockChannel(*groupChannel);
    groupChannel->closed = 1;
    UnlockChannel(*groupChannel);
    if (!TaskScheduler::Get())
    {
        // No workers (tools and tests without a scheduler): the consumer runs inline.
        ConsumerEntry inline_{TaskRecord{}, this};
        ConsumerBody(&inline_);
        return;
    }
    // A consumer past the number of groups would find the channel drained: it is not woken for that.
    const uint32_t consumers = std::min(consumerCount, n);
    consumerTasks.resize(consumers);
    for (ConsumerEntry& e : consumerTasks)
    {
        e.crowd = this;
        e.record = TaskRecord{};
        e.record.function = &CrowdSimulation::ConsumerBody;
        e.record.userData = &e;
        e.record.name = "CrowdSimulation::GroupChannelConsumer";
        e.record.flags = kConsumerTaskFlags;
    }
    TaskScheduler::ScheduleStrided(&consumerTasks[0].record, consumers, sizeof(ConsumerEntry), &consumerCounter);
}

void CrowdSimulation::ConsumerBody(void* data)
{
    CrowdSimulation& crowd = *static_cast<ConsumerEntry*>(data)->crowd;
    GoalGroupChannel* channel = crowd.groupChannel;
    for (;;)
    {
        LockChannel(*channel);
        // The channel is closed before any consumer starts: an empty one is drained.
        if (channel->count == 0)
        {
            UnlockChannel(*channel);
            return;
        }
        CrowdGoalGroup* group = channel->items[channel->readIndex];
        channel->readIndex = (channel->readIndex + 1) % channel->capacity;
        --channel->count;
        UnlockChannel(*channel);
        if (crowd.m_consumerHook)
            crowd.m_consumerHook(crowd.m_consumerHookContext);
        crowd.ComputeGoalGroupField(*group);
    }
}

void CrowdSimulation::FineDetailAudioSelection()
{
    CrowdFineDetailAudioLink* audio = m_links.fineDetailAudio;
    if (!audio)
        return;
    const uint32_t max = audio->MaxParticleCount();
    std::vector<EntityID> selection;
    for (uint64_t key : audioCellKeys)
        for (EntityID p : particlesByCell[key])
            if (selection.size() < max && m_links.locomotion && m_links.locomotion->HasParticle(p))
                selection.push_back(p);
    std::map<EntityID, EntityID> guests;
    for (EntityID p : selection)
    {
        EntityID members[6];
        const uint32_t n = m_links.locomotion->Guests(p, members, 6);
        for (uint32_t i = 0; i < n; ++i)
            guests[members[i]] = p;
    }
    audio->SetGuestParticles(guests);
    audio->SetSelection(selection);
}

void CrowdSimulation::ArrivalCheck()
{
    for (CrowdGoalGroup* g : goalGroups)
    {
        g->lock.AcquireShared();
        for (const auto& entry : g->goalCellsByEntity)
            for (const GoalCell& gc : entry.second)
            {
                const GridSegment* s =
                    FindSegmentAt(uint32_t(std::min<uint64_t>(gc.cell, kNoCell)), uint32_t(gc.subCell), gc.height);
                if (!s)
                    continue;
                for (const CrowdParticleRecord* p : g->particles)
                {
                    if (p->segment != s->index || pendingParticleGoals.count(p->entity))
                        continue;
                    const int32_t sub = int32_t(std::floor(p->position[0])) + int32_t(std::floor(p->position[1])) * s->width;
                    if (sub != gc.subCell)
                        continue;
                    m_counters.arrivals.fetch_add(1, std::memory_order_relaxed);
                    if (m_links.messaging)
                        if (auto* msg = CrowdParticleArrivedAtDestinationMessage::Create(*m_links.messaging, p->entity,
                                                                                         entry.first))
                            m_links.messaging->Post(msg);
                }
            }
        g->lock.ReleaseShared();
    }
}
} // namespace Game::Crowd
