// api.entity and api.componentmanager over a headless world: entities made from component tables,
// prefabs compiled from tables and instanced, names and paths, the null-id and argument texts, a
// destroyed prefab's box, and feature declarations during a manager's Configure step.
#include "ScriptingWorldFixture.h"

#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace
{
// The world's queues worked off as its frame would.
void ProcessQueues(World& world)
{
    // Prefab requests are worked off first, entity requests second. A single pass has to be enough
    // to complete the tokens that a test's script handed out.
    world.GetPrefabManager()->ProcessQueuedRequests();
    world.GetEntityManager()->ProcessPendingRequests();
}

// Works in two chunks with the queues run between them, so the ids and the token are globals.
TEST_F(ScriptingWorld, EntitiesComeFromComponentTablesAndPrefabsAndAreFoundByPath)
{
    WithWorld([&](World& world, UndoHistory&) {
        // InstantiatePrefab takes all three forms here: a plain table, a compiled prefab and a
        // prefab's name. It returns the entity's id at once, although the request is still queued.
        // The token counts as completed until a request is tied to it, then stays open until the
        // queues have been processed.
        ASSERT_EQ(Run("token = api.entity.CreateRequestCompletionToken()\n"
                      "assert(api.entity.HaveRequestsCompleted(token), 'an unused token has completed')\n"
                      "bare = api.entity.CreateEntity()\n"
                      "assert(bare ~= api.entity.NullEntityID)\n"
                      "root = api.entity.InstantiatePrefab({}, 'Root', token)\n"
                      "prefab = api.entity.CompilePrefab({}, 'Lamp')\n"
                      "assert(prefab ~= nil)\n"
                      "lamp = api.entity.InstantiatePrefab(prefab, 'Lamp1', token)\n"
                      "byName = api.entity.InstantiatePrefab('Lamp', 'Lamp2', token)\n"
                      "assert(not api.entity.HaveRequestsCompleted(token))"),
                  "");
        ProcessQueues(world);
        // FindEntityByName accepts a name with or without the leading slash, but GetEntityPath
        // returns it without one. A name that is not found, a missing argument and an entity
        // without a name all give nil and no error. EnumerateRootPrefabs ignores case in its
        // filter: 'LAM' finds 'Lamp'.
        EXPECT_EQ(Run("assert(api.entity.HaveRequestsCompleted(token))\n"
                      "assert(api.entity.GetEntityName(root) == 'Root')\n"
                      "assert(api.entity.FindEntityByName('/Lamp1') == lamp)\n"
                      "assert(api.entity.FindEntityByName('Lamp2') == byName)\n"
                      "assert(api.entity.GetEntityPath(lamp) == 'Lamp1', api.entity.GetEntityPath(lamp))\n"
                      "assert(api.entity.FindEntityByName('/Nowhere') == nil)\n"
                      "assert(api.entity.FindEntityByName() == nil)\n"
                      "assert(api.entity.GetEntityName(bare) == nil)\n"
                      "local names = api.entity.EnumerateRootPrefabs('LAM')\n"
                      "assert(#names == 1 and names[1] == 'Lamp', tostring(names[1]))"),
                  "");
    });
}

TEST_F(ScriptingWorld, EntityMethodsRaiseTheirTextsAndIgnoreTrailingNils)
{
    WithWorld([&](World&, UndoHistory&) {
        // An id that is missing, nil, fractional or not a number is read as 0, so these cases all
        // end in the null-id text. In the case with 3 and 2 the third argument is the minimum
        // distance and the fourth the maximum, and 3 <= 2 does not hold.
        const struct
        {
            const char* call;
            const char* text;
        } cases[] = {
            {"api.entity.DestroyEntity()", "DestroyEntity: Null nEntityID (0) specified"},
            {"api.entity.DestroyEntity(0, nil)", "DestroyEntity: Null nEntityID (0) specified"},
            {"api.entity.DestroyEntity(3.5)", "DestroyEntity: Null nEntityID (0) specified"},
            {"api.entity.DestroyEntity('x')", "DestroyEntity: Null nEntityID (0) specified"},
            {"api.entity.GetEntityDebugName(0)", "GetEntityDebugName: Null nEntityID (0) specified"},
            {"api.entity.AddComponentsToEntity(nil, {})", "AddComponentsToEntity: Null nEntityID (0) specified"},
            {"api.entity.InstantiatePrefab(42)",
             "Invalid argument #1: expects a prefab string name, a compiled prefab token, or an uncompiled Lua "
             "table."},
            {"api.entity.InstantiatePrefab()",
             "Invalid argument #1: expects a prefab string name, a compiled prefab token, or an uncompiled Lua "
             "table."},
            {"api.entity.FindAncestorEntityProvidingFeature(5, 0, 3, 2)",
             "FindAncestorEntityProvidingFeature: nMinDistance should be <= nMaxDistance"},
            {"api.entity.FindAncestorEntityProvidingFeature(5, 0, 0)",
             "FindAncestorEntityProvidingFeature: nMaxDistance out of range. Should be 1.."},
        };
        for (const auto& c : cases)
        {
            // Run returns the message of the error that the call raised. An empty string would
            // mean that it raised nothing, and the search below would then fail.
            const std::string error = Run(c.call);
            EXPECT_NE(error.find(c.text), std::string::npos) << c.call << " -> " << error;
            // Searching backwards from position 0 can match only at the very start, so this is a
            // starts-with test. The prefix ends before the line number, which is left open.
            EXPECT_EQ(error.rfind("[string \"api\"]:", 0), 0u) << "position prefix: " << error;
        }
        // The formatted form carries no position.
        EXPECT_EQ(Run("api.entity.RemoveComponentsFromEntity(5, {'Transform'})"),
                  "RemoveComponentsFromEntity: tComponentsSpec keys should be integer component manager ID (from "
                  "LookupComponentManagerID())");
        // The id is taken from the table's value: {100000} stores it under key 1, and the message
        // names 100000. Comparing the whole string also fails if a position prefix appears.
        EXPECT_EQ(Run("api.entity.RemoveComponentsFromEntity(5, {100000})"),
                  "RemoveComponentsFromEntity: unknown nComponentManagerID 100000");
        // The feature id is checked although no distances are given.
        EXPECT_EQ(Run("api.entity.FindAncestorEntityProvidingFeature(5, 100000)"),
                  "FindAncestorEntityProvidingFeature: Out of range feature ID 100000");
        // 7.0 is accepted as the id 7 because it has an exact integer value, unlike the 3.5 above.
        // An id without an entity gives an empty debug name and no error, and an empty component
        // table is a valid request that removes nothing.
        EXPECT_EQ(Run("assert(api.entity.GetEntityDebugName(7.0, nil, nil) == '')\n"
                      "local a = api.entity.CreateEntity(nil, nil)\n"
                      "assert(math.type(a) == 'integer')\n"
                      "api.entity.RemoveComponentsFromEntity(a, {})"),
                  "");
    });
}

TEST_F(ScriptingWorld, ADestroyedPrefabBoxStandsForNothing)
{
    WithWorld([&](World& world, UndoHistory&) {
        Prefabs::PrefabManager* prefabs = world.GetPrefabManager();
        // The counts are compared with this starting value, so prefabs that the world may already
        // hold do not matter.
        const uint64_t before = prefabs->PrefabItemCount();
        // Both boxes are kept in globals, as the later chunks use them and a collection must not
        // take them.
        ASSERT_EQ(Run("p = api.entity.CompilePrefab({}, 'Once')\n"
                      "anonymous = api.entity.CompilePrefab({})"),
                  "");
        // A prefab counts as an item whether or not it has a name; only the enumeration below
        // leaves out the nameless one.
        EXPECT_EQ(prefabs->PrefabItemCount(), before + 2);
        // The first DestroyPrefab frees the prefab and empties the box. Repeating it, or passing a
        // number, does nothing and raises nothing, so scripts may destroy without checking first.
        EXPECT_EQ(Run("local names = api.entity.EnumerateRootPrefabs()\n"
                      "assert(#names == 1 and names[1] == 'Once', 'an anonymous prefab has no name')\n"
                      "api.entity.DestroyPrefab(p)\n"
                      "api.entity.DestroyPrefab(p)\n"
                      "api.entity.DestroyPrefab(42)\n"
                      "assert(#api.entity.EnumerateRootPrefabs() == 0)"),
                  "");
        // Two were added and one is gone. The repeated call took nothing else with it, such as the
        // anonymous prefab.
        EXPECT_EQ(prefabs->PrefabItemCount(), before + 1);
        // An emptied box is refused with the same text as an argument of a wrong type.
        const std::string error = Run("api.entity.InstantiatePrefab(p)");
        EXPECT_NE(error.find("Invalid argument #1"), std::string::npos) << error;
        // A prefab without a name is still destroyed through its box, which brings the count back
        // to where it began.
        EXPECT_EQ(Run("api.entity.DestroyPrefab(anonymous)"), "");
        EXPECT_EQ(prefabs->PrefabItemCount(), before);
    });
}

// Only the notice of the world's end is sent here. The world object itself stays alive and then
// serves as the next one, so its queues can be examined afterwards.
TEST_F(ScriptingWorld, APrefabBoxOutlivingItsWorldIsAScriptErrorInTheNext)
{
    WithWorld([&](World& world, UndoHistory&) {
        // alias is a second reference to the same box, not a copy, so both names must be refused
        // later.
        ASSERT_EQ(Run("kept = api.entity.CompilePrefab({}, 'Kept')\n"
                      "alias = kept\n"
                      "assert(kept ~= nil)"),
                  "");
        // The world goes: its prefab manager frees what the box points into.
        set->NotifyWorldDestroyed(static_cast<WorldService*>(&world), World::kServiceTypeId);
        // Gives the set its context again after the notice, so that the calls below reach a world
        // and fail because of the box alone.
        set->SetContext(&running);
        const std::string error = Run("api.entity.InstantiatePrefab(kept)");
        EXPECT_NE(error.find("Invalid argument #1"), std::string::npos) << error;
        // The name 'Copy' is chosen so that the lookup further down can tell whether this call
        // queued anything.
        EXPECT_NE(Run("api.entity.InstantiatePrefab(alias, 'Copy')").find("Invalid argument #1"), std::string::npos);
        // Destroying a box whose world has gone is quietly ignored, just like destroying one
        // twice.
        EXPECT_EQ(Run("api.entity.DestroyPrefab(kept)"), "");
        // Nothing was queued that would reach the freed prefab.
        world.GetPrefabManager()->ProcessQueuedRequests();
        // Both queues are run before the lookup. Without that, an instance wrongly queued would
        // not be visible yet and the check would prove nothing.
        world.GetEntityManager()->ProcessPendingRequests();
        EXPECT_EQ(Run("assert(api.entity.FindEntityByName('Copy') == nil)"), "");
        // Boxes compiled afterwards stand for their prefabs again.
        EXPECT_EQ(Run("local again = api.entity.CompilePrefab({}, 'Again')\n"
                      "api.entity.InstantiatePrefab(again, 'Fresh')"),
                  "");
    });
}

// A manager whose Configure step runs script code, as script component managers declare their
// features there.
class ScriptConfiguredManager final : public ComponentManagerBase
{
public:
    // The name is the one that the scripts look up. The callback is stored for later, so whatever
    // it captures by reference has to live until the manager has been configured.
    ScriptConfiguredManager(const char* name, std::function<void()> configure)
        : ComponentManagerBase(fStringA(name)), m_configure(std::move(configure))
    {
    }
    // Called from within ConstructInWorld. Declarations made by the callback are accepted only
    // while this call is running.
    void Configure() override { m_configure(); }
    // Init and the removal below do nothing, since the tests look only at declared features and
    // never add components.
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}

private:
    std::function<void()> m_configure;
};

TEST_F(ScriptingWorld, FeaturesAreDeclaredOnlyDuringConfigureAndSetExactlyTheirMasks)
{
    WithWorld([&](World& world, UndoHistory&) {
        // These are the world's own registries, so the manager and feature names registered here
        // stay in them after the local manager set is gone.
        ComponentRegistries* registries = world.CreateParams().registries;
        ASSERT_NE(registries, nullptr);
        ComponentManagerSet managers(registries);
        // Filled in later, when the Configure steps run. Both also start out empty, so it is the
        // masks tested further down that show the steps took place.
        std::string provideResult, requireResult;
        // The lookup ignores case: 'scriptprovider' finds 'ScriptProvider'. Declaring 'Glow' again
        // returns the same id and merges the options. Options are read before the feature is
        // registered, so the error for the number 1 in place of a boolean leaves no 'Odd' behind.
        ScriptConfiguredManager provider("ScriptProvider", [&] {
            provideResult = Run("local id = api.componentmanager.LookupComponentManagerID('scriptprovider')\n"
                                "a = api.componentmanager.Configure_AddFeatureProvided(id, 'Glow')\n"
                                "assert(api.componentmanager.Configure_AddFeatureProvided(id, 'Glow',\n"
                                "  { MultipleImplementations = true, ActivatedManuallyAfterComponentAdded = true }) == a)\n"
                                "local ok, e = pcall(api.componentmanager.Configure_AddFeatureProvided, id, 'Odd',\n"
                                "  { MultipleImplementations = 1 })\n"
                                "assert(not ok and e == 'Configure_AddFeatureProvided(' .. id .. ', Odd, ...): '\n"
                                "  .. 'MultipleImplementations is not a boolean', e)\n"
                                "assert(api.componentmanager.LookupFeatureID('Odd') == nil, 'a failed read registers nothing')");
        });
        // One declaration of each requiring form: required on the same entity, optional, and
        // required on another entity. b is a global because a later chunk turns it back into its
        // name.
        ScriptConfiguredManager requirer("ScriptRequirer", [&] {
            requireResult = Run("local id = api.componentmanager.LookupComponentManagerID('ScriptRequirer')\n"
                                "b = api.componentmanager.Configure_AddFeatureRequired(id, 'Glow')\n"
                                "c = api.componentmanager.Configure_AddFeatureRequiredOptional(id, 'Hum',\n"
                                "  { MustFeatureBeActivatedPriorToComponentBeingAdded = true })\n"
                                "d = api.componentmanager.Configure_AddFeatureRequiredOnAnotherEntity(id, 'Far')");
        });
        // Adding the managers makes their names known to LookupComponentManagerID, which both
        // Configure scripts and the refused call below depend on.
        managers.AddComponentManager(&provider);
        managers.AddComponentManager(&requirer);
        running.managers = &managers;
        // The context is the same object as before with only its managers field changed, so it is
        // taken away and set anew for the set to pick up the change.
        set->SetContext(nullptr);
        set->SetContext(&running);

        // Outside Configure the declaration is refused and nothing changes.
        EXPECT_EQ(Run("local id = api.componentmanager.LookupComponentManagerID('ScriptProvider')\n"
                      "api.componentmanager.Configure_AddFeatureProvided(id, 'Early')"),
                  "Configure_AddFeatureProvided(): should only be called in component manager's Configure() method");
        // -1 stands for an unknown feature: the call was refused before it registered the name.
        EXPECT_EQ(registries->features.FindIdByName("Early"), -1);

        Entity::ComponentManagerSetUpContext context;
        context.entityManager = world.GetEntityManager();
        // Uses the id that the manager already has, or looks it up by name if that id is negative.
        provider.ConstructInWorld(provider.GetId() < 0 ? registries->components.FindIdByName("ScriptProvider")
                                                       : provider.GetId(),
                                  registries, context);
        // Configure runs inside these two calls, so the results and masks below are valid only
        // after them.
        requirer.ConstructInWorld(registries->components.FindIdByName("ScriptRequirer"), registries, context);
        EXPECT_EQ(provideResult, "");
        EXPECT_EQ(requireResult, "");
        // Hum and Far are only required and never provided, so a requirement registers an unknown
        // feature just as a provision does.
        const uint32_t glow = uint32_t(registries->features.FindIdByName("Glow"));
        const uint32_t hum = uint32_t(registries->features.FindIdByName("Hum"));
        const uint32_t far = uint32_t(registries->features.FindIdByName("Far"));
        EXPECT_TRUE(provider.Provided().Test(glow));
        // The second declaration adds to the first: MultipleImplementations does not clear.
        EXPECT_TRUE(provider.ProvidedExclusively().Test(glow));
        // This option came with the second declaration, so a repeated declaration can still switch
        // options on.
        EXPECT_TRUE(provider.ActivatedManually().Test(glow));
        EXPECT_TRUE(requirer.Required().Test(glow) && requirer.RequiredOnSameEntity().Test(glow));
        // The plain requirement sets this mask without being given any options.
        EXPECT_TRUE(requirer.RequiredActiveBeforeAdd().Test(glow));
        EXPECT_TRUE(requirer.Required().Test(hum) && requirer.RequiredOnSameEntity().Test(hum));
        // Hum stays out of this mask although its options asked for it: the optional form does not
        // set it. It does count as required on the same entity, as the line above shows.
        EXPECT_FALSE(requirer.RequiredActiveBeforeAdd().Test(hum));
        EXPECT_TRUE(requirer.Required().Test(far) && requirer.RequiredOnAnotherEntity().Test(far));
        EXPECT_TRUE(requirer.RequiredOnAnotherEntityTested().Test(far));
        // A feature wanted on another entity must not also be demanded of the entity itself.
        EXPECT_FALSE(requirer.RequiredOnSameEntity().Test(far));

        // Lookups ignore case, but the name that comes back is spelled as it was registered.
        EXPECT_EQ(Run("assert(api.componentmanager.GetFeatureNameFromID(b) == 'Glow')\n"
                      "assert(api.componentmanager.GetComponentManagerNameFromID(\n"
                      "  api.componentmanager.LookupComponentManagerID('SCRIPTREQUIRER')) == 'ScriptRequirer')\n"
                      "assert(api.componentmanager.LookupComponentManagerID('None') == nil)"),
                  "");
        EXPECT_EQ(Run("api.componentmanager.GetComponentManagerNameFromID(-1)"),
                  "GetComponentManagerNameFromID: Out of range component ID -1");
        EXPECT_EQ(Run("api.componentmanager.GetFeatureNameFromID(100000)"),
                  "GetFeatureNameFromID: Out of range feature ID 100000");
        // 2147483648 is 2^31, one more than a signed 32-bit id can hold, and it wraps to
        // -2147483648. The range error appears although no Configure step is running, so ids are
        // checked before the time of the call.
        EXPECT_EQ(Run("api.componentmanager.Configure_AddFeatureRequired(2147483648, 'x')"),
                  "Configure_AddFeatureRequired: Out of range component ID -2147483648");
        // A positive id without a manager gets its own text, different from the one for negative
        // ids.
        EXPECT_EQ(Run("api.componentmanager.Configure_AddFeatureRequired(100000, 'x')"),
                  "Configure_AddFeatureRequired(): unknown component manager ID 100000");
        // The manager set is a local of this lambda, so the shared context must let go of it
        // before it is destroyed. The set is then given the context again without it.
        running.managers = nullptr;
        set->SetContext(nullptr);
        set->SetContext(&running);
    });
}

TEST_F(ScriptingWorld, AFeatureBeyondTheMasksIsRefusedAndChangesNoMask)
{
    WithWorld([&](World& world, UndoHistory&) {
        ComponentRegistries* registries = world.CreateParams().registries;
        ComponentManagerSet managers(registries);
        std::string result;
        ScriptConfiguredManager manager("Crowded", [&] {
            // Declares F0, F1, F2 and so on until a call raises, and keeps that message in a
            // global for the check after the step. The loop has no other way out, so it depends on
            // the registry having a limit.
            result = Run("local id = api.componentmanager.LookupComponentManagerID('Crowded')\n"
                         "local n = 0\n"
                         "while true do\n"
                         "  local ok, e = pcall(api.componentmanager.Configure_AddFeatureProvided, id, 'F' .. n)\n"
                         "  if not ok then refused = e break end\n"
                         "  n = n + 1\n"
                         "end");
        });
        managers.AddComponentManager(&manager);
        // Needed before the construction, because the script looks up its manager through the
        // context.
        running.managers = &managers;
        set->SetContext(nullptr);
        set->SetContext(&running);
        Entity::ComponentManagerSetUpContext context;
        context.entityManager = world.GetEntityManager();
        manager.ConstructInWorld(registries->components.FindIdByName("Crowded"), registries, context);
        EXPECT_EQ(result, "");
        // The refused declaration must come exactly when the registry is full, and must not add an
        // entry beyond the limit.
        EXPECT_EQ(registries->features.Count(), ComponentRegistries::kMaxFeatures);
        EXPECT_EQ(Run("assert(refused:find('no feature id left'), refused)"), "");
        const FeatureMask provided = manager.Provided();
        // Compares in both directions: the features declared by the loop, whose names start with
        // F, must be set, and those that were registered earlier must not. This relies on no
        // earlier feature name starting with F.
        for (uint32_t i = 0; i < ComponentRegistries::kMaxFeatures; ++i)
            EXPECT_EQ(provided.Test(i), registries->features.NameOf(i).CStr()[0] == 'F') << i;
        // As in the test above, the context must not keep a pointer to the local manager set.
        running.managers = nullptr;
        set->SetContext(nullptr);
        set->SetContext(&running);
    });
}
} // namespace

namespace
{
// Every method of the four classes, called from its class table with a value of another class
// (or none), raises instead of reading through it.
TEST_F(ScriptingWorld, EveryMethodRefusesAValueThatIsNotItsObject)
{
    WithWorld([&](World&, UndoHistory&) {
        // RequireType leaves the class table on the stack, and lua_setglobal pops it into a
        // global, so the stack is level again after each pair.
        LuaScript::RequireType<Kestro::LuaScript::API::Entity>(L);
        lua_setglobal(L, "EntityClass");
        LuaScript::RequireType<Kestro::LuaScript::API::ComponentManager>(L);
        lua_setglobal(L, "ComponentManagerClass");
        LuaScript::RequireType<Kestro::LuaScript::API::Game>(L);
        lua_setglobal(L, "GameClass");
        LuaScript::RequireType<Kestro::LuaScript::API::World>(L);
        lua_setglobal(L, "WorldClass");
        // Functions whose names start with two underscores are skipped as metamethods. Each
        // remaining one is called with a table, a number, a string and the table of a different
        // class: GameClass when testing EntityClass, otherwise EntityClass. The sum at the end is
        // 64, a minimum for the four classes in the order of the list; it keeps the test from
        // passing on empty tables and lets methods be added.
        EXPECT_EQ(Run("local n = 0\n"
                      "for _, class in ipairs({ EntityClass, ComponentManagerClass, GameClass, WorldClass }) do\n"
                      "  for name, f in pairs(class) do\n"
                      "    if type(f) == 'function' and name:sub(1, 2) ~= '__' then\n"
                      "      for _, other in ipairs({ {}, 5, 'x', EntityClass == class and GameClass or EntityClass }) do\n"
                      "        local ok, e = pcall(f, other, 1, 2, 3)\n"
                      "        assert(not ok and tostring(e):find('called without its object'), name .. ': ' .. tostring(e))\n"
                      "      end\n"
                      "      n = n + 1\n"
                      "    end\n"
                      "  end\n"
                      "end\n"
                      "assert(n >= 18 + 9 + 15 + 22, n)"),
                  "");
    });
}
} // namespace
