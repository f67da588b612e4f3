// A script state whose `api` holds the input and ui classes over fakes of what they reach: the
// application's interface view (a control system, touches, frame window messages, a verifier), a
// world context with a cursor service, a fake "Camera" and the program's "ModelUITexture" and
// "UIEntityName" managers. Tests read multiple results straight off the stack.
#pragma once

#include "application/players/PlayerManager.h"
#include "interface/ScriptInterfaceView.h"
#include "interface/input/InputSystem.h"
#include "interface/input/CursorService.h"
#include "interface/text/StringVerifier.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "scripting/engine/InputAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"
#include "scripting/engine/UIAPI.h"

#include <vector>

namespace InterfaceScriptTest
{
// A manager that only carries a name: the fakes below add what the classes look for.
class NamedManager : public ComponentManagerBase
{
public:
    explicit NamedManager(const char* name) : ComponentManagerBase(fStringA(name)) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override {}
    int64_t GetSpecSize() const override { return 0; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch&, fStringA*) override { return true; }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}
};

// The interface's texture manager as the script class reads it: two tables of wrappers, the first
// answering before the second.
class TwoTableWrappers final : public NamedManager, public ModelUIWrapperTables
{
public:
    TwoTableWrappers() : NamedManager("ModelUITexture") {}
    LuaRef FindWrapper(uint64_t entity) const override
    {
        for (const fTreeMap<EntityID, LuaRef>& table : tables)
            if (const LuaRef* wrapper = table.FindValue(EntityID(entity)))
                return *wrapper;
        return LuaRef();
    }
    // Tables past the second are ignored.
    void SetWrapper(uint32_t table, EntityID entity, const LuaRef& wrapper)
    {
        if (table < 2)
            tables[table][entity] = wrapper;
    }
    void RemoveWrapper(uint32_t table, EntityID entity)
    {
        if (table < 2)
            tables[table].EraseKey(entity);
    }
    void Shutdown() override
    {
        for (fTreeMap<EntityID, LuaRef>& table : tables)
            table.Clear();
    }
    fTreeMap<EntityID, LuaRef> tables[2];
};

class FixedNamePrefix final : public NamedManager, public UIEntityNamePrefix
{
public:
    FixedNamePrefix() : NamedManager("UIEntityName") {}
    fStringA NameTokenPrefix() const override { return prefix; }
    void SetNameTokenPrefix(const fStringA& text) { prefix = text; }
    fStringA prefix;
};

// One viewport covering the screen: a camera at `position` looking down +z with a vertical field
// of view of 90 degrees and an aspect of 2, so the ray through (x, y) is
// ((2x - 1) * 2, 2y - 1, 1). Points outside [0, 1] miss it.
class PinholeCamera final : public NamedManager, public CameraScreenRays
{
public:
    PinholeCamera() : NamedManager("Camera") {}
    bool ScreenPointToRay(float x, float y, uint64_t& camera, float origin[3], float direction[3]) override
    {
        asked.push_back({x, y});
        if (x < 0.0f || x > 1.0f || y < 0.0f || y > 1.0f)
            return false;
        camera = 77;
        for (int a = 0; a < 3; ++a)
            origin[a] = position[a];
        direction[0] = zeroDirection ? 0.0f : (2.0f * x - 1.0f) * 2.0f;
        direction[1] = zeroDirection ? 0.0f : 2.0f * y - 1.0f;
        direction[2] = zeroDirection ? 0.0f : 1.0f;
        return true;
    }
    float position[3] = {1.0f, 2.0f, 3.0f};
    bool zeroDirection = false;
    std::vector<std::pair<float, float>> asked;
};

class FakeCursor final : public CursorService
{
public:
    bool GetPositionUV(float& u, float& v) override
    {
        if (!present)
            return false;
        u = uv[0];
        v = uv[1];
        return true;
    }
    void SetPositionUV(float u, float v) override
    {
        uv[0] = u;
        uv[1] = v;
    }
    float uv[2] = {0.5f, 0.5f};
    bool present = true;
};

// A verifier that answers only when the test says so.
class DeferredVerifier final : public StringVerifier
{
public:
    void Verify(const fArray<UIStringToken*>& tokens, StringVerificationListener* l, uint64_t* request, bool,
                bool) override
    {
        listener = l;
        *request = ++lastRequest;
        seen.clear();
        for (UIStringToken* t : tokens)
            seen.push_back(t);
    }
    void SetEnabled(bool on) override { enabled.push_back(on); }
    void Report(uint64_t request, int32_t result) { listener->OnStringVerificationResult(request, result); }
    StringVerificationListener* listener = nullptr;
    uint64_t lastRequest = 0;
    std::vector<UIStringToken*> seen;
    std::vector<bool> enabled;
};

class FakeInterface final : public ScriptInterfaceView, public InputDeviceView
{
public:
    ControlContextFactory* GetControlContextFactory() override { return &input.GetContextFactory(); }
    InputDeviceView* GetInputDevices() override { return this; }
    StringVerifier* GetStringVerifier() override { return verifier; }
    bool IsCursorInsideGameWindow() override { return cursorInside; }
    bool IsCommunityTranslationActive() override { return communityTranslation; }

    void AddListener(uint32_t kind, InputSystemListener* l) override { listeners.push_back({kind, l}); }
    void RemoveListener(uint32_t kind, InputSystemListener* l) override
    {
        std::erase(listeners, std::pair<uint32_t, InputSystemListener*>(kind, l));
    }
    bool IsMultiTouchAvailable() override { return multiTouch; }
    uint32_t GetTouchCount(uint32_t kind) override { return kind == 4 ? uint32_t(touches.size()) : 0; }
    const TouchRecord* GetTouches(uint32_t kind) override { return kind == 4 ? touches.data() : nullptr; }
    const fArray<InputWindowMessage>& FrameWindowMessages() override { return messages; }

    InputSystem input;
    BuiltInStringVerifier builtIn;
    StringVerifier* verifier = &builtIn;
    bool cursorInside = false;
    bool communityTranslation = false;
    bool multiTouch = false;
    std::vector<std::pair<uint32_t, InputSystemListener*>> listeners;
    std::vector<TouchRecord> touches;
    fArray<InputWindowMessage> messages;
};

class InterfaceApp final : public ScriptApplicationStub
{
public:
    ScriptInterfaceView* GetInterfaceView() override { return &view; }
    PlayerManager* GetPlayerManager() override { return &players; }
    FakeInterface view;
    PlayerManager players;
};

class InterfaceSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("input", &input);
        AddModule("ui", &ui);
    }
    Kestro::LuaScript::API::Input input;
    Kestro::LuaScript::API::UI ui;
};

class FakeWorld final : public ScriptContext
{
public:
    FakeWorld() : managers(&registries)
    {
        managers.AddComponentManager(&camera);
        managers.AddComponentManager(&wrappers);
        managers.AddComponentManager(&names);
    }
    void* FindService(uint32_t typeId) override
    {
        if (typeId == CursorService::kServiceTypeId)
            return withCursor ? static_cast<WorldService*>(&cursor) : nullptr;
        if (typeId == ComponentManagerSet::kServiceTypeId)
            return static_cast<WorldService*>(&managers);
        return nullptr;
    }
    ComponentRegistries registries;
    ComponentManagerSet managers;
    PinholeCamera camera;
    TwoTableWrappers wrappers;
    FixedNamePrefix names;
    FakeCursor cursor;
    bool withCursor = true;
};

class InterfaceScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new InterfaceSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    }
    void TearDown() override
    {
        set->SetContext(nullptr);
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        world.wrappers.Shutdown();
        LuaManagerTest::TearDown();
    }
    // Runs the chunk and leaves its results on the stack; their count, or -1 after an error
    // (kept in `error`).
    int Results(const char* code)
    {
        lua_settop(L, 0);
        error = Run(code);
        return error.empty() ? Kestro::Lua::lua_gettop(L) : -1;
    }
    float Number(int index) { return float(Kestro::Lua::lua_tonumber(L, index)); }
    bool Vector3At(int index, float out[3]) { return Kestro::Lua::lua_tovector3(L, index, out) != 0; }
    void lua_settop(Kestro::Lua::lua_State* state, int top) { Kestro::Lua::lua_settop(state, top); }

    InterfaceApp app;
    FakeWorld world;
    InterfaceSet* set = nullptr;
    std::string error;
};
} // namespace InterfaceScriptTest
