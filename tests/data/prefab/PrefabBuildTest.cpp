// Entities built from prefabs by the creation phase: trees with names, parents, transforms and
// per-entity blocks, paths resolved within the phase, property values, descendants-only requests,
// prefab items and their lifetimes.
#include "PrefabWorldSupport.h"

#include "data/prefab/PrefabBuildTable.h"
#include "data/spec/SpecNameList.h"
#include "data/spec/SpecScriptValues.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Prefabs;

namespace
{
// The helpers read what the fixture's recorders kept for an entity, so a test can compare the
// bytes a component was really given and not only whether the component exists.
class PrefabBuild : public PrefabWorld
{
protected:
    // Reads the start of the recorded Mover block as a float. With no block it returns -1, a speed
    // no test here expects, so a missing Mover shows up as a failed comparison and not as a null
    // read.
    float MoverSpeed(EntityID e)
    {
        const void* block = recorders["Mover"]->blocks[e];
        float v = -1;
        if (block)
            std::memcpy(&v, block, sizeof(v));
        return v;
    }
    // Same approach for the Link block's target. The all-ones id is returned when no block was
    // recorded, so it must not be taken for an entity.
    EntityID LinkTarget(EntityID e)
    {
        const void* block = recorders["Link"]->blocks[e];
        EntityID v = ~EntityID(0);
        if (block)
            std::memcpy(&v, block, sizeof(v));
        return v;
    }
    // The destruction is requested under the manager's lock, and the pending requests are
    // processed after the lock is released. Callers can therefore check the effects as soon as
    // this returns.
    void Destroy(EntityID e)
    {
        em.Lock();
        em.DestroyEntity(e);
        em.Unlock();
        em.ProcessPendingRequests();
    }
};

// Root and arm each declare their own 'speed', with defaults 2 and 9, so a value for the root must
// not reach the arm. Light's level is a plain 3 and bound to nothing. The wheel's "../arm" climbs
// to the root and comes down to its sibling.
const char kCart[] = R"({
    Properties = {speed = {Type = "float", Default = 2}},
    Components = {Transform = {Position = vec3_const(1, 2, 3)}, Mover = {speed = {__property = "speed"}}, Light = {level = 3}},
    Children = {
        wheel = {Components = {Transform = {}, Link = {target = "../arm"}}},
        arm = {Properties = {speed = {Type = "float", Default = 9}},
               Components = {Transform = {}, Mover = {speed = {__property = "speed"}}}}}})";

// qY(a1) qX(a2) qZ(a3) by Hamilton products of the three axis rotations.
fQuaternion ReferenceRotation(float a1, float a2, float a3)
{
    // Working in double keeps the reference's own rounding far below the 1e-5 tolerance it is
    // compared with.
    struct Q
    {
        double x, y, z, w;
    };
    // The product does not commute: mul(a, b) is the rotation b followed by a. Swapping the
    // arguments would give another reference as soon as two angles are non-zero.
    auto mul = [](Q a, Q b) {
        return Q{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    };
    // Half angles, as for any unit quaternion. With a1 = 0.5 and the others zero the result is
    // about (0, 0.2474, 0, 0.9689), the sine and cosine of 0.25.
    const Q y{0, std::sin(a1 / 2.0), 0, std::cos(a1 / 2.0)};
    const Q x{std::sin(a2 / 2.0), 0, 0, std::cos(a2 / 2.0)};
    const Q z{0, 0, std::sin(a3 / 2.0), std::cos(a3 / 2.0)};
    const Q q = mul(mul(y, x), z);
    return fQuaternion(float(q.x), float(q.y), float(q.z), float(q.w));
}
} // namespace

// Queues two instances of one prefab for the same frame, one with a name and property values and
// one with neither, so that anything leaking from one to the other shows.
TEST_F(PrefabBuild, OnePassBuildsTreesWithNamesParentsTransformsAndBlocks)
{
    const Kestro::PrefabRes::Prefab* prefab = prefabs->CompileAnonymousPrefab(Eval(kCart), fStringA("Cart"));
    ASSERT_NE(prefab, nullptr);
    prefabs->AddCompiledPrefab(fStringA("Cart"), prefab);
    auto* values = new PropertyValues();
    values->SetFloat("speed", 7);
    // The key is a path from the instance's root: "speed" is the root's property, "arm/speed" the
    // one declared by its child.
    values->SetFloat("arm/speed", 11);
    EntityCreateParams p;
    p.prefabName = "Cart";
    p.entityName = "cart";
    p.propertyValues = values;
    const EntityID cart = Queue(p);
    // The parameters are reused for the second request, so the name and the values are cleared.
    // Otherwise the second tree would ask for the first one's name and overrides.
    p.entityName = fStringA();
    p.prefabName = "Cart";
    p.propertyValues = nullptr;
    const EntityID plain = Queue(p);
    // Queuing only hands out the id; the name appears once the frame has run the creation phase.
    EXPECT_EQ(names->GetEntityName(cart), nullptr);
    Frame();

    EXPECT_EQ(Name(cart), "cart");
    // A request without a name gets one made from the prefab's name and a number. The number is 1
    // although this is the second tree, so a tree named by its request uses none up.
    EXPECT_EQ(Name(plain), "Prefab Cart 1");
    const EntityID wheel = Find("cart/wheel");
    const EntityID arm = Find("cart/arm");
    ASSERT_NE(wheel, kNoEntity);
    ASSERT_NE(arm, kNoEntity);
    EXPECT_EQ(transforms->GetParentEntity(wheel), cart);
    EXPECT_EQ(names->GetEntityPath(arm).CStr(), std::string("cart/arm"));
    EXPECT_EQ(transforms->GetLocalTransform(cart)->position.Z(), 3.0f);

    // Values given for the instance compile its own blocks; the other keeps the prefab's defaults.
    EXPECT_EQ(MoverSpeed(cart), 7.0f);
    EXPECT_EQ(MoverSpeed(arm), 11.0f);
    EXPECT_EQ(MoverSpeed(plain), 2.0f);
    EXPECT_EQ(MoverSpeed(Find("Prefab Cart 1/arm")), 9.0f);
    // The overridden speed needs a Mover block of the instance's own, hence one holder. The plain
    // instance uses the block compiled with the prefab and holds nothing.
    EXPECT_EQ(prefabs->ParameterHolderCount(cart, Id("Mover")), 1u);
    EXPECT_EQ(prefabs->ParameterHolderCount(plain, Id("Mover")), 0u);
    // Unbound components share the precompiled block.
    EXPECT_EQ(recorders["Light"]->blocks[cart], recorders["Light"]->blocks[plain]);
    // An entity reference names an entity of the same phase, resolved before any name exists.
    EXPECT_EQ(LinkTarget(wheel), arm);
    // The same relative path leads to a different arm in the second tree, since it is followed
    // from the wheel that carries it.
    EXPECT_EQ(LinkTarget(Find("Prefab Cart 1/wheel")), Find("Prefab Cart 1/arm"));
    // The cart definition lists no EntityName; the component comes with the build.
    EXPECT_TRUE(em.HasComponent(cart, Id("EntityName")));
}

TEST_F(PrefabBuild, OrientationsComposeYawPitchRollAboutYThenXThenZ)
{
    // The first four cases turn about one axis at most and pin down axes and signs, but they
    // cannot tell one order of composition from another. The last two, with three non-zero angles,
    // do that.
    const float cases[][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {1.2f, -0.4f, 2.5f}, {3.1f, 1.5f, -3.0f}};
    std::vector<EntityID> ids;
    for (const auto& a : cases)
    {
        char text[200];
        // Nine significant digits are enough to bring a float back unchanged from its decimal
        // text, so the definition and the reference start from the same angles.
        std::snprintf(text, sizeof(text), "{Components = {Transform = {Rotation = vec3_const(%.9g, %.9g, %.9g)}}}", a[0], a[1], a[2]);
        ids.push_back(QueueTable(text));
    }
    Frame();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        SCOPED_TRACE(i);
        const fQuaternion want = ReferenceRotation(cases[i][0], cases[i][1], cases[i][2]);
        const fQuaternion got = transforms->GetLocalTransform(ids[i])->orientation;
        // The four components are compared one by one. A quaternion and its negation are the same
        // rotation, but here the sign has to agree too.
        for (int l = 0; l < 4; ++l)
            EXPECT_NEAR(got[l], want[l], 1e-5f) << l;
    }
}

TEST_F(PrefabBuild, PathsReachTheOutsideParentAndTheOtherRootsOfThePhase)
{
    // The dock is built in a frame of its own, so dock and pier are existing entities by the time
    // the boat's paths are resolved.
    const EntityID dock = QueueTable("{Components = {Transform = {}}, Children = {pier = {Components = {Transform = {}}}}}", "dock");
    Frame();
    const EntityID pier = Find("dock/pier");
    ASSERT_NE(pier, kNoEntity);

    EntityCreateParams p;
    // Three ways out of the tree. From the root, ".." is the outside parent. From 'up',
    // "../../pier" goes to the boat, then to the dock, then down to its child. "/other" begins
    // with a slash and starts at the roots of the phase.
    p.prefabTable = PrefabTableReference::Create(Eval(R"({Components = {Transform = {}, Link = {target = ".."}},
        Children = {up = {Components = {Transform = {}, Link = {target = "../../pier"}}},
                    side = {Components = {Transform = {}, Link = {target = "/other"}}}}})"));
    p.entityName = "boat";
    p.hasTransform = 1;
    p.transformParent = dock;
    p.position = fVector3(5, 0, 0, 0);
    const EntityID boat = Queue(p);
    // The two requests refer to each other, so no order of building them one by one could resolve
    // both links. The path is '/boat/up' and not '/dock/boat/up': the boat counts as a root of its
    // phase even though its parent lies outside it.
    const EntityID other = QueueTable("{Components = {Link = {target = '/boat/up'}}}", "other");
    Frame();
    EXPECT_EQ(LinkTarget(boat), dock);
    EXPECT_EQ(LinkTarget(Find("dock/boat/up")), pier);
    EXPECT_EQ(LinkTarget(Find("dock/boat/side")), other);
    EXPECT_EQ(LinkTarget(other), Find("dock/boat/up"));
    EXPECT_EQ(transforms->GetParentEntity(boat), dock);
    EXPECT_EQ(transforms->GetLocalTransform(boat)->position.X(), 5.0f);
    EXPECT_EQ(names->GetEntityPath(Find("dock/boat/up")).CStr(), std::string("dock/boat/up"));
}

TEST_F(PrefabBuild, DescendantsOnlyBuildsTheChildrenAsRootsAndDropsThePlaceholder)
{
    EntityCreateParams p;
    p.prefabTable = PrefabTableReference::Create(Eval(R"({Components = {Transform = {}, Light = {}},
        Children = {a = {Components = {Transform = {}}}, b = {Components = {Transform = {}, Light = {level = 8}}},
                    c = {Components = {Transform = {}}}}})"));
    p.descendantsOnly = 1;
    p.hasTransform = 1;
    p.position = fVector3(9, 9, 9, 0);
    // Counted before queuing, so an entity left over for the dropped root would make the
    // difference four and not three.
    const uint64_t before = em.EntityCount();
    // There is no single root to return an id for; the children have to be found by name after the
    // frame.
    EXPECT_EQ(Queue(p), kNoEntity);
    Frame();
    for (const char* n : {"a", "b", "c"})
    {
        const EntityID e = Find(n);
        ASSERT_NE(e, kNoEntity) << n;
        EXPECT_EQ(transforms->GetParentEntity(e), kNoEntity);
        EXPECT_EQ(transforms->GetLocalTransform(e)->position.X(), 0.0f);  // the request's transform is not used
    }
    EXPECT_EQ(em.EntityCount(), before + 3);
}

TEST_F(PrefabBuild, GeneratedNamesAndPrefabsByName)
{
    const Kestro::PrefabRes::Prefab* bench = prefabs->CompileAnonymousPrefab(Eval("{Components = {Light = {}}}"), fStringA("Bench"));
    ASSERT_NE(bench, nullptr);
    prefabs->AddCompiledPrefab(fStringA("Bench"), bench);
    std::vector<EntityID> ids;
    // Empty definitions are valid and still produce named entities.
    for (int i = 0; i < 3; ++i)
        ids.push_back(QueueTable("{}"));
    EntityCreateParams byName;
    byName.prefabName = "Bench";
    ids.push_back(Queue(byName));
    EntityCreateParams missing;
    missing.prefabName = "Nowhere";
    missing.token = 77;
    const EntityID lost = Queue(missing);
    Frame();
    EXPECT_EQ(Name(ids[0]), "Prefab 1");
    EXPECT_EQ(Name(ids[2]), "Prefab 3");
    // The number goes on from the three unnamed tables before it: one counter serves requests with
    // and without a prefab name, and does not restart at 1 for Bench.
    EXPECT_EQ(Name(ids[3]), "Prefab Bench 4");
    // An unknown prefab builds nothing, but its id stays and its token completes.
    EXPECT_TRUE(em.EntityExists(lost));
    EXPECT_FALSE(em.HasComponent(lost, Id("EntityName")));
    EXPECT_TRUE(em.HaveRequestsCompleted(77));
}

TEST_F(PrefabBuild, APrefabCompiledAgainstANameListThatUnloadedBuildsNothing)
{
    const char* const colourNames[] = {"Red", "Green"};
    // The list is a local of the test, and the resource entry holds only its address, so it has to
    // outlive the first build.
    SpecNameList colours{2, 0, colourNames};
    ResourceEntry* list = resources->Add("colours", "enumnamer");
    list->data = reinterpret_cast<uint64_t>(&colours);
    // The public property's compiled field data keeps the list's address.
    const Kestro::PrefabRes::Prefab* painted = prefabs->CompileAnonymousPrefab(
        Eval("{Properties = {colour = {Type = 'int32', Enum = 'Colours', Default = 1}},"
             " Components = {Light = {level = {__property = 'colour'}}}}"),
        fStringA("Painted"));
    ASSERT_NE(painted, nullptr);
    prefabs->AddCompiledPrefab(fStringA("Painted"), painted);
    EntityCreateParams p;
    p.prefabName = "Painted";
    // The first build, with the list loaded, shows that the prefab itself works. The refusal
    // further down can then only come from the list's removal.
    const EntityID first = Queue(p);
    Frame();
    ASSERT_TRUE(recorders["Light"]->blocks.count(first));
    EXPECT_EQ(*static_cast<const int32_t*>(recorders["Light"]->blocks[first]), 1);

    // The list unloads: the prefab's image would read it through the kept address.
    resources->Remove("colours", "enumnamer");
    {
        // The eviction runs under the resource lock. The inner scope releases the lock before the
        // next frame is run.
        ResourceLockScope lock;
        ResourceReference::EvictReferences(list);
    }
    p.prefabName = "Painted";
    p.token = 78;
    const EntityID second = Queue(p);
    Frame();
    // Neither the prefab's component nor the name that a build adds is present, so the prefab was
    // refused as a whole and not built in part.
    EXPECT_FALSE(em.HasComponent(second, Id("Light")));
    EXPECT_FALSE(em.HasComponent(second, Id("EntityName")));
    EXPECT_TRUE(em.HaveRequestsCompleted(78));
}

TEST_F(PrefabBuild, PrefabCompiledFromARequestLivesAsLongAsItsEntities)
{
    // Two entities from one compiled table. The two requests after it fail to compile, one for an
    // unknown component and one for an unknown base prefab, and must leave no item behind.
    const EntityID a = QueueTable("{Components = {Transform = {}, Light = {}}, Children = {k = {Components = {Transform = {}}}}}");
    EntityCreateParams broken;
    broken.prefabTable = PrefabTableReference::Create(Eval("{Components = {Nothing = {}}}"));
    broken.token = 5;
    const EntityID b = Queue(broken);
    QueueTable("{Prefab = 'Nowhere'}");
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(5));
    EXPECT_FALSE(em.HasComponent(b, Id("EntityName")));
    EXPECT_EQ(prefabs->PrefabItemCount(), 1u);  // the root and its child hold one item
    const EntityID child = Find("k", a);
    // The child goes first, while the root still needs the image, so the count has to stay at one.
    Destroy(child);
    EXPECT_EQ(prefabs->PrefabItemCount(), 1u);
    // The last entity goes: the image is freed (the address sanitizer sees any later read).
    Destroy(a);
    EXPECT_EQ(prefabs->PrefabItemCount(), 0u);
}

TEST_F(PrefabBuild, AdditionsUnderTheCreationsTokenJoinItsComponentList)
{
    EntityCreateParams p;
    p.prefabTable = PrefabTableReference::Create(Eval("{Components = {Light = {}}}"));
    // The creation and the later addition carry the same token, 61, so it may only complete when
    // both are done.
    p.token = 61;
    const EntityID e = Queue(p);
    fStringA error;
    ASSERT_TRUE(prefabs->AddComponentsFromLuaTable(e, Eval("{{name = 'Mover', tParams = {speed = 4}}}"), 61, &error))
        << error.CStr();
    // The two steps are run by hand and not through Frame, to look at the state between them: the
    // queue has been worked through, but the token is still open until the entity manager
    // processes its pending requests.
    prefabs->ProcessQueuedRequests();
    EXPECT_FALSE(em.HaveRequestsCompleted(61));
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HaveRequestsCompleted(61));
    EXPECT_TRUE(em.HasComponent(e, Id("Light")));
    EXPECT_EQ(MoverSpeed(e), 4.0f);
}

TEST_F(PrefabBuild, ScriptComponentsGetTheirNormalisedTable)
{
    // Values can also come from a script table. Only the first of two equal definitions gets one,
    // so the second must still show the default 'grey'.
    auto* values = new LuaPropertyValues(Eval("{mood = 'sunny'}"));
    const EntityID e = QueueTable("{Properties = {mood = {Type = 'string', Default = 'grey'}}, "
                                  "Components = {Brain = {mood = {__property = 'mood'}}}}",
                                  "thinker", values);
    const EntityID f = QueueTable("{Properties = {mood = {Type = 'string', Default = 'grey'}}, "
                                  "Components = {Brain = {mood = {__property = 'mood'}}}}");
    Frame();
    // A script component has no binary block to read; the recorder keeps the table it was given.
    EXPECT_EQ(std::string(SpecScript::GetField(recorders["Brain"]->scripts[e], "mood").ToString()), "sunny");
    EXPECT_EQ(std::string(SpecScript::GetField(recorders["Brain"]->scripts[f], "mood").ToString()), "grey");
}

// Nine thousand queued definition tables and their compiled prefabs fill most of the default
// 16 MB script heap, so whether a collection came in time decided the run; this one has room.
class PrefabBuildLargePhase : public PrefabBuild
{
protected:
    // 0x4000000 bytes are 64 MB, four times the default. Setting it in the constructor puts it in
    // place before the fixture's SetUp runs.
    PrefabBuildLargePhase() { scriptHeapBytes = 0x4000000; }
};

TEST_F(PrefabBuildLargePhase, APhaseOfMoreThanTwiceTheTablesCapacity)
{
    constexpr int kCount = 9000;
    for (int i = 0; i < kCount; ++i)
        QueueTable("{Components = {Light = {}}}");
    Frame();
    EXPECT_EQ(recorders["Light"]->added, uint64_t(kCount));

    // A table on its own, without the phase around it, to test growth in one step: three times the
    // initial capacity is more than a single doubling would provide.
    PrefabBuildTable table(nullptr, &em);
    const uint32_t first = table.Reserve(3 * PrefabBuildTable::kInitialCapacity);
    // The first index handed out is 1, so 0 is never a reserved entry here.
    EXPECT_EQ(first, 1u);
    EXPECT_GE(table.Capacity(), uint64_t(table.Count()));
    table.At(table.Count() - 1).entity = 5;  // the last entry is addressable
}

// Destroying a tree's root takes its descendants' transforms with the root's, so no removal names
// them under Transform; their transform blocks must still go, or every tree built and destroyed
// leaves them behind for good.
TEST_F(PrefabBuild, DestroyedTreesLeaveNoTransformBlocksOfTheirDescendants)
{
    const uint32_t transformId = prefabs->TransformComponentId();
    // Without a real Transform id the holder counts below would be asked for a component that does
    // not exist, and their zeros would prove nothing.
    ASSERT_NE(transformId, ~0u);
    const auto fromPrefab = [&] {
        const EntityID root = QueueTable("{Components = {Transform = {}}, Children = {a = {Components = {Transform = {}}, "
                                         "Children = {b = {Components = {Transform = {}}}}}}}",
                                         "root");
        Frame();
        return std::vector<EntityID>{root, Find("root/a"), Find("root/a/b")};
    };
    // Builds the same chain of three without a prefab. The ids are created first, so that each
    // table can name the entity before it as Parent; the first one gets nil and becomes the root.
    const auto fromTables = [&] {
        std::vector<EntityID> ids;
        em.Lock();
        for (int i = 0; i < 3; ++i)
            ids.push_back(em.CreateEntity());
        em.Unlock();
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const std::string parent = i == 0 ? std::string("nil") : std::to_string(ids[i - 1]);
            fStringA error;
            // EXPECT and not ASSERT, because ASSERT leaves the function with a bare return and
            // this lambda has to return the ids.
            EXPECT_TRUE(prefabs->AddComponentsFromLuaTable(
                ids[i],
                Eval("{{name = 'Transform', tParams = {Position = vec3_const(0, 0, 0), Rotation = "
                     "require('Quaternion').Identity, Parent = " + parent + "}}}"),
                kNoRequestToken, &error))
                << error.CStr();
        }
        Frame();
        return ids;
    };
    const struct
    {
        const char* name;
        std::function<std::vector<EntityID>()> build;
    } cases[] = {{"prefab tree", fromPrefab}, {"component tables", fromTables}};
    for (const auto& k : cases)
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE(std::string(k.name) + " round " + std::to_string(round));
            const std::vector<EntityID> tree = k.build();
            for (EntityID e : tree)
            {
                ASSERT_NE(e, kNoEntity);
                // The starting point for the zeros checked after the destruction: each entity must
                // hold one transform block now, or finding none later would mean nothing.
                ASSERT_EQ(prefabs->ParameterHolderCount(e, transformId), 1u) << e;
            }
            EXPECT_EQ(transforms->GetParentEntity(tree[2]), tree[1]);
            // Only the root is destroyed by name. The other two have to go, with their blocks,
            // through the parent links.
            Destroy(tree[0]);
            for (EntityID e : tree)
            {
                EXPECT_FALSE(em.EntityExists(e)) << e;
                EXPECT_EQ(prefabs->ParameterHolderCount(e, transformId), 0u) << e;
            }
        }
}
