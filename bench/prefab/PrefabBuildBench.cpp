// Building entities from a compiled prefab against giving fresh entities the same components from
// script tables. Both sides end with the same 10,000 entities (1,000 trees of ten nodes, each
// node with Transform, EntityName, Mover and Light, children parented to their node) handed to the
// same entity manager. Ours queues 1,000 creations of the prefab and runs one processing pass;
// the peer creates the ids, sets each prepared table's Parent and hands it to
// AddComponentsFromLuaTable, then runs one processing pass. The entity manager's processing of
// the requests, which completes a build, is timed on both sides; the count and the clean-up run
// outside the timing. The older form, with that processing outside the timing, is reported beside.
#include "common/PairedRatio.h"
#include "prefab/PrefabBenchSupport.h"

#include "core/entity/EntityWorldParts.h"
#include "data/prefab/EngineSpecDefs.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PrefabResourceLookup.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecScriptValues.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kTrees = 1000;
constexpr int kNodes = 10;
// Node i's parent node (-1 for the root): three children, each with two of their own.
constexpr int kParent[kNodes] = {-1, 0, 0, 0, 1, 1, 2, 2, 3, 3};
// Indexed like kParent. The names become keys of the Children tables in NodeDefinition, so
// siblings need different names; two alike would collapse into one child and the node count would
// fall short.
const char* const kNames[kNodes] = {"tree", "a", "b", "c", "a1", "a2", "b1", "b2", "c1", "c2"};

class FeaturedTransforms final : public TransformManager
{
public:
    void Configure() override { AddProvidedFeature(GetRegistries()->features.FindOrRegister(fStringA("transform")), false, 0); }
};

// Compiled SpecDefs served by name, as loaded resources would be.
class SpecProvider final : public ResourceProvider
{
public:
    // The destructor body runs before m_entries is destroyed, so the entries still exist while
    // references to this provider are detached.
    ~SpecProvider() override { DetachReferences(); }
    void Add(const std::string& lowerName, const void* data)
    {
        // The entry holds only the address of the data, as an integer; the caller keeps ownership
        // and must keep the data alive as long as the provider can hand it out. The name must
        // already be lower case, because Find lowers the symbol before it searches. Adding a name
        // again destroys its earlier entry.
        auto e = std::make_unique<ResourceEntry>();
        e->data = reinterpret_cast<uint64_t>(data);
        m_entries[lowerName] = std::move(e);
    }
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t, uint32_t) override
    {
        const ResourceLowerSymbol lowered(symbol);
        const char* lowerSymbol = lowered.Text();
        auto it = m_entries.find(lowerSymbol);
        return it == m_entries.end() ? nullptr : it->second.get();
    }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    uint32_t DepthOf(const ResourceProvider* other) override { return other == this ? 1 : 0; }
    void EnumerateResources(ResourceEnumerator&, const fStringA&) override {}
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return true; }
    bool ReleasePart(const fStringA&) override { return true; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA&) override { return false; }

private:
    std::map<std::string, std::unique_ptr<ResourceEntry>> m_entries;
};

// Every lookup comes back null or as an empty reference, so a spec compiled over it has to be
// complete in its own source table.
class NoLookup final : public PrefabResourceLookup
{
public:
    const void* FindEnumNamer(const fStringA&, fStringA*) override { return nullptr; }
    const ComponentSpec* FindSpecDef(const fStringA&, fStringA*) override { return nullptr; }
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA&, fStringA*) override { return nullptr; }
    LuaRef GetPrefabTable(const fStringA&, fStringA*) override { return LuaRef(); }
};

LuaRef Eval(const std::string& expression)
{
    using namespace Kestro::Lua;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const std::string code = "return " + expression;
    LuaRef out;
    // Load and call share one error path: either failure leaves its message on top of the Lua
    // stack. The message is read before the pop, since the stack is what keeps the string alive,
    // and the caller gets an empty reference.
    if (luaL_loadbufferx(L, code.c_str(), code.size(), "=bench", nullptr) || lua_pcall(L, 0, 1, 0))
    {
        Bench::Check(false, lua_tostring(L, -1));
        lua_pop(L, 1);
        return out;
    }
    return LuaRef::Pop(out, L);
}

struct World : EntityWorldParts
{
    SpecProvider* resources = new SpecProvider();
    EntityNameComponentManager* names = new EntityNameComponentManager();
    std::vector<ComponentSpec*> specs;
    std::unique_ptr<Prefabs::PrefabManager> prefabs;
    uint32_t moverId = 0;

    World()
    {
        messaging.Init();
        set.AddComponentManager(new FeaturedTransforms());
        set.AddComponentManager(names);
        auto* mover = new AcceptingManager("Mover");
        set.AddComponentManager(mover);
        set.AddComponentManager(new AcceptingManager("Light"));
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        set.SetUp(c);
        em.OnManagersSetUp();
        moverId = uint32_t(mover->GetId());
        NoLookup none;
        SpecFieldCompilerSet compilers(&none);
        // Each source must be a single expression, because Eval puts "return" in front of it. The
        // two shared sources are chunks with a return of their own, so they are wrapped in a
        // function that is called on the spot. The keys are lower case to match
        // SpecProvider::Find.
        const std::pair<const char*, std::string> sources[] = {
            {"transform", std::string("(function() ") + kTransformSpecDefSource + " end)()"},
            {"entityname", std::string("(function() ") + kEntityNameSpecDefSource + " end)()"},
            {"mover", "{Properties = {{Name = 'speed', Type = 'float'}}}"},
            {"light", "{Properties = {{Name = 'level', Type = 'int32', Default = 1}}}"},
        };
        for (const auto& [name, source] : sources)
        {
            fStringA error;
            ComponentSpec* spec = BuildComponentSpec(compilers, Eval(source), error);
            Bench::Check(spec != nullptr, error.CStr());
            // The world owns the spec from here and frees it in its destructor; the provider only
            // gets its address.
            specs.push_back(spec);
            resources->Add(name, spec);
        }
        prefabs = std::make_unique<Prefabs::PrefabManager>(&em, &messaging, &set, resources, nullptr,
                                                           Kestro::LuaManager::MainStateHolder());
        prefabs->Start();
    }
    ~World()
    {
        // Teardown runs against the order of construction. The prefab manager goes first, while
        // the entity manager, messaging, component set and provider it was given still exist. The
        // specs are freed last, after the provider whose entries point at them is released.
        prefabs->Shutdown();
        prefabs.reset();
        em.Reset();
        set.DeleteAll(set.Present());
        Release(resources);
        for (ComponentSpec* s : specs)
            MemFree(s);
    }
    // What both sides must have left after the entity manager's processing: every node with its
    // Mover.
    uint64_t Settle(EntityID first, EntityID end)
    {
        // When a side ran with processing untimed, this pass is the one that completes its builds;
        // otherwise it follows the timed one. The ids checked run from first up to but not
        // including end.
        em.ProcessPendingRequests();
        uint64_t count = 0;
        for (EntityID e = first; e < end; ++e)
            count += em.HasComponent(e, moverId) ? 1 : 0;
        em.Lock();
        for (EntityID e = first; e < end; ++e)
            if (em.EntityExists(e))
                em.DestroyEntity(e);
        em.Unlock();
        // A further pass handles what the destructions left pending, so that the next sample does
        // not pay for it inside its timed processing.
        em.ProcessPendingRequests();
        return count;
    }
};

// Builds the Lua text of a node and, by recursion, of everything below it. Node 1 finds nodes 4
// and 5 in kParent and yields "Children = {a1 = {...}, a2 = {...}, }", whose trailing comma Lua
// accepts; node 4 finds none and leaves Children out. The recursion ends because each parent has a
// lower index than its children.
std::string NodeDefinition(int node)
{
    std::string children;
    for (int c = 0; c < kNodes; ++c)
        if (kParent[c] == node)
            children += std::string(kNames[c]) + " = " + NodeDefinition(c) + ", ";
    return "{Components = {Transform = {Position = vec3_const(1, 2, 3)}, Mover = {speed = 4}, Light = {level = 2}}" +
           (children.empty() ? std::string() : ", Children = {" + children + "}") + "}";
}

struct Sides
{
    // Declared first, so it is built before the prefab and tables that need it and destroyed after
    // the references below.
    World world;
    const Kestro::PrefabRes::Prefab* prefab = nullptr;
    LuaRef lists[kNodes];
    LuaRef transforms[kNodes];

    Sides()
    {
        prefab = world.prefabs->CompileAnonymousPrefab(Eval(NodeDefinition(0)), fStringA("Tree"));
        Bench::Check(prefab != nullptr, "the tree prefab compiles");
        for (int n = 0; n < kNodes; ++n)
        {
            lists[n] = Eval(std::string("{{name = 'Transform', tParams = {Position = vec3_const(1, 2, 3), "
                                        "Rotation = require('Quaternion').Identity}}, {name = 'EntityName', tParams = "
                                        "{Name = '") +
                            kNames[n] + "'}}, {name = 'Mover', tParams = {speed = 4}}, {name = 'Light', tParams = {level = 2}}}");
            // Lua counts from 1, so this is the Transform entry, which must stay first in the
            // list. The reference is to the same table the list contains, so a Parent written
            // through it is seen when the list is handed over.
            transforms[n] = SpecScript::GetField(SpecScript::GetIndex(lists[n], 1), "tParams");
        }
    }

    // With processing, the entity manager's processing that completes the builds is timed too.
    double Ours(uint64_t* built, bool processing = true)
    {
        // The id counter is read before and after the timed work, and the ids between the two
        // readings are taken as this sample's entities. Nothing else may create entities in this
        // world meanwhile.
        const EntityID first = world.idCounter.load();
        const double seconds = Bench::Time([&] {
            Prefabs::EntityCreateParams p;
            p.prefab = prefab;
            for (int t = 0; t < kTrees; ++t)
                world.prefabs->QueueCreateEntity(p);
            world.prefabs->ProcessQueuedRequests();
            if (processing)
                world.em.ProcessPendingRequests();
        });
        const uint64_t count = world.Settle(first, world.idCounter.load());
        if (built)
            *built = count;
        return seconds;
    }

    double Peer(uint64_t* built, bool processing = true)
    {
        const EntityID first = world.idCounter.load();
        Kestro::Lua::lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
        const double seconds = Bench::Time([&] {
            EntityID ids[kNodes];
            for (int t = 0; t < kTrees; ++t)
            {
                // All ten ids of a tree are created under one hold of the lock, before any table
                // is filled in, so each child can name its parent's id.
                world.em.Lock();
                for (int n = 0; n < kNodes; ++n)
                    ids[n] = world.em.CreateEntity();
                world.em.Unlock();
                for (int n = 0; n < kNodes; ++n)
                {
                    // Stays empty for the root. The same ten tables serve every tree, so Parent is
                    // rewritten before each hand-over: if ids[1] is 501, node 4 gets Parent = 501,
                    // and the next tree replaces it.
                    LuaRef parent;
                    if (kParent[n] >= 0)
                        LuaRef::FromInteger(parent, L, int64_t(ids[kParent[n]]));
                    SpecScript::SetField(transforms[n], "Parent", parent);
                    world.prefabs->AddComponentsFromLuaTable(ids[n], lists[n], Prefabs::kNoRequestToken, nullptr);
                }
            }
            world.prefabs->ProcessQueuedRequests();
            if (processing)
                world.em.ProcessPendingRequests();
        });
        const uint64_t count = world.Settle(first, world.idCounter.load());
        if (built)
            *built = count;
        return seconds;
    }
};
} // namespace

KESTRO_BENCH_GROUP(PrefabBuild)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x8000000, settings);
    {
        // The inner block destroys the world and its Lua references before the Lua manager shuts
        // down.
        Sides sides;
        uint64_t a = 0, b = 0;
        // One untimed-for-report run of each side comes first, and its Mover counts are compared:
        // 1,000 trees of 10 nodes must give 10,000 on both. The measured runs pass nullptr and
        // skip this comparison.
        sides.Ours(&a);
        sides.Peer(&b);
        Bench::Check(a == b && a == uint64_t(kTrees) * kNodes, "both sides give every node its components");
        Bench::Pair("1,000 ten-node prefab trees (10,000 entities) built and processed vs the same components from script tables",
                    5.0, [&] { return sides.Ours(nullptr); }, [&] { return sides.Peer(nullptr); });
        // Passing false moves the entity manager's processing into Settle, outside the clock, so
        // this pair compares only queuing and the prefab manager's own pass.
        Bench::Pair("1,000 ten-node prefab trees (10,000 entities) built, processing untimed, vs the same components from script tables",
                    0, [&] { return sides.Ours(nullptr, false); }, [&] { return sides.Peer(nullptr, false); });
    }
    Kestro::LuaManager::Shutdown();
}
