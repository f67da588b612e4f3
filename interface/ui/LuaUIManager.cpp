// The interface manager, its context and the script class "UIManager".
#include "interface/ui/LuaUIManager.h"

#include "data/save/UIStringToken.h"
#include "interface/ui/LuaSharedObjectHolder.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/UIButtonClaimManager.h"
#include "interface/ui/UICursorTokens.h"
#include "interface/ui/UIScriptUtilities.h"
#include "interface/ui/UIStringTokenService.h"
#include "interface/ui/UserInterface.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/Lua.h"

#include <cstdio>
#include <new>
#include <utility>

namespace Kestro::UserInterface
{
using namespace Kestro::Lua;

namespace
{
// Runs the script side of the interface: a global context gives script functions the interface,
// cursors and string tokens, and a manager object created from Lua drives listeners, controllers
// and wrappers. A script calls "new", then Init with a table of controllers, then Advance
// repeatedly, and at the end PrepareToShutdown and Shutdown. In Advance, native listeners go
// first, then controllers, then wrappers. Script calls save the stack top and restore it, so a
// callback's leftovers cannot pile up. The calls are unprotected, so a script error leaves the
// method at once.
UIScriptContext* g_uiScriptContext = nullptr;

lua_State* MainScriptState()
{
    return Kestro::LuaManager::IsStarted() && Kestro::LuaManager::MainStateHolder()
               ? Kestro::LuaManager::MainStateHolder()->State()
               : nullptr;
}

// Pushes exactly one value in either case, so the callers' stack positions hold even for an empty
// reference.
void PushRef(lua_State* L, const LuaRef& ref)
{
    if (ref.Impl())
        ref.Push(L);
    else
        lua_pushnil(L);
}
}  // namespace

UIScriptContext::UIScriptContext(UserInterface* ui, CursorManager* cursors, UIStringTokenService* tokens)
    : m_interface(ui), m_cursors(cursors), m_tokens(tokens)
{
    g_uiScriptContext = this;
    // With no main state started yet, no module is preloaded here.
    if (lua_State* L = MainScriptState())
        SetPreloads(L);
}

UIScriptContext::~UIScriptContext()
{
    // A newer context may already have taken the global; only the one still in place clears it.
    if (g_uiScriptContext == this)
        g_uiScriptContext = nullptr;
    // The context owns the token service, but not the interface or the cursor manager it was
    // given.
    delete m_tokens;
    m_tokens = nullptr;
}

UIScriptContext* UIScriptContext::Get()
{
    return g_uiScriptContext;
}

void UIScriptContext::SetPreloads(lua_State* L)
{
    ::LuaScript::PreloadModule<UIEventListener>(L);
    ::LuaScript::PreloadModule<LuaUIWrapper>(L);
    ::LuaScript::PreloadModule<LuaUIManager>(L);
    ::LuaScript::PreloadModule<UIStringToken>(L);
    ::LuaScript::PreloadModule<LuaSharedObjectHolder>(L);
}

LuaUIManager::~LuaUIManager()
{
    // A manager created later keeps its place as the current one; only this manager's own entry is
    // cleared, so that Get() never leads to a freed manager.
    if (UIScriptContext* context = UIScriptContext::Get(); context && context->CurrentManager() == this)
        context->SetCurrentManager(nullptr);
    for (auto& entry : m_listeners)
        delete entry.key;
    m_listeners.Clear();
}

void LuaUIManager::ReleaseRef()
{
    // Deletes at zero or below, so a release without a matching AddRef still frees the manager.
    if (--m_refCount <= 0)
        delete this;
}

// Takes ownership: Shutdown or the destructor deletes the listener. Null is ignored, which lets
// Init pass on a failed allocation.
void LuaUIManager::AddListener(UIManagerListener* listener)
{
    if (listener)
        m_listeners.Insert(listener);
}

// The controllers index must be counted from the bottom of the stack, because values are pushed
// before it is used again.
void LuaUIManager::Init(lua_State* L, int controllers)
{
    lua_newtable(L);
    PushRef(L, m_self);
    lua_setfield(L, -2, "uiManager");
    // Takes the new table off the stack and keeps it as the environment given to each controller's
    // Init and to each new wrapper.
    LuaRef::Pop(m_environment, L);
    if (lua_type(L, controllers) == LUA_TTABLE)
    {
        lua_pushnil(L);
        while (lua_next(L, controllers))
        {
            const int value = lua_gettop(L);
            Controller record;
            lua_getfield(L, value, "Advance");
            // Decided once, here: a controller that gains an Advance function after Init is not
            // advanced.
            record.hasAdvance = lua_type(L, -1) == LUA_TFUNCTION;
            lua_pop(L, 1);
            lua_pushvalue(L, value);
            // Pop consumes the value it stores, so a copy is pushed and the original stays for the
            // Init call below.
            LuaRef::Pop(record.controller, L);
            m_controllers.PushBack(static_cast<Controller&&>(record));
            // Init is called whatever it holds: a controller without one is a script error.
            lua_getfield(L, value, "Init");
            lua_pushvalue(L, value);
            PushRef(L, m_environment);
            lua_call(L, 2, 0);
            // Drops the value but leaves its key on top, which lua_next needs to find the
            // following pair.
            lua_settop(L, value - 1);
        }
    }
    // The movies' pad controls follow the manager's life from here.
    if (UIScriptContext* context = UIScriptContext::Get(); context && context->Interface())
        AddListener(new (std::nothrow) UIButtonClaimManager(context->Interface(), context->Interface()->ContextFactory()));
}

// Calls the named function on each controller that has it, with the controller itself first and
// the optional argument second. Others are passed over without error.
void LuaUIManager::Notify(lua_State* L, const char* name, const LuaRef* argument)
{
    for (uint64_t i = 0; i < m_controllers.Count(); ++i)
    {
        // A copy of the reference, since the called function may shut the manager down and erase
        // the record.
        const LuaRef controller = m_controllers[i].controller;
        const int top = lua_gettop(L);
        PushRef(L, controller);
        lua_getfield(L, -1, name);
        if (lua_type(L, -1) == LUA_TFUNCTION)
        {
            lua_pushvalue(L, -2);
            int args = 1;
            if (argument)
            {
                PushRef(L, *argument);
                ++args;
            }
            lua_call(L, args, 0);
        }
        lua_settop(L, top);
    }
}

void LuaUIManager::Advance(lua_State* L)
{
    ++m_advances;
    for (auto& entry : m_listeners)
        entry.key->Advance();
    for (uint64_t i = 0; i < m_controllers.Count(); ++i)
    {
        if (!m_controllers[i].hasAdvance)
            continue;
        const LuaRef controller = m_controllers[i].controller;
        const int top = lua_gettop(L);
        PushRef(L, controller);
        // The function is looked up again each time, so one replaced by the script takes effect on
        // the next Advance.
        lua_getfield(L, -1, "Advance");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 0);
        lua_settop(L, top);
    }
    // A wrapper's Advance may destroy wrappers: walk a copy of the set. The copy's room is kept
    // from frame to frame (taken out while it is walked, so an Advance that advances again makes
    // its own), so a frame takes nothing from the shared heap for it.
    fArray<LuaUIWrapper*> advancing = std::move(m_advancing);
    advancing.Reserve(m_wrappers.Size());
    // Wrappers that are not advancing, or have no script object to call, are left out before any
    // wrapper's script runs.
    for (auto& entry : m_wrappers)
        if (entry.key->Advancing() && entry.key->Self().Impl())
            advancing.PushBack(entry.key);
    for (LuaUIWrapper* wrapper : advancing)
    {
        // The set is asked first, by pointer value alone: if wrapper A destroys wrapper B during
        // its Advance, B is no longer in the set and must not be dereferenced.
        if (!m_wrappers.Contains(wrapper) || !wrapper->Self().Impl())
            continue;
        const int top = lua_gettop(L);
        // Holds the script object through the call, even if the wrapper drops its own reference
        // meanwhile.
        const LuaRef self = wrapper->Self();
        self.Push(L);
        lua_getfield(L, -1, "Advance");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 0);
        lua_settop(L, top);
    }
    // Emptied before it is handed back, so no wrapper pointers linger between frames.
    advancing.Clear();
    m_advancing = std::move(advancing);
}

void LuaUIManager::OnMovieRemoved(movies::UIMovie* movie)
{
    for (auto& entry : m_listeners)
        entry.key->OnMovieRemoved(movie);
}

// Only announces the end, to the listeners and then the controllers; nothing is removed until
// Shutdown.
void LuaUIManager::PrepareToShutdown(lua_State* L)
{
    for (auto& entry : m_listeners)
        entry.key->PrepareToShutdown();
    Notify(L, "PrepareToShutdown", nullptr);
}

void LuaUIManager::Shutdown(lua_State* L)
{
    for (auto& entry : m_listeners)
        delete entry.key;
    // Cleared at once because the destructor deletes whatever the set still holds, which would
    // free these a second time.
    m_listeners.Clear();
    // Each controller once: its record goes before its Shutdown runs, so a nested Shutdown does
    // not call it again.
    while (m_controllers.Count())
    {
        const LuaRef controller = m_controllers[0].controller;
        m_controllers.Erase(uint64_t(0));
        const int top = lua_gettop(L);
        PushRef(L, controller);
        lua_getfield(L, -1, "Shutdown");
        if (lua_type(L, -1) == LUA_TFUNCTION)
        {
            lua_pushvalue(L, -2);
            lua_call(L, 1, 0);
        }
        lua_settop(L, top);
    }
    // Released last, so a controller's Shutdown can still use the environment.
    m_environment.Release();
}

// The native listeners hear of the wrapper before the controllers; without a main script state
// they are the only ones told.
void LuaUIManager::OnGUIWrapperOpen(LuaUIWrapper* wrapper)
{
    for (auto& entry : m_listeners)
        entry.key->OnGUIWrapperOpen(wrapper);
    if (lua_State* L = MainScriptState())
        Notify(L, "OnGUIWrapperOpen", &wrapper->Self());
}

void LuaUIManager::OnGUIWrapperClosed(LuaUIWrapper* wrapper)
{
    for (auto& entry : m_listeners)
        entry.key->OnGUIWrapperClosed(wrapper);
    if (lua_State* L = MainScriptState())
        Notify(L, "OnGUIWrapperClosed", &wrapper->Self());
}

// Leaves exactly one value on the stack: what the controller module's "new" returned, or nil if it
// returned nothing.
void LuaUIManager::GetGUIWrapper(lua_State* L, const char* controllerName)
{
    char module[160];
    // "Shop" gives "UI.Controllers.ShopGUI"; the text is cut to fit the buffer, which leaves room
    // for a name of 141 characters.
    std::snprintf(module, sizeof module, "UI.Controllers.%sGUI", controllerName ? controllerName : "");
    // A missing module reads as nil, and indexing it for "new" is the caller's script error.
    lua_getglobal(L, "tryrequire");
    lua_pushstring(L, module);
    lua_call(L, 1, 1);
    const int loaded = lua_gettop(L);
    PushRef(L, m_environment);
    const int results = CallMethod(L, loaded, "new", loaded + 1);
    // The first result alone takes the module's place.
    if (results == 0)
        lua_pushnil(L);
    // With the module at 4, the environment is at 5 and the first result at 6. Cutting the stack
    // to 6 drops further results, the replace moves 6 into 4, and the last settop removes the
    // environment.
    lua_settop(L, loaded + 2);
    lua_replace(L, loaded);
    lua_settop(L, loaded);
}

// As in Init, the index must count from the bottom: getfield pushes a value before it is used
// again.
void LuaUIManager::Destroy(lua_State* L, int wrapperObject)
{
    lua_getfield(L, wrapperObject, "Destroy");
    lua_pushvalue(L, wrapperObject);
    lua_call(L, 1, 0);
}

namespace
{
LuaUIManager* ManagerOf(lua_State* L)
{
    return ::LuaScript::IsType<LuaUIManager>(L, 1) ? static_cast<LuaUIManager*>(::LuaScript::ToObjectPointer(L, 1)) : nullptr;
}


int ManagerNew(lua_State* L)
{
    auto* manager = new (std::nothrow) LuaUIManager();
    if (!manager)
    {
        lua_pushnil(L);
        return 1;
    }
    ::LuaScript::PushObject(L, manager);
    // Pop below consumes one copy, and the other stays on the stack as the return value.
    lua_pushvalue(L, -1);
    LuaRef self;
    LuaRef::Pop(self, L);
    manager->SetSelf(static_cast<LuaRef&&>(self));
    // The newest manager becomes the current one, even if an earlier one is still alive.
    if (UIScriptContext* context = UIScriptContext::Get())
        context->SetCurrentManager(manager);
    return 1;
}

// Does not free the manager: it drops the reference to its own script object and stops being
// current. The memory goes when the collector calls CollectUIManager and the count runs out.
int ManagerDelete(lua_State* L)
{
    if (LuaUIManager* manager = ManagerOf(L))
    {
        manager->DropSelf();
        if (UIScriptContext* context = UIScriptContext::Get(); context && context->CurrentManager() == manager)
            context->SetCurrentManager(nullptr);
    }
    return 0;
}

int ManagerInit(lua_State* L)
{
    if (LuaUIManager* manager = ManagerOf(L))
        manager->Init(L, 2);
    return 0;
}

int ManagerAdvance(lua_State* L)
{
    if (LuaUIManager* manager = ManagerOf(L))
        manager->Advance(L);
    return 0;
}

int ManagerPrepareToShutdown(lua_State* L)
{
    if (LuaUIManager* manager = ManagerOf(L))
        manager->PrepareToShutdown(L);
    return 0;
}

int ManagerShutdown(lua_State* L)
{
    if (LuaUIManager* manager = ManagerOf(L))
        manager->Shutdown(L);
    return 0;
}

const char* TextArgument(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, index) : "";
}

int ManagerGetGUIWrapper(lua_State* L)
{
    LuaUIManager* manager = ManagerOf(L);
    if (!manager)
    {
        lua_pushnil(L);
        return 1;
    }
    manager->GetGUIWrapper(L, TextArgument(L, 3));
    return 1;
}

int ManagerReleaseGUIWrapper(lua_State* L)
{
    LuaUIManager* manager = ManagerOf(L);
    // Both nil and a missing argument are excluded, since LUA_TNONE is below LUA_TNIL.
    if (manager && lua_type(L, 3) > LUA_TNIL)
        manager->Destroy(L, 3);
    return 0;
}

int ManagerGetNewStringToken(lua_State* L)
{
    UIScriptContext* context = UIScriptContext::Get();
    UIStringTokenService* service = context ? context->Tokens() : nullptr;
    // A service exists only with a context, so past this check the context can be used without
    // another test.
    if (!ManagerOf(L) || !service)
    {
        lua_pushnil(L);
        return 1;
    }
    fStringW text;
    fStringA key(TextArgument(L, 2));
    // The key "greeting" is looked up as "greeting:txt"; if it does not resolve, the text stays
    // empty and a token is still made from it.
    key.AppendCString(":txt");
    const ResourceReference symbol(key, context->Interface() ? context->Interface()->TextContext() : nullptr);
    if (symbol.IsResolved() && symbol.Data())
        fStringW::ReadPacked(symbol.Data(), text);
    // The suffix counts only when it is the one further argument.
    if (lua_gettop(L) == 3)
        text = fStringW::ConcatStrings(text, fStringW::FromCString(TextArgument(L, 3)));
    auto* token = new (std::nothrow) UIStringToken(&service->Table(), text, service->Language());
    // An id of 0 counts as a failure: the token is deleted before the script can see it, and nil
    // is returned.
    if (!token || token->GetId() == 0)
    {
        delete token;
        lua_pushnil(L);
        return 1;
    }
    ::LuaScript::PushObject(L, token);
    return 1;
}

uint32_t PriorityArgument(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return 0;
    const lua_Number n = lua_tonumber(L, index);
    // 2.9 becomes 2, while -5, 0 and NaN become 0. A numeric string has already given 0 above,
    // because the type must be a number. As lower numbers win, leaving out the priority asks for
    // the strongest one this function can give.
    return n > 0 ? uint32_t(n) : 0;
}

int ManagerCaptureCursor(lua_State* L)
{
    UIScriptContext* context = UIScriptContext::Get();
    UICursorCaptureToken* token = ManagerOf(L) && context
                                      ? UICursorCaptureToken::Create(context->Cursors(), int32_t(PriorityArgument(L, 2)))
                                      : nullptr;
    // Null comes from a wrong first argument, a missing context or a failed Create, and the script
    // sees nil in each case.
    if (!token)
    {
        lua_pushnil(L);
        return 1;
    }
    ::LuaScript::PushObject(L, token);
    return 1;
}

int ManagerRequestCursor(lua_State* L)
{
    UIScriptContext* context = UIScriptContext::Get();
    UICursorRequestToken* token =
        ManagerOf(L) && context ? UICursorRequestToken::Create(context->Cursors(), int32_t(PriorityArgument(L, 2)),
                                                               SymbolHandle(TextArgument(L, 3)))
                                : nullptr;
    // As with a capture, failure reaches the script as nil, so it has to test the result before
    // using it.
    if (!token)
    {
        lua_pushnil(L);
        return 1;
    }
    ::LuaScript::PushObject(L, token);
    return 1;
}

const ::LuaScript::MethodEntry kManagerMethods[] = {
    {"new", &ManagerNew},
    {"delete", &ManagerDelete},
    {"Init", &ManagerInit},
    {"Advance", &ManagerAdvance},
    {"PrepareToShutdown", &ManagerPrepareToShutdown},
    {"Shutdown", &ManagerShutdown},
    {"GetGUIWrapper", &ManagerGetGUIWrapper},
    {"ReleaseGUIWrapper", &ManagerReleaseGUIWrapper},
    {"GetNewStringToken", &ManagerGetNewStringToken},
    {"CaptureCursor", &ManagerCaptureCursor},
    {"RequestCursor", &ManagerRequestCursor},
};
const ::LuaScript::IntegerConstant kManagerConstants[] = {
    {"Priority_Camera", LuaUIManager::kPriorityCamera},
    {"Priority_EditorInvalid", LuaUIManager::kPriorityEditorInvalid},
    {"Priority_Editor", LuaUIManager::kPriorityEditor},
};
}  // namespace

int CollectUIManager(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return 1;
    // Gives back one reference instead of deleting, so native code that holds another keeps the
    // manager alive.
    if (auto* manager = static_cast<LuaUIManager*>(::LuaScript::ToObjectPointer(L, 1)))
        manager->ReleaseRef();
    return 1;
}
}  // namespace Kestro::UserInterface

void LuaScript::ClassInfo<Kestro::UserInterface::LuaUIManager>::Register(Kestro::Lua::lua_State* L)
{
    // The class table has to exist before the methods and constants can be put into it.
    CreateClassTable<Kestro::UserInterface::LuaUIManager>(L);
    SetMethods(L, Kestro::UserInterface::kManagerMethods);
    SetIntegerConstants(L, Kestro::UserInterface::kManagerConstants);
}
