// The scripts' cursor claims: a capture or a request at a priority of the script's choosing,
// registered with the cursor manager when made. "Release" empties the token's priority, whoever
// holds it now; the token lives on until its last reference goes, and then leaves the map only
// if its priority's entry still holds it. Script types "UICursorCaptureToken" and
// "UICursorRequestToken". Game thread (the main script state).
#pragma once

#include "interface/ui/CursorManager.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

namespace Kestro::UserInterface
{
class UICursorCaptureToken final : public CursorCaptureHandler
{
public:
    // Null when out of memory; the token is registered with the manager.
    static UICursorCaptureToken* Create(CursorManager* manager, int32_t priority);
    ~UICursorCaptureToken() override;

    void Release();
    void AddRef() { ++m_refCount; }
    void ReleaseRef();
    int32_t RefCount() const { return m_refCount; }

private:
    UICursorCaptureToken(CursorManager* manager, int32_t priority) : CursorCaptureHandler(priority), m_manager(manager) {}
    CursorManager* m_manager;
    int32_t m_refCount = 0;
};

class UICursorRequestToken final : public CursorRequestHandler
{
public:
    // Takes over the caller's reference to the cursor's name.
    static UICursorRequestToken* Create(CursorManager* manager, int32_t priority, SymbolHandle&& cursor);
    ~UICursorRequestToken() override;

    void Release();
    void AddRef() { ++m_refCount; }
    void ReleaseRef();
    int32_t RefCount() const { return m_refCount; }

private:
    UICursorRequestToken(CursorManager* manager, int32_t priority, SymbolHandle&& cursor)
        : CursorRequestHandler(priority, static_cast<SymbolHandle&&>(cursor)), m_manager(manager)
    {
    }
    CursorManager* m_manager;
    int32_t m_refCount = 0;
};

// The "__gc" of both types: one script reference less.
int CollectCursorCaptureToken(Kestro::Lua::lua_State* L);
int CollectCursorRequestToken(Kestro::Lua::lua_State* L);
}  // namespace Kestro::UserInterface

KESTRO_LUA_CLASS(Kestro::UserInterface::UICursorCaptureToken, "UICursorCaptureToken",
                 &Kestro::UserInterface::CollectCursorCaptureToken);
KESTRO_LUA_CLASS(Kestro::UserInterface::UICursorRequestToken, "UICursorRequestToken",
                 &Kestro::UserInterface::CollectCursorRequestToken);
