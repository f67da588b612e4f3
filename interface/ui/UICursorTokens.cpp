// The scripts' cursor claim tokens and their script classes.
#include "interface/ui/UICursorTokens.h"

#include "script/host/binding/LuaAPI.h"
#include "script/vm/Lua.h"

#include <new>

namespace Kestro::UserInterface
{
// Ties the life of a script's cursor claim to two separate things: its place with the cursor
// manager and its reference count. Create registers the new token, and the script method "Release"
// only takes the claim out of the manager, leaving the object alive. Script collection drops a
// reference through ReleaseRef, and the last one deletes the token, whose destructor leaves the
// manager if it is still held there. The manager is a bare pointer, so it must outlive its tokens.
UICursorCaptureToken* UICursorCaptureToken::Create(CursorManager* manager, int32_t priority)
{
    auto* token = new (std::nothrow) UICursorCaptureToken(manager, priority);
    if (token && manager)
        manager->AddHandler(token);
    return token;
}

UICursorCaptureToken::~UICursorCaptureToken()
{
    if (m_manager)
        m_manager->RemoveHandlerIfHeld(this);
}

void UICursorCaptureToken::Release()
{
    if (m_manager)
        m_manager->RemoveHandler(this);
}

void UICursorCaptureToken::ReleaseRef()
{
    // A token starts at 0 references, so whoever takes it from Create must call AddRef. Without
    // that, the first ReleaseRef brings the count to -1 and deletes it.
    if (--m_refCount <= 0)
        delete this;
}

UICursorRequestToken* UICursorRequestToken::Create(CursorManager* manager, int32_t priority, SymbolHandle&& cursor)
{
    auto* token = new (std::nothrow) UICursorRequestToken(manager, priority, static_cast<SymbolHandle&&>(cursor));
    if (token && manager)
        manager->AddHandler(token);
    return token;
}

UICursorRequestToken::~UICursorRequestToken()
{
    if (m_manager)
        m_manager->RemoveHandlerIfHeld(this);
}

void UICursorRequestToken::Release()
{
    if (m_manager)
        m_manager->RemoveHandler(this);
}

void UICursorRequestToken::ReleaseRef()
{
    if (--m_refCount <= 0)
        delete this;
}

namespace
{
using namespace Kestro::Lua;

template <class Token>
int ReleaseCursorToken(lua_State* L)
{
    // An argument of another type, or an object pointer that is null, makes the call do nothing.
    if (::LuaScript::IsType<Token>(L, 1))
        if (auto* token = static_cast<Token*>(::LuaScript::ToObjectPointer(L, 1)))
            token->Release();
    return 0;
}

template <class Token>
int CollectCursorToken(lua_State* L)
{
    if (Kestro::Lua::lua_type(L, 1) != Kestro::Lua::LUA_TUSERDATA)
        return 1;
    if (auto* token = static_cast<Token*>(::LuaScript::ToObjectPointer(L, 1)))
        token->ReleaseRef();
    return 1;
}

// Scripts get this one method; the reference count is not theirs to change directly.
const ::LuaScript::MethodEntry kCaptureTokenMethods[] = {{"Release", &ReleaseCursorToken<UICursorCaptureToken>}};
const ::LuaScript::MethodEntry kRequestTokenMethods[] = {{"Release", &ReleaseCursorToken<UICursorRequestToken>}};
}  // namespace

int CollectCursorCaptureToken(Kestro::Lua::lua_State* L)
{
    return CollectCursorToken<UICursorCaptureToken>(L);
}

int CollectCursorRequestToken(Kestro::Lua::lua_State* L)
{
    return CollectCursorToken<UICursorRequestToken>(L);
}
}  // namespace Kestro::UserInterface

void LuaScript::ClassInfo<Kestro::UserInterface::UICursorCaptureToken>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Kestro::UserInterface::UICursorCaptureToken>(L);
    SetMethods(L, Kestro::UserInterface::kCaptureTokenMethods);
}

void LuaScript::ClassInfo<Kestro::UserInterface::UICursorRequestToken>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Kestro::UserInterface::UICursorRequestToken>(L);
    SetMethods(L, Kestro::UserInterface::kRequestTokenMethods);
}
