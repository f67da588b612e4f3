// api.camera. the main camera scripts set and read, the setters' argument rules, the null-entity
// errors and the projection of a world point through a camera.
#include "render/core/script/CameraAPI.h"

#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/views/CameraComponentManager.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SubsetCullComponentManager.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"

#include "../../views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Runs short Lua snippets against the camera script module and checks both the text scripts get
// back and the component row the call changed. The fixture attaches the module to the main Lua
// state and binds it to a camera manager holding a single camera, entity 7. Tests then go in
// through Run or Value and look at the manager directly, so a getter and a setter cannot hide the
// same mistake from each other. The set has to be attached to the state and bound to the manager
// before a snippet runs, and detached while that state still exists.
class CameraScriptSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        // The module is a member of the set, so the pointer registered here stays good for as long
        // as the set lives.
        AddModule("camera", &api);
    }
    Kestro::LuaScript::API::Camera api;
};

// A minimal owner: it ignores content listeners and offers no resource set. The services object is
// a member because ConsoleServices hands out a reference to it.
class CameraScriptOwner final : public ScriptAPIOwner
{
public:
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "CameraScriptTest"; }
    Kestro::Shell::ShellServices services;
};
} // namespace

class CameraScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the attachment below asks for the main Lua state.
        LuaManagerTest::SetUp();
        SymbolTable::CreateGlobal();
        set = new CameraScriptSet();
        set->Attach(&owner);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        world = std::make_unique<SceneGraphTestWorld>();
        cameras = std::make_unique<CameraComponentManager>();
        cameras->SetManagers(&world->transforms, &frusta, &subsets);
        set->api.Bind(cameras.get());
        // Entity 7 is a camera at (0, 0, -10) looking along +z; entity 8 has only a transform.
        world->AddTransform(7, 0, 0.0f, 0.0f, -10.0f);
        world->AddTransform(8);
        // The tests lean on these numbers. The near plane of 0.5 is read back after the rejected
        // calls, and the 90-degree field with an aspect of 2 gives the expected screen
        // coordinates.
        CameraSpec spec{};
        spec.viewportMax[0] = spec.viewportMax[1] = 1.0f;
        spec.zNear = 0.5f;
        spec.zFar = 300.0f;
        spec.aspectRatio = 2.0f;
        spec.fieldOfViewYDegrees = 90.0f;
        spec.viewName = "TestView";
        Entity::NativeAddBatch batch;
        // The batch holds a pointer to the local spec, which therefore has to live until the add
        // call has returned.
        batch.PushBack({7, &spec});
        ASSERT_TRUE(cameras->AddComponentsToEntities(batch, nullptr));
    }
    void TearDown() override
    {
        // The set leaves the Lua state and its owner before it is deleted. The camera manager then
        // goes before the world, whose transforms it was given, and the base fixture closes last.
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        cameras.reset();
        world.reset();
        SymbolTable::ReleaseGlobal();
        LuaManagerTest::TearDown();
    }
    // The script's single number result as text ("" on an error: the error is in `error`).
    std::string Value(const char* expression)
    {
        const std::string code = std::string("result = tostring(") + expression + ")";
        error = Run(code.c_str());
        // Returning here matters: the global `result` would still hold the value of an earlier
        // successful call.
        if (!error.empty())
            return "";
        lua_getglobal(L, "result");
        // The text is copied before the pop, since Lua may collect the string once it is off the
        // stack.
        std::string out = Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "?";
        Kestro::Lua::lua_pop(L, 1);
        return out;
    }

    CameraScriptOwner owner;
    CameraScriptSet* set = nullptr;
    std::unique_ptr<SceneGraphTestWorld> world;
    CullingFrustumComponentManager frusta;
    SubsetCullComponentManager subsets;
    std::unique_ptr<CameraComponentManager> cameras;
    std::string error;
};

TEST_F(CameraScripts, TheMainCameraIsOnlyEverACameraAndAMissingIdClearsIt)
{
    EXPECT_EQ(Value("api.camera.GetMainCameraID()"), "0");
    ASSERT_EQ(Run("api.camera.SetMainCameraID(8)"), "");  // no camera row: unchanged
    EXPECT_EQ(cameras->GetMainCameraID(), 0u);
    // A numeric string is accepted as an id. Entity 8 is then refused without disturbing 7,
    // whereas 'x' and a missing argument do clear the camera.
    ASSERT_EQ(Run("api.camera.SetMainCameraID('7')"), "");
    EXPECT_EQ(Value("api.camera.GetMainCameraID()"), "7");
    ASSERT_EQ(Run("api.camera.SetMainCameraID(8)"), "");
    EXPECT_EQ(cameras->GetMainCameraID(), 7u);
    ASSERT_EQ(Run("api.camera.SetMainCameraID('x')"), "");
    EXPECT_EQ(cameras->GetMainCameraID(), 0u);
    // Setting 7 first in the same chunk gives the empty call something to clear.
    ASSERT_EQ(Run("api.camera.SetMainCameraID(7) api.camera.SetMainCameraID()"), "");
    EXPECT_EQ(cameras->GetMainCameraID(), 0u);
}

TEST_F(CameraScripts, SettersReadTheirArgumentsByTheScriptRules)
{
    // A missing or non-numeric near plane reads as 0, while '2.5' is converted. For lighting, a
    // lone true gives 1 and a true in the second place gives 2. The numbers 1, 1 do not count as
    // booleans and give 0.
    const struct
    {
        const char* call;
        float zNear;
        int32_t lighting;
    } cases[] = {
        {"api.camera.SetZNear(7) api.camera.SetLightingComplexity(7)", 0.0f, 0},
        {"api.camera.SetZNear(7, '2.5') api.camera.SetLightingComplexity(7, true)", 2.5f, 1},
        {"api.camera.SetZNear(7, 'far') api.camera.SetLightingComplexity(7, false, true)", 0.0f, 2},
        {"api.camera.SetZNear(7, 4) api.camera.SetLightingComplexity(7, 1, 1)", 4.0f, 0},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(cameras->FindRow(7)->zNear, c.zNear) << c.call;
        EXPECT_EQ(cameras->FindRow(7)->lightingComplexity, c.lighting) << c.call;
    }
    ASSERT_EQ(Run("api.camera.SetAspectRatio(7, 1.5, true)"), "");
    EXPECT_EQ(cameras->FindRow(7)->aspectRatio, 1.5f);
    EXPECT_EQ(cameras->FindRow(7)->useDisplayAspect, 1);
}

TEST_F(CameraScripts, ANullEntityRaisesAndChangesNothing)
{
    // The second argument is a valid 3, so the zero entity is what raises. Were it taken for
    // camera 7, the near plane checked below would no longer be 0.5.
    for (const char* method : {"SetZNear", "SetZFar", "SetFOVY", "SetViewport", "GetTopDownScreenUVFromWorldPosition"})
    {
        const std::string call = std::string("api.camera.") + method + "(0, 3)";
        const std::string e = Run(call.c_str());
        EXPECT_NE(e.find(std::string(method) + ": Null nEntityID (0) specified"), std::string::npos) << e;
    }
    EXPECT_EQ(cameras->FindRow(7)->zNear, 0.5f);
    EXPECT_NE(Run("api.camera.SetDropCameraTransform(1)").find("SetDropCameraTransform: transform is null"), std::string::npos);
    EXPECT_EQ(Value("api.camera.GetDropCameraEnabled()"), "false");
}

TEST_F(CameraScripts, ScreenCoordinatesRunFromTheBottomOrTheTop)
{
    // At depth 10 a 90-degree field reaches 10 units up and, with an aspect of 2, 20 units
    // sideways. The point (5, 5, 0) is thus at 0.25 and 0.5 of the half extents, so u = 0.5 +
    // 0.125 = 0.625 and v = 0.5 + 0.25 = 0.75. Top-down gives 1 - v, which also explains the (0,
    // 1) for an entity without a camera.
    const struct
    {
        const char* call;
        float u, v;
    } cases[] = {
        // Straight ahead is the middle of the screen.
        {"api.camera.GetBottomUpScreenUVFromWorldPosition(7, vec3_const(0, 0, 10))", 0.5f, 0.5f},
        // 5 right and 5 up at depth 10 through a 90-degree field of view and an aspect of 2.
        {"api.camera.GetBottomUpScreenUVFromWorldPosition(7, vec3_const(5, 5, 0))", 0.625f, 0.75f},
        {"api.camera.GetTopDownScreenUVFromWorldPosition(7, vec3_const(5, 5, 0))", 0.625f, 0.25f},
        // An entity without a camera.
        {"api.camera.GetBottomUpScreenUVFromWorldPosition(8, vec3_const(1, 2, 3))", 0.0f, 0.0f},
        {"api.camera.GetTopDownScreenUVFromWorldPosition(8, vec3_const(1, 2, 3))", 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run((std::string("uv = ") + c.call).c_str()), "") << c.call;
        Kestro::Lua::lua_getglobal(L, "uv");
        // No row expects -1, so a conversion that wrote nothing would show up.
        float uv[2] = {-1.0f, -1.0f};
        EXPECT_TRUE(Kestro::Lua::lua_tovector2(L, -1, uv)) << c.call;
        Kestro::Lua::lua_pop(L, 1);
        EXPECT_NEAR(uv[0], c.u, 1e-5f) << c.call;
        EXPECT_NEAR(uv[1], c.v, 1e-5f) << c.call;
    }
}
