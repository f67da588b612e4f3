// The shared-object store: pending values seen at the commit, changes delivered once a frame with
// the last value, listeners and property listeners, an object's life from its first listener to
// its last, a client leaving everything at once, and eight movies' advance tasks working the same
// and their own objects in parallel between the frame's commits.
#include "interface/kit/KitValue.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/UISharedObjectStore.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// A movie's client: records each call as "function:value" (the function values are plain
// numbers here; the store only copies and compares them).
struct RecordingClient final : movies::UISharedObjectClient
{
    void CallSharedFunction(const uikit::Value& function, const UIDataValueRef& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text = value ? (value->GetKind() == UIDataValue::kString ? std::string(value->GetString().CStr())
                                                                             : std::to_string(value->GetInt()))
                                 : "<empty>";
        calls.push_back(std::to_string(function.GetInt()) + ":" + text);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

uikit::Value Function(int32_t id)
{
    uikit::Value v;
    v.SetInt(id);
    return v;
}

class UISharedObjectStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
        options = SymbolHandle("Options"), scale = SymbolHandle("scale"), style = SymbolHandle("style");
    }
    void TearDown() override
    {
        EXPECT_EQ(UIDataValue::LiveCount(), 0) << "every value the store held is released";
        options = scale = style = SymbolHandle();
        SymbolTable::ReleaseGlobal();
    }
    static UIDataValueRef Object(const char* name, int32_t value)
    {
        UIDataValueRef object = UIDataValue::CreateObject();
        UIDataValue::SetMember(object, name, UIDataValue::CreateInt(value));
        return object;
    }
    // Made once the fixture's symbol table is.
    SymbolHandle options, scale, style;
};
}  // namespace

TEST_F(UISharedObjectStoreTest, WritesAreSeenAtTheCommitAndDeliveredOnceWithTheLastValue)
{
    movies::UISharedObjectStore store;
    RecordingClient movie;
    int owner = 0;
    store.AddListener(options, &owner, true, Object("scale", 1));
    store.AddListener(options, &movie, false, UIDataValueRef());
    EXPECT_FALSE(store.IsReady(options));
    EXPECT_FALSE(store.GetProperty(options, scale)) << "the owner's values are invisible until the commit";
    store.AddPropertyListener(options, scale, &movie, Function(7));
    EXPECT_TRUE(movie.calls.empty()) << "not ready: nothing is called at once";

    store.CommitChanges();
    EXPECT_TRUE(store.IsReady(options));
    ASSERT_TRUE(store.GetProperty(options, scale));
    EXPECT_EQ(store.GetProperty(options, scale)->GetInt(), 1);
    store.DeliverChanges(&movie);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"7:1"}));

    // Two writes in a frame: one call with the last; an equal value is a change again.
    store.SetProperty(options, scale, &owner, UIDataValue::CreateInt(2));
    store.SetProperty(options, scale, &owner, UIDataValue::CreateInt(3));
    EXPECT_EQ(store.GetProperty(options, scale)->GetInt(), 1) << "pending until the commit";
    store.CommitChanges();
    store.DeliverChanges(&movie);
    store.SetProperty(options, scale, &owner, UIDataValue::CreateInt(3));
    store.CommitChanges();
    store.DeliverChanges(&movie);
    // A commit with nothing pending changes nothing, and a delivery a frame late sees nothing.
    store.CommitChanges();
    store.DeliverChanges(&movie);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"7:1", "7:3", "7:3"}));

    // A property written with a changing value is deep-copied: the writer's later edits are its own.
    UIDataValueRef text = UIDataValue::CreateString("lightStyle");
    store.SetProperty(options, style, &owner, text);
    store.CommitChanges();
    EXPECT_NE(store.GetProperty(options, style).Get(), text.Get());
    EXPECT_STREQ(store.GetProperty(options, style)->GetString().CStr(), "lightStyle");
    EXPECT_EQ(store.GetCounts().calls, 3u);
    store.RemoveListener(options, &owner);
    store.RemoveListener(options, &movie);
}

TEST_F(UISharedObjectStoreTest, PropertyListenersCallAtOnceWhenReadyAndOneRemovalTakesEveryCopy)
{
    movies::UISharedObjectStore store;
    RecordingClient a, b;
    store.AddListener(options, &a, true, Object("scale", 5));
    store.AddListener(options, &b, false, UIDataValueRef());
    store.CommitChanges();
    store.AddPropertyListener(options, scale, &a, Function(1));
    store.AddPropertyListener(options, scale, &a, Function(1));
    store.AddPropertyListener(options, style, &b, Function(2));
    EXPECT_EQ(a.calls, (std::vector<std::string>{"1:5", "1:5"})) << "ready: each addition calls at once";
    EXPECT_TRUE(b.calls.empty()) << "no committed value for the property: no call";
    EXPECT_EQ(store.GetCounts().propertyListeners, 3u);

    store.SetProperty(options, scale, &b, UIDataValue::CreateInt(6));
    store.CommitChanges();
    store.DeliverChanges(&a);
    store.DeliverChanges(&b);
    EXPECT_EQ(a.calls.size(), 4u) << "the function added twice is called twice per change";
    EXPECT_TRUE(b.calls.empty()) << "b listens to another property";

    store.RemovePropertyListener(options, scale, &a, Function(1));
    EXPECT_EQ(store.GetCounts().propertyListeners, 1u) << "one removal takes both entries";
    store.SetProperty(options, scale, &b, UIDataValue::CreateInt(7));
    store.CommitChanges();
    store.DeliverChanges(&a);
    EXPECT_EQ(a.calls.size(), 4u);
    store.RemoveListener(options, &a);
    store.RemoveListener(options, &b);
}

TEST_F(UISharedObjectStoreTest, TheLastListenerDestroysTheObjectAndMissingObjectsAreHarmless)
{
    movies::UISharedObjectStore store;
    RecordingClient movie;
    int owner = 0;
    store.AddListener(options, &owner, true, Object("scale", 1));
    store.AddListener(options, &movie, false, UIDataValueRef());
    store.AddListener(options, &movie, false, UIDataValueRef());
    EXPECT_EQ(store.GetCounts().listeners, 2u) << "one entry per listener identity";
    store.CommitChanges();
    store.RemoveListener(options, &owner);
    EXPECT_TRUE(store.IsReady(options)) << "the object lives while a listener does";
    store.RemoveListener(options, &movie);
    EXPECT_EQ(store.GetCounts().objects, 0u);
    EXPECT_FALSE(store.IsReady(options));

    // A later first listener makes a new object, not ready, without the old values.
    store.AddListener(options, &movie, false, UIDataValueRef());
    EXPECT_FALSE(store.IsReady(options));
    EXPECT_FALSE(store.GetProperty(options, scale));

    // Calls on a name with no object do nothing.
    const SymbolHandle none("None");
    store.RemoveListener(none, &movie);
    store.SetProperty(none, scale, &movie, UIDataValue::CreateInt(1));
    store.AddPropertyListener(none, scale, &movie, Function(1));
    store.RemovePropertyListener(none, scale, &movie, Function(1));
    EXPECT_FALSE(store.GetProperty(none, scale));
    EXPECT_FALSE(store.IsReady(none));
    EXPECT_EQ(store.GetCounts().objects, 1u);

    // A client leaving everything at once (a movie unloading): its functions and its listener
    // entries go, and the objects it alone held with them.
    store.AddListener(SymbolHandle("Shared"), &owner, false, UIDataValueRef());
    store.AddListener(SymbolHandle("Shared"), &movie, false, UIDataValueRef());
    store.AddPropertyListener(SymbolHandle("Shared"), scale, &movie, Function(3));
    store.RemoveClient(&movie);
    const movies::UISharedObjectStore::Counts counts = store.GetCounts();
    EXPECT_EQ(counts.objects, 1u) << "\"Options\" went with its only listener";
    EXPECT_EQ(counts.listeners, 1u);
    EXPECT_EQ(counts.propertyListeners, 0u);
    // Objects alive when the store goes are destroyed with it (the fixture checks the values).
}

TEST_F(UISharedObjectStoreTest, EightMoviesWorkSharedAndOwnObjectsInParallelBetweenCommits)
{
    constexpr int kMovies = 8, kFrames = 60;
    movies::UISharedObjectStore store;
    RecordingClient clients[kMovies];
    const SymbolHandle shared("Shared"), count("count");
    std::atomic<int> badReads{0};
    struct Work
    {
        movies::UISharedObjectStore* store;
        RecordingClient* client;
        int index;
        int frame;
        std::atomic<int>* badReads;
    } work[kMovies];
    const auto advance = [](void* p) {
        Work& w = *static_cast<Work*>(p);
        const SymbolHandle shared("Shared"), count("count"), mine(("w" + std::to_string(w.index)).c_str());
        const SymbolHandle own(("Own" + std::to_string(w.index)).c_str()), v("v");
        if (w.frame == 1)
        {
            w.store->AddListener(shared, w.client, false, UIDataValueRef());
            w.store->AddPropertyListener(shared, count, w.client, Function(100 + w.index));
        }
        // Every fifth frame the movie's own object goes and comes back with new initial values.
        if (w.frame % 5 == 1)
        {
            w.store->RemoveListener(own, w.client);
            UIDataValueRef values = UIDataValue::CreateObject();
            UIDataValue::SetMember(values, "v", UIDataValue::CreateInt(w.frame));
            w.store->AddListener(own, w.client, true, values);
            w.store->AddPropertyListener(own, v, w.client, Function(w.index));
        }
        else
            w.store->SetProperty(own, v, w.client, UIDataValue::CreateInt(w.frame));
        // What this movie wrote into the shared object last frame is committed now.
        const UIDataValueRef last = w.store->GetProperty(shared, mine);
        if (w.frame > 1 && (!last || last->GetInt() != w.frame - 1))
            w.badReads->fetch_add(1);
        w.store->SetProperty(shared, mine, w.client, UIDataValue::CreateInt(w.frame));
        w.store->IsReady(shared);
    };
    RunAsMainTask(4, false, [&] {
        int game = 0;
        store.AddListener(shared, &game, false, UIDataValueRef());
        for (int frame = 1; frame <= kFrames; ++frame)
        {
            store.SetProperty(shared, count, &game, UIDataValue::CreateInt(frame));
            TaskRecord records[kMovies];
            for (int i = 0; i < kMovies; ++i)
            {
                work[i] = Work{&store, &clients[i], i, frame, &badReads};
                records[i].function = advance;
                records[i].userData = &work[i];
                records[i].name = "InterfaceMovieAdvanceTask";
            }
            TaskCounter counter;
            TaskScheduler::ScheduleBatch(records, kMovies, &counter);
            TaskScheduler::WaitForCounter(&counter);
            store.CommitChanges();
            for (RecordingClient& client : clients)
                store.DeliverChanges(&client);
        }
        store.RemoveListener(shared, &game);
    });
    EXPECT_EQ(badReads.load(), 0);
    uint64_t recorded = 0;
    for (int i = 0; i < kMovies; ++i)
    {
        recorded += clients[i].calls.size();
        // The game's count: from the frame the movie joined (its first commit) to the last, once each.
        std::vector<std::string> expected;
        for (int frame = 1; frame <= kFrames; ++frame)
            expected.push_back(std::to_string(100 + i) + ":" + std::to_string(frame));
        // Its own object: every frame's value once; a recreated object is not ready when its
        // listener is added, so its initial value arrives through the commit too.
        std::vector<std::string> counts, own;
        for (const std::string& call : clients[i].calls)
            (call.rfind(std::to_string(100 + i) + ":", 0) == 0 ? counts : own).push_back(call);
        EXPECT_EQ(counts, expected) << i;
        EXPECT_EQ(own.size(), size_t(kFrames)) << i;
        for (size_t k = 0; k < own.size(); ++k)
            EXPECT_EQ(own[k], std::to_string(i) + ":" + std::to_string(k + 1)) << i;
    }
    EXPECT_EQ(store.GetCounts().calls, recorded) << "every call the store made reached its client";
    for (int i = 0; i < kMovies; ++i)
        store.RemoveClient(&clients[i]);
    EXPECT_EQ(store.GetCounts().objects, 0u);
}
