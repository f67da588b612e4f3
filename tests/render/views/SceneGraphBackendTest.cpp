/*
 * Drives the backend that keeps a row for each live render object, first with small fixed cases
 * and then with random frames held against a plain model. Changes reach it by two paths: the
 * component table's pending change list for additions and removals, and messages for flags, group
 * bindings, transforms, visibility and parameters. One apply step consumes the lifetime and object
 * changes, so the tests queue work, deliver the messages that need it, apply, and only then look
 * at rows. Rows are found through handles, since a handle may be dead or never issued.
 */
#include "render/views/SceneGraphBackend.h"

#include "kestro/src/core/entity/TransformMessages.h"
#include "render/core/fRenderParameter.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/SceneGraphMessages.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <barrier>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Records the runs a kind's handler gets.
struct RecordingHandler final : SceneGraphComponentHandler
{
    // Both pointers refer to the test's own data. The set is separate for each kind, while the
    // counter is shared by all handlers of a run.
    std::set<uint32_t>* present;
    int* afterApply;
    RecordingHandler(std::set<uint32_t>* p, int* a) : present(p), afterApply(a) {}
    // A kind can be removed from a handle and added again within one frame while another kind
    // keeps the object alive. The set ends right only if additions and removals arrive in the
    // order they were recorded.
    void ApplyAdditions(const uint32_t* handles, const uint64_t*, const fByteBuffer&, uint64_t count) override
    {
        for (uint64_t i = 0; i < count; ++i)
            present->insert(handles[i]);
    }
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t) override
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            // A removal carries no payload, so its offset must be the marker and not a position in
            // the byte buffer.
            EXPECT_EQ(offsets[i], ComponentChangeList::kNoPayload);
            present->erase(handles[i]);
        }
    }
    void AfterApply(Messaging::Manager*) override { ++*afterApply; }
};

struct SceneGraphBackendFixture : ::testing::Test
{
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    SceneGraphBackendFixture()
    {
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
    }
    // Adds one reference for a kind and logs it, giving the entity a transform first if needed.
    // Nothing shows in the backend until the next apply.
    uint32_t Add(EntityID e, uint32_t kind)
    {
        if (world.transforms.GetTransformIndex(e) == kNoTransform)
            world.AddTransform(e);
        auto r = table.AddEntity(e, world.transforms.GetTransformIndex(e));
        table.PendingChangeList().AddRecord(r.handle, kind, 0, r.isNew);
        return r.handle;
    }
};

TEST_F(SceneGraphBackendFixture, AnObjectAddedAndRemovedInOneStepLeavesNoRow)
{
    const uint32_t h = Add(1, 0);
    table.RemoveEntity(0, h);
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(backend.ObjectCount(), 0u);
    EXPECT_EQ(backend.RowOf(h), -1);
    // The handle index still grew to cover handle 0, although the object never got a row: the
    // index follows the handles seen, not the objects alive.
    EXPECT_EQ(backend.HandleIndexLength(), 1u);
}

TEST_F(SceneGraphBackendFixture, FlagsCombineUnderTheirMaskAndDeadHandlesAreIgnored)
{
    const uint32_t h = Add(1, 0);
    const uint32_t gone = Add(2, 0);
    backend.ApplyLifetimeDataAndUpdateMessages();
    // A new object starts with 0x01, the bit that visibility sets and clears, and 0x40, which
    // marks a transform written in this step.
    ASSERT_EQ(backend.RowFlags(uint32_t(backend.RowOf(h))), 0x41);
    table.RemoveEntity(0, gone);
    // The last two arguments are value and mask: flags become (flags & ~mask) | (value & mask).
    // Here 0x41 first loses 0x40 at the start of the step and then gains 0x02, giving 0x03.
    ModifyFlagsMessage::Post(&world.messaging, h, 0x02, 0x02);
    ModifyFlagsMessage::Post(&world.messaging, gone, 0x02, 0x02);   // removed this frame
    ModifyFlagsMessage::Post(&world.messaging, 12345, 0x02, 0x02);  // never issued
    world.messaging.Post(VisibilityBindingMessage::Create(&world.messaging, gone, 7));
    world.messaging.Post(VisibilityBindingMessage::Create(&world.messaging, 999, 7));
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(backend.RowFlags(uint32_t(backend.RowOf(h))), 0x03);  // transform bit cleared, hidden set
    // A binding for a dead handle must not leave an empty group behind.
    EXPECT_EQ(backend.GroupCount(), 0u);
    // A zero value under mask 0x02 clears just that bit, so 0x03 becomes 0x01.
    ModifyFlagsMessage::Post(&world.messaging, h, 0x00, 0x02);
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(backend.RowFlags(uint32_t(backend.RowOf(h))), 0x01);
}

TEST_F(SceneGraphBackendFixture, RebindingMovesAHandleAndEmptyGroupsGo)
{
    const uint32_t h = Add(1, 0);
    backend.ApplyLifetimeDataAndUpdateMessages();
    world.messaging.Post(VisibilityBindingMessage::Create(&world.messaging, h, 7));
    backend.ApplyLifetimeDataAndUpdateMessages();
    ASSERT_NE(backend.GroupHandles(7), nullptr);
    world.messaging.Post(VisibilityBindingMessage::Create(&world.messaging, h, 9));
    backend.ApplyLifetimeDataAndUpdateMessages();
    // The handle was the only member of group 7, so moving it must drop the group itself; the
    // lookup then gives null and not an empty list.
    EXPECT_EQ(backend.GroupHandles(7), nullptr);
    ASSERT_NE(backend.GroupHandles(9), nullptr);
    EXPECT_EQ(backend.GroupHandles(9)->Count(), 1u);
    EXPECT_EQ(backend.RowGroup(uint32_t(backend.RowOf(h))), 9u);
}

TEST_F(SceneGraphBackendFixture, OnlyTheFirstSubsetTwoTransformRecordIsKept)
{
    const uint32_t h = Add(1, 0);
    backend.ApplyLifetimeDataAndUpdateMessages();
    // Two messages are queued before a single apply. The one with x = 1 is kept and the one with x
    // = 2 is ignored, so a later message does not overwrite an earlier one.
    for (float x : {1.0f, 2.0f})
    {
        TransformSubsetMessage* m = TransformSubsetMessage::Create(&world.messaging, 2);
        m->data = TransformBroadphaseData::Create();
        m->data->Append(1, fTransformQ{fQuaternion::Identity(), fVector3(x, 0, 0, 0)}, h);
        m->data->Append(1, fTransformQ{fQuaternion::Identity(), fVector3(x, 0, 0, 0)}, 777);  // not live
        world.messaging.Post(m);
    }
    // Delivery hands the queued messages to the backend; the rows change only in the apply that
    // follows.
    world.Deliver(TransformSubsetMessage::kCode);
    backend.ApplyLifetimeDataAndUpdateMessages();
    const uint32_t row = uint32_t(backend.RowOf(h));
    EXPECT_EQ(backend.RowTransform(row).position.f[0], 1.0f);
    EXPECT_EQ(backend.RowFlags(row) & 0x40, 0x40);
    const float local[3] = {0.5f, 2.0f, 0.0f};
    // This array hides the fixture's world from here to the end of the test.
    float world[3];
    ASSERT_TRUE(backend.WorldHighlightCentre(h, local, world));
    // With no rotation the centre is only shifted by the object's position: 0.5 + 1 = 1.5, and y
    // stays 2.
    EXPECT_EQ(world[0], 1.5f);
    EXPECT_EQ(world[1], 2.0f);
    EXPECT_FALSE(backend.WorldHighlightCentre(777, local, world));
}

// Refuses parameters until the test sets ready, and keeps the kinds it was given in order of
// arrival.
struct ReadinessListener final : SceneParameterListener
{
    bool ready = false;
    std::vector<float> applied;
    bool ReadyForParameters() override { return ready; }
    void ApplyParameter(const fRenderParameter& p) override { applied.push_back(float(p.GetKind())); }
};

// The kind is the only thing that tells two of these apart, as they share one name, so the
// listener records it.
struct CountingParameter final : fRenderParameter
{
    explicit CountingParameter(uint32_t k) : fRenderParameter("View.Test", true), kind(k) {}
    void CopyFrom(const fRenderParameter&) override {}
    void BlendFrom(const fRenderParameter&, float) override { ++blends; }
    fRenderParameter* Clone() const override { return new CountingParameter(kind); }
    fStringA ToString() const override { return fStringA("p"); }
    uint32_t GetKind() const override { return kind; }
    uint32_t kind;
    int blends = 0;
};

TEST_F(SceneGraphBackendFixture, ParameterChangesWaitUntilEveryListenerIsReady)
{
    ReadinessListener l;
    backend.AddParameterListener(&l);
    for (uint32_t k : {3u, 4u})
        world.messaging.Post(SceneGraphParameterChange::Create(&world.messaging, new CountingParameter(k)));
    world.Deliver(SceneGraphParameterChange::kCode);
    // The listener is not ready, so this call must leave both changes queued, neither applied nor
    // dropped.
    backend.FrameSetUp(0, 0);
    EXPECT_TRUE(l.applied.empty());
    EXPECT_EQ(backend.PendingParameterCount(), 2u);
    l.ready = true;
    // The second frame call retries the queue and hands the changes over in the order they were
    // posted, 3 before 4.
    backend.FrameSecond();
    EXPECT_EQ(l.applied, (std::vector<float>{3.0f, 4.0f}));
    EXPECT_EQ(backend.PendingParameterCount(), 0u);
    // The listener lives on this test's stack and ends before the fixture's backend, so it is
    // taken out while the pointer is still good.
    backend.RemoveParameterListener(&l);
}

TEST(SceneGraphViewClasses, ViewsFallInOneClassAndKeysOrTheirMasks)
{
    const SceneViewInfo views[] = {
        {0x60, 0, 0x1},  // 0x20 and 0x40: class 0 only
        {0x08, 0, 0x2},  // class 5
        {0x01, 0, 0x4},  // class 7
        {0x00, 0x20, 0x8},  // settings flag: class 6
        {0x00, 0, 0x10},    // no class
    };
    // There is one entry for each combination of nine class bits, 2^9 = 512. An entry is the OR of
    // the view masks of the classes in its index.
    uint32_t table[512];
    SceneGraphBackend::BuildViewClassTable(views, 5, table);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x1u);
    EXPECT_EQ(table[2], 0u);  // class 1 has no view
    EXPECT_EQ(table[1u << 5], 0x2u);
    EXPECT_EQ(table[1u << 7], 0x4u);
    EXPECT_EQ(table[1u << 6], 0x8u);
    // Class 7 brings 0x4 and class 0 brings 0x1, together 0x5.
    EXPECT_EQ(table[(1u << 7) | 1u], 0x5u);
    EXPECT_EQ(table[(1u << 7) | (1u << 5) | 2u], 0x6u);
    EXPECT_EQ(table[(1u << 8) | (1u << 6)], 0x8u);  // class 8 has no view
    // Even with all nine classes set, the view with mask 0x10 is absent because it fell in none of
    // them.
    EXPECT_EQ(table[511], 0xFu);
}

// A render thread that runs each apply step while the frame waits.
class ModelRenderThread final : public SceneRenderThread
{
public:
    ModelRenderThread() : m_thread([this] { Loop(); }) {}
    ~ModelRenderThread()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_quit = true;
        }
        // The quit flag is set under the mutex, so the thread cannot miss it between testing its
        // condition and going to sleep. The join keeps the members alive until the loop has
        // returned.
        m_cv.notify_all();
        m_thread.join();
    }
    // Hands over one function and blocks until it has run. The function pointer is also the done
    // signal, so one caller at a time is assumed: a second could overwrite the pointer while the
    // first waits.
    void RunAndWait(void (*f)(void*), void* d) override
    {
        std::unique_lock<std::mutex> g(m_mutex);
        m_function = f;
        m_data = d;
        m_cv.notify_all();
        m_cv.wait(g, [&] { return m_function == nullptr; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        for (;;)
        {
            m_cv.wait(g, [&] { return m_quit || m_function != nullptr; });
            if (m_quit)
                return;
            // The function runs with the mutex held, so it must not call RunAndWait on this
            // object; that would wait for itself.
            m_function(m_data);
            m_function = nullptr;
            // Caller and thread wait on the same condition variable with different conditions.
            // Clearing the pointer before the wake-up is what lets the caller's wait end.
            m_cv.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    void (*m_function)(void*) = nullptr;
    void* m_data = nullptr;
    bool m_quit = false;
    // Declared last on purpose of order: members are initialised in declaration order, and the
    // loop uses the mutex, the condition variable and the flags as soon as the thread starts.
    std::thread m_thread;
};

struct ModelObject
{
    uint8_t flags;
    uint32_t group;
    float x;
};

// Random frames of additions, removals (also in the adding frame and after the transform went),
// flags, bindings, transforms and visibility, with messages posted from `workers` threads (each
// handle's messages from one thread, so their order holds). After each apply the backend equals a
// plain model and handles come back only after their release frame, the last released first.
void RunBackendModel(uint32_t workers, uint32_t frames, uint32_t seed)
{
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    ModelRenderThread renderThread;
    table.Attach(&world.messaging, &world.transforms);
    backend.AttachToWorld(&world.messaging, &table, nullptr);
    backend.SetRenderThread(&renderThread);
    constexpr uint32_t kKinds = 3;
    std::set<uint32_t> handlerPresent[kKinds];
    int afterApply = 0;
    // The ids come from the backend and are used in change records and removals; the model's own
    // sets are indexed by k.
    uint32_t kinds[kKinds];
    for (uint32_t k = 0; k < kKinds; ++k)
        kinds[k] = backend.RegisterHandler(new RecordingHandler(&handlerPresent[k], &afterApply));
    backend.Start();

    std::mt19937 rng(seed);  // 32-bit draws
    std::map<uint32_t, ModelObject> model;                // live render objects by handle
    std::map<uint32_t, std::set<uint32_t>> modelGroups;  // group -> handles
    std::set<uint32_t> culledGroups;  // as the visibility records of earlier frames left them
    std::set<uint32_t> kindHeld[kKinds];                 // handles per kind (sim side)
    std::map<EntityID, std::set<uint32_t>> components;   // entity -> kinds
    std::vector<uint32_t> freeModel;                      // handles free for reuse
    uint32_t issued = 0;
    EntityID nextEntity = 1;

    struct Job
    {
        uint32_t handle;
        bool flag;
        uint32_t a, b;
    };
    std::vector<std::vector<Job>> jobs(workers);
    // The extra place is for the main thread. It fills the job lists only while the workers wait
    // at start, and goes on only after all have passed done, so the lists and the quit flag need
    // no lock.
    std::barrier start(workers + 1), done(workers + 1);
    bool quit = false;
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (;;)
            {
                start.arrive_and_wait();
                if (quit)
                    return;
                for (const Job& j : jobs[w])
                {
                    if (j.flag)
                        ModifyFlagsMessage::Post(&world.messaging, j.handle, j.a, j.b);
                    else if (auto* m = VisibilityBindingMessage::Create(&world.messaging, j.handle, j.a))
                        world.messaging.Post(m);
                }
                done.arrive_and_wait();
            }
        });

    std::vector<uint32_t> releasedOrder;
    // Removes one kind from an entity in the table and in the model alike. It may erase the
    // entity's entry in components, so callers must not use an iterator to it afterwards.
    auto removeKind = [&](EntityID e, uint32_t k, std::set<uint32_t>& releasedNow) {
        const uint32_t h = table.FindHandle(e);
        ASSERT_NE(h, kNoRenderTransform);
        // Read before the removal, because the row is gone once its last reference is.
        const bool last = table.RowReferences(uint32_t(table.RowOf(h))) == 1;
        table.RemoveEntity(kinds[k], h);
        kindHeld[k].erase(h);
        components[e].erase(k);
        if (last)
        {
            releasedNow.insert(h);
            releasedOrder.push_back(h);
            components.erase(e);
        }
    };

    for (uint32_t frame = 0; frame < frames; ++frame)
    {
        std::set<uint32_t> releasedNow, addedNow;
        for (auto& j : jobs)
            j.clear();
        const int ops = int(rng() % 12);
        for (int op = 0; op < ops; ++op)
        {
            // Four draws in ten add, three remove and three post messages. With no entity left,
            // every draw adds.
            const uint32_t r = rng() % 10;
            if (r < 4 || components.empty())
            {
                // Add a component of a kind to a new or existing entity.
                EntityID e;
                if (components.empty() || rng() % 2)
                {
                    e = nextEntity++;
                    world.AddTransform(e);
                }
                else
                {
                    auto it = components.begin();
                    std::advance(it, rng() % components.size());
                    e = it->first;
                }
                const uint32_t k = rng() % kKinds;
                if (components[e].count(k))
                    continue;
                // Predicted before the table is asked: the last free handle, or the next unused
                // number. With handles 4 and then 2 in the free list, 2 is expected.
                const uint32_t expect = freeModel.empty() ? issued : freeModel.back();
                auto res = table.AddEntity(e, world.transforms.GetTransformIndex(e));
                if (res.isNew)
                {
                    EXPECT_EQ(res.handle, expect);
                    EXPECT_EQ(releasedNow.count(res.handle), 0u) << "a handle returned in its release frame";
                    if (freeModel.empty())
                        ++issued;
                    else
                        freeModel.pop_back();
                    // A handle can land in both addedNow and releasedNow in one frame. The model
                    // then never creates the object.
                    addedNow.insert(res.handle);
                }
                table.PendingChangeList().AddRecord(res.handle, kinds[k], 0, res.isNew);
                components[e].insert(k);
                kindHeld[k].insert(res.handle);
            }
            else if (r < 7)
            {
                auto it = components.begin();
                std::advance(it, rng() % components.size());
                const EntityID e = it->first;
                if (it->second.empty())
                    continue;
                if (rng() % 4 == 0)
                {
                    // The transform goes first; the components follow in the same frame.
                    fLiteArray<EntityID> gone;
                    gone.PushBack(e);
                    world.transforms.RemoveComponentFromEntities(gone);
                    // A copy, since removeKind takes kinds out of the original set and finally
                    // erases it.
                    const std::set<uint32_t> ks = it->second;
                    for (uint32_t k : ks)
                        removeKind(e, k, releasedNow);
                }
                else
                    removeKind(e, *it->second.begin(), releasedNow);
            }
            else
            {
                // Flags or a binding for some handle: live, removed this frame, or never issued.
                uint32_t h = issued ? rng() % (issued + 2) : 0;
                // Sending a handle to a fixed worker keeps its messages in order; with eight
                // workers, handle 11 is always posted by worker 3.
                const uint32_t w = h % workers;
                if (rng() % 2)
                    jobs[w].push_back({h, true, uint32_t(rng() & 0x3Eu), uint32_t(rng() & 0x3Eu)});
                else
                    jobs[w].push_back({h, false, rng() % 3 == 0 ? VisibilityBindingMessage::kNoGroup : uint32_t(rng() % 6), 0});
            }
        }

        start.arrive_and_wait();
        done.arrive_and_wait();

        // Transform and visibility records, delivered before the apply as the world does.
        std::vector<std::pair<uint32_t, float>> moves;
        // At most one transform message is sent per frame, since the backend keeps only the first.
        // Its three entries may name the same handle, or one that is not live.
        if (issued && rng() % 2)
        {
            TransformSubsetMessage* m = TransformSubsetMessage::Create(&world.messaging, 2);
            m->data = TransformBroadphaseData::Create();
            for (int i = 0; i < 3; ++i)
            {
                const uint32_t h = rng() % (issued + 1);
                const float x = float(frame) + float(i);
                m->data->Append(0, fTransformQ{fQuaternion::Identity(), fVector3(x, 0, 0, 0)}, h);
                moves.push_back({h, x});
            }
            world.messaging.Post(m);
            world.Deliver(TransformSubsetMessage::kCode);
        }
        std::vector<uint32_t> becameVisible, becameCulled;
        if (rng() % 3 == 0)
        {
            // Each group goes into at most one of the two lists. As g only rises, comparing the
            // last entry of becameVisible with g tells which list just took it.
            VisibilityRecord* rec = VisibilityRecord::Create();
            for (uint32_t g = 0; g < 6; ++g)
                if (rng() % 3 == 0)
                {
                    (rng() % 2 ? rec->becameVisible : rec->becameCulled).PushBack(g);
                    (rec->becameVisible.Count() && rec->becameVisible.Back() == g ? becameVisible : becameCulled).push_back(g);
                }
            world.messaging.Post(VisibilityMessage::Create(&world.messaging, 2, rec));
            VisibilityRecord::Release(rec);
            world.Deliver(VisibilityMessage::kCode);
        }

        // The model's apply step, in the backend's order.
        for (auto& [h, o] : model)
            o.flags &= uint8_t(~0x40);
        for (uint32_t h : releasedNow)
        {
            auto it = model.find(h);
            // A handle that was also added in this frame has no model object yet, so there is
            // nothing to remove.
            if (it != model.end())
            {
                if (it->second.group != VisibilityBindingMessage::kNoGroup)
                {
                    modelGroups[it->second.group].erase(h);
                    if (modelGroups[it->second.group].empty())
                        modelGroups.erase(it->second.group);
                }
                model.erase(it);
            }
        }
        for (uint32_t h : addedNow)
            if (!releasedNow.count(h))
                model[h] = {0x41, VisibilityBindingMessage::kNoGroup, 0.0f};
        // Bindings are applied before flags, though workers post them mixed. Going worker by
        // worker is enough, because no handle has messages on two workers.
        for (uint32_t w = 0; w < workers; ++w)
            for (const Job& j : jobs[w])
                if (!j.flag)
                {
                    auto it = model.find(j.handle);
                    if (it == model.end())
                        continue;
                    ModelObject& o = it->second;
                    if (o.group != VisibilityBindingMessage::kNoGroup)
                    {
                        modelGroups[o.group].erase(j.handle);
                        if (modelGroups[o.group].empty())
                            modelGroups.erase(o.group);
                    }
                    o.group = j.a;
                    if (j.a != VisibilityBindingMessage::kNoGroup)
                        modelGroups[j.a].insert(j.handle);
                    // A binding takes the group's state as earlier frames left it.
                    const bool culled = j.a != VisibilityBindingMessage::kNoGroup && culledGroups.count(j.a);
                    // Bit 0x01 is set anew by each binding. Moving from a culled group to an
                    // uncovered one, or to none, shows the object again even if no visibility
                    // record arrives.
                    o.flags = culled ? uint8_t(o.flags & ~0x01) : uint8_t(o.flags | 0x01);
                }
        for (uint32_t w = 0; w < workers; ++w)
            for (const Job& j : jobs[w])
                if (j.flag)
                {
                    auto it = model.find(j.handle);
                    if (it != model.end())
                        it->second.flags = uint8_t((it->second.flags & ~j.b) | (j.a & j.b));
                }
        // Entries are taken in order, so for a handle listed twice the later x stays. With entries
        // 7, 2, 7 in frame 10, handle 7 ends at x = 12.
        for (auto [h, x] : moves)
        {
            auto it = model.find(h);
            if (it != model.end())
            {
                it->second.x = x;
                it->second.flags |= 0x40;
            }
        }
        // The state is kept for groups without members as well: a group culled while empty still
        // hides an object bound to it frames later. Updating it only now lets this frame's
        // bindings see the older state.
        for (uint32_t g : becameVisible)
            culledGroups.erase(g);
        for (uint32_t g : becameCulled)
            culledGroups.insert(g);
        for (uint32_t g : becameVisible)
            if (modelGroups.count(g))
                for (uint32_t h : modelGroups[g])
                    model[h].flags |= 0x01;
        for (uint32_t g : becameCulled)
            if (modelGroups.count(g))
                for (uint32_t h : modelGroups[g])
                    model[h].flags &= uint8_t(~0x01);

        backend.ApplyLifetimeDataAndUpdateMessages();
        // Released handles join the free list in release order; the last released is reused first.
        for (uint32_t h : releasedOrder)
            freeModel.push_back(h);
        // Only now may these handles be predicted again, so any reuse within the release frame
        // would have failed the checks above.
        releasedOrder.clear();

        ASSERT_EQ(backend.ObjectCount(), model.size()) << "frame " << frame;
        for (const auto& [h, o] : model)
        {
            const int32_t row = backend.RowOf(h);
            ASSERT_GE(row, 0) << "frame " << frame << " handle " << h;
            // Row numbers are not predicted, as rows may move. The way from handle to row and back
            // must agree instead.
            ASSERT_EQ(backend.RowHandle(uint32_t(row)), h);
            ASSERT_EQ(backend.RowFlags(uint32_t(row)), o.flags) << "frame " << frame << " handle " << h;
            ASSERT_EQ(backend.RowGroup(uint32_t(row)), o.group);
            ASSERT_EQ(backend.RowTransform(uint32_t(row)).position.f[0], o.x);
        }
        ASSERT_EQ(backend.GroupCount(), modelGroups.size());
        for (const auto& [g, hs] : modelGroups)
        {
            const fArray<uint32_t>* list = backend.GroupHandles(g);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(std::set<uint32_t>(list->begin(), list->end()), hs);
            // The set comparison would hide a handle listed twice, so the length is compared as
            // well.
            ASSERT_EQ(list->Count(), hs.size());
        }
        for (uint32_t k = 0; k < kKinds; ++k)
            ASSERT_EQ(handlerPresent[k], kindHeld[k]) << "kind " << k << " frame " << frame;
        // The shared counter rises by three per step, also in frames without any change.
        ASSERT_EQ(uint32_t(afterApply), kKinds * (frame + 1));  // every handler, every step
    }
    quit = true;
    // The workers see quit right after this barrier and return without reaching done, so the main
    // thread must not wait there either.
    start.arrive_and_wait();
    for (auto& t : threads)
        t.join();
}

TEST(SceneGraphBackendModel, RandomFramesEqualAPlainModelOnOneWorker) { RunBackendModel(1, 10000, 3); }
// The seed fixes the operations drawn, but the order in which messages of different handles arrive
// varies between runs, and the result must not depend on it.
TEST(SceneGraphBackendModelConcurrent, RandomFramesEqualAPlainModelOnEightWorkers) { RunBackendModel(8, 10000, 4); }
} // namespace
