// The scripts' hold on one of the interface's shared objects (script type
// "UISharedObjectHolder"): while the holder lives it is a listener of its object, and it reads and
// writes the object's properties by name. Each "new" fills the object again from its initial
// values; holders of one object see each other's writes once the store commits them. The store
// takes its own lock; the holder has none. Main script state, game thread.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

namespace movies
{
class UISharedObjectStore;
}

namespace Kestro::UserInterface
{
class LuaSharedObjectHolder
{
public:
    // Adds itself as the object's listener, initialising it from the values (an object value).
    LuaSharedObjectHolder(const SymbolHandle& object, movies::UISharedObjectStore* store, UIDataValueRef values);
    virtual ~LuaSharedObjectHolder();
    LuaSharedObjectHolder(const LuaSharedObjectHolder&) = delete;
    LuaSharedObjectHolder& operator=(const LuaSharedObjectHolder&) = delete;

    void AddRef() { ++m_refCount; }
    void ReleaseRef();
    int32_t RefCount() const { return m_refCount; }

    // The committed value (one reference for the caller), empty when never set.
    UIDataValueRef GetProperty(const SymbolHandle& property) const;
    void SetProperty(const SymbolHandle& property, UIDataValueRef value);
    const SymbolHandle& ObjectName() const { return m_object; }

private:
    int32_t m_refCount = 0;
    SymbolHandle m_object;
    movies::UISharedObjectStore* m_store;
};

int CollectSharedObjectHolder(Kestro::Lua::lua_State* L);
}  // namespace Kestro::UserInterface

KESTRO_LUA_CLASS(Kestro::UserInterface::LuaSharedObjectHolder, "UISharedObjectHolder",
                 &Kestro::UserInterface::CollectSharedObjectHolder);
