// api.scenegraph. the argument checks and their error texts, the messages posted for bindings,
// flags, interface colours and parameter tables, and tables that nest without end.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/script/SceneGraphAPI.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/SceneGraphObjectComponentManager.h"
#include "script/host/LuaManagerFixture.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "render/views/SceneGraphBackend.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"

#include "../../views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// Calls the scene graph script module from Lua and checks the messages it posts, not the state of
// a scene after they are applied. The fixture builds a small world, binds the module to its
// messaging and component tables, and leaves posted messages queued so tests can inspect them
// through Posted and LastChange. Queues therefore grow over a test, and counts include what
// earlier calls in the same test posted. Parameter changes carry heap objects, which teardown
// frees before the world and its queues are destroyed.
class SceneGraphSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("scenegraph", &api);
    }
    Kestro::LuaScript::API::SceneGraph api;
};

// The owner supplies the services reference and a name, and has no resource set. It is a fixture
// member, so it outlives the set that teardown deletes.
class SceneGraphOwner final : public ScriptAPIOwner
{
public:
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "SceneGraphTest"; }
    Kestro::Shell::ShellServices services;
};
} // namespace

class SceneGraphScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new SceneGraphSet();
        set->Attach(&owner);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        world = std::make_unique<SceneGraphTestWorld>();
        objects.Bind(&world->transforms, &table, &world->messaging);
        volumes.Bind(&world->transforms, &world->messaging);
        set->api.Bind(&world->messaging, &table, &objects, &volumes);
        // Entities 11 and 12 have no parent and 13 hangs under 12. The loop order matters: the
        // parent's transform exists before its child is added.
        for (EntityID e : {EntityID(11), EntityID(12), EntityID(13)})
        {
            world->AddTransform(e, e == 13 ? 12 : 0);
            table.AddEntity(e, world->transforms.GetTransformIndex(e));
        }
        // Entity 20 has a bounding volume but no row in the render table, so it can serve as a
        // visibility provider.
        world->AddTransform(20);
        const float centre[3] = {0, 0, 0};
        volumes.AddEntity(20, centre, 1.0f);
    }
    void TearDown() override
    {
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        // Messages are dropped while the world is still alive, because the queues belong to its
        // messaging.
        for (uint32_t code : {VisibilityBindingMessage::kCode, SceneGraphParameterChange::kCode, ModifyFlagsMessage::kCode})
            DropChanges(code);
        world.reset();
        LuaManagerTest::TearDown();
    }
    // The posted parameter changes are taken (and their parameters freed) before the queues go.
    void DropChanges(uint32_t code)
    {
        if (code == SceneGraphParameterChange::kCode)
            for (Messaging::Message* m : world->Posted(code))
            {
                auto* c = static_cast<SceneGraphParameterChange*>(m);
                // Deleting null does nothing, so a change that carries one group needs no special
                // case. The pointers are cleared afterwards because the message stays queued until
                // Drop below.
                delete c->first, delete c->second;
                c->first = c->second = nullptr;
            }
        world->Drop(code);
    }
    const Messaging::MessageBatch& Posted(uint32_t code) { return world->Posted(code); }
    // Returns the newest parameter change, or null when none was posted. The count is tested first
    // because Count() - 1 has no meaning on an empty batch.
    SceneGraphParameterChange* LastChange()
    {
        const auto& b = Posted(SceneGraphParameterChange::kCode);
        return b.Count() ? static_cast<SceneGraphParameterChange*>(b[b.Count() - 1]) : nullptr;
    }

    SceneGraphOwner owner;
    SceneGraphSet* set = nullptr;
    std::unique_ptr<SceneGraphTestWorld> world;
    RenderComponentTable table;
    SceneGraphObjectComponentManager objects;
    BoundingVolumeComponentManager volumes;
};

TEST_F(SceneGraphScripts, ArgumentErrorsPostNothing)
{
    // A missing id, nil and 'x' all read as entity 0, while 99 is a proper id without a row. In
    // the last row entity 12 is in the scene graph but has no volume, so the provider is what gets
    // refused.
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"api.scenegraph.SetHidden()", "SetHidden: Null entityID (0) specified"},
        {"api.scenegraph.SetHidden('x', true)", "SetHidden: Null entityID (0) specified"},
        {"api.scenegraph.SetHidden(99, true)", "SetHidden: Entity is not in the scene graph"},
        {"api.scenegraph.SetVisibilityProvider(nil, 20)", "SetVisibilityProvider: Null entityID (0) specified"},
        {"api.scenegraph.SetVisibilityProvider(99)", "SetVisibilityProvider: Entity is not in the scene graph"},
        {"api.scenegraph.SetVisibilityProvider(11, 12)", "SetVisibilityProvider: Entity has no bounding volume"},
    };
    for (const auto& c : cases)
    {
        const std::string error = Run(c.call);
        // The text is searched for inside the error, so a prefix such as a script position does
        // not matter.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << " gave " << error;
    }
    EXPECT_EQ(Posted(VisibilityBindingMessage::kCode).Count(), 0u);
    EXPECT_EQ(Posted(ModifyFlagsMessage::kCode).Count(), 0u);
}

TEST_F(SceneGraphScripts, BindingsAndFlagsBecomeMessages)
{
    // A nil provider is valid: it posts a binding with kNoGroup, which takes the entity's provider
    // away. The next call shows that the float 12.0 is accepted as an id.
    ASSERT_EQ(Run("api.scenegraph.SetVisibilityProvider(11, nil, nil)"), "");
    ASSERT_EQ(Run("api.scenegraph.SetVisibilityProvider(12.0, 20)"), "");
    const auto& bindings = Posted(VisibilityBindingMessage::kCode);
    // This has to be fatal, since the lines below index both messages.
    ASSERT_EQ(bindings.Count(), 2u);
    auto* removal = static_cast<VisibilityBindingMessage*>(bindings[0]);
    EXPECT_EQ(removal->handle, table.FindHandle(11));
    EXPECT_EQ(removal->group, VisibilityBindingMessage::kNoGroup);
    EXPECT_EQ(static_cast<VisibilityBindingMessage*>(bindings[1])->group, volumes.FindHandle(20));

    // A number for `hidden` is not a boolean: the entity is shown (no binding is made).
    ASSERT_EQ(Run("api.scenegraph.SetHidden(11, 1)"), "");
    EXPECT_EQ(Posted(ModifyFlagsMessage::kCode).Count(), 0u);
    // The third argument carries the flag down to children, so one call posts a message for 12 and
    // another for 13.
    ASSERT_EQ(Run("api.scenegraph.SetHidden(12, true, true)"), "");
    const auto& flags = Posted(ModifyFlagsMessage::kCode);
    ASSERT_EQ(flags.Count(), 2u);  // 12 and its child 13
    EXPECT_EQ(static_cast<ModifyFlagsMessage*>(flags[0])->value, uint32_t(kRenderFlag_Hidden));
}

TEST_F(SceneGraphScripts, UIColoursClampPackAndNameTheirSlot)
{
    ASSERT_EQ(Run("api.scenegraph.SetUIColour(300, -1, 10, nil, 2)"), "");
    SceneGraphParameterChange* c = LastChange();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, 0u);
    auto* colour = dynamic_cast<fRenderParameterColour*>(c->first);
    ASSERT_NE(colour, nullptr);
    // The bytes run alpha, red, green, blue. The nil alpha gives 00, 300 is held to FF, -1 also
    // comes out as FF, and 10 gives 0A. The last argument, 2, picks the slot and becomes the end
    // of the name.
    EXPECT_EQ(colour->GetValue(), 0x00FFFF0Au);
    EXPECT_STREQ(colour->GetName().GetText(), "View.Bindings.UIColour2");
    // A slot outside 0-3 posts nothing.
    ASSERT_EQ(Run("api.scenegraph.SetUIColour(1, 2, 3, 4, 7)"), "");
    // The one message counted is the earlier post for slot 2.
    EXPECT_EQ(Posted(SceneGraphParameterChange::kCode).Count(), 1u);
}

TEST_F(SceneGraphScripts, TablesBecomeNestedGroups)
{
    // One table covers the conversion rules: plain numbers, typed values, a list, an empty table
    // and malformed entries. View mixes named keys with the integer key 1, and it still becomes a
    // group.
    ASSERT_EQ(Run("api.scenegraph.SetParameters({View = {Bloom = {DownSamples = {type = 'uint', value = 2}},"
                  " [1] = 5, Empty = {}, List = {1, 'a', 3}, Tint = {type = 'colour', value = {255, 128, 0}}, Caps = {Type = 'colour', Value = {1}},"
                  " Bad = {type = 'colour', value = {1, 2}}, Pos = {type = 'vector3', value = {1, 2, 3}}}})"),
              "");
    SceneGraphParameterChange* c = LastChange();
    ASSERT_NE(c, nullptr);
    auto* root = dynamic_cast<fRenderParameterGroup*>(c->first);
    ASSERT_NE(root, nullptr);
    const fStringA text = root->ToString();
    auto has = [&text](const char* s) { return std::string(text.CStr()).find(s) != std::string::npos; };
    // Children are found by their full dotted path from the root and not by their bare key, hence
    // "View.Bloom" inside View.
    auto* view = dynamic_cast<fRenderParameterGroup*>(root->FindChild(SymbolHandle("View")));
    ASSERT_NE(view, nullptr);
    auto* bloom = dynamic_cast<fRenderParameterGroup*>(view->FindChild(SymbolHandle("View.Bloom")));
    ASSERT_NE(bloom, nullptr);
    auto* samples = dynamic_cast<fRenderParameterUInt*>(bloom->FindChild(SymbolHandle("View.Bloom.DownSamples")));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->GetValue(), 2u);
    // An integer key among named ones turns into a name, so [1] = 5 is stored as "View.1".
    EXPECT_NE(view->FindChild(SymbolHandle("View.1")), nullptr);
    EXPECT_EQ(view->FindChild(SymbolHandle("View.Empty")), nullptr);
    // A colour with two components is left out while its siblings are still converted.
    EXPECT_EQ(view->FindChild(SymbolHandle("View.Bad")), nullptr);
    auto* list = dynamic_cast<fRenderParameterFloatArray*>(view->FindChild(SymbolHandle("View.List")));
    ASSERT_NE(list, nullptr);
    // A table with just the keys 1 to 3 becomes a float array. The string in the middle keeps its
    // place as 0, so the 3 after it does not move to another index.
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->Get(1), 0.0f);  // a string element of a float array
    auto* tint = dynamic_cast<fRenderParameterColour*>(view->FindChild(SymbolHandle("View.Tint")));
    ASSERT_NE(tint, nullptr);
    // With no alpha given, the colour is opaque: FF, then 255, 128 and 0 as FF, 80 and 00.
    EXPECT_EQ(tint->GetValue(), 0xFFFF8000u);
    EXPECT_NE(view->FindChild(SymbolHandle("View.Pos")), nullptr);
    // "Type" makes a typed value, whose fields are read by their exact names: nothing here.
    EXPECT_EQ(view->FindChild(SymbolHandle("View.Caps")), nullptr);
    EXPECT_TRUE(has("DownSamples"));
}

TEST_F(SceneGraphScripts, BlendCarriesBothGroupsAndSelfReferencesEnd)
{
    ASSERT_EQ(Run("api.scenegraph.BlendParameters({A = 1}, {A = 3}, 0.25)"), "");
    SceneGraphParameterChange* c = LastChange();
    ASSERT_NE(c, nullptr);
    // Kind 1 marks a blend, with the target group in `second` and the weight in `value`. Plain
    // sets and interface colours use kind 0.
    EXPECT_EQ(c->kind, 1u);
    EXPECT_NE(c->second, nullptr);
    EXPECT_FLOAT_EQ(c->value, 0.25f);
    // A table that holds itself, and one nested far deeper than the limit, end.
    ASSERT_EQ(Run("local t = {}; t.Self = t; t.X = 1; api.scenegraph.SetParameters({Loop = t})"), "");
    // The loop wraps the leaf table 5000 times. A conversion that recursed without a limit could
    // use up the native stack, so returning without an error is the point here.
    ASSERT_EQ(Run("local t = {Leaf = 1}; for i = 1, 5000 do t = {Deeper = t} end; api.scenegraph.SetParameters(t)"), "");
    c = LastChange();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Run("api.scenegraph.SetParameters(7)"), "");  // not a table: an empty group
    EXPECT_EQ(dynamic_cast<fRenderParameterGroup*>(LastChange()->first)->GetChildren().Size(), 0u);
}
